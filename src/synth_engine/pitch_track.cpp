#include "synth_engine/pitch_track.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <optional>
#include <vector>

namespace tonvela::synth {
namespace {

using Complex = std::complex<double>;

// A held note's attack is over by then; a note whose sound is gone by then (a
// pluck) is measured on its early ring instead.
constexpr double HELD_FROM_S = 0.5;
constexpr double PLUCK_FROM_S = 0.05;
constexpr double SILENT_RMS = 1e-4;  // -80 dBFS

constexpr double MAX_OFFSET_CENTS = 100.0;
// The power near the nominal pitch, as a share of the span's power (a pure
// sine gives 1). Low on purpose: a fundamental 20 dB under each of nine
// harmonics is 0.1 %; a sine an octave off leaks about 1e-6 through the
// smoothing's nulls even 30 cents off the octave (1e-10 on it), and its leak
// lands far outside the offset band anyway.
constexpr double MIN_NEAR_SHARE = 1e-4;
// |autocorrelation| / power at a lag of NOISE_LAG_PERIODS, where smoothed
// white noise keeps 3 % of its correlation and a tone nearly all of it.
// Measured on keys 21-108: a tone with a 20-cent vibrato at least 0.99, 50
// cents 0.91, 100 cents 0.68; white noise over 1.5 s at most 0.60, over
// 0.45 s up to 0.83 on the lowest keys, where the other checks refuse it (no
// noise passed all of them in 3072 tries).
constexpr double MIN_COHERENCE = 0.8;
// Beyond this the frames do not hold one tone but a glide, a chord or noise.
// Over FluidR3's melodic presets vibrato reads 20 to 30 cents on strings and
// voices and under 57 on every key but four: an orchestra hit, the parallel
// fifths lead and a low pizzicato, whose centres disagreed with the spectral
// peak by 2 to 14 cents.
constexpr double MAX_VIBRATO_CENTS = 60.0;

// The smoothing is moving averages two periods long (to_baseband): their
// nulls sit on every harmonic, on the mirror image at -2 f0, and on every
// partial of a tone an octave down. Organ presets sound a 16-foot stop under
// the key's own (FluidR3's drawbar organ: 8 dB louder than it); with nulls
// on the harmonics only, it pulled the centre by up to 9 cents and made most
// keys beat too much to measure. Two stages make the nulls deep enough that
// strong partials cannot pull a weak fundamental.
constexpr std::size_t SMOOTHING_STAGES = 2;
constexpr double SMOOTHING_PERIODS = 2.0;
// At two periods a vibrato of +-100 cents still keeps 0.82 of the coherence,
// but noise at the lowest keys came through; at four, a +-50 cent vibrato
// fell to 0.85.
constexpr double NOISE_LAG_PERIODS = 3.0;
constexpr std::size_t MIN_NOISE_LAGS = 8;
// The baseband keeps at least this rate, and 2.5 f0: the +-100 cent band sits
// well inside its Nyquist limit, and a tone an octave down or up (at -f0/2 or
// +f0 there) reads as such rather than folding back near 0 Hz. More buys no
// accuracy (measured) and costs time on the high keys.
constexpr double MIN_BASEBAND_RATE = 400.0;
constexpr double BASEBAND_RATE_PER_F0 = 2.5;

// Passes of the estimate, each at the centre the one before found, until it
// moves by less than this.
constexpr int MAX_PASSES = 5;
constexpr double SETTLED_CENTS = 0.05;

// Pitch track frames: about 40 ms, but never fewer than 3 periods.
constexpr double FRAME_S = 0.04;
constexpr double FRAME_PERIODS = 3.0;
constexpr double HOP_S = 0.01;
// Frames with less power than this share of the (power-weighted) mean frame
// power carry no pitch: see vibrato_of.
constexpr double BEAT_NULL_SHARE = 0.1;

struct SampleRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    [[nodiscard]] bool empty() const { return end <= begin; }
};

double mean_square(std::span<const float> samples, SampleRange range) {
    if (range.empty()) return 0.0;
    double sum = 0.0;
    for (std::size_t i = range.begin; i < range.end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return sum / static_cast<double>(range.end - range.begin);
}

// The span shifted to 0 Hz at `centre_hz`, smoothed and decimated.
struct Baseband {
    std::vector<Complex> z;
    double rate = 0.0;
    // NOISE_LAG_PERIODS in samples of `z`.
    std::size_t noise_lag = 1;
};

Baseband to_baseband(std::span<const float> samples, SampleRange range, double rate, double centre_hz) {
    const auto length = static_cast<std::size_t>(std::max(1.0, std::round(SMOOTHING_PERIODS * rate / centre_hz)));
    const std::size_t memory = SMOOTHING_STAGES * (length - 1);
    // The smoothing reads before the span where it can, so its output is
    // whole from the span's first sample.
    const std::size_t from = range.begin > memory ? range.begin - memory : 0;
    const std::size_t first = from + std::max(range.begin - from, memory);

    const double wanted_rate = std::max(MIN_BASEBAND_RATE, BASEBAND_RATE_PER_F0 * centre_hz);
    const auto decimation = static_cast<std::size_t>(std::max(1.0, std::floor(rate / wanted_rate)));
    Baseband out;
    out.rate = rate / static_cast<double>(decimation);
    out.noise_lag = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::ceil(NOISE_LAG_PERIODS * rate / centre_hz / static_cast<double>(decimation))));
    if (first >= range.end) return out;
    out.z.resize((range.end - 1 - first) / decimation + 1);

