#pragma once
// Pitch helpers for tests and benchmarks: the program's own estimator (see
// synth_engine/pitch_fit.h) at the render rate, and cents arithmetic computed
// here independently of the tuning engine.

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

// By relative path: tests/e2e includes this header without src/ on its include path.
#include "../../src/synth_engine/pitch_fit.h"

namespace tonvela::synth::test {

inline constexpr double RENDER_RATE = 44100.0;
inline constexpr double MIDI0_FREQ_HZ = 8.1757989156437;

using synth::PitchFit;

inline std::optional<PitchFit> measure_pitch(std::span<const float> samples, double rate = RENDER_RATE) {
    return synth::measure_pitch(samples, rate);
}

inline double cents_to_hz(double cents) { return MIDI0_FREQ_HZ * std::exp2(cents / 1200.0); }

inline double cents_between(double measured_hz, double reference_hz) {
    return 1200.0 * std::log2(measured_hz / reference_hz);
}

inline float peak(std::span<const float> samples) {
    float p = 0.0F;
    for (float v : samples) p = std::max(p, std::abs(v));
    return p;
}

inline double rms(std::span<const float> samples) {
    double sum = 0.0;
    for (float v : samples) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace tonvela::synth::test
