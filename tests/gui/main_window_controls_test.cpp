// The window's top bar, note routing, octave controls and info panel, driven
// through real widgets and events.
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTemporaryDir>
#include <QFile>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/computer_keys.h"
#include "gui/info_panel.h"
#include "gui/piano_keyboard.h"
#include "tuning_engine/registry.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::MainWindow;
using gui::test::calls_to;
using gui::test::cents_of;
using synth::test::clear_fluid_calls;
using synth::test::fluid_calls;

namespace {

// The window is not shown here; only the tests that type into it show it.
struct WindowTest : ::testing::Test {
    MainWindow window{gui::test::window_options()};
    void SetUp() override {
        clear_fluid_calls();
        // QTest's key events count as spontaneous under xcb, where the input
        // would hold every release back 20 ms; these tests read the note at once.
        window.computer_keys()->set_defers_spontaneous_release(false);
    }

    // Returns the pitch, in cents, that channel 0's tuning table gives to `key`.
    double main_cents(int key) { return (*window.engine().channel_tuning(0))[key]; }
    QString info(gui::InfoPanel::Row row) { return window.info_panel()->value_text(row); }
    // Presses at the centre of the white or black key rectangle that matches the note's colour,
    // and sends no release.
    void click_key(int note, Qt::MouseButton button = Qt::LeftButton) {
        const QPoint centre = gui::PianoKeyboardWidget::is_white(note) ? window.keyboard()->white_rect(note).center()
                                                                       : window.keyboard()->black_rect(note).center();
        QTest::mousePress(window.keyboard(), button, {}, centre);
    }
    // Releases at the centre of the white-key rectangle; these tests call it only with note 60.
    void release_key(int note) {
        const QPoint centre = window.keyboard()->white_rect(note).center();
        QTest::mouseRelease(window.keyboard(), Qt::LeftButton, {}, centre);
    }
};


}  // namespace

// --- Top bar ---------------------------------------------------------------------------

TEST_F(WindowTest, TopBarStartsOnTheDefaults) {
    // The fifteen General MIDI entries in their order, then the project's two reference tones.
    QStringList instruments;
    // Reads every entry of the instrument combo in order.
    for (int i = 0; i < window.top_bar()->instrument_combo()->count(); ++i) {
        instruments << window.top_bar()->instrument_combo()->itemText(i);
    }
    EXPECT_EQ(instruments, (QStringList{"Piano de cola", "Piano eléctrico", "Clavecín", "Órgano de iglesia",
                                        "Guitarra clásica", "Violín", "Flauta", "Vibráfono", "Clarinete", "Trompeta",
                                        "Saxo alto", "Trombón", "Onda pura (silbido)", "Ocarina", "Flauta dulce",
                                        "Seno exacto", "Armónicos exactos"}));
    // Index 12 is "Onda pura (silbido)", the instrument selected at start.
    EXPECT_EQ(window.top_bar()->instrument_combo()->currentIndex(), 12);
    QStringList tonics;
    for (int i = 0; i < window.top_bar()->tonic_combo()->count(); ++i) tonics << window.top_bar()->tonic_combo()->itemText(i);
    // Each tonic is listed with the number and kind of accidentals in its major key signature.
    EXPECT_EQ(tonics, (QStringList{"C (0)", "Db (5b)", "D (2#)", "Eb (3b)", "E (4#)", "F (1b)", "Gb (6b)", "G (1#)",
                                   "Ab (4b)", "A (3#)", "Bb (2b)", "B (5#)"}));
    // Each entry holds a MIDI note as its data, and C is 60.
    EXPECT_EQ(window.top_bar()->tonic_combo()->currentData().toInt(), 60);
    EXPECT_DOUBLE_EQ(window.top_bar()->root_freq_spin()->value(), 261.626);
    EXPECT_EQ(window.top_bar()->root_freq_spin()->suffix(), " Hz");
    // The label shows only the file name of the SoundFont that is loaded.
    EXPECT_EQ(window.top_bar()->soundfont_label()->text(), "sine.sf2");
    EXPECT_EQ(window.top_bar()->soundfont_button()->text(), "Cargar SoundFont...");
}

