// The engine is tested as sound: FluidSynth renders offline (no audio driver)
// through the pure-sine SoundFont and the pitch of what comes out is measured.

#include "synth_engine/engine.h"
#include "synth_engine/pitch_rounding.h"
#include "synth_engine/sine_soundfont.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <optional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/fluid_call_log.h"
#include "pitch_measure.h"

namespace tonvela::synth::test {
namespace {

namespace fs = std::filesystem;

const fs::path SINE_SF2 = TONVELA_TEST_SINE_SF2;
const fs::path GM_SF2 = TONVELA_TEST_GM_SF2;
const SynthEngine::Options OFFLINE{.audio_driver = std::nullopt, .start_audio = false};

constexpr int BLOCK = 64;  // FluidSynth applies parameter changes between blocks of 64 frames
constexpr int ATTACK_FRAMES = 2048;
constexpr int MEASURE_FRAMES = 16384;
// The estimator's own error on a clean sine is far below this (see the first test).
constexpr double ESTIMATOR_CENTS = 0.005;
// FluidSynth sounds whole cents only: the engine's half-cent correction keeps
// every key within half a cent; a request exactly halfway sounds 0.5 cent off.
constexpr double HALF_CENT = 0.5 + ESTIMATOR_CENTS;
// FluidSynth's reverb keeps a tiny offset in its lines against denormals, so
// its output is never exactly zero; this is 120 dB below full scale.
constexpr float SILENCE = 1e-6F;

using Table = std::array<double, NUM_MIDI_KEYS>;

Table make_table(const std::function<double(int)>& cents_of_key) {
    Table table{};
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) table[key] = cents_of_key(key);
    return table;
}

const Table EQUAL = make_table([](int key) { return key * 100.0; });

// Left channel only: the sine sits in the middle, so both channels are equal.
std::vector<float> render(SynthEngine& engine, int frames) {
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    engine.render(left.data(), right.data(), frames);
    return left;
}

// Renders until every voice has ended; false if that takes more than a second.
bool render_until_silent(SynthEngine& engine) {
    for (int frames = 0; frames < 44100; frames += BLOCK) {
        if (engine.active_voice_count() == 0) return true;
        render(engine, BLOCK);
    }
    return engine.active_voice_count() == 0;
}

double measured_cents_error(std::span<const float> samples, double requested_cents) {
    const auto fit = measure_pitch(samples);
    if (!fit) {
        ADD_FAILURE() << "no pitch found in " << samples.size() << " samples";
        return 1e9;
    }
    return cents_between(fit->frequency_hz, cents_to_hz(requested_cents));
}

std::span<const float> after(const std::vector<float>& samples, std::size_t skip) {
    return std::span<const float>(samples).subspan(skip);
}

// --- The estimator itself -------------------------------------------------

TEST(PitchMeasure, FindsTheFrequencyOfAKnownSine) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    for (double hz : {32.7031956626, 261.6255653006, 440.0 * std::exp2(0.3 / 1200.0), 1234.5678, 4186.00904481}) {
        SCOPED_TRACE(hz);
        const double start = phase(random);
        std::vector<float> samples(MEASURE_FRAMES);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(0.05 * std::sin(start + 2.0 * std::numbers::pi * hz * static_cast<double>(i) / RENDER_RATE));
        const auto fit = measure_pitch(samples);
        ASSERT_TRUE(fit);
        EXPECT_NEAR(cents_between(fit->frequency_hz, hz), 0.0, 0.001);
        EXPECT_LT(fit->max_residual_samples, 0.01);
    }
}

// --- Pitch of every key ------------------------------------------------------

struct NamedTuning {
    const char* name;
    Table cents;
    // The keys' fractions of a cent cover the whole cent rather than repeat
    // one value, so their rounding errors cancel on average.
    bool fractions_spread = false;
};