    static_assert(SMOOTHING_STAGES == 2, "the loop below spells out two stages");
    // Streamed, keeping one average's length per stage: the whole span at the
    // input rate would cost more in fresh memory than in arithmetic. In reals
    // and with no call in the inner loop, so that the sums stay in registers.
    struct Pair {
        double re;
        double im;
    };
    std::vector<Pair> rings(2 * length, Pair{0.0, 0.0});
    double sum1_re = 0.0;
    double sum1_im = 0.0;
    double sum2_re = 0.0;
    double sum2_im = 0.0;
    const double scale = 1.0 / static_cast<double>(length);
    const double step = -2.0 * std::numbers::pi * centre_hz / rate;
    const double turn_re = std::cos(step);
    const double turn_im = std::sin(step);
    std::size_t slot = 0;
    std::size_t kept = 0;
    std::size_t until_kept = first - from;
    // Blocks of 1024: a long product of rotations drifts off the unit circle.
    for (std::size_t block = from; block < range.end; block += 1024) {
        double down_re = std::cos(step * static_cast<double>(block));
        double down_im = std::sin(step * static_cast<double>(block));
        const std::size_t block_end = std::min(range.end, block + 1024);
        for (std::size_t i = block; i < block_end; ++i) {
            const double x = samples[i];
            const double in_re = down_re * x;
            const double in_im = down_im * x;
            const double next_re = down_re * turn_re - down_im * turn_im;
            down_im = down_re * turn_im + down_im * turn_re;
            down_re = next_re;

            Pair& old1 = rings[2 * slot];
            Pair& old2 = rings[2 * slot + 1];
            sum1_re += in_re - old1.re;
            sum1_im += in_im - old1.im;
            old1 = {in_re, in_im};
            const double mid_re = sum1_re * scale;
            const double mid_im = sum1_im * scale;
            sum2_re += mid_re - old2.re;
            sum2_im += mid_im - old2.im;
            old2 = {mid_re, mid_im};
            if (++slot == length) slot = 0;

            if (until_kept == 0) {
                out.z[kept++] = Complex{sum2_re * scale, sum2_im * scale};
                until_kept = decimation;
            }
            --until_kept;
        }
    }
    return out;
}

// sin^2 over `count` points, never quite zero at the ends. By rotation rather
// than a sine per point, which cost a tenth of the run time; over the longest
// baseband (66 000 points) the rotation drifts by about 1e-11.
std::vector<double> hann(std::size_t count) {
    std::vector<double> w(count);
    const double step = std::numbers::pi / static_cast<double>(count);
    const double turn_re = std::cos(step);
    const double turn_im = std::sin(step);
    double re = std::cos(step / 2.0);
    double im = std::sin(step / 2.0);
    for (std::size_t m = 0; m < count; ++m) {
        w[m] = im * im;
        const double next_re = re * turn_re - im * turn_im;
        im = re * turn_im + im * turn_re;
        re = next_re;
    }
    return w;
}

