// The per-key pitch estimator on synthetic tones whose centre is known by
// construction: held, vibrato, layered, plucked, harmonic-rich, at both ends
// of the keyboard, and the sounds it must refuse to put a pitch on.

#include "synth_engine/pitch_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/fourier_peak.h"

namespace tonvela::synth {
namespace {

constexpr double RATE = 44100.0;
constexpr double A4 = 440.0;

struct Partial {
    double harmonic = 1.0;
    double amplitude = 0.5;
    double detune_cents = 0.0;  // a layer of its own when the others are not detuned alike
};

struct Tone {
    double f0_hz = A4;
    double cents = 0.0;  // every partial's pitch is moved by this
    std::vector<Partial> partials = {Partial{}};
    double vibrato_cents = 0.0;  // amplitude of a sine-shaped swing of the pitch, in cents
    double vibrato_hz = 5.3;
    double decay_s = 0.0;  // time constant of an exponential decay; 0 holds the note
    double seconds = 2.0;
};

std::vector<float> synthesize(const Tone& tone) {
    const auto n = static_cast<std::size_t>(tone.seconds * RATE);
    std::vector<float> out(n);
    std::vector<double> phase(tone.partials.size());
    for (std::size_t p = 0; p < phase.size(); ++p) phase[p] = 0.7 * static_cast<double>(p + 1);
    std::vector<double> step(tone.partials.size());
    for (std::size_t p = 0; p < step.size(); ++p) {
        const Partial& part = tone.partials[p];
        const double hz = part.harmonic * tone.f0_hz * std::exp2((tone.cents + part.detune_cents) / 1200.0);
        // Band-limited, as a renderer is: no partial folds back from above Nyquist.
        step[p] = hz < RATE / 2.0 ? 2.0 * std::numbers::pi * hz / RATE : 0.0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double swing = tone.vibrato_cents * std::sin(2.0 * std::numbers::pi * tone.vibrato_hz * t);
        const double bend = std::exp2(swing / 1200.0);
        const double envelope = tone.decay_s > 0.0 ? std::exp(-t / tone.decay_s) : 1.0;
        double v = 0.0;
        for (std::size_t p = 0; p < phase.size(); ++p) {
            if (step[p] == 0.0) continue;
            v += tone.partials[p].amplitude * std::sin(phase[p]);
            phase[p] += step[p] * bend;
        }
        out[i] = static_cast<float>(envelope * v);
    }
    return out;
}

// The power-weighted centre of detuned layers, in cents from their nominal.
double layers_centre(const std::vector<Partial>& layers) {
    double power = 0.0;
    double weighted_hz = 0.0;
    for (const Partial& p : layers) {
        power += p.amplitude * p.amplitude;
        weighted_hz += p.amplitude * p.amplitude * std::exp2(p.detune_cents / 1200.0);
    }
    return 1200.0 * std::log2(weighted_hz / power);
}

std::vector<Partial> harmonic_series(int count, double fundamental, double others) {
    std::vector<Partial> partials;
    for (int k = 1; k <= count; ++k) partials.push_back({static_cast<double>(k), k == 1 ? fundamental : others});
    return partials;
}

double key_hz(int key) { return A4 * std::exp2((key - 69) / 12.0); }

struct Case {
    std::string name;
    Tone tone;
    double nominal_hz;
    double offset;
    double tolerance;
    // No value: not checked (beating layers and noise swing the pitch too).
    std::optional<double> vibrato = 0.0;
    double vibrato_tolerance = 0.5;
};

const std::vector<Partial> ORGAN = {{0.5, 0.5}, {1, 0.2}, {1.5, 0.15}, {2, 0.12}, {3, 0.08}};
const std::vector<Partial> EQUAL_LAYERS = {{1, 0.3, 8.0}, {1, 0.3, -8.0}};
const std::vector<Partial> UNEQUAL_LAYERS = {{1, 0.4, 8.0}, {1, 0.2, -8.0}};

std::vector<Case> accepted_cases() {
    return {
        {"steady sine", {.cents = 6.6}, A4, 6.6, 0.05},
        // The centre is a mean in Hz: that of a +-20 c swing lies 0.058 c above its mean in cents.
        {"vibrato 5.3 Hz +-20 c", {.cents = 4.0, .vibrato_cents = 20.0}, A4, 4.0, 0.1, 20.0, 2.0},
        // Ten harmonics, the fundamental 20 dB under each of the others.
        {"weak fundamental", {.f0_hz = 220.0, .cents = -12.0, .partials = harmonic_series(10, 0.01, 0.1)}, 220.0,
         -12.0, 0.05},
        // Far enough off that harmonics pull unless the smoothing follows the tone.
        {"weak fundamental, 70 c sharp", {.f0_hz = 55.0, .cents = 70.0, .partials = harmonic_series(10, 0.01, 0.1)},
         55.0, 70.0, 0.05},
        // A 16-foot stop under the key's own: an octave down, louder than the fundamental.
        {"organ with a sub-octave", {.f0_hz = 370.0, .cents = 1.5, .partials = ORGAN}, 370.0, 1.5, 0.05},
        {"equal layers +-8 c", {.partials = EQUAL_LAYERS}, A4, layers_centre(EQUAL_LAYERS), 0.05, std::nullopt},
        {"unequal layers +-8 c", {.partials = UNEQUAL_LAYERS}, A4, layers_centre(UNEQUAL_LAYERS), 0.05, std::nullopt},
        {"pluck, 0.15 s decay", {.f0_hz = 330.0, .cents = 3.0, .partials = harmonic_series(4, 0.4, 0.2), .decay_s = 0.15},
         330.0, 3.0, 0.05},
        // Gone by 0.5 s: measured on its early ring.
        {"short pluck, 0.03 s decay", {.f0_hz = 660.0, .cents = -9.0, .decay_s = 0.03}, 660.0, -9.0, 0.05},
        {"key 21 (A0), harmonics", {.f0_hz = 27.5, .cents = 5.0, .partials = harmonic_series(8, 0.1, 0.1)}, 27.5, 5.0,
         0.05},
        {"key 108 (C8)", {.f0_hz = key_hz(108), .cents = -7.0}, key_hz(108), -7.0, 0.05},
        {"92 cents sharp", {.cents = 92.0}, A4, 92.0, 0.05},
        {"a short note, 0.3 s", {.cents = 2.0, .seconds = 0.3}, A4, 2.0, 0.05},
        {"-70 dBFS sine", {.cents = 1.5, .partials = {{1, 4.5e-4}}}, A4, 1.5, 0.05},
    };
}

TEST(EstimateTone, FindsTheCentreOfTheTone) {
    for (const Case& c : accepted_cases()) {
        SCOPED_TRACE(c.name);
        const ToneEstimate e = estimate_tone(synthesize(c.tone), RATE, c.nominal_hz);
        EXPECT_TRUE(e.sounds);
        ASSERT_TRUE(e.offset_cents.has_value());
        EXPECT_NEAR(*e.offset_cents, c.offset, c.tolerance);
        if (c.vibrato) {
            EXPECT_NEAR(e.vibrato_cents, *c.vibrato, c.vibrato_tolerance);
        }
    }
}

// Gaussian, 2 s, `decay_s` as in Tone (0 for none).
std::vector<float> white_noise(double rms, double decay_s = 0.0, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, rms);
    std::vector<float> out(static_cast<std::size_t>(2.0 * RATE));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double envelope = decay_s > 0.0 ? std::exp(-static_cast<double>(i) / RATE / decay_s) : 1.0;
        out[i] = static_cast<float>(envelope * normal(rng));
    }
    return out;
}