std::vector<NamedTuning> tunings_under_test() {
    const double golden = (1.0 + std::sqrt(5.0)) / 2.0;
    const double just_ratios[12] = {1.0, 16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                                    45.0 / 32, 3.0 / 2, 8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};
    auto offset = [](double cents) { return make_table([cents](int key) { return key * 100.0 + cents; }); };
    return {
        {"equal", EQUAL},
        {"equal +0.25", offset(0.25)},
        {"equal +0.5", offset(0.5)},
        {"equal +0.75", offset(0.75)},
        {"equal -0.3", offset(-0.3)},
        {"equal, A4 = 432 Hz", offset(1200.0 * std::log2(432.0 / 440.0))},
        {"golden-ratio scatter", make_table([golden](int key) {
             const double x = key * golden;
             return key * 100.0 + 60.0 * (x - std::floor(x)) - 30.0;
         }), true},
        {"5-limit just on C4 = 261.626 Hz", make_table([&just_ratios](int key) {
             const int steps = key - 60;
             const int octave = steps >= 0 ? steps / 12 : -((11 - steps) / 12);
             const double hz = 261.626 * just_ratios[steps - 12 * octave] * std::exp2(octave);
             return 1200.0 * std::log2(hz / MIDI0_FREQ_HZ);
         }), true},
    };
}

TEST(SynthEngineTest, EveryKeySoundsWithinHalfACentOfItsTuning) {
    SynthEngine engine(SINE_SF2, OFFLINE);
    ASSERT_TRUE(engine.has_soundfont()) << engine.startup_error();
    double worst = 0.0;
    double sum = 0.0;
    double signed_sum = 0.0;
    int count = 0;
    double spread_signed_sum = 0.0;
    int spread_count = 0;
    for (const auto& tuning : tunings_under_test()) {
        SCOPED_TRACE(tuning.name);
        engine.apply_tuning(tuning.cents, tuning.name);
        for (int key = 24; key <= 108; ++key) {
            SCOPED_TRACE(key);
            engine.note_on(key);
            render(engine, ATTACK_FRAMES);
            const auto tone = render(engine, MEASURE_FRAMES);
            engine.note_off(key);
            ASSERT_TRUE(render_until_silent(engine));
            const double error = measured_cents_error(tone, tuning.cents[key]);
            EXPECT_LE(std::abs(error), HALF_CENT) << "requested " << tuning.cents[key] << " cents";
            worst = std::max(worst, std::abs(error));
            sum += std::abs(error);
            signed_sum += error;
            ++count;
            if (tuning.fractions_spread) {
                spread_signed_sum += error;
                ++spread_count;
            }
        }
    }
    // Each key may sit up to half a cent off, but over requests whose fractions
    // cover the whole cent a correct rounding leaves no lean; a systematic
    // offset (the half-cent correction applied to a FluidSynth that does not
    // floor, or missing from one that does) moves this mean by about half a
    // cent. The offset tunings above repeat one fraction on every key (+0.5
    // always rounds up), so the mean over the whole sweep leans by design
    // (about +0.07 cent with whole-cent steps) and is only printed.
    const double spread_mean_signed = spread_signed_sum / spread_count;
    EXPECT_LE(std::abs(spread_mean_signed), 0.05) << "the pitches lean to one side";
    std::cout << "[ pitch    ] " << count << " notes: max |error| " << worst << " cent, mean |error| " << sum / count
              << " cent, mean signed error " << signed_sum / count << " cent (" << spread_mean_signed << " cent over "
              << spread_count << " notes with spread fractions)\n";
}

// The engine's half-cent correction rests on this answer (see engine.h).
TEST(PitchRounding, ThisFluidSynthFloorsToWholeCentsAndTheProbeSaysSoQuietly) {
    ::testing::internal::CaptureStderr();
    const auto probe = probe_pitch_rounding();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->requested_cents, 6900.9, 1e-9);
    // Floored means exactly the whole cent below: 440 Hz, not 440.229 Hz.
    EXPECT_NEAR(probe->sounded_cents, 6900.0, ESTIMATOR_CENTS);
    EXPECT_TRUE(probe->floors);
    EXPECT_TRUE(fluidsynth_floors_cents());
    EXPECT_EQ(log, "");
}

TEST(SynthEngineTest, ChannelTuningReadsBackTheCallersExactCents) {
    SynthEngine engine(SINE_SF2, OFFLINE);
    EXPECT_FALSE(engine.channel_tuning(0));
    EXPECT_FALSE(engine.channel_tuning(1));
    Table table = make_table([](int key) { return key * 100.0 + std::sqrt(2.0) * 10.0 - 20.0; });
    table[0] = -0.3;
    table[1] = 0.0;
    table[2] = 1e-3;
    engine.apply_tuning(table, "irrational");
    const auto back = engine.channel_tuning(0);
    ASSERT_TRUE(back);
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) EXPECT_NEAR((*back)[key], table[key], 1e-9) << "key " << key;
    EXPECT_FALSE(engine.channel_tuning(1));
}