// Power and lag-`lag` autocorrelation of z from `begin` on, weighted by
// `taper` (one weight per pair). The taper keeps a vibrato with an unfinished cycle
// at either end from biasing the mean. Power counts both ends of each pair, so
// |r_lag| <= r0.
struct Correlation {
    double r0 = 0.0;
    Complex r_lag;
};

Correlation correlate(const std::vector<Complex>& z, std::size_t begin, const std::vector<double>& taper,
                      std::size_t lag) {
    // Spelled out in reals: std::complex's product checks for infinities and
    // is several times slower.
    double r0 = 0.0;
    double re = 0.0;
    double im = 0.0;
    for (std::size_t m = 0; m < taper.size(); ++m) {
        const double w = taper[m];
        const double a_re = z[begin + m].real();
        const double a_im = z[begin + m].imag();
        const double b_re = z[begin + m + lag].real();
        const double b_im = z[begin + m + lag].imag();
        r0 += w * 0.5 * (a_re * a_re + a_im * a_im + b_re * b_re + b_im * b_im);
        re += w * (a_re * b_re + a_im * b_im);
        im += w * (a_re * b_im - a_im * b_re);
    }
    return {r0, Complex{re, im}};
}

// The power-weighted mean frequency (pulse-pair estimator) relative to the
// baseband's 0 Hz, read from the autocorrelation at `lag`: unambiguous within
// +-rate / (2 lag).
double mean_frequency(const Correlation& c, double baseband_rate, std::size_t lag) {
    return std::arg(c.r_lag) * baseband_rate / (2.0 * std::numbers::pi * static_cast<double>(lag));
}

struct Measurement {
    double centre_hz;
    double vibrato_cents;
};

// sqrt(2) x the standard deviation of the pitch over frames, in cents. The
// frames see the pitch through their own Hann taper: a 5.3 Hz vibrato reads
// 3 % narrow on 40 ms frames, and more on the low keys, whose frames and
// smoothing are longer (half as wide at 27.5 Hz).
double vibrato_of(const Baseband& bb, double centre_hz) {
    const double frame_s = std::max(FRAME_S, FRAME_PERIODS / centre_hz);
    const auto frame = static_cast<std::size_t>(std::ceil(frame_s * bb.rate)) + 1;
    const auto hop = static_cast<std::size_t>(std::max(1.0, std::round(HOP_S * bb.rate)));
    struct Frame {
        double power;
        double cents;
    };
    std::vector<Frame> frames;
    const std::vector<double> taper = hann(frame - 1);
    for (std::size_t begin = 0; begin + frame <= bb.z.size(); begin += hop) {
        const Correlation c = correlate(bb.z, begin, taper, 1);
        if (c.r0 <= 0.0) continue;
        const double hz = centre_hz + mean_frequency(c, bb.rate, 1);
        // A frame that far off is not part of one tone; the caller refuses it.
        if (hz <= 0.0) return MAX_VIBRATO_CENTS * 2.0;
        frames.push_back({c.r0, 1200.0 * std::log2(hz / centre_hz)});
    }
    double weight = 0.0;
    double weighted_power = 0.0;
    for (const Frame& f : frames) {
        weight += f.power;
        weighted_power += f.power * f.power;
    }
    if (weight <= 0.0) return 0.0;
    // Two layers of about equal level beat: at each null the phase slips by
    // half a turn and the frame there reads hundreds of cents off, though the
    // pitch swings no more than the layers' spread. Such a frame has lost most
    // of the power; so has the decayed tail of a note, which counts little anyway.
    const double null_floor = BEAT_NULL_SHARE * weighted_power / weight;
    double sum_weight = 0.0;
    double sum = 0.0;
    double sum_sq = 0.0;
    for (const Frame& f : frames) {
        if (f.power < null_floor) continue;
        // Power-weighted like the centre.
        sum_weight += f.power;
        sum += f.power * f.cents;
        sum_sq += f.power * f.cents * f.cents;
    }
    const double mean = sum / sum_weight;
    return std::sqrt(2.0 * std::max(0.0, sum_sq / sum_weight - mean * mean));
}

