#include "audio_capture/pitch_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace tonvela::audio_capture {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// An analysis every 10 ms of input.
constexpr double HOP_S = 0.01;
// The period search runs at half the rate (from 32 kHz up): it needs no
// more than the fundamentals' range, and it is most of the detector's cost.
// The lowpass before it only has to keep what would fold back from above the
// new Nyquist limit small; the period of a tone survives any filter.
constexpr double DECIMATE_FROM_RATE = 32000.0;
constexpr std::size_t DECIMATION_TAPS = 31;
// Of the input rate: 6.6 kHz at 44.1 kHz, so that the filter has stopped
// (-74 dB) by the new Nyquist limit, and harmonics of the highest notes,
// which fall between samples at the lower rate, weigh less on the search.
constexpr double DECIMATION_CUTOFF = 0.15;
// The period search compares the newest 46 ms with the same stretch one
// candidate period earlier. Longer would be steadier on noise, but a note
// only reads once the stretch and its period before it hold nothing older:
// at 27.5 Hz that is 46 + 36 ms after the onset.
constexpr double PERIOD_WINDOW_S = 2048.0 / 44100.0;
// The cumulative mean normalized difference (0 for a periodic stretch, about
// 1 for noise) must dip under this at a candidate period, and the first such
// dip is the period: the later ones are two or three periods long. Noise
// stays near 1; a low piano string, whose partials are stretched and whose
// tone decays, dips to about 0.1.
constexpr double PERIOD_THRESHOLD = 0.3;
// A fundamental much weaker than its second or third partial leaves a dip at
// half or a third of the period too, only a little shallower than the
// period's (fundamental 14 dB under the second harmonic: 0.08 against 0; 26 dB
// under: 0.005; FluidR3's harpsichord C4 after 0.7 s, whose third partial
// carries most of the power: 0.29 at a third, 0.004 at the period). When the
// dip at 2, 3 or 4 times the first one is deeper by this much, the pitch that
// many times lower is looked at: it is the fundamental when it carries at
// least SUBHARMONIC_SHARE of the power of the pitch first found (a tone has
// nothing there; a fundamental 26 dB under its second harmonic has 0.0025).
// In noise as loud as the tone the look finds noise there about half the
// time, and the reading waits rather than jumping down.
constexpr double SUBHARMONIC_DEEPER = 0.002;
constexpr double SUBHARMONIC_SHARE = 0.002;
constexpr double SUBHARMONIC_OVER_NOISE = 4.0;
constexpr int MAX_SUBHARMONIC = 4;
// Consecutive analyses whose periods agree this closely continue one tone:
// a reading appears after AGREEING_ANALYSES of them, so a stray period in
// noise or in an attack shows nothing.
constexpr double AGREE_CENTS = 30.0;
constexpr int AGREEING_ANALYSES = 3;
// A tone keeps its reading through this many analyses in a row whose period
// search failed, as long as the phase of its fundamental still runs straight
// (a decaying pluck, a beat between unison strings).
constexpr int TOLERATED_MISSES = 3;