// --- Retuning sounding notes ----------------------------------------------------

// A new attack would start from silence; a retune keeps the level.
void expect_no_dip(std::span<const float> samples, float steady_peak) {
    for (std::size_t start = 0; start + 256 <= samples.size(); start += 256)
        ASSERT_GT(peak(samples.subspan(start, 256)), 0.95F * steady_peak) << "level dips at sample " << start;
}

TEST(SynthEngineTest, RetuningAHeldNoteChangesItsPitchWithinOneBlockWithoutANewAttack) {
    SynthEngine engine(SINE_SF2, OFFLINE);
    engine.apply_tuning(EQUAL, "equal");
    engine.note_on(69);
    render(engine, ATTACK_FRAMES);
    const auto before = render(engine, MEASURE_FRAMES);
    ASSERT_EQ(engine.active_voice_count(), 1);

    Table retuned = EQUAL;
    retuned[69] = 6900.0 + 386.3137;  // a just major third above A4
    engine.apply_tuning(retuned, "just third");
    const auto after_retune = render(engine, MEASURE_FRAMES);

    EXPECT_EQ(engine.active_voice_count(), 1);
    EXPECT_LE(std::abs(measured_cents_error(before, 6900.0)), HALF_CENT);
    // Every crossing from the second block on lies on the new period's line.
    const auto fit = measure_pitch(after(after_retune, BLOCK));
    ASSERT_TRUE(fit);
    EXPECT_LE(std::abs(cents_between(fit->frequency_hz, cents_to_hz(retuned[69]))), HALF_CENT);
    EXPECT_LT(fit->max_residual_samples, 0.05);

    const auto tail_before = std::span<const float>(before).last(2048);
    const auto head_after = std::span<const float>(after_retune).subspan(BLOCK, 2048);
    EXPECT_NEAR(rms(head_after) / rms(tail_before), 1.0, 0.02);
    expect_no_dip(after_retune, peak(tail_before));
}

TEST(SynthEngineTest, PreviewFollowsEachRetuneWithOneAttackAndLeavesTheMainTuningAlone) {
    SynthEngine engine(SINE_SF2, OFFLINE);
    const Table main = make_table([](int key) { return key * 100.0 + 13.75; });
    engine.apply_tuning(main, "main");
    clear_fluid_calls();

    const double first = 6913.7;
    engine.preview_note_on(first);
    render(engine, ATTACK_FRAMES);
    auto tone = render(engine, MEASURE_FRAMES);
    EXPECT_LE(std::abs(measured_cents_error(tone, first)), HALF_CENT);
    const float steady = peak(tone);

    for (double cents : {6700.4, 7150.25, 6903.9, 6899.5}) {
        SCOPED_TRACE(cents);
        engine.preview_retune(cents);
        tone = render(engine, MEASURE_FRAMES);
        EXPECT_EQ(engine.active_voice_count(), 1);
        EXPECT_LE(std::abs(measured_cents_error(after(tone, BLOCK), cents)), HALF_CENT);
        expect_no_dip(tone, steady);

        const auto preview = engine.channel_tuning(PREVIEW_CHANNEL);
        ASSERT_TRUE(preview);
        EXPECT_NEAR((*preview)[69], cents, 1e-9);
        EXPECT_DOUBLE_EQ((*preview)[68], 6800.0);
        EXPECT_DOUBLE_EQ((*preview)[70], 7000.0);
        const auto main_now = engine.channel_tuning(settings::MIDI_CHANNEL);
        ASSERT_TRUE(main_now);
        for (int key = 0; key < NUM_MIDI_KEYS; ++key) ASSERT_NEAR((*main_now)[key], main[key], 1e-9) << "key " << key;
    }
    EXPECT_EQ(count_calls("noteon"), 1);

    engine.preview_note_off();
    EXPECT_TRUE(render_until_silent(engine));
    EXPECT_LT(peak(render(engine, 1024)), SILENCE);
}

// --- Notes that must not reach FluidSynth ---------------------------------------

