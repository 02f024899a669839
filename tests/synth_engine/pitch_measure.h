#pragma once
// Measures the fundamental of a rendered tone: rising zero crossings located by
// linear interpolation, and a least-squares line through their times, whose
// slope is the period. On a clean sine this is exact to well under 0.001 cent
// over a few thousand samples.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tonvela::synth::test {

inline constexpr double RENDER_RATE = 44100.0;
inline constexpr double MIDI0_FREQ_HZ = 8.1757989156437;

struct PitchFit {
    double frequency_hz;
    double max_residual_samples;  // how far any crossing lies from the fitted line
    std::size_t crossings;
};

inline std::optional<PitchFit> measure_pitch(std::span<const float> samples, double rate = RENDER_RATE) {
    std::vector<double> times;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        if (a < 0.0 && b >= 0.0) times.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (times.size() < 3) return std::nullopt;

    const double n = static_cast<double>(times.size());
    double mean_k = (n - 1.0) / 2.0;
    double mean_t = 0.0;
    for (double t : times) mean_t += t;
    mean_t /= n;
    double sxy = 0.0;
    double sxx = 0.0;
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double dk = static_cast<double>(k) - mean_k;
        sxy += dk * (times[k] - mean_t);
        sxx += dk * dk;
    }
    const double period = sxy / sxx;
    double worst = 0.0;
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double predicted = mean_t + (static_cast<double>(k) - mean_k) * period;
        worst = std::max(worst, std::abs(times[k] - predicted));
    }
    return PitchFit{rate / period, worst, times.size()};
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
