#pragma once
// Tests that play into the sound server and listen to it: the private
// PulseAudio daemon that scripts/test.sh starts, whose default sink is a null
// sink. Without a reachable server such a test skips, unless
// TONVELA_REQUIRE_PULSE is set (as the test script does), when it fails.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "audio_capture/pulse_capture.h"

namespace tonvela::test {

// Why no PulseAudio server answers; no value when one does.
inline std::optional<std::string> sound_server_unreachable() {
    try {
        audio_capture::PulseCaptureService().default_speaker();
        return std::nullopt;
    } catch (const audio_capture::CaptureError& e) {
        return std::string(e.what());
    }
}

}  // namespace tonvela::test

// At the start of a test body: skips or fails the test without a server.
#define REQUIRE_SOUND_SERVER()                                                                       \
    if (const auto why = ::tonvela::test::sound_server_unreachable()) {                              \
        if (std::getenv("TONVELA_REQUIRE_PULSE") != nullptr) FAIL() << "no sound server: " << *why; \
        GTEST_SKIP() << "no PulseAudio server reachable (" << *why << ")";                          \
    }