TEST_F(WindowTest, TonicATunesKey69ToExactly440InEverySystem) {
    // Index 9 is A, and choosing it resets the reference to 440 Hz.
    window.top_bar()->tonic_combo()->setCurrentIndex(9);
    EXPECT_DOUBLE_EQ(window.top_bar()->root_freq_spin()->value(), 440.0);
    for (const tuning::ChromaticTuning* system : tuning::AVAILABLE_TUNINGS) {
        SCOPED_TRACE(system->id());
        // Emitting the chart's signal directly reaches every registered tuning, including those
        // that have no visible row.
        emit window.chart()->tuning_selected(QString::fromStdString(system->id()));
        // Because A is the tonic, key 69 is degree 0 with ratio 1 in every system, so it comes out
        // at exactly 440 Hz, which is 6900 cents.
        EXPECT_EQ((*window.frequency_table())[69], 440.0);
        EXPECT_NEAR(main_cents(69), 6900.0, 1e-9);
    }
}

TEST_F(WindowTest, TonicChangeResetsTheReferenceAndRetunesOnce) {
    window.top_bar()->tonic_combo()->setCurrentIndex(9);
    window.top_bar()->root_freq_spin()->setValue(432.0);
    // The reference now moves the tonic A (key 69) to 432 Hz.
    EXPECT_NEAR(main_cents(69), cents_of(432.0), 1e-9);

    clear_fluid_calls();
    window.top_bar()->tonic_combo()->setCurrentIndex(0);
    // A tonic change resets the reference to the new tonic's default rather than rescaling the
    // current value.
    EXPECT_DOUBLE_EQ(window.top_bar()->root_freq_spin()->value(), 261.626);  // not derived from 432
    // Changing the tonic and resetting the reference together produce only one retuning.
    EXPECT_EQ(calls_to("activate_key_tuning", 0), 1);
    EXPECT_NEAR(main_cents(60), cents_of(261.626), 1e-9);
}

TEST_F(WindowTest, TypingIntoTheReferenceBoxRetunesAtEveryValidKeystroke) {
    window.show();
    window.top_bar()->root_freq_spin()->setFocus();
    window.top_bar()->root_freq_spin()->selectAll();
    clear_fluid_calls();
    // After selectAll, this keystroke replaces the text with 3, which is outside the accepted
    // range, so nothing is retuned.
    QTest::keyClick(window.top_bar()->root_freq_spin(), Qt::Key_3);  // 3 Hz: below the range, nothing happens
    EXPECT_EQ(calls_to("activate_key_tuning", 0), 0);
    QTest::keyClick(window.top_bar()->root_freq_spin(), Qt::Key_0);  // 30 Hz
    // Each keystroke that leaves a value in range retunes at once, without waiting for Return or
    // for the focus to move.
    EXPECT_EQ(calls_to("activate_key_tuning", 0), 1);
    EXPECT_NEAR(main_cents(60), cents_of(30.0), 1e-9);
    QTest::keyClick(window.top_bar()->root_freq_spin(), Qt::Key_0);  // 300 Hz
    EXPECT_EQ(calls_to("activate_key_tuning", 0), 2);
    EXPECT_NEAR(main_cents(60), cents_of(300.0), 1e-9);
    EXPECT_DOUBLE_EQ(window.top_bar()->root_freq_spin()->value(), 300.0);
}

// The box writes frequencies as the panel and the chart do, with a decimal
// point in any locale, and takes a typed comma as the point.
TEST_F(WindowTest, TheReferenceBoxShowsADecimalPointAndTakesEitherSeparator) {
    // Saves the default locale, builds a window under Spanish rules (where the comma is the
    // decimal separator), and then restores the default so other tests are unaffected.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    gui::MainWindow spanish(gui::test::window_options());
    QLocale::setDefault(previous);
    QDoubleSpinBox* box = spanish.top_bar()->root_freq_spin();
    // The box still shows a decimal point, even though it was built under the Spanish locale.
    EXPECT_EQ(box->text(), "261.626 Hz");
    spanish.show();
    for (const Qt::Key separator : {Qt::Key_Comma, Qt::Key_Period}) {
        SCOPED_TRACE(separator == Qt::Key_Comma ? "comma" : "point");
        box->setFocus();
        box->selectAll();
        // Types 440, the separator, and then 5, over the selected text.
        for (const Qt::Key key : {Qt::Key_4, Qt::Key_4, Qt::Key_0, separator, Qt::Key_5}) QTest::keyClick(box, key);
        EXPECT_DOUBLE_EQ(box->value(), 440.5);
        EXPECT_DOUBLE_EQ(spanish.reference_frequency(), 440.5);
        // Before Return, the text can still be the partial input as it was typed.
        EXPECT_TRUE(box->text().startsWith("440.5")) << box->text().toStdString();
        QTest::keyClick(box, Qt::Key_Return);
        // After Return, the value is shown with three decimals.
        EXPECT_EQ(box->text(), "440.500 Hz");
        // Puts the default back for the next separator.
        box->setValue(261.626);
    }
}