TEST(EstimateTone, RefusesWhatIsNotATone_NearTheNominalPitch) {
    struct Refusal {
        std::string name;
        std::vector<float> samples;
        double nominal_hz;
        bool sounds;
    };
    const std::vector<Refusal> cases = {
        {"silence", std::vector<float>(static_cast<std::size_t>(2.0 * RATE)), A4, false},
        {"-90 dBFS sine", synthesize({.partials = {{1, 4.5e-5}}}), A4, false},
        {"an octave up", synthesize({.f0_hz = 2.0 * A4}), A4, true},
        {"an octave up, 30 c sharp", synthesize({.f0_hz = 2.0 * A4, .cents = 30.0}), A4, true},
        {"an octave down", synthesize({.f0_hz = A4 / 2.0}), A4, true},
        {"an octave down, low key", synthesize({.f0_hz = 27.5 / 2.0}), 27.5, true},
        {"three semitones sharp", synthesize({.cents = 300.0}), A4, true},
        {"three semitones flat", synthesize({.cents = -300.0}), A4, true},
        {"110 cents sharp", synthesize({.cents = 110.0}), A4, true},
        // Under one cycle in the span: its centre depends on where the span cuts it.
        {"a slow +-80 c swing", synthesize({.vibrato_cents = 80.0, .vibrato_hz = 0.5}), A4, true},
        {"an octave up, a -50 dB trace at the nominal pitch",
         synthesize({.partials = {{1, 0.5 * std::pow(10.0, -50.0 / 20.0)}, {2, 0.5}}}), A4, true},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const ToneEstimate e = estimate_tone(c.samples, RATE, c.nominal_hz);
        EXPECT_EQ(e.sounds, c.sounds);
        EXPECT_FALSE(e.offset_cents.has_value()) << *e.offset_cents;
    }
    // Noise has some power near any pitch; on some keys it even looks steady
    // for a while. Every key, held and as a burst gone by 0.5 s.
    for (const auto& [name, noise] : {std::pair{"white noise", white_noise(0.2)},
                                      std::pair{"a noise burst", white_noise(0.2, 0.03)}}) {
        SCOPED_TRACE(name);
        for (int key = 0; key < 128; ++key) {
            SCOPED_TRACE(key);
            const ToneEstimate e = estimate_tone(noise, RATE, key_hz(key));
            EXPECT_TRUE(e.sounds);
            EXPECT_FALSE(e.offset_cents.has_value()) << *e.offset_cents;
        }
    }
}