TEST(SynthEngineTest, OutOfRangeKeysAndVelocitiesReachNoFluidSynthCall) {
    SynthEngine engine(SINE_SF2, OFFLINE);
    clear_fluid_calls();
    struct Note {
        int key;
        int velocity;
    };
    for (const Note& n : {Note{-1, 100}, Note{128, 100}, Note{60, -1}, Note{60, 128}, Note{1000, 1000}})
        engine.note_on(n.key, n.velocity);
    for (int key : {-1, 128}) engine.note_off(key);
    engine.preview_note_on(6900.0, 128);
    engine.preview_note_on(6900.0, -1);
    EXPECT_TRUE(fluid_calls().empty());
    EXPECT_FALSE(engine.channel_tuning(PREVIEW_CHANNEL)) << "a dropped preview must not retune either";

    // The edges of the range do go through.
    engine.note_on(0, 127);
    engine.note_on(127, 1);
    engine.note_off(0);
    engine.note_off(127);
    EXPECT_EQ(count_calls("noteon"), 2);
    EXPECT_EQ(count_calls("noteoff"), 2);
}

// --- SoundFonts -------------------------------------------------------------------

TEST(SynthEngineTest, ChangingSoundFontKeepsTheChosenInstrumentOnBothChannels) {
    SynthEngine engine(SINE_SF2, OFFLINE);
    ASSERT_TRUE(engine.soundfont_id());
    const int first_id = *engine.soundfont_id();
    for (int channel : {0, 1}) {
        const auto instrument = engine.channel_instrument(channel);
        ASSERT_TRUE(instrument);
        EXPECT_EQ(instrument->soundfont_id, first_id);
        EXPECT_EQ(instrument->program, settings::DEFAULT_INSTRUMENT_PROGRAM);
    }

    engine.select_instrument(0, 40);
    engine.load_soundfont(SINE_SF2);
    ASSERT_TRUE(engine.soundfont_id());
    EXPECT_NE(*engine.soundfont_id(), first_id);
    EXPECT_EQ(engine.current_program(), 40);
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        const auto instrument = engine.channel_instrument(channel);
        ASSERT_TRUE(instrument);
        EXPECT_EQ(instrument->soundfont_id, *engine.soundfont_id());
        EXPECT_EQ(instrument->bank, 0);
        EXPECT_EQ(instrument->program, 40);
    }

    // A program the SoundFont lacks leaves the channels silent, not on the old preset.
    engine.select_instrument(5, 0);
    EXPECT_EQ(engine.current_bank(), 5);
    EXPECT_FALSE(engine.channel_instrument(0));
    EXPECT_FALSE(engine.channel_instrument(1));
}

// Amplitude of the component at `hz` (a whole number of its cycles should fit
// the window for an exact figure).
double amplitude_at(std::span<const float> samples, double hz) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / RENDER_RATE;
        re += samples[n] * std::cos(phase);
        im += samples[n] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(samples.size());
}

TEST(SynthEngineTest, TheReferenceTonesPlayBesideAnySoundFontAndStayThroughAChange) {
    const int harmonics_bank = settings::REFERENCE_BANK_OFFSET + SINE_SOUNDFONT_HARMONICS_BANK;
    SynthEngine::Options options = OFFLINE;
    options.reference_soundfont = SINE_SF2;
    // No main SoundFont at all: the reference tones still play.
    SynthEngine engine("/nonexistent/FluidR3_GM.sf2", options);
    ASSERT_TRUE(engine.has_reference_soundfont()) << engine.reference_error();
    EXPECT_FALSE(engine.has_soundfont());
    engine.apply_tuning(EQUAL, "equal");
    engine.select_instrument(harmonics_bank, SINE_SOUNDFONT_HARMONICS_PROGRAM);
    ASSERT_TRUE(engine.channel_instrument(0));
    EXPECT_EQ(engine.channel_instrument(0)->soundfont_id, *engine.reference_soundfont_id());
    EXPECT_EQ(engine.channel_instrument(1)->soundfont_id, *engine.reference_soundfont_id());

    // Key 57 (220 Hz): exactly ten harmonics falling as 1/k, nothing above.
    engine.note_on(57);
    render(engine, ATTACK_FRAMES);
    const std::vector<float> tone = render(engine, 44100);
    const double fundamental = amplitude_at(tone, 220.0);
    ASSERT_GT(fundamental, 0.005);
    for (int k = 2; k <= SINE_SOUNDFONT_HARMONIC_PARTIALS + 2; ++k) {
        SCOPED_TRACE(k);
        const double expected = k <= SINE_SOUNDFONT_HARMONIC_PARTIALS ? fundamental / k : 0.0;
        EXPECT_NEAR(amplitude_at(tone, 220.0 * k), expected, 0.02 * fundamental);
    }
    engine.note_off(57);
    ASSERT_TRUE(render_until_silent(engine));

    // A new main SoundFont keeps the reference tone; a General MIDI bank comes from the main one.
    engine.load_soundfont(SINE_SF2);
    EXPECT_EQ(engine.channel_instrument(0)->soundfont_id, *engine.reference_soundfont_id());
    engine.select_instrument(0, 40);
    EXPECT_EQ(engine.channel_instrument(0)->soundfont_id, *engine.soundfont_id());
    engine.select_instrument(settings::REFERENCE_BANK_OFFSET, 0);  // the exact sine
    EXPECT_EQ(engine.channel_instrument(0)->soundfont_id, *engine.reference_soundfont_id());
    engine.note_on(69);
    render(engine, ATTACK_FRAMES);
    EXPECT_LE(std::abs(measured_cents_error(render(engine, MEASURE_FRAMES), 6900.0)), HALF_CENT);
}

