#include "audio_capture/beat_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace tonvela::audio_capture {

namespace {

using Status = BeatMeasurement::Status;
using Complex = std::complex<double>;

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// The band's power is kept at no less than this rate (when f_low allows), and
// at least 2.5 times the fastest rate looked for: the fit sees each beat
// cycle in several points, and what folds back lands well above it.
constexpr double MIN_ENVELOPE_RATE_HZ = 100.0;
constexpr double ENVELOPE_RATE_PER_BEAT = 2.5;
// The fastest rate looked for, as a fraction of the envelope's rate: clear of
// its Nyquist frequency.
constexpr double MAX_BEAT_PER_ENVELOPE_RATE = 0.4;
// Fewer power values than this cannot pin a constant, a slope and a sinusoid.
constexpr std::size_t MIN_ENVELOPE_POINTS = 8;
// The low rates are scanned in steps of a quarter of a cycle over the window,
// up to this many cycles; the spectrum finds the faster ones.
constexpr double LOW_SCAN_CYCLES = 4.0;
constexpr int GOLDEN_SECTION_ROUNDS = 24;

// Where the band lies and how it is sampled.
struct Band {
    double centre_hz;
    int average_length;  // samples per moving average, and per power value
    double envelope_rate;  // power values per second
    double slowest_hz;
    double fastest_hz;
};

// Summed in independent lanes, like the band's sums below, so that the
// additions need not wait on each other.
double mean_square(std::span<const float> samples) {
    constexpr std::size_t LANES = 8;
    std::array<double, LANES> lanes{};
    const std::size_t whole = samples.size() / LANES * LANES;
    for (std::size_t i = 0; i < whole; i += LANES) {
        for (std::size_t lane = 0; lane < LANES; ++lane) {
            const double x = samples[i + lane];
            lanes[lane] += x * x;
        }
    }
    double sum = 0.0;
    for (std::size_t i = whole; i < samples.size(); ++i) sum += static_cast<double>(samples[i]) * samples[i];
    for (const double lane : lanes) sum += lane;
    return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
}

// A quadratic B-spline of three moving averages of `length`, unit gain at
// 0 Hz, as three consecutive pieces of `length` taps (the last two taps 0):
// the triangle of two averages, summed over a sliding `length`.
std::vector<double> smoothing_kernel(int length) {
    const auto n = static_cast<std::size_t>(length);
    const double scale = 1.0 / (static_cast<double>(length) * length * length);
    auto triangle = [n](std::size_t i) {
        return i < 2 * n - 1 ? static_cast<double>(std::min(i + 1, 2 * n - 1 - i)) : 0.0;
    };
    std::vector<double> kernel(3 * n, 0.0);
    double window = 0.0;
    for (std::size_t i = 0; i + 2 < 3 * n; ++i) {
        window += triangle(i);
        if (i >= n) window -= triangle(i - n);
        kernel[i] = window * scale;
    }
    return kernel;
}

// The band shifted to 0 Hz and smoothed, one value per `length` samples: value
// m covers samples m * length to (m + 3) * length. Each input sample meets the
// three kernel pieces once, so the work is three complex products per sample;
// the shift e^(-i w n) is split into the part inside a block (folded into the
// kernel tables) and the block's own phase, computed exactly per block so no
// rounding accumulates over the window.
std::vector<Complex> band_envelope(std::span<const float> samples, double omega, int length) {
    const auto n = static_cast<std::size_t>(length);
    const std::size_t blocks = samples.size() / n;
    if (blocks < 3) return {};
    const std::vector<double> kernel = smoothing_kernel(length);
    // Six tables (re and im of each piece), each padded to whole groups of
    // LANES taps, summed lane by lane: independent sums the compiler keeps in
    // vector registers, where one running sum per table would wait on itself.
    constexpr std::size_t LANES = 8;
    const std::size_t padded = (n + LANES - 1) / LANES * LANES;
    std::array<std::vector<float>, 6> taps;
    for (auto& table : taps) table.assign(padded, 0.0F);
    for (std::size_t j = 0; j < n; ++j) {
        const double c = std::cos(omega * static_cast<double>(j));
        const double s = -std::sin(omega * static_cast<double>(j));
        for (std::size_t piece = 0; piece < 3; ++piece) {
            taps[2 * piece][j] = static_cast<float>(kernel[piece * n + j] * c);
            taps[2 * piece + 1][j] = static_cast<float>(kernel[piece * n + j] * s);
        }
    }
    // pieces[b][k]: block b's samples weighed by kernel piece k, in the
    // block's phase.
    std::vector<std::array<Complex, 3>> pieces(blocks);
    std::array<float, LANES> block{};
    for (std::size_t b = 0; b < blocks; ++b) {
        const float* x = samples.data() + b * n;
        std::array<std::array<float, LANES>, 6> lanes{};
        for (std::size_t j = 0; j < padded; j += LANES) {
            const float* in = x + j;
            if (j + LANES > n) {
                // The last group: the padding taps are 0, and the samples
                // past the block must not be read (the last block may end
                // the span).
                block.fill(0.0F);
                std::copy(x + j, x + n, block.begin());
                in = block.data();
            }
            for (std::size_t t = 0; t < 6; ++t) {
                const float* w = taps[t].data() + j;
                for (std::size_t lane = 0; lane < LANES; ++lane) lanes[t][lane] += in[lane] * w[lane];
            }
        }
        std::array<double, 6> sums{};
        for (std::size_t t = 0; t < 6; ++t) {
            for (const float v : lanes[t]) sums[t] += v;
        }
        const double phase = std::fmod(omega * static_cast<double>(b * n), TWO_PI);
        const Complex turn = std::polar(1.0, -phase);
        for (std::size_t piece = 0; piece < 3; ++piece) {
            pieces[b][piece] = turn * Complex(sums[2 * piece], sums[2 * piece + 1]);
        }
    }
    std::vector<Complex> envelope(blocks - 2);
    for (std::size_t m = 0; m < envelope.size(); ++m) {
        envelope[m] = pieces[m][0] + pieces[m + 1][1] + pieces[m + 2][2];
    }
    return envelope;
}

// In-place radix-2 FFT; size a power of two.
void fft(std::vector<Complex>& data) {
    const std::size_t size = data.size();
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (std::size_t half = 1; half < size; half *= 2) {
        const Complex step = std::polar(1.0, -std::numbers::pi / static_cast<double>(half));
        for (std::size_t start = 0; start < size; start += 2 * half) {
            Complex w(1.0, 0.0);
            for (std::size_t k = 0; k < half; ++k) {
                const Complex odd = data[start + half + k] * w;
                data[start + half + k] = data[start + k] - odd;
                data[start + k] += odd;
                w *= step;
            }
        }
    }
}

// The band's power with its constant and slope removed, fitted with a
// sinusoid of one frequency at a time.
class SinusoidFit {
public:
    explicit SinusoidFit(const std::vector<double>& power) : _residual(power) {
        const std::size_t count = power.size();
        const double middle = static_cast<double>(count - 1) / 2.0;
        double mean = 0.0;
        double slope = 0.0;
        _t2 = 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            const double t = static_cast<double>(k) - middle;
            mean += power[k];
            slope += t * power[k];
            _t2 += t * t;
        }
        mean /= static_cast<double>(count);
        slope /= _t2;
        _mean = mean;
        for (std::size_t k = 0; k < count; ++k) _residual[k] -= mean + slope * (static_cast<double>(k) - middle);
    }

