// Beats in the window: held notes list their pairs with the playing tuning's
// predictions, a chart dot's tooltip names its interval and beats, and the
// measured column follows the oscilloscope and the instrument (measured
// against the real loopback in beats_loopback_test.cpp).

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>


#include "gui/beat_measurer.h"
#include "gui/beat_panel.h"
#include "gui/computer_keys.h"
#include "gui/oscilloscope_panel.h"
#include "gui/top_bar.h"
#include "gui/tuning_comparison.h"
#include "tuning_engine/registry.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::BeatPanel;
using gui::MainWindow;
using gui::test::choose_instrument;

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

void hold(MainWindow& window, std::initializer_list<int> notes) {
    for (int note : notes) emit window.computer_keys()->note_on(note);
}

}  // namespace

TEST(WindowBeats, HeldNotesListTheirPairsWithThePlayingTuningsPredictions) {
    MainWindow window(gui::test::window_options());
    hold(window, {60, 64, 67});
    BeatPanel* panel = window.beat_panel();
    EXPECT_EQ(panel->cell_text(0, BeatPanel::PAIR), "C4–E4");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::PREDICTED), "10.4");

    // Another tuning re-tunes the held notes, and the readout follows at once.
    emit window.chart()->tuning_selected("pythagorean");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::SIZE), "407.8 c");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::JUST), "5/4 +21.5 c");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::PREDICTED), "16.4");

    // The meantone wolf F#4-Db5 (the chain runs from Db to F#) is still a
    // fifth, named as the wolf it is: 3/2, 35.7 cents wide;
    // 2 * 559.8715 - 3 * 365.6335 = 22.8 beats a second.
    emit window.chart()->tuning_selected("meantone");
    for (int note : {60, 64, 67}) emit window.computer_keys()->note_off(note);
    EXPECT_EQ(panel->cell_text(0, BeatPanel::PAIR), "");
    hold(window, {66, 73});
    EXPECT_EQ(panel->cell_text(0, BeatPanel::INTERVAL), "5.ª del lobo");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::JUST), "3/2 +35.7 c");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::PREDICTED), "22.8");
}

TEST(WindowBeats, TheMeasuredColumnFollowsTheOscilloscopeAndTheInstrument) {
    MainWindow window(gui::test::window_options());
    window.show();
    hold(window, {60, 64});
    BeatPanel* panel = window.beat_panel();
    EXPECT_EQ(panel->measuring(), BeatPanel::Measuring::off);
    window.oscilloscope()->enabled_check()->setChecked(true);
    EXPECT_EQ(panel->measuring(), BeatPanel::Measuring::other_instrument);
    EXPECT_FALSE(window.beat_measurer()->is_running());
    choose_instrument(window, "Armónicos exactos");
    EXPECT_EQ(panel->measuring(), BeatPanel::Measuring::on);
    EXPECT_TRUE(window.beat_measurer()->is_running());
    window.oscilloscope()->enabled_check()->setChecked(false);
    EXPECT_EQ(panel->measuring(), BeatPanel::Measuring::off);
    EXPECT_FALSE(window.beat_measurer()->is_running());
    window.oscilloscope()->recorder().stop();
}

TEST(WindowBeats, AChartDotsTooltipGivesItsIntervalRatioAndBeatsAtTheReference) {
    MainWindow window(gui::test::window_options());
    const auto& chart = *window.chart();
    // Pythagorean E above C at 261.626 Hz: 81/64 = 407.82 cents, 21.51 cents
    // above 5/4; 4 * 331.1207 - 5 * 261.626 = 16.35 beats a second.
    EXPECT_EQ(chart.degree_beats_text(tuning::get_tuning("pythagorean"), 4),
              "C4–E4: 3.ª mayor, 407.8 c\nRazón justa más cercana: 5/4, +21.5 c\n"
              "Batimentos previstos con C4 = 261.626 Hz: 16.4 por segundo");
    // With tonic A (440 Hz) the equal fifth A4-E5: 3 * 440 - 2 * 659.2551 = 1.49.
    window.top_bar()->tonic_combo()->setCurrentIndex(9);
    EXPECT_EQ(chart.degree_beats_text(tuning::get_tuning("equal"), 7),
              "A4–E5: 5.ª justa, 700.0 c\nRazón justa más cercana: 3/2, -2.0 c\n"
              "Batimentos previstos con A4 = 440.000 Hz: 1.5 por segundo");
}