TEST(SynthEngineTest, TheReferenceTonesLoadedBesideLeaveTheMainInstrumentPlaying) {
    SynthEngine::Options options = OFFLINE;
    options.reference_soundfont = SINE_SF2;
    SynthEngine engine(GM_SF2, options);
    ASSERT_TRUE(engine.has_reference_soundfont());
    for (int channel : {0, 1}) {
        EXPECT_EQ(engine.channel_instrument(channel)->soundfont_id, *engine.soundfont_id());
        EXPECT_EQ(engine.channel_instrument(channel)->program, settings::DEFAULT_INSTRUMENT_PROGRAM);
    }
}

TEST(SynthEngineTest, MissingReferenceTonesLeaveTheirBanksSilentAndTheRestAsBefore) {
    SynthEngine::Options options = OFFLINE;
    options.reference_soundfont = "/nonexistent/sine.sf2";
    SynthEngine engine(SINE_SF2, options);
    EXPECT_FALSE(engine.has_reference_soundfont());
    EXPECT_NE(engine.reference_error().find("/nonexistent/sine.sf2"), std::string::npos) << engine.reference_error();
    EXPECT_TRUE(engine.has_soundfont());
    EXPECT_EQ(engine.channel_instrument(0)->program, settings::DEFAULT_INSTRUMENT_PROGRAM);
    engine.select_instrument(settings::REFERENCE_BANK_OFFSET + 1, 0);
    EXPECT_FALSE(engine.channel_instrument(0));
    EXPECT_FALSE(engine.channel_instrument(1));
}

struct BrokenFont {
    const char* label;
    std::function<fs::path(const fs::path& dir)> make;
    SoundFontProblem problem;
};

void PrintTo(const BrokenFont& font, std::ostream* out) { *out << font.label; }

std::string broken_font_name(const ::testing::TestParamInfo<BrokenFont>& param) { return param.param.label; }

class BrokenSoundFontTest : public ::testing::TestWithParam<BrokenFont> {};