    double mean() const { return _mean; }
    const std::vector<double>& residual() const { return _residual; }

    struct Result {
        double explained;  // of the residual's sum of squares
        double amplitude;  // of the sinusoid
    };

    // The least-squares fit of a cosine and a sine of omega (radians per
    // power value) to the residual, those two made orthogonal to a constant and
    // a slope first. With time centred on the window the cosine is even and
    // the sine odd: they are orthogonal to each other, the cosine to the slope
    // and the sine to the constant, so each needs only one correction and the
    // fit splits into two independent one-term fits.
    Result at(double omega) const {
        const std::size_t count = _residual.size();
        const double middle = static_cast<double>(count - 1) / 2.0;
        const Complex turn = std::polar(1.0, omega);
        Complex z = std::polar(1.0, -omega * middle);
        double sum_c = 0.0, sum_cc = 0.0, sum_ss = 0.0, sum_ts = 0.0, sum_rc = 0.0, sum_rs = 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            const double c = z.real();
            const double s = z.imag();
            const double t = static_cast<double>(k) - middle;
            sum_c += c;
            sum_cc += c * c;
            sum_ss += s * s;
            sum_ts += t * s;
            sum_rc += _residual[k] * c;
            sum_rs += _residual[k] * s;
            z *= turn;
        }
        const double cosine_norm = sum_cc - sum_c * sum_c / static_cast<double>(count);
        const double sine_norm = sum_ss - sum_ts * sum_ts / _t2;
        // Near 0 rad the sinusoid is all constant and slope: nothing is left to fit.
        const double floor = 1e-9 * static_cast<double>(count);
        Result result{0.0, 0.0};
        double b = 0.0;
        double c = 0.0;
        if (cosine_norm > floor) {
            b = sum_rc / cosine_norm;
            result.explained += sum_rc * b;
        }
        if (sine_norm > floor) {
            c = sum_rs / sine_norm;
            result.explained += sum_rs * c;
        }
        result.amplitude = std::hypot(b, c);
        return result;
    }

