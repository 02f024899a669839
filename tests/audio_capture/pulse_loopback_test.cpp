// The recorder against a real sound server: the private PulseAudio daemon that
// scripts/test.sh starts, whose default sink is a null sink. Without a
// reachable server these tests skip, unless TONVELA_REQUIRE_PULSE is set (as
// the test script does), when they fail instead.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio_capture/loopback.h"
#include "audio_capture/pulse_capture.h"
#include "synth_engine/engine.h"
#include "support/scoped_env.h"
#include "support/private_sound_server.h"
#include "support/sound_server.h"
#include "synth_engine/pitch_measure.h"

using namespace tonvela;
using namespace std::chrono_literals;
using audio_capture::LoopbackRecorder;
using tonvela::test::ScopedEnv;

namespace {

// How many of the newest samples are sound rather than the silence before it,
// in steps of 256 samples (more than a period of the tone).
std::size_t sounding_tail(std::span<const float> ring) {
    constexpr std::size_t STEP = 256;
    std::size_t n = 0;
    while (n + STEP <= ring.size() && synth::test::peak(ring.subspan(ring.size() - n - STEP, STEP)) > 1e-3F) n += STEP;
    return n;
}

}  // namespace

TEST(PulseLoopback, CapturesATonePlayedIntoTheDefaultSinkAtItsPitch) {
    REQUIRE_SOUND_SERVER();
    // The engine plays through its default driver, which reaches the server.
    synth::SynthEngine engine(TONVELA_SINE_SF2, synth::SynthEngine::Options{});
    ASSERT_TRUE(engine.has_audio_driver());
    std::array<double, synth::NUM_MIDI_KEYS> equal{};
    for (int key = 0; key < synth::NUM_MIDI_KEYS; ++key) equal[key] = 100.0 * key;  // A4 = 440 Hz exactly
    engine.apply_tuning(equal, "equal");
    engine.note_on(69);

    LoopbackRecorder recorder;
    recorder.start();
    // The first blocks from an idle null sink can take seconds; wait for a
    // second of sound, boundedly.
    const std::size_t wanted = 44100;
    std::vector<float> ring;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (sounding_tail(ring = recorder.snapshot()) < wanted && std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(recorder.error().has_value()) << *recorder.error();
        std::this_thread::sleep_for(20ms);
    }
    engine.note_off(69);
    recorder.stop();
    ASSERT_GE(sounding_tail(ring), wanted) << "no tone reached the loopback";
    EXPECT_FALSE(recorder.error().has_value());

    // A loaded machine can make the synthesizer's output skip; a skip shows as
    // a segment whose crossings leave the fitted line. The clean segments, at
    // least half of them, must all sound at 440 Hz.
    const std::span<const float> tone = std::span<const float>(ring).last(wanted);
    constexpr std::size_t SEGMENT = 4096;
    std::size_t segments = 0;
    std::size_t clean = 0;
    for (std::size_t from = 0; from + SEGMENT <= tone.size(); from += SEGMENT, ++segments) {
        const auto fit = synth::test::measure_pitch(tone.subspan(from, SEGMENT));
        if (!fit || fit->max_residual_samples > 0.1) continue;
        ++clean;
        EXPECT_NEAR(synth::test::cents_between(fit->frequency_hz, 440.0), 0.0, 0.5)
            << fit->frequency_hz << " Hz in the segment from " << from;
    }
    EXPECT_GE(2 * clean, segments) << clean << " of " << segments << " segments are free of skips";
}

TEST(PulseLoopback, StopEndsAWaitingReadPromptly) {
    REQUIRE_SOUND_SERVER();
    // Nothing plays: the first block from the idle null sink takes long to come.
    LoopbackRecorder recorder;
    for (int round = 0; round < 3; ++round) {
        recorder.start();
        std::this_thread::sleep_for(300ms);
        const auto asked = std::chrono::steady_clock::now();
        recorder.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms) << "round " << round;
        EXPECT_FALSE(recorder.error().has_value());
    }
}

TEST(PulseLoopback, WithoutAServerItSaysSoInSpanishAndKeepsTrying) {
    const ScopedEnv no_server("PULSE_SERVER", "unix:/nonexistent/tonvela-no-server");
    LoopbackRecorder recorder;
    recorder.start();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!recorder.error() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(recorder.error(), "No se pudo abrir el loopback de audio: no hay un servidor de sonido en marcha; reintentando…");
    EXPECT_FALSE(recorder.thread_ended());
    recorder.stop();
}

// A sound server that is stopped and started again, as a restart does: the
// capture says, in Spanish, that it lost the server, and captures again by
// itself once the server is back, with no stop and start of the recorder.
TEST(PulseLoopback, ComesBackByItselfWhenTheSoundServerRestarts) {
    test::PrivateSoundServer server;
    if (!server.start()) {
        if (std::getenv("TONVELA_REQUIRE_PULSE") != nullptr) FAIL() << "a private PulseAudio daemon did not start";
        GTEST_SKIP() << "a private PulseAudio daemon did not start";
    }
    const ScopedEnv private_server("PULSE_SERVER", server.address());
    LoopbackRecorder recorder;
    // The ring is filled with a value no null sink plays: the newest sample
    // turning to the sink's silence shows a block that was just captured.
    const auto mark_ring = [&] { recorder.push(std::vector<float>(recorder.capacity(), 0.5F)); };
    const auto captured_since_mark = [&] {
        std::vector<float> newest;
        recorder.snapshot_latest(1, newest);
        return newest.at(0) == 0.0F;
    };
    const auto wait_for = [](auto condition, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    };

    mark_ring();
    recorder.start();
    ASSERT_TRUE(wait_for(captured_since_mark, 15s)) << recorder.error().value_or("no error");
    EXPECT_FALSE(recorder.error().has_value());

    server.stop();
    ASSERT_TRUE(wait_for([&] { return recorder.error().has_value(); }, 5s)) << "the lost server went unnoticed";
    EXPECT_EQ(recorder.error(),
              "Se interrumpió la captura de audio: se perdió la conexión con el servidor de sonido; reintentando…");
    // The next attempts find no server at all; the thread goes on trying.
    ASSERT_TRUE(wait_for([&] { return recorder.error() != std::optional<std::string>(
                                          "Se interrumpió la captura de audio: se perdió la conexión con el servidor "
                                          "de sonido; reintentando…"); },
                         3s));
    EXPECT_EQ(recorder.error(), "Se interrumpió la captura de audio: no hay un servidor de sonido en marcha; reintentando…");
    EXPECT_FALSE(recorder.thread_ended());

    mark_ring();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(wait_for([&] { return captured_since_mark() && !recorder.error(); }, 15s))
        << "not back; still showing: " << recorder.error().value_or("no error");

    const auto asked = std::chrono::steady_clock::now();
    recorder.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
}
