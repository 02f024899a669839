// The tuner's ear on tones whose pitch is known by construction: sums of
// sines computed here, fed in blocks of 512 samples as the listener feeds
// them, and read after every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <cstddef>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio_capture/pitch_detector.h"
#include "config/settings.h"
#include "synth_engine/engine.h"
#include "synth_engine/pitch_track.h"

using tonvela::audio_capture::PitchDetector;
using tonvela::audio_capture::PitchReading;

namespace {

constexpr double RATE = 44100.0;
constexpr std::size_t BLOCK = 512;

double cents(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

double equal_tempered(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

// A tone's partials: partial k (from 1) sounds at k * f0 * sqrt(1 + B k^2)
// (B = 0: harmonic), with amplitude amplitudes[k - 1] and, when decay_s > 0,
// a decay that is faster for the higher partials, as a struck or plucked
// string's. Random but fixed phases.
struct Tone {
    double f0 = 440.0;
    std::vector<double> amplitudes{1.0};
    double inharmonicity = 0.0;
    double decay_s = 0.0;
    double gain = 0.3;

    double partial_hz(std::size_t k) const {
        const auto n = static_cast<double>(k);
        return f0 * n * std::sqrt(1.0 + inharmonicity * n * n);
    }
    // What a tuner reads: the first partial.
    double fundamental_hz() const { return partial_hz(1); }

    void add_to(std::vector<float>& out, std::size_t from, std::size_t count, unsigned seed = 1) const {
        if (out.size() < from + count) out.resize(from + count, 0.0F);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
        for (std::size_t k = 1; k <= amplitudes.size(); ++k) {
            const double hz = partial_hz(k);
            const double start_phase = phase(random);
            if (hz > 0.45 * RATE) continue;
            const double tau = decay_s > 0.0 ? decay_s / (1.0 + 0.3 * static_cast<double>(k - 1)) : 0.0;
            for (std::size_t n = 0; n < count; ++n) {
                const double t = static_cast<double>(n) / RATE;
                const double envelope = tau > 0.0 ? std::exp(-t / tau) : 1.0;
                out[from + n] += static_cast<float>(gain * amplitudes[k - 1] * envelope *
                                                    std::sin(2.0 * std::numbers::pi * hz * t + start_phase));
            }
        }
    }
};

std::size_t samples(double seconds) { return static_cast<std::size_t>(std::llround(seconds * RATE)); }

struct Read {
    double time_s;  // end of the block after which it was read
    std::optional<PitchReading> reading;
};

// Feeds `signal` in blocks and reads after each.
std::vector<Read> listen(const std::vector<float>& signal, PitchDetector& detector) {
    std::vector<Read> reads;
    for (std::size_t from = 0; from < signal.size(); from += BLOCK) {
        const std::size_t n = std::min(BLOCK, signal.size() - from);
        detector.push(std::span<const float>(signal.data() + from, n));
        reads.push_back({static_cast<double>(from + n) / RATE, detector.reading()});
    }
    return reads;
}

std::vector<Read> listen(const std::vector<float>& signal) {
    PitchDetector detector;
    return listen(signal, detector);
}

std::optional<double> first_reading_time(const std::vector<Read>& reads, double after_s) {
    for (const Read& read : reads) {
        if (read.time_s > after_s && read.reading) return read.time_s;
    }
    return std::nullopt;
}

std::vector<double> harmonics(std::size_t count, double falloff) {
    std::vector<double> amplitudes;
    for (std::size_t k = 1; k <= count; ++k) amplitudes.push_back(std::pow(static_cast<double>(k), -falloff));
    return amplitudes;
}

}  // namespace

// Steady tones, pure and with harmonics, over the whole range and in several
// tunings: a reading within 200 ms of the onset, then within a tenth of a
// cent of the fundamental for as long as the tone lasts.
TEST(PitchDetector, ReadsSteadyTonesWithinATenthOfACentSoonAfterTheirOnset) {
    const double c4 = equal_tempered(60);
    struct Case {
        const char* name;
        double hz;
    };
    const Case pitches[] = {
        {"A0, equal", 27.5},
        {"C2, equal", equal_tempered(36)},
        {"E3, quarter-comma meantone (5/4 under E4's C)", c4 * 5.0 / 8.0},
        {"A3, Werckmeister III (1024/729 * 2^(1/4) over C3)", c4 / 2.0 * 1024.0 / 729.0 * std::pow(2.0, 0.25)},
        {"G4, Pythagorean (3/2 over C4)", c4 * 1.5},
        {"A4 at 415 Hz", 415.0},
        {"E5, quarter-comma meantone", c4 * 2.5},
        {"F#6, 5-limit just (45/32 over C6)", c4 * 4.0 * 45.0 / 32.0},
        {"C8, equal", equal_tempered(108)},
        {"4200 Hz", 4200.0},
    };
    struct Timbre {
        const char* name;
        std::vector<double> amplitudes;
    };
    const Timbre timbres[] = {
        {"sine", {1.0}},
        {"harmonics falling 6 dB an octave", harmonics(12, 1.0)},
        {"twenty equal harmonics", harmonics(20, 0.0)},
    };
    for (const Case& pitch : pitches) {
        for (const Timbre& timbre : timbres) {
            SCOPED_TRACE(std::string(pitch.name) + ", " + timbre.name);
            const Tone tone{pitch.hz, timbre.amplitudes};
            std::vector<float> signal(samples(0.3), 0.0F);
            tone.add_to(signal, signal.size(), samples(1.5));
            const std::vector<Read> reads = listen(signal);

            const std::optional<double> first = first_reading_time(reads, 0.3);
            ASSERT_TRUE(first.has_value());
            EXPECT_LE(*first - 0.3, 0.2);
            int read = 0;
            int total = 0;
            double worst = 0.0;
            for (const Read& r : reads) {
                if (r.time_s < 0.6) continue;
                ++total;
                if (!r.reading) continue;
                ++read;
                worst = std::max(worst, std::abs(cents(r.reading->frequency_hz, pitch.hz)));
            }
            EXPECT_LE(worst, 0.1);
            EXPECT_GE(read, total * 95 / 100) << read << " of " << total << " blocks read";
        }
    }
}

// The fundamental, never an octave or another partial: a weak fundamental
// under a strong second harmonic, and struck and plucked strings whose
// partials are stretched (inharmonic) and decay.
TEST(PitchDetector, ReadsTheFundamentalOfWeakFundamentalsAndStretchedDecayingPartials) {
    std::vector<double> bass_piano{0.15};
    for (int k = 2; k <= 20; ++k) bass_piano.push_back(1.0 / std::sqrt(k));
    std::vector<double> plucked;
    for (int k = 1; k <= 30; ++k) plucked.push_back(std::abs(std::sin(k * std::numbers::pi * 0.13)) / k);
    // The stretched partials, off the zeros of the fundamental's windows,
    // make the reading of a low struck string waver by up to a tenth of a cent.
    struct Case {
        const char* name;
        Tone tone;
        double tolerance_cents = 0.1;
    };
    const Case cases[] = {
        {"A1, fundamental 20 dB under the second harmonic", {equal_tempered(33), {0.1, 1.0}}},
        {"A4, fundamental 10 dB under the second harmonic", {440.0, {0.3, 1.0, 0.5}}},
        {"C6, fundamental 20 dB under the second harmonic", {equal_tempered(84), {0.1, 1.0, 0.3}}},
        {"A0 struck, weak fundamental, B = 5e-4", {27.5, bass_piano, 5e-4, 4.0}, 0.2},
        {"C2 struck, B = 2e-4", {equal_tempered(36), harmonics(20, 0.5), 2e-4, 3.0}, 0.2},
        {"C4 struck, B = 1e-4", {equal_tempered(60), harmonics(15, 1.0), 1e-4, 2.0}},
        {"C7 struck, B = 1e-3", {equal_tempered(96), harmonics(4, 1.0), 1e-3, 1.0}},
        {"C3 plucked", {equal_tempered(48), plucked, 0.0, 0.8}},
        {"F5 plucked", {equal_tempered(77), plucked, 0.0, 0.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> signal(samples(0.2), 0.0F);
        c.tone.add_to(signal, signal.size(), samples(2.0));
        const std::vector<Read> reads = listen(signal);
        const double expected = c.tone.fundamental_hz();
        const std::optional<double> first = first_reading_time(reads, 0.2);
        ASSERT_TRUE(first.has_value());
        EXPECT_LE(*first - 0.2, 0.2);
        int read = 0;
        for (const Read& r : reads) {
            if (!r.reading) continue;
            ++read;
            EXPECT_NEAR(cents(r.reading->frequency_hz, expected), 0.0, c.tolerance_cents) << "at " << r.time_s << " s";
        }
        EXPECT_GE(read, 130);  // of 2 s: 172 blocks
    }
}

// Silence (anything under SILENCE_DB), noise of any colour and level, and
// the moment a tone stops give no reading at all.
TEST(PitchDetector, SaysNothingForSilenceNoiseOrAToneThatStopped) {
    std::mt19937 random(2024);
    const auto white = [&](double rms, double seconds) {
        std::normal_distribution<double> gauss(0.0, rms);
        std::vector<float> noise(samples(seconds));
        for (float& v : noise) v = static_cast<float>(gauss(random));
        return noise;
    };
    const auto brown = [&](double rms, double seconds) {
        std::vector<float> noise = white(rms * 10.0, seconds);
        double state = 0.0;
        for (float& v : noise) v = static_cast<float>(state = 0.99 * state + 0.01 * v);
        return noise;
    };
    struct Case {
        const char* name;
        std::vector<float> signal;
    };
    // A tone, but 3 dB under the silence threshold.
    const auto tone_at = [](double rms_db) {
        std::vector<float> tone;
        Tone{440.0, {1.0}, 0.0, 0.0, std::sqrt(2.0) * std::pow(10.0, rms_db / 20.0)}.add_to(tone, 0, samples(2.0));
        return tone;
    };
    const Case cases[] = {
        {"digital silence", std::vector<float>(samples(2.0), 0.0F)},
        {"a tone 3 dB under the silence threshold", tone_at(PitchDetector::SILENCE_DB - 3.0)},
        {"loud white noise", white(0.3, 5.0)},
        {"quiet white noise", white(0.005, 5.0)},
        {"brown noise", brown(0.1, 5.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Read> reads = listen(c.signal);
        const auto read = std::count_if(reads.begin(), reads.end(), [](const Read& r) { return r.reading.has_value(); });
        EXPECT_EQ(read, 0);
    }
    // 3 dB over it, the same tone reads.
    const std::vector<Read> audible = listen(tone_at(PitchDetector::SILENCE_DB + 3.0));
    ASSERT_TRUE(audible.back().reading.has_value());
    EXPECT_NEAR(cents(audible.back().reading->frequency_hz, 440.0), 0.0, 0.1);

    // A tone that stops: its reading goes with it, within one analysis of
    // the window turning silent.
    std::vector<float> signal;
    Tone{220.0, harmonics(6, 1.0)}.add_to(signal, 0, samples(1.0));
    signal.resize(samples(2.0), 0.0F);
    const std::vector<Read> reads = listen(signal);
    for (const Read& r : reads) {
        if (r.time_s > 1.07) {
            EXPECT_FALSE(r.reading.has_value()) << "at " << r.time_s << " s";
        }
    }
}

// One note straight after another, as a tuner going from string to string
// plays them: the new note reads within 200 ms, and nothing in between reads
// as a pitch that is neither note.
TEST(PitchDetector, FollowsANoteChangeWithinTwoHundredMilliseconds) {
    struct Case {
        int from_key;
        int to_key;
    };
    const Case cases[] = {{33, 35}, {45, 57}, {60, 62}, {69, 68}, {72, 84}, {84, 72}, {96, 91}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from_key) + " -> " + std::to_string(c.to_key));
        const Tone first{equal_tempered(c.from_key), harmonics(8, 1.0)};
        const Tone second{equal_tempered(c.to_key), harmonics(8, 1.0)};
        std::vector<float> signal;
        first.add_to(signal, 0, samples(1.0), 1);
        second.add_to(signal, samples(1.0), samples(1.0), 7);
        const std::vector<Read> reads = listen(signal);
        std::optional<double> new_note;
        for (const Read& r : reads) {
            if (!r.reading) continue;
            const double to_first = cents(r.reading->frequency_hz, first.f0);
            const double to_second = cents(r.reading->frequency_hz, second.f0);
            EXPECT_TRUE(std::abs(to_first) < 0.5 || std::abs(to_second) < 0.5)
                << r.reading->frequency_hz << " Hz at " << r.time_s << " s";
            if (!new_note && r.time_s > 1.0 && std::abs(to_second) < 0.1) new_note = r.time_s;
        }
        ASSERT_TRUE(new_note.has_value());
        EXPECT_LE(*new_note - 1.0, 0.2);
    }
}

// The reading carries the window's clarity and level and the input time;
// reset() forgets the tone and restarts the clock.
TEST(PitchDetector, ReportsClarityLevelAndTimeAndForgetsOnReset) {
    std::vector<float> signal;
    // Amplitude 0.1: -23 dBFS RMS.
    Tone{330.0, {1.0}, 0.0, 0.0, 0.1}.add_to(signal, 0, samples(1.0));
    PitchDetector detector;
    listen(signal, detector);
    const std::optional<PitchReading> reading = detector.reading();
    ASSERT_TRUE(reading.has_value());
    EXPECT_NEAR(reading->clarity, 1.0, 0.01);
    EXPECT_NEAR(reading->level_db, 20.0 * std::log10(0.1 / std::sqrt(2.0)), 0.1);
    EXPECT_NEAR(reading->time_s, 1.0, 0.02);

    detector.reset();
    EXPECT_FALSE(detector.reading().has_value());
    const std::vector<Read> reads = listen(std::vector<float>(signal.begin(), signal.begin() + samples(0.3)), detector);
    ASSERT_TRUE(reads.back().reading.has_value());
    EXPECT_NEAR(reads.back().reading->time_s, 0.3, 0.02);
}

// The program's own instruments, rendered offline by FluidSynth: FluidR3's
// piano, whose low keys beat and decay, and its harpsichord, whose third
// partial outweighs a fading fundamental (read once as an octave and a fifth
// up). Every reading lies near the fundamental the project's offline
// estimator finds on the same render (its power-weighted centre from 0.5 s
// on), never a partial away. The fundamentals themselves wander, as Fourier
// peaks over 0.1 s show too: by 10-20 cents in the attack, by up to 13 cents
// where the harpsichord's C4 fundamental fades under its third partial, by up
// to 20 cents in the piano's C2 tail after 1.6 s.
TEST(PitchDetector, ReadsTheSoundFontsPianoAndHarpsichordAtTheirFundamental) {
    if (!std::filesystem::exists(tonvela::settings::SOUNDFONT_PATH)) {
        GTEST_SKIP() << tonvela::settings::SOUNDFONT_PATH << " is not installed";
    }
    tonvela::synth::SynthEngine::Options options;
    options.start_audio = false;
    options.load_samples_on_demand = true;
    options.effects = false;
    tonvela::synth::SynthEngine engine(tonvela::settings::SOUNDFONT_PATH, options);
    ASSERT_TRUE(engine.has_soundfont());
    std::array<double, tonvela::synth::NUM_MIDI_KEYS> equal{};
    for (int key = 0; key < tonvela::synth::NUM_MIDI_KEYS; ++key) equal[static_cast<std::size_t>(key)] = 100.0 * key;

    constexpr int SILENT_FRAMES = 8820;  // 0.2 s
    constexpr int HELD_FRAMES = 88200;   // 2 s
    for (const int program : {0, 6}) {
        engine.select_instrument(0, program);
        engine.apply_tuning(equal, "equal");
        for (const int key : {36, 60, 84}) {
            SCOPED_TRACE("program " + std::to_string(program) + ", key " + std::to_string(key));
            std::vector<float> left(SILENT_FRAMES + HELD_FRAMES);
            std::vector<float> right(left.size());
            engine.all_sounds_off();
            engine.render(left.data(), right.data(), SILENT_FRAMES);
            engine.note_on(key, 100);
            engine.render(left.data() + SILENT_FRAMES, right.data() + SILENT_FRAMES, HELD_FRAMES);
            engine.note_off(key);
            std::vector<float> mono(left.size());
            for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5F * (left[i] + right[i]);

            const tonvela::synth::ToneEstimate centre = tonvela::synth::estimate_tone(
                std::span<const float>(mono).subspan(SILENT_FRAMES), RATE, equal_tempered(key));
            ASSERT_TRUE(centre.offset_cents.has_value());
            const double centre_hz = equal_tempered(key) * std::exp2(*centre.offset_cents / 1200.0);
            int read = 0;
            for (const Read& r : listen(mono)) {
                if (!r.reading) continue;
                ++read;
                const double off = cents(r.reading->frequency_hz, centre_hz);
                const double t = r.time_s - 0.2;
                EXPECT_LT(std::abs(off), t > 0.5 && t < 1.5 ? 15.0 : 40.0) << "at " << t << " s after the onset";
            }
            EXPECT_GE(read, 80);  // of 172 blocks
        }
    }
}