TEST_P(BrokenSoundFontTest, ThrowsWithFileAndProblemAndThePreviousOneKeepsPlaying) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("tonvela_synth_engine_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path broken = GetParam().make(dir);
    struct RemoveDir {
        fs::path dir;
        ~RemoveDir() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};

    SynthEngine engine(SINE_SF2, OFFLINE);
    engine.apply_tuning(EQUAL, "equal");
    engine.select_instrument(0, 40);
    const auto id = engine.soundfont_id();
    engine.note_on(69);
    render(engine, ATTACK_FRAMES);

    // Nothing of the libraries' own reaches stderr: the error says it all.
    ::testing::internal::CaptureStderr();
    try {
        engine.load_soundfont(broken);
        (void)::testing::internal::GetCapturedStderr();
        FAIL() << "no SoundFontLoadError";
    } catch (const SoundFontLoadError& error) {
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error.path(), broken);
        EXPECT_EQ(error.problem(), GetParam().problem);
        EXPECT_NE(std::string(error.what()).find(broken.filename().string()), std::string::npos) << error.what();
    }
    EXPECT_EQ(engine.soundfont_id(), id);
    EXPECT_EQ(engine.soundfont_path(), SINE_SF2);
    const auto instrument = engine.channel_instrument(0);
    ASSERT_TRUE(instrument);
    EXPECT_EQ(instrument->soundfont_id, *id);
    EXPECT_EQ(instrument->program, 40);

    // The held note goes on, and new notes still sound.
    EXPECT_LE(std::abs(measured_cents_error(render(engine, MEASURE_FRAMES), 6900.0)), HALF_CENT);
    engine.note_off(69);
    ASSERT_TRUE(render_until_silent(engine));
    engine.note_on(76);
    render(engine, ATTACK_FRAMES);
    EXPECT_LE(std::abs(measured_cents_error(render(engine, MEASURE_FRAMES), 7600.0)), HALF_CENT);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenSoundFontTest,
    ::testing::Values(
        BrokenFont{"text",
                   [](const fs::path& dir) {
                       const fs::path file = dir / "notes.sf2";
                       std::ofstream(file) << "Not a SoundFont, just some words.\n";
                       return file;
                   },
                   SoundFontProblem::not_soundfont},
        BrokenFont{"truncated",
                   [](const fs::path& dir) {
                       const fs::path file = dir / "truncated.sf2";
                       std::ifstream in(SINE_SF2, std::ios::binary);
                       std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
                       std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
                       return file;
                   },
                   SoundFontProblem::truncated},
        // The shape of a SoundFont with nothing in it: only FluidSynth can
        // refuse it, and its DLS reader then tries it too.
        BrokenFont{"empty_lists",
                   [](const fs::path& dir) {
                       const fs::path file = dir / "empty lists.sf2";
                       const std::string lists = std::string("LIST\x04\0\0\0INFO", 12) + std::string("LIST\x04\0\0\0sdta", 12) +
                                                 std::string("LIST\x04\0\0\0pdta", 12);
                       std::ofstream(file, std::ios::binary)
                           << "RIFF" << std::string(1, static_cast<char>(4 + lists.size())) << std::string(3, '\0') << "sfbk" << lists;
                       return file;
                   },
                   SoundFontProblem::refused},
        // A FIFO blocks whoever opens it until a writer comes: never opened.
        BrokenFont{"fifo",
                   [](const fs::path& dir) {
                       const fs::path file = dir / "pipe.sf2";
                       ::mkfifo(file.c_str(), 0600);
                       return file;
                   },
                   SoundFontProblem::not_a_file},
        BrokenFont{"folder",
                   [](const fs::path& dir) {
                       const fs::path folder = dir / "folder.sf2";
                       fs::create_directories(folder);
                       return folder;
                   },
                   SoundFontProblem::not_a_file},
        BrokenFont{"missing", [](const fs::path& dir) { return dir / "no such font.sf2"; }, SoundFontProblem::missing}),
    broken_font_name);

TEST(SynthEngineTest, AMeasuredIntonationIsCorrectedUntilSwitchedOffOrTheInstrumentChanges) {
    SynthEngine engine(SINE_SF2, OFFLINE);
    engine.apply_tuning(EQUAL, "equal");
    // As if the sine sounded 10.3 cents sharp at A4 and 4 flat at E5.
    InstrumentIntonation intonation;
    intonation.pitched = true;
    intonation.keys[69] = {true, 10.3, 0.0};
    intonation.keys[76] = {true, -4.0, 0.0};
    const int program = settings::DEFAULT_INSTRUMENT_PROGRAM;
    EXPECT_FALSE(engine.set_intonation(intonation, SINE_SF2, 0, program + 1)) << "another instrument's";
    EXPECT_FALSE(engine.set_intonation(intonation, "/elsewhere/sine.sf2", 0, program)) << "another file's";
    ASSERT_TRUE(engine.set_intonation(intonation, SINE_SF2, 0, program));

    // Sent that much lower (higher), read back as asked; what sounds is
    // predicted with the offset the sine does not really have.
    engine.note_on(69);
    render(engine, ATTACK_FRAMES);
    EXPECT_NEAR(measured_cents_error(render(engine, MEASURE_FRAMES), 6900.0), -10.3, HALF_CENT);
    EXPECT_EQ((*engine.channel_tuning(0))[69], 6900.0);
    EXPECT_NEAR(engine.sounding_cents(69, 6900.0), 6900.0, HALF_CENT);
    EXPECT_NEAR(engine.sounding_cents(76, 7600.0), 7600.0, HALF_CENT);
    EXPECT_EQ(engine.sounding_cents(60, 6000.0), 6000.0);

    // Switched off: the held note slides back, and the prediction keeps the offset.
    engine.set_intonation_correction(false);
    render(engine, ATTACK_FRAMES);
    EXPECT_NEAR(measured_cents_error(render(engine, MEASURE_FRAMES), 6900.0), 0.0, HALF_CENT);
    EXPECT_NEAR(engine.sounding_cents(69, 6900.0), 6910.3, HALF_CENT);
    engine.set_intonation_correction(true);
    EXPECT_NEAR(engine.intonation_correction_cents(69), 10.3, 1e-9);

    // The preview corrects its key too.
    engine.preview_note_on(6900.0);
    EXPECT_EQ((*engine.channel_tuning(PREVIEW_CHANNEL))[PREVIEW_NOTE], 6900.0);
    engine.preview_note_off();

    // Another instrument forgets the measurement at once.
    engine.select_instrument(0, program + 1);
    EXPECT_FALSE(engine.intonation());
    EXPECT_EQ(engine.intonation_correction_cents(69), 0.0);
    render(engine, ATTACK_FRAMES);
    EXPECT_NEAR(measured_cents_error(render(engine, MEASURE_FRAMES), 6900.0), 0.0, HALF_CENT);
}