// No value when the baseband does not hold one coherent tone carrying a fair
// share of the span's power. `refining`: `centre_hz` is an earlier estimate,
// already near the tone.
std::optional<Measurement> measure(std::span<const float> samples, SampleRange range, double span_power,
                                   double rate, double centre_hz, bool refining) {
    const Baseband bb = to_baseband(samples, range, rate, centre_hz);
    const std::size_t count = bb.z.size();
    // 24 periods at least: over fewer, noise can pass every check below (it
    // did on 12 Hz keys over 1.5 s).
    if (count < 16 || count < MIN_NOISE_LAGS * bb.noise_lag) return std::nullopt;

    double near_power = 0.0;
    for (const Complex& v : bb.z) near_power += std::norm(v);
    near_power /= static_cast<double>(count);
    // A real sine of power P shows P/2 at 0 Hz (the other half is its mirror image).
    if (2.0 * near_power < MIN_NEAR_SHARE * span_power) return std::nullopt;

    const Correlation far = correlate(bb.z, 0, hann(count - bb.noise_lag), bb.noise_lag);
    if (far.r0 <= 0.0 || std::abs(far.r_lag) < MIN_COHERENCE * far.r0) return std::nullopt;

    // Lag 1 reads any frequency within +-rate/2, so the first pass cannot take
    // a tone an octave off for one near the centre. Once the centre is near
    // the tone, the long lag reads the small remainder (its range is +-f0/6):
    // noise is uncorrelated there, so it scatters the estimate less (2.5 to 3
    // times less with a tone in white noise at 0 dB SNR, measured on keys 81,
    // 93 and 105).
    const double offset_hz = refining ? mean_frequency(far, bb.rate, bb.noise_lag)
                                      : mean_frequency(correlate(bb.z, 0, hann(count - 1), 1), bb.rate, 1);
    const double hz = centre_hz + offset_hz;
    if (!(hz > 0.0)) return std::nullopt;
    return Measurement{hz, refining ? vibrato_of(bb, hz) : 0.0};
}

}  // namespace

ToneEstimate estimate_tone(std::span<const float> samples, double rate, double nominal_hz) {
    ToneEstimate result;
    if (!(rate > 0.0) || !std::isfinite(rate)) return result;

    const auto at = [&](double seconds) {
        return std::min(samples.size(), static_cast<std::size_t>(std::llround(seconds * rate)));
    };
    SampleRange range{at(HELD_FROM_S), samples.size()};
    double power = mean_square(samples, range);
    if (power <= SILENT_RMS * SILENT_RMS) {
        range = {at(PLUCK_FROM_S), at(HELD_FROM_S)};
        power = mean_square(samples, range);
    }
    result.sounds = power > SILENT_RMS * SILENT_RMS;
    // Above a third of the rate a period spans under three samples and the
    // estimate starts to slip (0.17 cent at 0.38 of the rate, 1.8 at 0.42,
    // 4.9 at 0.44, measured); key 127 at 44.1 kHz is at 0.28.
    if (!result.sounds || !(nominal_hz > 0.0) || !(nominal_hz < rate / 3.0)) return result;

    // Each pass shifts and smooths at the centre the one before found, so the
    // smoothing's nulls move from the nominal harmonics onto the tone's own:
    // off them by the offset, strong harmonics pull a weak fundamental (by
    // 0.3 cent at 70 cents sharp on a 55 Hz key, 0.75 at 95, measured). Each
    // pass cuts the error about tenfold; two suffice unless the tone is far off.
    double centre_hz = nominal_hz;
    std::optional<Measurement> last;
    bool settled = false;
    for (int pass = 0; pass < MAX_PASSES && !settled; ++pass) {
        last = measure(samples, range, power, rate, centre_hz, pass > 0);
        if (!last || std::abs(1200.0 * std::log2(last->centre_hz / nominal_hz)) > 1.5 * MAX_OFFSET_CENTS) {
            return result;
        }
        settled = pass > 0 && std::abs(1200.0 * std::log2(last->centre_hz / centre_hz)) < SETTLED_CENTS;
        centre_hz = last->centre_hz;
    }
    if (!settled) return result;

    const double offset = 1200.0 * std::log2(last->centre_hz / nominal_hz);
    if (std::abs(offset) > MAX_OFFSET_CENTS || last->vibrato_cents > MAX_VIBRATO_CENTS) return result;
    result.offset_cents = offset;
    result.vibrato_cents = last->vibrato_cents;
    return result;
}

}  // namespace tonvela::synth
