// What the window remembers from one run to the next.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/main_window.h"
#include "gui/comparison_bar.h"
#include "gui/info_panel.h"
#include "gui/oscilloscope_panel.h"
#include "gui/program_settings.h"
#include "gui/tuning_comparison.h"
#include "gui/top_bar.h"
#include "window_fixture.h"

namespace tonvela::gui {
namespace {

// Builds a window, changes the instrument, intonation correction, oscilloscope and size, closes
// it, then builds a second window from the same options, so only what the first wrote to the
// settings file can come back.
TEST(WindowMemory, InstrumentCorrectionOscilloscopeAndSizeSurviveARestart) {
    MainWindow::Options options = test::window_options();
    QSize size;
    {
        MainWindow window(options);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        test::choose_instrument(window, QString::fromUtf8("Clarinete"));
        // Correction starts on (see AFreshStartKeepsTheDefaults), so this trigger turns it off and
        // the restart must keep it off.
        window.top_bar()->intonation_correction_action()->trigger();
        window.oscilloscope()->enabled_check()->setChecked(true);
        // Grows the window by an uneven amount so the remembered size cannot match the default by
        // chance; the size is read after the wait, once the resize has settled.
        window.resize(window.size() + QSize(37, 21));
        QTest::qWait(20);
        size = window.size();
        window.close();
    }
    MainWindow again(options);
    EXPECT_EQ(again.size(), size);
    EXPECT_EQ(again.top_bar()->instrument_combo()->currentText(), QString::fromUtf8("Clarinete"));
    // The engine must also be on the program the test pairs with Clarinete, not just show the name
    // in the box.
    EXPECT_EQ(again.engine().current_program(), 71);
    EXPECT_FALSE(again.top_bar()->intonation_correction_action()->isChecked());
    EXPECT_FALSE(again.engine().intonation_correction());
    EXPECT_TRUE(again.oscilloscope()->enabled_check()->isChecked());
    again.oscilloscope()->enabled_check()->setChecked(false);
}

// Tuning, tonic, reference, compared rows and note naming are all changed in one run and checked
// in the next.
TEST(WindowMemory, TuningTonicReferenceComparedRowsAndNoteNamesSurviveARestart) {
    MainWindow::Options options = test::window_options();
    {
        MainWindow window(options);
        emit window.chart()->tuning_selected("werckmeister3");
        // Index 3 is Eb, which the later checks expect as tonic note 63 and chart pitch class 3.
        window.top_bar()->tonic_combo()->setCurrentIndex(3);  // Eb
        window.top_bar()->root_freq_spin()->setValue(300.5);
        window.comparison_bar()->check_box("pythagorean")->setChecked(false);
        window.comparison_bar()->check_box("meantone")->setChecked(true);
        test::menu_action(window, QString::fromUtf8("Nombres de notas: Do Re Mi"))->trigger();
        QTest::qWait(20);  // the memory follows each change once its handlers are done
        EXPECT_EQ(window.top_bar()->tonic_combo()->currentText(), QString::fromUtf8("Mi\u266D (3b)"));
        window.close();
    }
    MainWindow again(options);
    EXPECT_EQ(again.current_tuning_id(), "werckmeister3");
    EXPECT_EQ(again.tonic_note(), 63);
    EXPECT_DOUBLE_EQ(again.reference_frequency(), 300.5);
    // The reference sits on the tonic key, so key 63 of channel 0 must be exactly 300.5 Hz in
    // cents.
    EXPECT_NEAR((*again.engine().channel_tuning(0))[63], test::cents_of(300.5), 1e-6);
    EXPECT_EQ(again.chart()->base_pitch_class(), 3);
    const auto shown = again.comparison_bar()->selected_ids();
    EXPECT_FALSE(shown.contains("pythagorean"));
    EXPECT_TRUE(shown.contains("meantone"));
    // The playing tuning is shown although its box was never touched.
    EXPECT_TRUE(shown.contains("werckmeister3"));
    EXPECT_EQ(again.chart()->selected_ids(), shown);
    // Every name the window writes is in the remembered naming.
    EXPECT_EQ(again.top_bar()->tonic_combo()->currentText(), QString::fromUtf8("Mi\u266D (3b)"));
    // Note 67 in the Do Re Mi naming is Sol4, so the info panel also follows the remembered
    // naming.
    emit again.computer_keys()->note_on(67);
    EXPECT_EQ(again.info_panel()->value_label(InfoPanel::NOTE_ROW)->text(), QString::fromUtf8("Sol4"));
    emit again.computer_keys()->note_off(67);
    // Switching the naming back renames the tonic entry at once.
    test::menu_action(again, QString::fromUtf8("Nombres de notas: C D E"))->trigger();
    EXPECT_EQ(again.top_bar()->tonic_combo()->currentText(), "Eb (3b)");
}

TEST(WindowMemory, TheCommandLineWinsAndWhatCannotComeBackIsSaidOnce) {
    MainWindow::Options options = test::window_options();
    {
        MainWindow window(options);
        emit window.chart()->tuning_selected("meantone");
        // The wait lets the memory record meantone before the window goes.
        QTest::qWait(20);
    }
    // A remembered tuning that is gone is named; the rest comes back.
    open_program_settings(options.settings_file)->setValue("afinacion/sonando", "scala:/no/esta.scl");
    open_program_settings(options.settings_file)->setValue("afinacion/tonica", 2);
    {
        MainWindow window(options);
        // The missing tuning falls back to equal temperament, while the tonic (2, so note 62)
        // still comes back.
        EXPECT_EQ(window.current_tuning_id(), "equal");
        EXPECT_EQ(window.tonic_note(), 62);
        EXPECT_TRUE(window.statusBar()->currentMessage().contains("scala:/no/esta.scl"))
            << window.statusBar()->currentMessage().toStdString();
    }
    // Start options override the memory: 57 is pitch class 9, so the tonic entry is A, note 69,
    // and 432 Hz lands on key 69.
    options.start_tuning = "pythagorean";
    options.start_tonic = 57;  // any octave: its note name chooses the entry
    options.start_reference = 432.0;
    MainWindow started(options);
    EXPECT_EQ(started.current_tuning_id(), "pythagorean");
    EXPECT_EQ(started.tonic_note(), 69);
    EXPECT_DOUBLE_EQ(started.reference_frequency(), 432.0);
    EXPECT_NEAR((*started.engine().channel_tuning(0))[69], test::cents_of(432.0), 1e-6);
}

TEST(WindowMemory, AFreshStartKeepsTheDefaults) {
    // A fresh settings file from window_options gives the whistle instrument, correction on and
    // the oscilloscope off.
    MainWindow window(test::window_options());
    EXPECT_EQ(window.top_bar()->instrument_combo()->currentText(), QString::fromUtf8("Onda pura (silbido)"));
    EXPECT_TRUE(window.engine().intonation_correction());
    EXPECT_FALSE(window.oscilloscope()->enabled_check()->isChecked());
}

}  // namespace
}  // namespace tonvela::gui