TEST(SynthEngineTest, ReadingASoundFontCountsItsBytesAndStopsWhenCancelled) {
    const auto size = fs::file_size(GM_SF2);
    SoundFontReadProgress progress;
    std::unique_ptr<LoadedSoundFont> loaded = SynthEngine::read_soundfont(GM_SF2, &progress);
    EXPECT_GE(progress.bytes_read.load(), size * 9 / 10);
    EXPECT_LE(progress.bytes_read.load(), size);

    SynthEngine engine(SINE_SF2, OFFLINE);
    engine.use_soundfont(std::move(loaded));
    EXPECT_EQ(engine.soundfont_path(), GM_SF2);
    EXPECT_EQ(engine.channel_instrument(0)->soundfont_id, *engine.soundfont_id());
    engine.note_on(69);
    EXPECT_GT(peak(render(engine, ATTACK_FRAMES + MEASURE_FRAMES)), SILENCE);

    SoundFontReadProgress cancelled;
    cancelled.cancel = true;
    try {
        (void)SynthEngine::read_soundfont(GM_SF2, &cancelled);
        FAIL() << "a cancelled read finished";
    } catch (const SoundFontLoadError& error) {
        EXPECT_EQ(error.problem(), SoundFontProblem::cancelled);
    }
    EXPECT_LT(cancelled.bytes_read.load(), size / 2);
}

TEST(SynthEngineTest, MissingStartupSoundFontLeavesAWorkingEngine) {
    const fs::path missing = "/nonexistent/soundfonts/FluidR3_GM.sf2";
    SynthEngine engine(missing, OFFLINE);
    EXPECT_FALSE(engine.has_soundfont());
    EXPECT_TRUE(engine.soundfont_path().empty());
    EXPECT_NE(engine.startup_error().find(missing.string()), std::string::npos) << engine.startup_error();

    engine.apply_tuning(EQUAL, "equal");
    engine.note_on(69);
    EXPECT_LT(peak(render(engine, 4096)), SILENCE);
    engine.note_off(69);

    engine.load_soundfont(SINE_SF2);
    EXPECT_TRUE(engine.has_soundfont());
    EXPECT_EQ(engine.channel_instrument(0)->program, settings::DEFAULT_INSTRUMENT_PROGRAM);
    engine.note_on(69);
    render(engine, ATTACK_FRAMES);
    EXPECT_LE(std::abs(measured_cents_error(render(engine, MEASURE_FRAMES), 6900.0)), HALF_CENT);
}

TEST(SynthEngineTest, AnAudioDriverThatCannotOpenLeavesAWorkingEngine) {
    SynthEngine engine(SINE_SF2, SynthEngine::Options{.audio_driver = "no-such-driver", .start_audio = true});
    EXPECT_FALSE(engine.has_audio_driver());
    EXPECT_TRUE(engine.has_soundfont());
    engine.note_on(69);
    render(engine, ATTACK_FRAMES);
    EXPECT_GT(peak(render(engine, 1024)), 0.0F);
}

