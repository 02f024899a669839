#pragma once
// A reference pitch for tests, measured a different way from the program's
// estimator (synth_engine/pitch_track.h): the peak of the short-time Fourier transform
// nearest the nominal pitch, frame by frame. It looks only for that peak, so a
// loud harmonic or a lower partial elsewhere does not draw it. On a steady
// sine from 27.5 Hz to 4186 Hz each frame is within about 0.01 cent and the
// mean within 0.0001. Slow (a direct DFT search: 0.1 s for 2 s of sound), so
// for tests only.
//
// Header-only and free of our libraries, so any test target can include it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

namespace tonvela::test {

struct FourierPeakTrack {
    // Mean over frames of (peak - nominal), in cents, and its standard
    // deviation. Frames are weighted by a Hann taper across the span, so an
    // unfinished cycle of vibrato at either end does not pull the mean (a
    // plain mean is off by up to 0.8 cent on a +-20 cent vibrato over 1.5 s).
    double mean_cents = 0.0;
    double std_cents = 0.0;
    std::size_t frames = 0;   // frames in which a peak was found
    std::size_t frames_total = 0;
};

namespace fourier_peak_detail {

inline constexpr double FRAME_S = 0.1;
// A 0.1 s frame holds under 3 periods of a low A: its peak would merge with
// the mirror image at -f. Ten periods keep the image's leak negligible.
inline constexpr double MIN_FRAME_PERIODS = 10.0;
inline constexpr double HOP_S = 0.02;
inline constexpr double SEARCH_CENTS = 100.0;
// A peak counts when it is a sine no more than 40 dB under the frame's RMS
// (a fundamental 20 dB under each of nine harmonics is about 27 dB under).
inline constexpr double MIN_PEAK_SHARE = 0.01;

// |sum_j frame[j] e^{-i 2 pi hz j / rate}|, the windowed frame's Fourier transform at
// `hz`. In reals: std::complex's product checks for infinities and is several
// times slower.
inline double magnitude_at(const std::vector<double>& frame, double rate, double hz) {
    const double step = -2.0 * std::numbers::pi * hz / rate;
    const double turn_re = std::cos(step);
    const double turn_im = std::sin(step);
    double re = 1.0;
    double im = 0.0;
    double sum_re = 0.0;
    double sum_im = 0.0;
    for (double v : frame) {
        sum_re += v * re;
        sum_im += v * im;
        const double next_re = re * turn_re - im * turn_im;
        im = re * turn_im + im * turn_re;
        re = next_re;
    }
    return std::hypot(sum_re, sum_im);
}

}  // namespace fourier_peak_detail

// `mono` at `rate` Hz; frames of max(0.1 s, 10 periods) every 20 ms whose ends
// lie within [from_s, to_s]. No value when no frame has a peak within +-100
// cents of `nominal_hz`.
inline std::optional<FourierPeakTrack> fourier_peak_track(std::span<const float> mono, double rate,
                                                            double nominal_hz, double from_s, double to_s) {
    namespace d = fourier_peak_detail;
    if (!(rate > 0.0) || !(nominal_hz > 0.0) || !(nominal_hz < rate / 2.0)) return std::nullopt;
    const auto at = [&](double s) {
        return std::min(mono.size(), static_cast<std::size_t>(std::max(0.0, std::round(s * rate))));
    };
    const auto n = static_cast<std::size_t>(std::round(std::max(d::FRAME_S, d::MIN_FRAME_PERIODS / nominal_hz) * rate));
    const auto hop = static_cast<std::size_t>(std::round(d::HOP_S * rate));
    const std::size_t end = at(to_s);
    if (n < 4 || hop == 0) return std::nullopt;

    std::vector<double> window(n);
    double window_sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double s = std::sin(std::numbers::pi * (static_cast<double>(j) + 0.5) / static_cast<double>(n));
        window[j] = s * s;
        window_sum += window[j];
    }