TEST_F(WindowTest, InstrumentGoesToBothChannelsAndSurvivesASoundFontChange) {
    // Index 5 is Violín, which is General MIDI program 40 counted from zero.
    window.top_bar()->instrument_combo()->setCurrentIndex(5);  // "Violín", program 40
    EXPECT_EQ(window.engine().current_program(), 40);

    // Replaces the file dialog with a stub that checks its title and filter and returns the
    // project's sine SoundFont.
    window.set_file_chooser([](QWidget*, const QString& title, const QString&, const QString& filter) {
        EXPECT_EQ(title, "Cargar SoundFont");
        EXPECT_EQ(filter, "SoundFont (*.sf2)");
        return QString(TONVELA_SINE_SF2);
    });
    const auto before = window.engine().soundfont_id();
    QTest::mouseClick(window.top_bar()->soundfont_button(), Qt::LeftButton);
    // Read on a worker thread: the old one plays until the new one is ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.engine().soundfont_id() != before; }, 5000));
    EXPECT_EQ(window.top_bar()->soundfont_label()->text(), "sine.sf2");
    EXPECT_EQ(window.top_bar()->instrument_combo()->currentText(), "Violín");
    // Both channels keep program 40 after the reload.
    for (int channel : {0, 1}) {
        const auto instrument = window.engine().channel_instrument(channel);
        ASSERT_TRUE(instrument.has_value());
        EXPECT_EQ(instrument->program, 40);
    }
}

TEST_F(WindowTest, TheReferenceTonesComeFromTheProjectsSoundFontThroughAnySoundFontChange) {
    QComboBox* combo = window.top_bar()->instrument_combo();
    // The entry is looked up by text so that the test does not depend on its index.
    combo->setCurrentIndex(combo->findText("Armónicos exactos"));
    const auto reference = window.engine().reference_soundfont_id();
    ASSERT_TRUE(reference);
    // The reference tones are played from the separately loaded reference SoundFont, not from the
    // main one.
    EXPECT_EQ(window.engine().channel_instrument(0)->soundfont_id, *reference);

    window.set_file_chooser([](QWidget*, const QString&, const QString&, const QString&) {
        return QString(TONVELA_SINE_SF2);
    });
    QTest::mouseClick(window.top_bar()->soundfont_button(), Qt::LeftButton);
    // Waits until the label no longer reads as loading, which means the new SoundFont has been
    // taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.top_bar()->soundfont_label()->text().startsWith("Cargando"); }, 5000));
    EXPECT_EQ(combo->currentText(), "Armónicos exactos");
    EXPECT_EQ(window.engine().channel_instrument(0)->soundfont_id, *reference);
    EXPECT_EQ(window.engine().channel_instrument(1)->soundfont_id, *reference);

    combo->setCurrentIndex(combo->findText("Seno exacto"));
    // The reference tones are addressed by banks offset by REFERENCE_BANK_OFFSET.
    EXPECT_EQ(window.engine().current_bank(), settings::REFERENCE_BANK_OFFSET);
    EXPECT_EQ(window.engine().channel_instrument(0)->soundfont_id, *reference);
}