// The fundamental's phase is read through Hann windows of a whole number of
// its periods, at least two and about 20 ms: every harmonic falls on a zero of
// the window's response, so strong upper partials cannot pull a weak
// fundamental, and neither can the real tone's mirror image at -f or a DC offset.
constexpr double PHASOR_WINDOW_S = 0.02;
constexpr int PHASOR_MIN_PERIODS = 2;
// The frequency is the slope of the fundamental's phase over the tone's
// newest stretch: the longer, the steadier (on a sine the reading settles
// within a hundredth of a cent either way; on a piano the stretch averages the
// beats of its strings), the shorter, the sooner it follows a turned tuning
// pin. 12 periods, from 0.1 s to 0.25 s.
constexpr double SPAN_PERIODS = 12.0;
constexpr double SPAN_MIN_S = 0.1;
constexpr double SPAN_MAX_S = 0.25;
// A phase that strays further from a straight line (radians, power-weighted
// RMS) is no single steady tone: a note change within the stretch (0.11 20 ms
// into a semitone down from A4), two notes at once. A steady tone, struck or
// plucked strings and a tone in noise 10 dB under it stay under 0.025, a
// tone in noise as loud as itself under 0.06.
constexpr double MAX_PHASE_SCATTER = 0.4;
// The newest window's phase alone strays this far from the line when
// another note has just begun (0.7 radians 20 ms into a change from A1 to
// B1), while the old one still rules the period search; on a steady tone or
// a pluck it stays under 0.01, in noise as loud as the tone under 0.11.
constexpr double MAX_NEWEST_DEVIATION = 0.15;
// A tone whose period has moved this far since its stretch started is read
// from a fresh stretch (a tuning pin being turned, a slide into another note).
constexpr double RESTRETCH_CENTS = 20.0;
// How far back through the window that first found a tone the tone's
// stretch reaches, after another tone and after silence.
constexpr double AFTER_TONE_REACH = 0.25;
constexpr double AFTER_SILENCE_REACH = 0.5;
// A tone out of silence starts where a 2 ms step is 30 dB under its newest
// 10 ms: the silence before it, or the first milliseconds of its rise, would
// bend the phase of the first windows.
constexpr double ONSET_STEP_S = 0.002;
constexpr double ONSET_REFERENCE_S = 0.01;
constexpr double ONSET_QUIET = 0.001;
// The refined pitch must stay this close to the period found. A low piano
// string's stretched partials shorten the period the search finds: 30 cents
// above the fundamental at A0 with B = 5e-4.
constexpr double MAX_REFINEMENT_CENTS = 60.0;
// A refined pitch is shown only when it lies this close to the one before,
// 10 ms earlier. A turned tuning pin moves the pitch far less in that time; a
// tone in noise 10 dB under it moves the reading by under 1 cent.
constexpr double SETTLED_CENTS = 3.0;
// The fundamental's share of the stretch's power: a pure sine has 1. Under
// this there is hardly any fundamental to read.
constexpr double MIN_FUNDAMENTAL_SHARE = 1e-4;

double cents_between(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

std::size_t next_power_of_two(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// A radix-2 complex FFT on split real and imaginary arrays, its twiddles and
// bit reversal computed once. Forward transform, e^{-i 2 pi k n / N}.
class Fft {
public:
    explicit Fft(std::size_t n) : _n(n), _reversed(n), _cos(n / 2), _sin(n / 2) {
        std::size_t bits = 0;
        while ((std::size_t{1} << bits) < n) ++bits;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t r = 0;
            for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1U) << (bits - 1 - b);
            _reversed[i] = r;
        }
        for (std::size_t k = 0; k < n / 2; ++k) {
            const double angle = TWO_PI * static_cast<double>(k) / static_cast<double>(n);
            _cos[k] = std::cos(angle);
            _sin[k] = std::sin(angle);
        }
    }

    std::size_t size() const { return _n; }

    void forward(std::vector<double>& re, std::vector<double>& im) const {
        for (std::size_t i = 0; i < _n; ++i) {
            const std::size_t r = _reversed[i];
            if (r > i) {
                std::swap(re[i], re[r]);
                std::swap(im[i], im[r]);
            }
        }
        for (std::size_t length = 2; length <= _n; length <<= 1) {
            const std::size_t half = length / 2;
            const std::size_t stride = _n / length;
            for (std::size_t start = 0; start < _n; start += length) {
                for (std::size_t j = 0; j < half; ++j) {
                    const double w_re = _cos[j * stride];
                    const double w_im = -_sin[j * stride];
                    const std::size_t a = start + j;
                    const std::size_t b = a + half;
                    const double v_re = re[b] * w_re - im[b] * w_im;
                    const double v_im = re[b] * w_im + im[b] * w_re;
                    re[b] = re[a] - v_re;
                    im[b] = im[a] - v_im;
                    re[a] += v_re;
                    im[a] += v_im;
                }
            }
        }
    }

private:
    std::size_t _n;
    std::vector<std::size_t> _reversed;
    std::vector<double> _cos;
    std::vector<double> _sin;
};

struct Period {
    double samples = 0.0;  // the period, sub-sample
    double clarity = 0.0;  // 1 - the normalized difference there
};

struct Refined {
    double hz = 0.0;
};

// The newest `capacity` samples of a stream, each written twice (at i and
// i + capacity), so that the newest n always lie in one piece.
class History {
public:
    explicit History(std::size_t capacity) : _capacity(capacity), _samples(2 * capacity, 0.0F) {}
    void push(float v) {
        _samples[_write_at] = v;
        _samples[_write_at + _capacity] = v;
        if (++_write_at == _capacity) _write_at = 0;
    }
    // n <= capacity.
    const float* newest(std::size_t n) const { return _samples.data() + _write_at + _capacity - n; }
    std::size_t capacity() const { return _capacity; }
    void clear() {
        std::fill(_samples.begin(), _samples.end(), 0.0F);
        _write_at = 0;
    }

private:
    std::size_t _capacity;
    std::vector<float> _samples;
    std::size_t _write_at = 0;
};

