#include "audio_capture/beat_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace tonvela::audio_capture;
using Status = BeatMeasurement::Status;

namespace {

constexpr int RATE = 44100;
constexpr double C3 = 130.8128;  // Hz, equal temperament with A4 = 440
constexpr double C4 = 261.6256;
constexpr double E4 = 329.6276;
constexpr double G4 = 391.9954;
constexpr double C5 = 523.2511;

struct Tone {
    double hz;
    int partials = 10;  // harmonics 1..partials at amplitude 1/k
};

struct Sound {
    double seconds = 3.0;
    int samplerate = RATE;
    double noise_db = -300.0;   // white noise, relative to the tones' RMS
    double decay_seconds = 0.0;  // time constant of the whole sound's fading; 0 holds it
};

// Harmonic tones with exact partials and fixed pseudo-random phases: what a
// SoundFont's steady part looks like to the meter, with nothing left to chance.
std::vector<float> render(const std::vector<Tone>& tones, const Sound& sound) {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> phase_of(0.0, 2.0 * std::numbers::pi);
    const auto count = static_cast<std::size_t>(sound.seconds * sound.samplerate);
    std::vector<double> mix(count, 0.0);
    for (const Tone& tone : tones) {
        for (int k = 1; k <= tone.partials && k * tone.hz < sound.samplerate / 2.0; ++k) {
            // A rotating phasor: in double precision it drifts by far less
            // than the meter could notice over a few seconds.
            std::complex<double> partial = std::polar(0.1 / k, phase_of(random));
            const std::complex<double> turn = std::polar(1.0, 2.0 * std::numbers::pi * k * tone.hz / sound.samplerate);
            for (std::size_t n = 0; n < count; ++n) {
                mix[n] += partial.imag();
                partial *= turn;
            }
        }
    }
    double power = 0.0;
    for (const double x : mix) power += x * x;
    const double noise_rms = std::sqrt(power / static_cast<double>(count)) * std::pow(10.0, sound.noise_db / 20.0);
    std::normal_distribution<double> noise(0.0, noise_rms);
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double seconds = static_cast<double>(n) / sound.samplerate;
        const double fade = sound.decay_seconds > 0.0 ? std::exp(-seconds / sound.decay_seconds) : 1.0;
        samples[n] = static_cast<float>(mix[n] * fade + noise(random));
    }
    return samples;
}

std::vector<float> with_nan(std::vector<float> samples) {
    samples[samples.size() / 2] = std::numeric_limits<float>::quiet_NaN();
    return samples;
}

// The upper note that makes its q-th partial `beats` Hz above (or, negative,
// below) the p-th of the lower one.
double upper_for(double f_low, int p, int q, double beats) { return (p * f_low + beats) / q; }

// 1 %, or 0.03 beats/s for slow beats, as the readout needs.
double tolerance(double beats, double fraction) { return std::max(fraction * std::abs(beats), 0.03); }

}  // namespace

TEST(MeasureBeats, SyntheticPairsAcrossRatesAndRegisters) {
    struct Case {
        const char* name;
        double f_low;
        int p;
        int q;
        double beats;  // signed: q * f_high - p * f_low
    };
    const Case cases[] = {
        {"third at C3, 0.5/s (1.5 cycles)", C3, 5, 4, 0.5},
        {"third at C3, 16.4/s", C3, 5, 4, 16.4},
        {"third at C4, 1/s", C4, 5, 4, -1.0},
        {"equal third C4-E4", C4, 5, 4, 4 * E4 - 5 * C4},  // 10.3824
        {"Pythagorean third at C4", C4, 5, 4, 4 * C4 * 81.0 / 64.0 - 5 * C4},  // 16.3516
        {"third at C5, 16.4/s", C5, 5, 4, 16.4},
        {"third at C5, 25/s", C5, 5, 4, -25.0},
        {"quarter-comma fifth C4-G4", C4, 3, 2, 2 * C4 * std::pow(5.0, 0.25) - 3 * C4},  // -2.4338
        {"fifth at C3, 1/s", C3, 3, 2, 1.0},
        {"fifth at C5, 0.5/s", C5, 3, 2, -0.5},
        {"equal tenth C3-E4", C3, 5, 2, 2 * E4 - 5 * C3},  // 5.1912
        {"tenth at C3, 25/s", C3, 5, 2, -25.0},
    };
    for (const Case& c : cases) {
        const double f_high = upper_for(c.f_low, c.p, c.q, c.beats);
        for (const double noise_db : {-300.0, -40.0}) {
            SCOPED_TRACE(std::string(c.name) + (noise_db > -100.0 ? ", noise at -40 dB" : ""));
            const std::vector<float> samples = render({{c.f_low}, {f_high}}, {.noise_db = noise_db});
            const BeatMeasurement got = measure_beats(samples, RATE, c.f_low, f_high, c.p, c.q);
            ASSERT_EQ(got.status, Status::measured);
            EXPECT_NEAR(got.beats_per_second, std::abs(c.beats), tolerance(c.beats, noise_db > -100.0 ? 0.03 : 0.01));
        }
    }
}