TEST(WindowWithoutReferenceTones, OffersTheFifteenInstrumentsAlone) {
    MainWindow::Options options = gui::test::window_options();
    // With the reference SoundFont path missing, the two reference entries are not offered.
    options.reference_soundfont_path = "/nonexistent/sine.sf2";
    MainWindow window(options);
    EXPECT_EQ(window.top_bar()->instrument_combo()->count(), 15);
    // The default instrument stays the same by name, since its text does not depend on the list's
    // length.
    EXPECT_EQ(window.top_bar()->instrument_combo()->currentText(), "Onda pura (silbido)");
    EXPECT_TRUE(window.engine().has_soundfont());
}

TEST_F(WindowTest, CancellingTheSoundFontDialogChangesNothing) {
    // An empty path from the chooser means the dialog was cancelled.
    window.set_file_chooser([](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
    const auto before = window.engine().soundfont_id();
    QTest::mouseClick(window.top_bar()->soundfont_button(), Qt::LeftButton);
    EXPECT_EQ(window.engine().soundfont_id(), before);
    EXPECT_EQ(window.top_bar()->soundfont_label()->text(), "sine.sf2");
}

TEST_F(WindowTest, AnUnloadableSoundFontWarnsAndKeepsTheOldOnePlaying) {
    const auto broken = std::filesystem::temp_directory_path() / "tonvela-not-a-soundfont.sf2";
    // A file with a .sf2 name whose contents are plain text.
    std::ofstream(broken) << "this is not a RIFF file";
    const auto before = window.engine().soundfont_id();

    // Captures the text of the message box the window raises; `warning` refers to it and is read
    // after the click.
    gui::test::MessageCatcher message;
    const QString& warning = message.text;
    window.set_file_chooser([&](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString(broken.string());
    });
    QTest::mouseClick(window.top_bar()->soundfont_button(), Qt::LeftButton);
    // Refused before any library opens it: a Spanish reason, none of the
    // library's words, and the old SoundFont named as still playing.
    EXPECT_TRUE(warning.startsWith(QString::fromUtf8("No se pudo cargar el SoundFont «tonvela-not-a-soundfont.sf2»: no es un SoundFont (.sf2).")))
        << warning.toStdString();
    EXPECT_FALSE(warning.contains("FluidSynth")) << warning.toStdString();
    EXPECT_TRUE(warning.contains("Sigue sonando el SoundFont anterior.")) << warning.toStdString();
    EXPECT_EQ(window.top_bar()->soundfont_label()->text(), "sine.sf2");
    EXPECT_EQ(window.engine().soundfont_id(), before);
    // Removes the temporary file.
    std::filesystem::remove(broken);
}

TEST(WindowWithoutSoundFont, AnUnloadableSoundFontDoesNotClaimAnOldOneStillPlays) {
    auto options = gui::test::window_options();
    // Starts the window with no main SoundFont loaded.
    options.soundfont_path = "/nonexistent/FluidR3_GM.sf2";
    gui::MainWindow window(options);
    const auto missing = std::filesystem::temp_directory_path() / "tonvela-missing.sf2";
    gui::test::MessageCatcher message;
    const QString& warning = message.text;
    window.set_file_chooser([&](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString(missing.string());
    });
    QTest::mouseClick(window.top_bar()->soundfont_button(), Qt::LeftButton);
    EXPECT_TRUE(warning.contains(QString::fromUtf8("«tonvela-missing.sf2»: no existe."))) << warning.toStdString();
    // With nothing playing before, the warning does not say an old SoundFont is still sounding.
    EXPECT_FALSE(warning.contains("Sigue sonando")) << warning.toStdString();
    EXPECT_EQ(window.top_bar()->soundfont_label()->text(), "Sin SoundFont");
}

// --- Note routing ------------------------------------------------------------------------

TEST_F(WindowTest, SameNoteFromMouseAndComputerKeyboard) {
    struct Case {
        const char* name;
        bool mouse_releases_first;
    };
    // Runs once with the mouse released first and once with the computer key released first.
    for (const Case& c : {Case{"mouse first", true}, Case{"computer key first", false}}) {
        SCOPED_TRACE(c.name);
        clear_fluid_calls();
        QTest::keyPress(window.keyboard(), Qt::Key_A);  // C4 from the computer keyboard
        // Pressing the same note from both sources sends two note-ons on channel 0, one per
        // source.
        click_key(60);
        EXPECT_EQ(calls_to("noteon", 0, 60), 2);
        EXPECT_EQ(window.active_notes(), std::set<int>{60});
        EXPECT_EQ(window.external_active_notes(), std::set<int>{60});

        if (c.mouse_releases_first) {
            release_key(60);
            EXPECT_TRUE(window.active_notes().empty());
            // Releasing the mouse leaves the note held by the computer keyboard.
            EXPECT_EQ(window.external_active_notes(), std::set<int>{60});
            QTest::keyRelease(window.keyboard(), Qt::Key_A);
        } else {
            QTest::keyRelease(window.keyboard(), Qt::Key_A);
            EXPECT_TRUE(window.active_notes().empty());
            EXPECT_TRUE(window.external_active_notes().empty());
            // Releasing the computer key clears both note sets and unlights the key, even though
            // the mouse still holds it.
            EXPECT_FALSE(window.keyboard()->active_notes().count(60));  // unlit although the mouse holds it
            release_key(60);
        }
        // Each source sends its own note-off, which makes two in total.
        EXPECT_EQ(calls_to("noteoff", 0, 60), 2);
        EXPECT_TRUE(window.active_notes().empty());
        EXPECT_TRUE(window.external_active_notes().empty());
        EXPECT_EQ(info(gui::InfoPanel::NOTE_ROW), "-");
    }
}

TEST_F(WindowTest, FileVelocityReachesTheEngineAndComputerKeysUse100) {
    // One note, D4 at velocity 64 from the start, held 5 s (96 ticks a quarter at 120 bpm).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d4.mid"));
    const char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 13,
                          0, '\x90', 62, 64, '\x83', '\x60', '\x80', 62, 0, 0, '\xFF', 0x2F, 0};
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes, sizeof bytes);
    out.close();
    // Opening the file starts playback, and the test waits until D4 (62) is lit.
    ASSERT_TRUE(window.open_midi_file(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.keyboard()->active_notes().count(62) == 1; }, 3000));
    QTest::keyPress(window.keyboard(), Qt::Key_D);  // E4
    std::vector<synth::test::FluidCall> calls = fluid_calls();
    // Keeps only the note-on calls, in the order they were made.
    std::erase_if(calls, [](const auto& call) { return call.function != "noteon"; });
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].key, 62);
    EXPECT_EQ(calls[0].velocity, 64);
    EXPECT_EQ(calls[1].key, 64);
    // The file's note keeps its velocity of 64, while a computer key always plays at 100.
    EXPECT_EQ(calls[1].velocity, 100);
    EXPECT_TRUE(window.keyboard()->active_notes().count(62));
    EXPECT_TRUE(window.keyboard()->active_notes().count(64));
    QTest::keyRelease(window.keyboard(), Qt::Key_D);
    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);
    // Stopping the transport unlights everything, including the note that the file was holding.
    EXPECT_TRUE(window.keyboard()->active_notes().empty());
}