// A Blackman-windowed sinc lowpass, its gain 1 at 0 Hz.
std::vector<double> lowpass_taps(std::size_t count, double cutoff) {
    std::vector<double> taps(count);
    const double middle = 0.5 * static_cast<double>(count - 1);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) - middle;
        const double sinc = t == 0.0 ? 2.0 * cutoff : std::sin(TWO_PI * cutoff * t) / (std::numbers::pi * t);
        const double phase = TWO_PI * static_cast<double>(i) / static_cast<double>(count - 1);
        const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
        taps[i] = sinc * window;
        sum += taps[i];
    }
    for (double& tap : taps) tap /= sum;
    return taps;
}

}  // namespace

struct PitchDetector::Impl {
    explicit Impl(double rate)
        : sample_rate(rate),
          decimation(rate >= DECIMATE_FROM_RATE ? 2 : 1),
          coarse_rate(rate / static_cast<double>(decimation)),
          hop(static_cast<std::size_t>(std::max(1.0, std::round(HOP_S * rate)))),
          window(static_cast<std::size_t>(std::round(PERIOD_WINDOW_S * coarse_rate))),
          min_lag(static_cast<std::size_t>(std::max(2.0, std::floor(coarse_rate / MAX_FREQUENCY_HZ)))),
          max_lag(static_cast<std::size_t>(std::ceil(coarse_rate / MIN_FREQUENCY_HZ)) + 1),
          fft(next_power_of_two(window + max_lag)),
          taps(decimation > 1 ? lowpass_taps(DECIMATION_TAPS, DECIMATION_CUTOFF) : std::vector<double>{1.0}),
          history(std::max(taps.size(), static_cast<std::size_t>(std::ceil(SPAN_MAX_S * rate))) + 1),
          coarse_history(window + max_lag + 1),
          fft_re(fft.size()),
          fft_im(fft.size()),
          product_re(fft.size()),
          product_im(fft.size()),
          prefix(window + max_lag + 1),
          difference(max_lag + 2),
          raw_difference(max_lag + 2) {}

    // Fixed by the rate. The period search's figures (window, lags) count
    // samples at coarse_rate.
    double sample_rate;
    std::size_t decimation;
    double coarse_rate;
    std::size_t hop;
    std::size_t window;
    std::size_t min_lag;
    std::size_t max_lag;
    Fft fft;
    std::vector<double> taps;

    History history;
    History coarse_history;
    std::uint64_t fed = 0;
    std::size_t until_analysis = 0;

    // The tone being followed: consecutive analyses that agree.
    int run_length = 0;
    int misses = 0;
    double run_hz = 0.0;
    // Where the tone began and where the stretch its pitch is read from
    // starts (counts of samples fed): no older sample belongs to it. The
    // stretch starts again when the pitch moves by RESTRETCH_CENTS from
    // stretch_hz, the pitch where it started.
    std::uint64_t tone_start = 0;
    std::uint64_t stretch_start = 0;
    double stretch_hz = 0.0;
    // The last three periods found, in cents from stretch_hz.
    std::array<double, 3> recent_cents{};
    std::optional<PitchReading> reading;
    // The refined pitch of the analysis before, published or not.
    std::optional<double> last_refined_hz;

    // Work buffers, kept so that an analysis allocates nothing.
    std::vector<double> fft_re;
    std::vector<double> fft_im;
    std::vector<double> product_re;
    std::vector<double> product_im;
    std::vector<double> prefix;
    std::vector<double> difference;
    std::vector<double> raw_difference;
    std::vector<double> demodulated_re;
    std::vector<double> demodulated_im;
    std::vector<double> hann;
    struct Phasor {
        double centre;
        double re;
        double im;
    };
    std::vector<Phasor> phasors;

    void clear() {
        history.clear();
        coarse_history.clear();
        fed = 0;
        until_analysis = hop;
        forget_tone();
    }

    void forget_tone() {
        run_length = 0;
        misses = 0;
        reading.reset();
        last_refined_hz.reset();
    }

