#pragma once
// Listens to the default sink's monitor with parec (mono 32-bit floats at
// 44100 Hz) and keeps every sample since the start. Sample indices are the
// test's clock for what the sink played: the monitor delivers a continuous
// stream, so an index difference is a time difference.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "child_process.h"

namespace tonvela::e2e {

inline constexpr int CAPTURE_RATE = 44100;

inline std::size_t samples_for(std::chrono::milliseconds span) {
    return static_cast<std::size_t>(span.count()) * CAPTURE_RATE / 1000;
}

inline double milliseconds_for(std::size_t samples) { return 1000.0 * static_cast<double>(samples) / CAPTURE_RATE; }

class MonitorCapture {
public:
    // Throws std::runtime_error when parec cannot be started.
    explicit MonitorCapture(const std::filesystem::path& log_file);
    ~MonitorCapture();
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    std::size_t size() const;
    // Polls until `count` samples have arrived; false after `limit`.
    bool wait_for_size(std::size_t count, std::chrono::milliseconds limit) const;
    // Samples [from, to), clipped to what has arrived.
    std::vector<float> samples(std::size_t from, std::size_t to) const;
    // Everything heard so far as raw 32-bit floats, for looking at a failure afterwards.
    void save(const std::filesystem::path& path) const;

    // The first index at or after `from` of a 10 ms block whose peak exceeds
    // `level`, waiting up to `limit` for it to arrive.
    std::optional<std::size_t> wait_for_sound(std::size_t from, float level, std::chrono::milliseconds limit) const;
    // The first index at or after `from` that starts `quiet_span` of samples all
    // at or below `level`, waiting up to `limit`.
    std::optional<std::size_t> wait_for_silence(std::size_t from, float level, std::chrono::milliseconds quiet_span,
                                                std::chrono::milliseconds limit) const;

private:
    void read_loop(int fd);

    ChildProcess _parec;
    std::thread _reader;
    mutable std::mutex _mutex;
    std::vector<float> _samples;
};

}  // namespace tonvela::e2e