// --- Info panel through the window ----------------------------------------------------------

TEST_F(WindowTest, InfoPanelListsHeldNotesAndRespellsOnTonicChange) {
    EXPECT_EQ(info(gui::InfoPanel::NOTE_ROW), "-");
    for (Qt::Key key : {Qt::Key_G, Qt::Key_A, Qt::Key_D}) QTest::keyPress(window.keyboard(), key);  // G4, C4, E4
    // Held notes are listed in ascending pitch, not in the order they were pressed.
    EXPECT_EQ(info(gui::InfoPanel::NOTE_ROW), "C4, E4, G4");
    EXPECT_EQ(info(gui::InfoPanel::MIDI_ROW), "60, 64, 67");
    EXPECT_EQ(info(gui::InfoPanel::FREQUENCY_ROW), "261.626 Hz, 329.628 Hz, 391.996 Hz");
    EXPECT_EQ(info(gui::InfoPanel::OCTAVE_ROW), "4, 4, 4");
    for (Qt::Key key : {Qt::Key_G, Qt::Key_A, Qt::Key_D}) QTest::keyRelease(window.keyboard(), key);
    EXPECT_EQ(info(gui::InfoPanel::FREQUENCY_ROW), "-");

    QTest::keyPress(window.keyboard(), Qt::Key_S);  // D4
    QTest::keyPress(window.keyboard(), Qt::Key_J);  // B4
    window.top_bar()->tonic_combo()->setCurrentIndex(1);       // Db major: re-spelled and re-tuned at once
    // In Db major, B is spelled Cb.
    EXPECT_EQ(info(gui::InfoPanel::NOTE_ROW), "D4, Cb4");
    // The frequencies are unchanged because the default reference follows the tonic and the tuning
    // stays equal.
    EXPECT_EQ(info(gui::InfoPanel::FREQUENCY_ROW), "293.665 Hz, 493.884 Hz");
    QTest::keyRelease(window.keyboard(), Qt::Key_S);
    QTest::keyRelease(window.keyboard(), Qt::Key_J);
}