    // The reading, when this analysis's refined pitch agrees with the last
    // one's (a weak fundamental under beating strings can throw single
    // analyses tens of cents off); none otherwise.
    void publish(const std::optional<Refined>& refined, double clarity, double level_db, double time_s) {
        const bool settled = refined && last_refined_hz &&
                             std::abs(cents_between(refined->hz, *last_refined_hz)) <= SETTLED_CENTS;
        last_refined_hz = refined ? std::optional(refined->hz) : std::nullopt;
        if (settled) {
            reading = PitchReading{refined->hz, clarity, level_db, time_s};
        } else {
            reading.reset();
        }
    }

    void push(std::span<const float> samples) {
        for (float v : samples) {
            // Garbage in a capture must not poison every later analysis.
            if (!std::isfinite(v)) v = 0.0F;
            history.push(v);
            ++fed;
            if (fed % decimation == 0) {
                const float* recent = history.newest(taps.size());
                double filtered = 0.0;
                for (std::size_t j = 0; j < taps.size(); ++j) filtered += taps[j] * static_cast<double>(recent[j]);
                coarse_history.push(static_cast<float>(filtered));
            }
            if (--until_analysis == 0) {
                until_analysis = hop;
                analyse();
            }
        }
    }

    void analyse();
    std::optional<Period> find_period();
    Period dip_at(std::size_t lag) const;
    Period fundamental_period(const Period& first);
    std::optional<std::size_t> deepest_near(double lag) const;
    double power_at(double hz, std::size_t length) const;
    std::optional<Refined> refine(double centre_hz, std::size_t span, int passes);
    std::size_t rise_within(std::size_t span) const;
    double span_for(double hz) const {
        const double seconds = std::clamp(SPAN_PERIODS / hz, SPAN_MIN_S, SPAN_MAX_S);
        return std::min(static_cast<double>(history.capacity() - 1), std::round(seconds * sample_rate));
    }
    std::size_t available(double hz) const {
        return static_cast<std::size_t>(std::min<double>(static_cast<double>(fed - stretch_start), span_for(hz)));
    }
};

// The cumulative mean normalized difference of the newest `window` samples
// against the same stretch `lag` samples earlier, for every lag up to
// max_lag; its cross term by one packed FFT of both stretches and one back.
std::optional<Period> PitchDetector::Impl::find_period() {
    const std::size_t n = fft.size();
    const std::size_t span = window + max_lag;
    // b: the newest span samples; a: the newest window of them (b's end).
    const float* b = coarse_history.newest(span);
    const float* a = b + max_lag;
    for (std::size_t i = 0; i < n; ++i) {
        fft_re[i] = i < window ? static_cast<double>(a[i]) : 0.0;
        fft_im[i] = i < span ? static_cast<double>(b[i]) : 0.0;
    }
    fft.forward(fft_re, fft_im);
    // Unpacked: A_k = (C_k + conj C_{N-k}) / 2, B_k = (C_k - conj C_{N-k}) / 2i;
    // the correlation's spectrum is conj(A_k) B_k, transformed back as the
    // forward transform of its conjugate (its real part is all that is needed).
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t m = (n - k) & (n - 1);
        const double c_re = fft_re[k];
        const double c_im = fft_im[k];
        const double d_re = fft_re[m];
        const double d_im = -fft_im[m];
        const double a_re = 0.5 * (c_re + d_re);
        const double a_im = 0.5 * (c_im + d_im);
        const double b_re = 0.5 * (c_im - d_im);
        const double b_im = -0.5 * (c_re - d_re);
        // conj(a) * b, then conjugated for the inverse.
        product_re[k] = a_re * b_re + a_im * b_im;
        product_im[k] = -(a_re * b_im - a_im * b_re);
    }
    fft.forward(product_re, product_im);
    const double scale = 1.0 / static_cast<double>(n);

    prefix[0] = 0.0;
    for (std::size_t i = 0; i < span; ++i) prefix[i + 1] = prefix[i] + static_cast<double>(b[i]) * b[i];
    const double energy_a = prefix[span] - prefix[max_lag];
    // The stretch lag samples earlier starts at max_lag - lag in b, and the
    // correlation with it is the back transform at that shift.
    difference[0] = 1.0;
    double running = 0.0;
    for (std::size_t lag = 1; lag <= max_lag; ++lag) {
        const std::size_t shift = max_lag - lag;
        const double energy_b = prefix[shift + window] - prefix[shift];
        const double d = std::max(0.0, energy_a + energy_b - 2.0 * product_re[shift] * scale);
        running += d;
        raw_difference[lag] = d;
        difference[lag] = running > 0.0 ? d * static_cast<double>(lag) / running : 1.0;
    }
    difference[max_lag + 1] = difference[max_lag];
    raw_difference[max_lag + 1] = raw_difference[max_lag];
    for (std::size_t lag = min_lag; lag < max_lag; ++lag) {
        if (difference[lag] >= PERIOD_THRESHOLD) continue;
        while (lag + 1 < max_lag && difference[lag + 1] < difference[lag]) ++lag;
        return dip_at(lag);
    }
    return std::nullopt;
}