TEST(EstimateTone, NoiseAsLoudAsTheToneScattersItLittle) {
    // Breath or bow noise: white noise with the tone's power (0 dB SNR) on a
    // key high enough that much of it falls near the tone. Several draws, so
    // that the figure is the estimator's and not one draw's.
    const std::vector<float> tone = synthesize({.f0_hz = 1760.0, .cents = -3.0});
    double sum_sq = 0.0;
    constexpr int DRAWS = 8;
    for (unsigned seed = 0; seed < DRAWS; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<float> noisy = white_noise(0.5 / std::sqrt(2.0), 0.0, seed);
        for (std::size_t i = 0; i < noisy.size(); ++i) noisy[i] += tone[i];
        const ToneEstimate e = estimate_tone(noisy, RATE, 1760.0);
        ASSERT_TRUE(e.offset_cents.has_value());
        sum_sq += (*e.offset_cents + 3.0) * (*e.offset_cents + 3.0);
    }
    EXPECT_LT(std::sqrt(sum_sq / DRAWS), 0.1);
}

TEST(EstimateTone, EveryKeyIsRightOrRefused) {
    // Keys 21-108 are the contract; beyond them no value is better than a wrong one.
    for (int key = 0; key < 128; ++key) {
        SCOPED_TRACE(key);
        const Tone tone{.f0_hz = key_hz(key), .cents = -4.5, .partials = harmonic_series(3, 0.3, 0.15)};
        const ToneEstimate e = estimate_tone(synthesize(tone), RATE, key_hz(key));
        if (key >= 21 && key <= 108) {
            ASSERT_TRUE(e.offset_cents.has_value());
            EXPECT_NEAR(*e.offset_cents, -4.5, 0.05);
        } else if (e.offset_cents) {
            EXPECT_NEAR(*e.offset_cents, -4.5, 1.0);
        }
    }
}

TEST(EstimateTone, DegenerateInputsGiveNoValue) {
    const std::vector<float> tone = synthesize({});
    const std::vector<float> blip = synthesize({.seconds = 0.04});
    EXPECT_FALSE(estimate_tone({}, RATE, A4).sounds);
    EXPECT_FALSE(estimate_tone(blip, RATE, A4).sounds);  // nothing after 0.05 s
    EXPECT_FALSE(estimate_tone(tone, 0.0, A4).sounds);
    EXPECT_FALSE(estimate_tone(tone, std::nan(""), A4).sounds);
    for (double nominal : {0.0, -A4, std::nan(""), std::numeric_limits<double>::infinity(), RATE / 3.0, RATE}) {
        SCOPED_TRACE(nominal);
        const ToneEstimate e = estimate_tone(tone, RATE, nominal);
        EXPECT_TRUE(e.sounds);
        EXPECT_FALSE(e.offset_cents.has_value());
    }
}

TEST(FourierPeak, AgreesWithTheEstimator) {
    for (const Tone& tone : {Tone{.cents = 6.6}, Tone{.cents = 4.0, .vibrato_cents = 20.0}}) {
        SCOPED_TRACE(tone.vibrato_cents);
        const std::vector<float> samples = synthesize(tone);
        const auto track = test::fourier_peak_track(samples, RATE, A4, 0.5, 2.0);
        const ToneEstimate e = estimate_tone(samples, RATE, A4);
        ASSERT_TRUE(track.has_value());
        ASSERT_TRUE(e.offset_cents.has_value());
        EXPECT_EQ(track->frames, track->frames_total);
        EXPECT_NEAR(track->mean_cents, *e.offset_cents, 0.3);
        // A 0.1 s Hann frame passes a 5.3 Hz swing at sinc(0.53) / (1 - 0.53^2) = 0.83.
        EXPECT_NEAR(std::sqrt(2.0) * track->std_cents, 0.83 * tone.vibrato_cents, 1.0);
    }
}

TEST(FourierPeak, TakesThePeakNearTheNominalPitchOnly) {
    const std::vector<float> weak_fundamental =
        synthesize({.f0_hz = 220.0, .cents = -12.0, .partials = harmonic_series(10, 0.01, 0.1)});
    const auto near = test::fourier_peak_cents(weak_fundamental, RATE, 220.0, 0.5, 2.0);
    ASSERT_TRUE(near.has_value());
    EXPECT_NEAR(*near, -12.0, 0.05);
    // The harmonic an octave up is the one nearest the nominal pitch of a key an octave up.
    const auto harmonic = test::fourier_peak_cents(weak_fundamental, RATE, 440.0, 0.5, 2.0);
    ASSERT_TRUE(harmonic.has_value());
    EXPECT_NEAR(*harmonic, -12.0, 0.05);
    EXPECT_FALSE(test::fourier_peak_cents(synthesize({.f0_hz = A4 / 2.0}), RATE, A4, 0.5, 2.0).has_value());
}

}  // namespace
}  // namespace tonvela::synth