    // Half a bin apart: the Hann main lobe is four bins wide, so every peak
    // shows as a local maximum of the grid.
    const double step_hz = rate / static_cast<double>(n) / 2.0;
    const double low_hz = nominal_hz * std::exp2(-(d::SEARCH_CENTS + 10.0) / 1200.0) - 2.0 * step_hz;
    const double high_hz = nominal_hz * std::exp2((d::SEARCH_CENTS + 10.0) / 1200.0) + 2.0 * step_hz;
    const auto points = static_cast<std::size_t>(std::ceil((high_hz - low_hz) / step_hz)) + 1;

    std::vector<double> frame(n);
    std::vector<double> grid(points);
    struct Found {
        std::size_t frame;
        double cents;
    };
    std::vector<Found> found;
    std::size_t frames_total = 0;
    for (std::size_t begin = at(from_s); begin + n <= end; begin += hop) {
        ++frames_total;
        double power = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double v = mono[begin + j];
            frame[j] = window[j] * v;
            power += v * v;
        }
        // The amplitude a sine would need to carry all of the frame's power.
        const double full_amplitude = std::sqrt(2.0 * power / static_cast<double>(n));
        for (std::size_t k = 0; k < points; ++k) {
            grid[k] = d::magnitude_at(frame, rate, low_hz + static_cast<double>(k) * step_hz);
        }

        std::optional<double> best_cents;
        for (std::size_t k = 1; k + 1 < points; ++k) {
            if (grid[k] < grid[k - 1] || grid[k] < grid[k + 1]) continue;
            if (2.0 * grid[k] / window_sum < d::MIN_PEAK_SHARE * full_amplitude) continue;
            // Golden-section search for the top of the lobe, between the neighbours.
            const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
            double a = low_hz + static_cast<double>(k - 1) * step_hz;
            double b = a + 2.0 * step_hz;
            double c = b - ratio * (b - a);
            double e = a + ratio * (b - a);
            double mc = d::magnitude_at(frame, rate, c);
            double me = d::magnitude_at(frame, rate, e);
            while (b - a > 1e-7 * step_hz) {
                if (mc > me) {
                    b = e;
                    e = c;
                    me = mc;
                    c = b - ratio * (b - a);
                    mc = d::magnitude_at(frame, rate, c);
                } else {
                    a = c;
                    c = e;
                    mc = me;
                    e = a + ratio * (b - a);
                    me = d::magnitude_at(frame, rate, e);
                }
            }
            const double cents = 1200.0 * std::log2((a + b) / 2.0 / nominal_hz);
            if (std::abs(cents) > d::SEARCH_CENTS) continue;
            if (!best_cents || std::abs(cents) < std::abs(*best_cents)) best_cents = cents;
        }
        if (best_cents) found.push_back({frames_total - 1, *best_cents});
    }
    if (found.empty()) return std::nullopt;

    const auto taper = [&](std::size_t index) {
        const double s = std::sin(std::numbers::pi * (static_cast<double>(index) + 0.5) /
                                  static_cast<double>(frames_total));
        return s * s;
    };
    FourierPeakTrack track;
    track.frames = found.size();
    track.frames_total = frames_total;
    double weight = 0.0;
    for (const Found& f : found) {
        weight += taper(f.frame);
        track.mean_cents += taper(f.frame) * f.cents;
    }
    track.mean_cents /= weight;
    for (const Found& f : found) {
        track.std_cents += taper(f.frame) * (f.cents - track.mean_cents) * (f.cents - track.mean_cents);
    }
    track.std_cents = std::sqrt(track.std_cents / weight);
    return track;
}

// The mean of `fourier_peak_track`: the sounding pitch minus `nominal_hz`, in cents.
inline std::optional<double> fourier_peak_cents(std::span<const float> mono, double rate, double nominal_hz,
                                                 double from_s, double to_s) {
    const auto track = fourier_peak_track(mono, rate, nominal_hz, from_s, to_s);
    if (!track) return std::nullopt;
    return track->mean_cents;
}

}  // namespace tonvela::test