// The bottom of the dip at `lag` between samples, by a parabola through three
// of the plain difference: near its zero it follows 1 - cos of the lag's
// error, which a parabola fits (the normalized one is skewed by its running
// mean, 2 % off at five samples a period).
Period PitchDetector::Impl::dip_at(std::size_t lag) const {
    const double before = raw_difference[lag - 1];
    const double at = raw_difference[lag];
    const double after = raw_difference[lag + 1];
    const double curvature = before - 2.0 * at + after;
    double offset = curvature > 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    offset = std::clamp(offset, -0.5, 0.5);
    return Period{static_cast<double>(lag) + offset, std::clamp(1.0 - difference[lag], 0.0, 1.0)};
}

// The deepest point of the normalized difference within two samples of
// `lag` (coarse samples), if it lies within the lags searched.
std::optional<std::size_t> PitchDetector::Impl::deepest_near(double lag) const {
    const auto centre = static_cast<std::ptrdiff_t>(std::llround(lag));
    std::optional<std::size_t> deepest;
    for (std::ptrdiff_t l = centre - 2; l <= centre + 2; ++l) {
        if (l < static_cast<std::ptrdiff_t>(min_lag) || l >= static_cast<std::ptrdiff_t>(max_lag)) continue;
        const auto at = static_cast<std::size_t>(l);
        if (!deepest || difference[at] < difference[*deepest]) deepest = at;
    }
    return deepest;
}

// The period of the fundamental when the first dip belongs to one of its
// partials: the longest of 2, 3 or 4 times the first period whose pitch has
// power of its own (see SUBHARMONIC_SHARE); else the first.
Period PitchDetector::Impl::fundamental_period(const Period& first) {
    const double hz = coarse_rate / first.samples;
    const std::size_t span = std::min(history.capacity() - 1, static_cast<std::size_t>(fed));
    for (int k = MAX_SUBHARMONIC; k >= 2; --k) {
        const std::optional<std::size_t> lag = deepest_near(k * first.samples);
        if (!lag) continue;
        // A tone already read that far below is looked at there again
        // without the gate, so that the reading cannot flip between the two.
        const bool followed = run_length > 0 && std::abs(cents_between(hz / k, run_hz)) < AGREE_CENTS;
        if (!followed && !(difference[*lag] < 1.0 - first.clarity - SUBHARMONIC_DEEPER)) continue;
        // Four periods of the pitch below: the window's zeros then fall on
        // its partials, on the first pitch's and on the pitch half-way to its
        // second partial, where a real fundamental has nothing and noise as
        // much as anywhere.
        const double below_hz = hz / k;
        const auto length = static_cast<std::size_t>(std::round(4.0 * sample_rate / below_hz));
        if (length > span) continue;
        const double below = power_at(below_hz, length);
        if (below >= SUBHARMONIC_SHARE * power_at(hz, length) &&
            below >= SUBHARMONIC_OVER_NOISE * power_at(1.5 * below_hz, length)) {
            return dip_at(*lag);
        }
    }
    return first;
}

// The power of the component at `hz` in the newest `length` samples, through
// one Hann window.
double PitchDetector::Impl::power_at(double hz, std::size_t length) const {
    const float* x = history.newest(length);
    // sin^2 = (1 - cos) / 2 over the window, and the shift down by hz, both
    // by rotation: a window is at most a few thousand samples, over which
    // the rotations drift by about 1e-13.
    const double omega = -TWO_PI * hz / sample_rate;
    const double taper_step = TWO_PI / static_cast<double>(length);
    const double turn_re = std::cos(omega);
    const double turn_im = std::sin(omega);
    const double taper_turn_re = std::cos(taper_step);
    const double taper_turn_im = std::sin(taper_step);
    double rot_re = 1.0;
    double rot_im = 0.0;
    double taper_re = std::cos(0.5 * taper_step);
    double taper_im = std::sin(0.5 * taper_step);
    double re = 0.0;
    double im = 0.0;
    double window_sum = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double w = 0.5 * (1.0 - taper_re);
        window_sum += w;
        const double v = w * static_cast<double>(x[i]);
        re += v * rot_re;
        im += v * rot_im;
        const double next_re = rot_re * turn_re - rot_im * turn_im;
        rot_im = rot_re * turn_im + rot_im * turn_re;
        rot_re = next_re;
        const double next_taper = taper_re * taper_turn_re - taper_im * taper_turn_im;
        taper_im = taper_re * taper_turn_im + taper_im * taper_turn_re;
        taper_re = next_taper;
    }
    return 2.0 * (re * re + im * im) / (window_sum * window_sum);
}

