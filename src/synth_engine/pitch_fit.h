#pragma once
// Measures the fundamental of a rendered tone: rising zero crossings located by
// linear interpolation, and a least-squares line through their times, whose
// slope is the period. On a clean sine this is exact to well under 0.001 cent
// over a few thousand samples. Pure C++, safe on any thread.
//
// Header-only on purpose: the tests that listen to the installed program from
// outside (tests/e2e) measure with it too, without linking any of our libraries.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tonvela::synth {

struct PitchFit {
    double frequency_hz;
    double max_residual_samples;  // how far any crossing lies from the fitted line
    std::size_t crossings;
};

// `rate` is the sample rate in Hz. No value when the samples hold fewer than
// three rising zero crossings.
inline std::optional<PitchFit> measure_pitch(std::span<const float> samples, double rate) {
    std::vector<double> times;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        if (a < 0.0 && b >= 0.0) times.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (times.size() < 3) return std::nullopt;

    const double n = static_cast<double>(times.size());
    const double mean_k = (n - 1.0) / 2.0;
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

}  // namespace tonvela::synth