TEST_F(WindowTest, InfoPanelFollowsTheTuningAndTheReferenceOfHeldNotes) {
    QTest::keyPress(window.keyboard(), Qt::Key_D);  // E4
    EXPECT_EQ(info(gui::InfoPanel::FREQUENCY_ROW), "329.628 Hz");
    emit window.chart()->tuning_selected("pythagorean");  // the ditone 81/64 above 261.626 Hz
    // 261.626 × 81/64 = 331.120 Hz.
    EXPECT_EQ(info(gui::InfoPanel::FREQUENCY_ROW), "331.120 Hz");
    window.top_bar()->root_freq_spin()->setValue(440.0);  // still Pythagorean, on C4 = 440 Hz
    // 440 × 81/64 = 556.875 Hz.
    EXPECT_EQ(info(gui::InfoPanel::FREQUENCY_ROW), "556.875 Hz");
    QTest::keyRelease(window.keyboard(), Qt::Key_D);
}

// --- Octave controls ----------------------------------------------------------------------------

TEST_F(WindowTest, OctaveKeysAndSliderMoveTheDrawnKeyboard) {
    struct Step {
        const char* action;
        int base, first, slider;
        const char* label;
    };
    // The drawn keyboard spans 36 keys from first_note, and the key labels cover base to base +
    // 16.
    auto check = [&](const Step& s) {
        SCOPED_TRACE(s.action);
        EXPECT_EQ(window.computer_keys()->base_note(), s.base);
        EXPECT_EQ(window.keyboard()->first_note(), s.first);
        EXPECT_EQ(window.keyboard()->last_note(), s.first + 35);
        EXPECT_EQ(window.octave_bar()->slider()->value(), s.slider);
        EXPECT_EQ(window.octave_bar()->label()->text(), QString("Octava activa: ") + s.label);
        EXPECT_EQ(window.keyboard()->key_labels().begin()->first, s.base);
        EXPECT_EQ(window.keyboard()->key_labels().rbegin()->first, s.base + 16);
    };
    // At start the base is C4 (60), and the drawn keyboard begins one octave lower, at 48.
    check({"start", 60, 48, 4, "C4"});
    QTest::keyClick(window.keyboard(), Qt::Key_X);
    // X raises the base by an octave, and the slider and label follow.
    check({"X", 72, 60, 5, "C5"});
    window.octave_bar()->slider()->setValue(6);
    // Moving the slider sets the base directly: 6 gives 84.
    check({"slider to 6", 84, 72, 6, "C6"});
    window.octave_bar()->slider()->setValue(0);
    QTest::keyClick(window.keyboard(), Qt::Key_Z);  // already at the lowest base
    // Slider position 0 puts the base at 12 and first_note at 0, and Z at that point changes
    // nothing.
    check({"Z at the bottom", 12, 0, 0, "C0"});
}

TEST_F(WindowTest, AKeyHeldAcrossAnOctaveChangeStopsItsOwnNote) {
    QTest::keyPress(window.keyboard(), Qt::Key_A);
    QTest::keyClick(window.keyboard(), Qt::Key_X);
    // The octave change does not release the held note, and 60 stays lit because it is still
    // inside the new range 60..95.
    EXPECT_TRUE(window.keyboard()->active_notes().count(60));  // 60..95 still shows it lit
    QTest::keyRelease(window.keyboard(), Qt::Key_A);
    // The note-off goes to 60, the note this key struck, not to 72, which the key now maps to.
    EXPECT_EQ(calls_to("noteoff", 0, 60), 1);
    EXPECT_TRUE(window.active_notes().empty());
}
