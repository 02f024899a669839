#pragma once
// Waiting in tests for what another thread (a capture, a MIDI system) brings
// about: polls `condition` every 2 ms until it holds or `limit` has passed.

#include <chrono>
#include <functional>
#include <thread>

namespace tonvela::test {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tonvela::test
