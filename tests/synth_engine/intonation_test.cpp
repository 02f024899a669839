// Every instrument of the window's selector, measured and corrected, sounds
// each key at the pitch it is given: rendered through FluidSynth and the real
// SoundFont, and listened to again.

#include "synth_engine/engine.h"
#include "synth_engine/intonation_measure.h"
#include "synth_engine/pitch_track.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fourier_peak.h"

namespace tonvela::synth {
namespace {

namespace fs = std::filesystem;

const fs::path GM_SF2 = TONVELA_TEST_GM_SF2;
const fs::path SINE_SF2 = TONVELA_SHIPPED_SINE_SF2;
constexpr double RATE = 44100.0;
constexpr int HELD_FRAMES = 88200;
// What the correction leaves on a key with a stable pitch: the whole-cent
// rounding (0.5) and the estimator's own spread (measured: up to 0.15).
constexpr double IN_TUNE_CENTS = 1.0;
// Wider than this (half-width, cents), a key's pitch wanders too much for
// its centre to be known to a cent: FluidR3's whistle drifts +-15 c at under
// 1 Hz besides its vibrato, so two 1.5-s spans of one held note differ by
// several cents. Such keys are corrected as well as they can be; the window
// says so and suggests the exact tones.
constexpr double STABLE_VIBRATO_CENTS = 5.0;
// For those, the same estimator's repeatability across two renders of a key
// at different pitches: measured at most 0.07 x the vibrato's half-width.
constexpr double WANDER_SHARE = 0.1;

double nominal_hz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

// The key held 2 s from silence, mixed to mono.
std::vector<float> render_key(SynthEngine& engine, int key) {
    std::vector<float> left(HELD_FRAMES);
    std::vector<float> right(HELD_FRAMES);
    engine.all_sounds_off();
    engine.render(left.data(), right.data(), 64);
    engine.note_on(key);
    engine.render(left.data(), right.data(), HELD_FRAMES);
    engine.note_off(key);
    std::vector<float> mono(HELD_FRAMES);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5F * (left[i] + right[i]);
    return mono;
}

struct Case {
    const char* label;
    IntonationSource source;
};

std::vector<Case> selector_instruments() {
    std::vector<Case> cases;
    for (const auto& instrument : settings::INSTRUMENTS)
        cases.push_back({instrument.label, {GM_SF2, instrument.bank, instrument.program}});
    for (const auto& instrument : settings::REFERENCE_INSTRUMENTS)
        cases.push_back({instrument.label, {SINE_SF2, instrument.bank - settings::REFERENCE_BANK_OFFSET, instrument.program}});
    return cases;
}

TEST(InstrumentIntonation, EveryPitchedInstrumentOfTheSelectorSoundsEachKeyInTuneOnceCorrected) {
    if (!fs::exists(GM_SF2)) GTEST_SKIP() << GM_SF2 << " is not installed";
    std::array<double, settings::NUM_MIDI_KEYS> equal{};
    for (int key = 0; key < settings::NUM_MIDI_KEYS; ++key) equal[static_cast<std::size_t>(key)] = key * 100.0;

    for (const Case& c : selector_instruments()) {
        SCOPED_TRACE(c.label);
        const std::optional<InstrumentIntonation> measured = measure_intonation(c.source);
        ASSERT_TRUE(measured);
        ASSERT_TRUE(measured->pitched);

        // Dry: the reverb's and the chorus's copies move no pitch centre, but
        // on the lowest keys, whose fundamental is weak, they can hide it.
        SynthEngine::Options options;
        options.start_audio = false;
        options.load_samples_on_demand = true;
        options.effects = false;
        SynthEngine engine(c.source.soundfont, options);
        engine.select_instrument(c.source.bank, c.source.program);
        ASSERT_TRUE(engine.set_intonation(*measured, c.source.soundfont, c.source.bank, c.source.program));
        engine.apply_tuning(equal, "equal");

        int stable = 0;
        int checked = 0;
        double worst_stable = 0.0;
        double worst = 0.0;
        for (int key = 21; key <= 108; ++key) {
            const KeyIntonation& before = measured->keys[static_cast<std::size_t>(key)];
            if (!before.offset_cents) continue;
            const std::vector<float> sound = render_key(engine, key);
            const ToneEstimate heard = estimate_tone(sound, RATE, nominal_hz(key));
            ASSERT_TRUE(heard.offset_cents) << "key " << key;
            const double error = std::abs(*heard.offset_cents);
            const bool steady = before.vibrato_cents <= STABLE_VIBRATO_CENTS;
            const double tolerance = steady ? IN_TUNE_CENTS : IN_TUNE_CENTS + WANDER_SHARE * before.vibrato_cents;
            EXPECT_LE(error, tolerance) << "key " << key << ": " << *before.offset_cents << " c before, "
                                        << *heard.offset_cents << " c after, vibrato " << before.vibrato_cents;
            worst = std::max(worst, error);
            ++checked;
            if (!steady) continue;
            ++stable;
            worst_stable = std::max(worst_stable, error);
            // Heard another way at each A (the Fourier peak nearest the key,
            // tracked in 0.1 s frames, every frame counted alike): the two
            // weigh a drifting pitch's frames differently, by up to its width.
            if (key % 12 == 9) {
                const auto track = test::fourier_peak_track(sound, RATE, nominal_hz(key), 0.5, 2.0);
                ASSERT_TRUE(track) << "key " << key;
                EXPECT_LE(std::abs(track->mean_cents), 1.5 + before.vibrato_cents) << "key " << key;
            }
        }
        // The keys of the drawn piano all have a pitch to correct.
        EXPECT_GE(checked, 36);
        std::printf("%-22s %2d keys (%2d stable): largest error after correction %.2f c stable, %.2f c all\n", c.label,
                    checked, stable, worst_stable, worst);
    }
}

TEST(InstrumentIntonation, IsCachedPerFileAndPresetAndMeasuredAgainWhenTheFileChanges) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("tonvela_intonation_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path copy = dir / "sine copy.sf2";
    fs::create_directories(dir);
    fs::copy_file(SINE_SF2, copy);
    const fs::path cache = dir / "cache";
    const IntonationSource source{copy, 0, 78};

    EXPECT_FALSE(read_cached_intonation(cache, source));
    const auto measured = cached_or_measured_intonation(cache, source);
    ASSERT_TRUE(measured);
    const auto cached = read_cached_intonation(cache, source);
    ASSERT_TRUE(cached);
    EXPECT_EQ(intonation_csv(*cached), intonation_csv(*measured));
    EXPECT_EQ(cached->pitched, measured->pitched);
    EXPECT_FALSE(read_cached_intonation(cache, IntonationSource{copy, 0, 79})) << "another preset";

    // A file changed since is not taken for the one measured.
    fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(5));
    EXPECT_FALSE(read_cached_intonation(cache, source));
    // Nor is a damaged entry.
    (void)cached_or_measured_intonation(cache, source);
    for (const auto& entry : fs::directory_iterator(cache)) fs::resize_file(entry.path(), fs::file_size(entry.path()) / 2);
    EXPECT_FALSE(read_cached_intonation(cache, source));
    fs::remove_all(dir);
}

TEST(InstrumentIntonation, CsvHasAnEmptyOffsetForKeysThatDoNotSound) {
    InstrumentIntonation intonation;
    intonation.pitched = true;
    intonation.keys[60] = {true, -12.25, 3.5};
    intonation.keys[61] = {true, std::nullopt, 0.0};
    const std::string csv = intonation_csv(intonation);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "key,offset_cents,vibrato_cents");
    EXPECT_NE(csv.find("\n60,-12.250,3.500\n61,,\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n0,,\n"), std::string::npos);
}

}  // namespace
}  // namespace tonvela::synth