// How many of the newest `span` samples are sound: counting back in steps of
// 2 ms until a step more than 30 dB under the newest 10 ms, and leaving out
// the step after it, where the sound rose. All of them when no step is that
// quiet (a tone straight after another).
std::size_t PitchDetector::Impl::rise_within(std::size_t span) const {
    const auto step = static_cast<std::size_t>(std::max(1.0, std::round(ONSET_STEP_S * sample_rate)));
    const auto reference_length = std::min(span, static_cast<std::size_t>(std::round(ONSET_REFERENCE_S * sample_rate)));
    const float* x = history.newest(span);
    const auto mean_square = [&](std::size_t from, std::size_t count) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + count; ++i) sum += static_cast<double>(x[i]) * x[i];
        return count > 0 ? sum / static_cast<double>(count) : 0.0;
    };
    const double reference = mean_square(span - reference_length, reference_length);
    for (std::size_t end = span; end >= step; end -= step) {
        // The step after the quiet one holds the onset itself.
        if (mean_square(end - step, step) < ONSET_QUIET * reference) return span - std::min(span, end + step);
    }
    return span;
}

// The pitch near `centre_hz` from the phase of the fundamental: Hann windows
// of whole periods every half window over the newest `span` samples, each
// giving the fundamental's complex amplitude; the power-weighted straight
// line through their unwrapped phases has the frequency offset as its slope.
// `passes` times, each centred on the one before's result so that the
// windows' zeros sit exactly on the harmonics: twice from a period found,
// once from the reading before, which is that close already.
std::optional<Refined> PitchDetector::Impl::refine(double centre_hz, std::size_t span, int passes) {
    const float* x = history.newest(span);
    double span_power = 0.0;
    for (std::size_t i = 0; i < span; ++i) span_power += static_cast<double>(x[i]) * x[i];
    span_power /= static_cast<double>(span);
    if (!(span_power > 0.0)) return std::nullopt;

    double hz = centre_hz;
    for (int pass = 0; pass < passes; ++pass) {
        const double periods =
            std::max(static_cast<double>(PHASOR_MIN_PERIODS), std::round(PHASOR_WINDOW_S * hz));
        const auto length = static_cast<std::size_t>(std::round(periods * sample_rate / hz));
        const std::size_t step = std::max<std::size_t>(1, length / 2);
        if (length < 4 || length > span) return std::nullopt;
        const std::size_t count = 1 + (span - length) / step;
        if (count < 2) return std::nullopt;
        const std::size_t first = span - length - (count - 1) * step;

        if (hann.size() != length) {
            hann.resize(length);
            for (std::size_t i = 0; i < length; ++i) {
                const double s = std::sin(std::numbers::pi * (static_cast<double>(i) + 0.5) / static_cast<double>(length));
                hann[i] = s * s;
            }
        }
        // The stretch shifted down by hz, so the fundamental sits near 0 Hz;
        // by rotation, restarted every 1024 samples so it cannot drift.
        const std::size_t used = span - first;
        demodulated_re.resize(used);
        demodulated_im.resize(used);
        const double omega = -TWO_PI * hz / sample_rate;
        const double turn_re = std::cos(omega);
        const double turn_im = std::sin(omega);
        for (std::size_t block = 0; block < used; block += 1024) {
            double rot_re = std::cos(omega * static_cast<double>(block));
            double rot_im = std::sin(omega * static_cast<double>(block));
            const std::size_t block_end = std::min(used, block + 1024);
            for (std::size_t i = block; i < block_end; ++i) {
                const double v = x[first + i];
                demodulated_re[i] = v * rot_re;
                demodulated_im[i] = v * rot_im;
                const double next_re = rot_re * turn_re - rot_im * turn_im;
                rot_im = rot_re * turn_im + rot_im * turn_re;
                rot_re = next_re;
            }
        }
        phasors.clear();
        double window_sum = 0.0;
        for (const double w : hann) window_sum += w;
        double fundamental_power = 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t begin = k * step;
            double re = 0.0;
            double im = 0.0;
            for (std::size_t i = 0; i < length; ++i) {
                re += hann[i] * demodulated_re[begin + i];
                im += hann[i] * demodulated_im[begin + i];
            }
            phasors.push_back({static_cast<double>(begin) + 0.5 * static_cast<double>(length - 1), re, im});
            // A sine of amplitude A gives |z| = A sum(w) / 2, power A^2 / 2.
            fundamental_power += 2.0 * (re * re + im * im) / (window_sum * window_sum);
        }
        fundamental_power /= static_cast<double>(count);
        if (fundamental_power < MIN_FUNDAMENTAL_SHARE * span_power) return std::nullopt;

        // Unwrapped phases against the window centres, power-weighted.
        double previous = std::atan2(phasors[0].im, phasors[0].re);
        double unwrapped = previous;
        double sum_w = 0.0;
        double sum_t = 0.0;
        double sum_p = 0.0;
        double sum_tt = 0.0;
        double sum_tp = 0.0;
        double sum_pp = 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            const Phasor& z = phasors[k];
            const double phase = std::atan2(z.im, z.re);
            if (k > 0) {
                double delta = phase - previous;
                delta -= TWO_PI * std::round(delta / TWO_PI);
                unwrapped += delta;
            }
            previous = phase;
            const double w = z.re * z.re + z.im * z.im;
            sum_w += w;
            sum_t += w * z.centre;
            sum_p += w * unwrapped;
            sum_tt += w * z.centre * z.centre;
            sum_tp += w * z.centre * unwrapped;
            sum_pp += w * unwrapped * unwrapped;
        }
        if (!(sum_w > 0.0)) return std::nullopt;
        const double mean_t = sum_t / sum_w;
        const double mean_p = sum_p / sum_w;
        const double var_t = sum_tt / sum_w - mean_t * mean_t;
        if (!(var_t > 0.0)) return std::nullopt;
        const double cov = sum_tp / sum_w - mean_t * mean_p;
        const double slope = cov / var_t;  // radians per sample
        const double scatter = std::max(0.0, sum_pp / sum_w - mean_p * mean_p - slope * cov);
        if (std::sqrt(scatter) > MAX_PHASE_SCATTER) return std::nullopt;
        const double newest_deviation = (unwrapped - mean_p) - slope * (phasors[count - 1].centre - mean_t);
        if (std::abs(newest_deviation) > MAX_NEWEST_DEVIATION) return std::nullopt;
        hz += slope * sample_rate / TWO_PI;
        if (!(hz > 0.0)) return std::nullopt;
    }
    return Refined{hz};
}