private:
    std::vector<double> _residual;
    double _mean = 0.0;
    double _t2 = 0.0;
};

// A fading note's power falls roughly exponentially, and a beat fades with
// it: over a piano's few seconds the fall swamps a constant and a slope.
// Dividing by the exponential fitted to the power leaves the beat at a steady
// depth. The fit is of log power weighted by power, so the dips of a deep beat
// (near zero, far below in log) do not drag it down; on a steady sound the
// fitted exponential is flat and the division changes nothing but the scale.
void flatten_decay(std::vector<double>& power) {
    const double middle = static_cast<double>(power.size() - 1) / 2.0;
    double sw = 0.0, swt = 0.0, swtt = 0.0, swy = 0.0, swty = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        if (!(power[k] > 0.0)) continue;
        const double t = static_cast<double>(k) - middle;
        const double w = power[k];
        const double y = std::log(power[k]);
        sw += w;
        swt += w * t;
        swtt += w * t * t;
        swy += w * y;
        swty += w * t * y;
    }
    const double determinant = sw * swtt - swt * swt;
    if (!(determinant > 0.0)) return;
    const double slope = (sw * swty - swt * swy) / determinant;
    const double level = (swy - slope * swt) / sw;
    for (std::size_t k = 0; k < power.size(); ++k) {
        power[k] /= std::exp(level + slope * (static_cast<double>(k) - middle));
    }
}

// The frequency (Hz) whose sinusoid explains most of the power's swing,
// between band.slowest_hz and band.fastest_hz.
double strongest_rate(const SinusoidFit& fit, const Band& band) {
    const std::vector<double>& residual = fit.residual();
    const double count = static_cast<double>(residual.size());
    const double to_omega = TWO_PI / band.envelope_rate;
    auto explained = [&](double hz) { return fit.at(hz * to_omega).explained; };

    // Coarse: the largest peak of the residual's spectrum, padded to at
    // least twice its length (bins no wider than half a cycle per window).
    std::size_t size = 64;
    while (size < 2 * residual.size()) size *= 2;
    std::vector<Complex> spectrum(size);
    std::copy(residual.begin(), residual.end(), spectrum.begin());
    fft(spectrum);
    const double bin_hz = band.envelope_rate / static_cast<double>(size);
    const auto first = static_cast<std::size_t>(std::ceil(band.slowest_hz / bin_hz));
    const auto last = std::min(size / 2, static_cast<std::size_t>(std::floor(band.fastest_hz / bin_hz)));
    double best_hz = band.slowest_hz;
    double best = -1.0;
    double peak_power = -1.0;
    double peak_hz = band.slowest_hz;
    for (std::size_t k = first; k <= last; ++k) {
        const double power = std::norm(spectrum[k]);
        if (power > peak_power) {
            peak_power = power;
            peak_hz = static_cast<double>(k) * bin_hz;
        }
    }
    auto consider = [&](double hz) {
        hz = std::clamp(hz, band.slowest_hz, band.fastest_hz);
        const double value = explained(hz);
        if (value > best) {
            best = value;
            best_hz = hz;
        }
    };
    for (const double offset : {-1.0, -0.5, 0.0, 0.5, 1.0}) consider(peak_hz + offset * bin_hz);
    // Over a few cycles the spectrum's peak is pulled by its own mirror image
    // and by the removed slope; the fit itself is scanned there instead.
    const double step_hz = band.envelope_rate / (4.0 * count);
    const double low_end = std::min(band.fastest_hz, LOW_SCAN_CYCLES * band.envelope_rate / count);
    for (double hz = band.slowest_hz; hz <= low_end; hz += step_hz) consider(hz);

    const double reach = std::max(step_hz, bin_hz);
    double lo = std::max(band.slowest_hz, best_hz - reach);
    double hi = std::min(band.fastest_hz, best_hz + reach);
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    double x1 = hi - golden * (hi - lo);
    double x2 = lo + golden * (hi - lo);
    double f1 = explained(x1);
    double f2 = explained(x2);
    for (int round = 0; round < GOLDEN_SECTION_ROUNDS; ++round) {
        if (f1 < f2) {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + golden * (hi - lo);
            f2 = explained(x2);
        } else {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - golden * (hi - lo);
            f1 = explained(x1);
        }
    }
    const double refined = (lo + hi) / 2.0;
    return explained(refined) >= best ? refined : best_hz;
}

}  // namespace