// Each pair of a major triad beats at its own rate: the third's partials
// (5 C = 4 E), the fifth's (3 C = 2 G) and the minor third's (6 E = 5 G),
// with the third note's partials sounding close by.
TEST(MeasureBeats, EachPairOfAChordAtItsOwnRate) {
    const std::vector<float> chord = render({{C4}, {E4}, {G4}}, {});
    struct Case {
        const char* name;
        double f_low;
        double f_high;
        int p;
        int q;
    };
    const Case cases[] = {
        {"C-E", C4, E4, 5, 4},  // 4 * 329.6276 - 5 * 261.6256 = 10.3824
        {"C-G", C4, G4, 3, 2},  // 3 * 261.6256 - 2 * 391.9954 = 0.8860
        {"E-G", E4, G4, 6, 5},  // 6 * 329.6276 - 5 * 391.9954 = 17.7886
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double beats = std::abs(c.q * c.f_high - c.p * c.f_low);
        const BeatMeasurement got = measure_beats(chord, RATE, c.f_low, c.f_high, c.p, c.q);
        ASSERT_EQ(got.status, Status::measured);
        EXPECT_NEAR(got.beats_per_second, beats, tolerance(beats, 0.01));
    }
}

// The meter times the sound, not the prediction: a SoundFont that plays both
// notes 12 cents sharp beats 12 cents faster, and a fading note still beats
// at its rate.
TEST(MeasureBeats, FollowsWhatSoundsRatherThanWhatWasPredicted) {
    const double sharp = std::pow(2.0, 12.0 / 1200.0);
    const std::vector<float> detuned = render({{C4 * sharp}, {E4 * sharp}}, {});
    BeatMeasurement got = measure_beats(detuned, RATE, C4, E4, 5, 4);
    ASSERT_EQ(got.status, Status::measured);
    EXPECT_NEAR(got.beats_per_second, (4 * E4 - 5 * C4) * sharp, 0.01 * 10.4);

    const std::vector<float> fading = render({{C4}, {E4}}, {.decay_seconds = 1.0});
    got = measure_beats(fading, RATE, C4, E4, 5, 4);
    ASSERT_EQ(got.status, Status::measured);
    EXPECT_NEAR(got.beats_per_second, 4 * E4 - 5 * C4, 0.01 * 10.4);

    const double e4_at_48k = upper_for(C4, 5, 4, 2.0);
    const std::vector<float> at_48k = render({{C4}, {e4_at_48k}}, {.samplerate = 48000});
    got = measure_beats(at_48k, 48000, C4, e4_at_48k, 5, 4);
    ASSERT_EQ(got.status, Status::measured);
    EXPECT_NEAR(got.beats_per_second, 2.0, 0.03);
}

TEST(MeasureBeats, StatusWhenThereIsNothingToTime) {
    const double e4_just = C4 * 5.0 / 4.0;
    const double e4_slow = upper_for(C4, 5, 4, 0.2);  // 0.6 cycles in 3 s
    struct Case {
        const char* name;
        std::vector<float> samples;
        double f_low;
        double f_high;
        int p;
        int q;
        Status status;
    };
    const Case cases[] = {
        {"nothing recorded", {}, C4, E4, 5, 4, Status::silence},
        {"zeros", std::vector<float>(3 * RATE, 0.0F), C4, E4, 5, 4, Status::silence},
        {"pure sines have no fifth or fourth partial", render({{C4, 1}, {E4, 1}}, {}), C4, E4, 5, 4,
         Status::no_partial},
        {"a sample that is not a number", with_nan(render({{C4}, {E4}}, {})), C4, E4, 5, 4, Status::no_partial},
        {"band past half the sample rate", render({{C4}, {E4}}, {}), 5000.0, 6250.0, 5, 4, Status::no_partial},
        {"no ratio", render({{C4}, {E4}}, {}), C4, E4, 0, 4, Status::no_partial},
        {"just third", render({{C4}, {e4_just}}, {}), C4, e4_just, 5, 4, Status::steady},
        {"just third with noise", render({{C4}, {e4_just}}, {.noise_db = -40.0}), C4, e4_just, 5, 4, Status::steady},
        {"fading just third", render({{C4}, {e4_just}}, {.decay_seconds = 1.0}), C4, e4_just, 5, 4, Status::steady},
        {"just third, 0.6 s: a slow beat would not show yet", render({{C4}, {e4_just}}, {.seconds = 0.6}), C4,
         e4_just, 5, 4, Status::too_few_cycles},
        {"0.3 s of a 10/s beat", render({{C4}, {E4}}, {.seconds = 0.3}), C4, E4, 5, 4, Status::too_few_cycles},
        {"0.2/s in 3 s", render({{C4}, {e4_slow}}, {}), C4, e4_slow, 5, 4, Status::too_few_cycles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BeatMeasurement got = measure_beats(c.samples, RATE, c.f_low, c.f_high, c.p, c.q);
        EXPECT_EQ(static_cast<int>(got.status), static_cast<int>(c.status)) << "rate " << got.beats_per_second;
    }
}