void PitchDetector::Impl::analyse() {
    const double time_s = static_cast<double>(fed) / sample_rate;
    const std::size_t level_span = window * decimation;
    double sum = 0.0;
    const float* recent = history.newest(level_span);
    for (std::size_t i = 0; i < level_span; ++i) sum += static_cast<double>(recent[i]) * recent[i];
    const double mean_square = sum / static_cast<double>(level_span);
    const double level_db = mean_square > 0.0 ? std::min(0.0, 10.0 * std::log10(mean_square)) : -200.0;
    if (level_db < SILENCE_DB) {
        forget_tone();
        return;
    }

    std::optional<Period> period = find_period();
    if (period) period = fundamental_period(*period);
    std::optional<double> candidate_hz;
    if (period) {
        const double hz = coarse_rate / period->samples;
        if (hz >= MIN_FREQUENCY_HZ * 0.98 && hz <= MAX_FREQUENCY_HZ * 1.02) candidate_hz = hz;
    }
    if (!candidate_hz) {
        // The tone may go on while its period search falters for a moment.
        if (run_length >= AGREEING_ANALYSES && reading && ++misses <= TOLERATED_MISSES) {
            std::optional<Refined> refined = refine(reading->frequency_hz, available(reading->frequency_hz), 1);
            if (refined && std::abs(cents_between(refined->hz, run_hz)) < AGREE_CENTS) {
                publish(refined, reading->clarity, level_db, time_s);
                if (reading) return;
            }
        }
        forget_tone();
        return;
    }

    if (run_length > 0 && std::abs(cents_between(*candidate_hz, run_hz)) < AGREE_CENTS) {
        ++run_length;
        // Smoothed over three analyses: the period of a low piano string
        // wavers by +-10 cents from one to the next.
        recent_cents = {recent_cents[1], recent_cents[2], cents_between(*candidate_hz, stretch_hz)};
        const double moved = (recent_cents[0] + recent_cents[1] + recent_cents[2]) / 3.0;
        if (std::abs(moved) > RESTRETCH_CENTS) {
            // The pitch has moved since the stretch began: a glide, or one
            // note turning into the next through periods in between that
            // each agree with the one before. What came before is another pitch.
            const auto reach = static_cast<std::uint64_t>(std::round(
                AFTER_TONE_REACH * (static_cast<double>(window) + period->samples) * static_cast<double>(decimation)));
            stretch_start = std::max(stretch_start, fed > reach ? fed - reach : 0);
            stretch_hz = *candidate_hz;
            recent_cents = {};
        }
    } else {
        // A new tone. The window that found it may still hold the one before
        // (a semitone away, the old tone is nearly periodic at the new
        // period too, so the search may switch with a third of the window
        // new): the tone's stretch starts a quarter of the way back through
        // it. Out of silence or noise it starts half-way back, or later,
        // where it rises out of silence.
        const double share = run_length > 0 ? AFTER_TONE_REACH : AFTER_SILENCE_REACH;
        run_length = 1;
        reading.reset();
        last_refined_hz.reset();
        const auto reach = static_cast<std::uint64_t>(
            std::round(share * (static_cast<double>(window) + period->samples) * static_cast<double>(decimation)));
        stretch_start = fed > reach ? fed - reach : 0;
        const auto looked_at = static_cast<std::size_t>(std::min<std::uint64_t>(fed - stretch_start, history.capacity() - 1));
        stretch_start = std::max(stretch_start, fed - rise_within(looked_at));
        tone_start = stretch_start;
        stretch_hz = *candidate_hz;
        recent_cents = {};
    }
    // A new tone's first reading waits until the period search has seen,
    // whole, the periods of the pitches 2, 3 and 4 times lower (those within
    // its lags): a weak fundamental is found before anything shows.
    const double lowest = std::min(static_cast<double>(MAX_SUBHARMONIC),
                                   std::floor(static_cast<double>(max_lag) / period->samples));
    const double reach_below = (static_cast<double>(window) + lowest * period->samples) * static_cast<double>(decimation);
    if (lowest >= 2.0 && static_cast<double>(fed - tone_start) < reach_below) {
        run_length = std::min(run_length, AGREEING_ANALYSES - 1);
    }
    misses = 0;
    run_hz = *candidate_hz;
    if (run_length < AGREEING_ANALYSES) {
        reading.reset();
        return;
    }
    // The previous reading is the better centre: its window zeros sit on the harmonics.
    const double centre = reading ? reading->frequency_hz : *candidate_hz;
    std::optional<Refined> refined = refine(centre, available(centre), reading ? 1 : 2);
    if (refined && std::abs(cents_between(refined->hz, *candidate_hz)) > MAX_REFINEMENT_CENTS) refined.reset();
    publish(refined, period->clarity, level_db, time_s);
}

PitchDetector::PitchDetector(double sample_rate) {
    if (!(sample_rate >= 8000.0) || !std::isfinite(sample_rate)) {
        throw std::invalid_argument("PitchDetector: the sample rate must be at least 8000 Hz");
    }
    _impl = std::make_unique<Impl>(sample_rate);
    _impl->clear();
}

PitchDetector::~PitchDetector() = default;
PitchDetector::PitchDetector(const PitchDetector& other) : _impl(std::make_unique<Impl>(*other._impl)) {}
PitchDetector& PitchDetector::operator=(const PitchDetector& other) {
    if (this != &other) _impl = std::make_unique<Impl>(*other._impl);
    return *this;
}
PitchDetector::PitchDetector(PitchDetector&&) noexcept = default;
PitchDetector& PitchDetector::operator=(PitchDetector&&) noexcept = default;

void PitchDetector::push(std::span<const float> samples) { _impl->push(samples); }

std::optional<PitchReading> PitchDetector::reading() const { return _impl->reading; }

void PitchDetector::reset() { _impl->clear(); }

double PitchDetector::sample_rate() const { return _impl->sample_rate; }

}  // namespace tonvela::audio_capture