BeatMeasurement measure_beats(std::span<const float> samples, int samplerate, double f_low, double f_high, int p,
                              int q) {
    const double signal_power = mean_square(samples);
    if (!std::isfinite(signal_power)) return {Status::no_partial, 0.0};
    if (samples.empty() || !(std::sqrt(signal_power) >= SILENCE_RMS)) return {Status::silence, 0.0};

    const double rate = samplerate;
    const double partial_low = p * f_low;
    const double partial_high = q * f_high;
    const bool names_a_band = samplerate > 0 && p >= 1 && q >= 1 && std::isfinite(f_low) && std::isfinite(f_high) &&
                              f_low > 0.0 && f_high > 0.0 && std::max(partial_low, partial_high) < rate / 2.0;
    if (!names_a_band) return {Status::no_partial, 0.0};

    Band band{};
    band.centre_hz = (partial_low + partial_high) / 2.0;
    band.fastest_hz = std::max(MAX_BEAT_HZ, 1.5 * std::abs(partial_high - partial_low));
    const double wanted_rate = std::max(MIN_ENVELOPE_RATE_HZ, ENVELOPE_RATE_PER_BEAT * band.fastest_hz);
    // A whole number of f_low's periods, so every average nulls its partials.
    const double periods = std::max(1.0, std::floor(f_low / wanted_rate));
    const double average_length = std::max(1.0, std::round(periods * rate / f_low));
    // Three averages must fit in the window (and the length in an int).
    if (average_length > static_cast<double>(samples.size()) / 3.0) return {Status::too_few_cycles, 0.0};
    band.average_length = static_cast<int>(average_length);
    band.envelope_rate = rate / band.average_length;
    band.slowest_hz = MIN_BEAT_HZ;
    band.fastest_hz = std::min(band.fastest_hz, MAX_BEAT_PER_ENVELOPE_RATE * band.envelope_rate);

    const std::vector<Complex> envelope =
        band_envelope(samples, TWO_PI * band.centre_hz / rate, band.average_length);
    if (envelope.empty()) return {Status::too_few_cycles, 0.0};
    std::vector<double> power(envelope.size());
    double band_power = 0.0;
    for (std::size_t k = 0; k < envelope.size(); ++k) {
        power[k] = std::norm(envelope[k]);
        band_power += power[k];
    }
    band_power /= static_cast<double>(envelope.size());
    // A partial of amplitude a is a/2 at 0 Hz after the shift, a^2 / 4 in
    // power, against a^2 / 2 in the signal.
    if (2.0 * band_power < NO_PARTIAL_POWER_FRACTION * signal_power) return {Status::no_partial, 0.0};

    const double seconds = static_cast<double>(samples.size()) / rate;
    if (seconds < MIN_BEAT_WINDOW_SECONDS || power.size() < MIN_ENVELOPE_POINTS || band.fastest_hz <= band.slowest_hz) {
        return {Status::too_few_cycles, 0.0};
    }

    flatten_decay(power);
    const SinusoidFit fit(power);
    const double beats = strongest_rate(fit, band);
    const double modulation = fit.at(TWO_PI * beats / band.envelope_rate).amplitude / fit.mean();
    if (modulation < STEADY_MODULATION) {
        return {seconds >= STEADY_MIN_SECONDS ? Status::steady : Status::too_few_cycles, 0.0};
    }
    if (beats * seconds < MIN_BEAT_CYCLES) return {Status::too_few_cycles, 0.0};
    return {Status::measured, beats};
}

}  // namespace tonvela::audio_capture