// The reason the window shows is Spanish only; the libraries' English words
// stay in the detail, and alsa-lib prints none of its own on stderr.
TEST(SynthEngineTest, WhyAnOutputDidNotOpenIsSaidInSpanishWhileAlsaLibStaysQuiet) {
    testing::internal::CaptureStderr();
    {
        const SynthEngine engine(SINE_SF2, SynthEngine::Options{.audio_driver = "no-such-driver", .start_audio = true});
        EXPECT_EQ(engine.audio_error(), "FluidSynth no tiene el controlador de audio «no-such-driver»");
    }
    // No sound server answers here; on a machine without a sound card ALSA's
    // default device then fails to open, after alsa-lib has complained.
    const char* old_server = std::getenv("PULSE_SERVER");
    const std::string kept = old_server != nullptr ? old_server : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/tonvela-no-server", 1);
    std::optional<SynthEngine> engine;
    engine.emplace(SINE_SF2, SynthEngine::Options{.audio_driver = "alsa", .start_audio = true});
    const bool opened = engine->has_audio_driver();
    const std::string audio_error = engine->audio_error();
    const std::string detail = engine->audio_error_detail();
    engine.reset();
    const std::string printed = testing::internal::GetCapturedStderr();
    if (old_server != nullptr) setenv("PULSE_SERVER", kept.c_str(), 1);
    else unsetenv("PULSE_SERVER");
    if (opened) GTEST_SKIP() << "ALSA's default device opened on this machine";

    EXPECT_EQ(printed, "") << "alsa-lib or FluidSynth printed on their own";
    EXPECT_TRUE(audio_error.starts_with("no se pudo abrir el dispositivo «default» del controlador de audio «alsa»: "))
        << audio_error;
    for (const char* english : {"Failed", "audio device", "ALSA lib", "Connection"}) {
        EXPECT_EQ(audio_error.find(english), std::string::npos) << audio_error;
    }
    EXPECT_NE(detail.find("Failed to open the \"default\" audio device"), std::string::npos) << detail;
}

// --- Silencing and closing ---------------------------------------------------------

TEST(SynthEngineTest, AllNotesOffReleasesBothChannelsMainFirst) {
    SynthEngine engine(SINE_SF2, OFFLINE);
    engine.note_on(60);
    engine.note_on(64);
    engine.preview_note_on(7000.0);
    render(engine, ATTACK_FRAMES);
    ASSERT_EQ(engine.active_voice_count(), 3);

    clear_fluid_calls();
    engine.all_notes_off();
    ASSERT_EQ(fluid_calls().size(), 2U);
    EXPECT_EQ(fluid_calls()[0].channel, settings::MIDI_CHANNEL);
    EXPECT_EQ(fluid_calls()[1].channel, PREVIEW_CHANNEL);
    EXPECT_TRUE(render_until_silent(engine));
    EXPECT_LT(peak(render(engine, 1024)), SILENCE);
}

TEST(SynthEngineTest, CloseReleasesFluidSynthOnceAndTheDestructorNothingMore) {
    {
        SynthEngine engine(SINE_SF2, OFFLINE);
        clear_fluid_calls();
        engine.close();
        EXPECT_TRUE(engine.is_closed());
        // The synthesizer, and the one that read its SoundFont.
        EXPECT_EQ(count_calls("delete_fluid_synth"), 2);
        EXPECT_EQ(count_calls("delete_fluid_settings"), 2);

        engine.close();
        engine.note_on(60);
        engine.all_notes_off();
        EXPECT_FALSE(engine.channel_tuning(0));
        float left = 0.0F;
        float right = 0.0F;
        EXPECT_THROW(engine.render(&left, &right, 1), std::logic_error);
    }
    EXPECT_EQ(count_calls("delete_fluid_synth"), 2);
    EXPECT_EQ(count_calls("delete_fluid_settings"), 2);
    EXPECT_EQ(count_calls("noteon"), 0);
    EXPECT_EQ(count_calls("all_notes_off"), 0);

    // Without close(), the destructor releases everything once.
    clear_fluid_calls();
    { SynthEngine engine(SINE_SF2, OFFLINE); }
    EXPECT_EQ(count_calls("delete_fluid_synth"), 2);
    EXPECT_EQ(count_calls("delete_fluid_settings"), 2);
}

}  // namespace
}  // namespace tonvela::synth::test

// The sine SoundFont shipped to users in soundfonts/ is the generator's output, byte for byte.
TEST(SineSoundFont, ShippedFileMatchesTheGenerator) {
    auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string generated = read(TONVELA_TEST_SINE_SF2);
    ASSERT_FALSE(generated.empty());
    EXPECT_TRUE(generated == read(TONVELA_SHIPPED_SINE_SF2)) << "regenerate soundfonts/sine.sf2 with tools/make_sine_soundfont";
}
