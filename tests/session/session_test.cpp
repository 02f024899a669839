// The session: one record of the notes that sound, fed by every source, and
// the playing tuning that decides which keys sound at what pitch, on a real
// synthesizer (the sine SoundFont, no sound output).
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <thread>

#include "scala/scala_tuning_system.h"
#include "session/keyboard_state.h"
#include "session/session.h"
#include "config/settings.h"
#include "support/fluid_call_log.h"
#include "tuning_engine/registry.h"

using namespace tonvela;
using session::KeyboardState;
using session::NoteSource;
using session::Session;
using synth::test::clear_fluid_calls;
using synth::test::fluid_calls;

namespace {

int calls_to(const char* function, int key) {
    int count = 0;
    for (const auto& call : fluid_calls()) {
        if (call.function == function && call.channel == 0 && call.key == key) ++count;
    }
    return count;
}

std::unique_ptr<Session> make_session() {
    synth::SynthEngine::Options options;
    options.start_audio = false;
    options.reference_soundfont = settings::REFERENCE_SOUNDFONT_PATH;
    auto session = std::make_unique<Session>(std::make_unique<synth::SynthEngine>(TONVELA_SINE_SF2, options));
    session->apply_tuning(tuning::get_tuning("equal"), 60, 261.626);
    return session;
}

// The just major scale on the white keys, A4 = 440 Hz: the black keys are silent.
std::unique_ptr<scala::ScalaTuningSystem> white_keys_just_major() {
    scala::ScalaTuning tuning;
    tuning.id = "scl:mayor+blancas";
    tuning.display_name = "Mayor justa";
    tuning.scale = scala::parse_scale("! mayor.scl\nMayor justa\n7\n!\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    tuning.mapping = scala::parse_mapping("12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    return std::make_unique<scala::ScalaTuningSystem>(std::move(tuning));
}

}  // namespace

// FluidSynth ends a key at any note-off, so the first release from either of
// two sources ends it; each source still knows what it holds.
TEST(KeyboardState, TheFirstReleaseOfAKeyHeldTwiceEndsItAndEachSourceKeepsItsOwn) {
    struct Case {
        const char* what;
        NoteSource first_release;
        std::set<int> external_after_first;
    };
    const Case cases[] = {
        {"drawn keyboard released first", NoteSource::mouse, {60}},
        {"computer key released first", NoteSource::computer_keys, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyboardState keys;
        keys.press(NoteSource::computer_keys, 60);
        keys.press(NoteSource::mouse, 60);
        keys.press(NoteSource::midi_file, 64);
        EXPECT_EQ(keys.sounding(), (std::set<int>{60, 64}));
        EXPECT_TRUE(keys.lit_for_keyboard(60));
        keys.release(c.first_release, 60);
        EXPECT_EQ(keys.sounding(), (std::set<int>{64}));
        EXPECT_FALSE(keys.lit_for_keyboard(60)) << "it no longer sounds";
        std::set<int> external = c.external_after_first;
        external.insert(64);
        EXPECT_EQ(keys.external(), external);
        // A file that stops releases its own notes only.
        EXPECT_EQ(keys.release_source(NoteSource::midi_file), (std::set<int>{64}));
        EXPECT_TRUE(keys.sounding().empty());
        keys.press(NoteSource::midi_input, 200);  // not a key
        EXPECT_TRUE(keys.sounding().empty());
    }
}

// A keyboard mapping that leaves keys silent: no source sounds them, the
// engine drops them even from another thread, and what sounds is named with
// the mapping's frequencies and degrees.
TEST(Session, TheMappingDecidesWhatSoundsFromEverySource) {
    auto session = make_session();
    const auto mapped = white_keys_just_major();
    session->apply_tuning(*mapped, 60, 261.626);
    clear_fluid_calls();

    session->play(NoteSource::computer_keys, 61);  // a black key: "x"
    std::thread midi_thread([&] { session->engine().note_on(63, 90); });
    midi_thread.join();
    EXPECT_EQ(calls_to("noteon", 61) + calls_to("noteon", 63), 0);
    EXPECT_TRUE(session->keys().sounding().empty());

    for (int key : {60, 64, 69}) session->play(NoteSource::mouse, key);
    const auto notes = session->sounding_notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_NEAR(notes[0].hz, 264.0, 1e-9);  // 440 * 3/5
    EXPECT_NEAR(notes[1].hz, 330.0, 1e-9);
    EXPECT_NEAR(notes[2].hz, 440.0, 1e-9);
    // FluidSynth sounds the nearest whole cent.
    for (const auto& note : notes) EXPECT_LE(std::abs(1200.0 * std::log2(note.sounding_hz / note.hz)), 0.5);
    EXPECT_EQ(session->active_degrees(), (std::set<int>{0, 2, 5}));

    // Back to equal temperament: the black keys sound again.
    session->apply_tuning(tuning::get_tuning("equal"), 60, 261.626);
    session->play(NoteSource::computer_keys, 61);
    EXPECT_EQ(calls_to("noteon", 61), 1);
}

TEST(Session, ABatchOfNotesIsAnnouncedOnceAndSilenceEndsEverySource) {
    auto session = make_session();
    QSignalSpy changed(session.get(), &Session::notes_changed);
    {
        const Session::Batch together(*session);
        session->show_played(NoteSource::midi_input, 60);
        session->show_played(NoteSource::midi_input, 64);
        session->play(NoteSource::computer_keys, 67);
        EXPECT_EQ(changed.count(), 0);
    }
    EXPECT_EQ(changed.count(), 1);
    clear_fluid_calls();
    session->silence();
    EXPECT_TRUE(session->keys().sounding().empty());
    EXPECT_TRUE(session->keys().external().empty());
    int silenced = 0;
    for (const auto& call : fluid_calls()) silenced += call.function == "all_notes_off";
    EXPECT_EQ(silenced, 2);  // main and preview channels
}

// A reference tone is exported from the project's SoundFont with its file's
// own bank; it alone has beats that can be measured.
TEST(Session, AReferenceToneComesFromTheProjectsSoundFontWithoutItsBankOffset) {
    auto session = make_session();
    session->engine().select_instrument(settings::DEFAULT_INSTRUMENT_BANK, settings::DEFAULT_INSTRUMENT_PROGRAM);
    EXPECT_FALSE(session->reference_tone_playing());
    EXPECT_EQ(session->instrument_source().soundfont, std::filesystem::path(TONVELA_SINE_SF2));
    session->engine().select_instrument(settings::REFERENCE_BANK_OFFSET + 1, 0);
    EXPECT_TRUE(session->reference_tone_playing());
    const auto source = session->instrument_source();
    EXPECT_EQ(source.soundfont, settings::REFERENCE_SOUNDFONT_PATH);
    EXPECT_EQ(source.bank, 1);
    EXPECT_EQ(source.program, 0);
}
