// The comparison chart inside the window: the "Comparar:" bar, the highlighted
// degrees, and what the chart's previews and selectors send to the synthesizer.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "gui/info_panel.h"
#include "gui/tuning_comparison.h"
#include "tuning_engine/registry.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::MainWindow;
using gui::test::calls_to;
using gui::test::cents_of;
using synth::test::clear_fluid_calls;
using synth::test::fluid_calls;

namespace {

// Returns the vertical centre of chart row `row`, taking rows as 32 px tall below a 62 px offset;
// for example row 2 gives 62 + 64 + 16 = 142.
int row_y(int row) { return 62 + 32 * row + 16; }

// The window is sized and shown before each test so that the chart has a real width, which both
// dot_x and the mouse positions depend on.
struct ChartWindowTest : ::testing::Test {
    MainWindow window{gui::test::window_options()};
    gui::TuningComparisonWidget* chart = nullptr;

    void SetUp() override {
        window.resize(1000, 800);
        window.show();
        chart = window.chart();
        // Clears the synthesizer calls made while the window was built, so every count in a test
        // starts from zero.
        clear_fluid_calls();
    }
    // Maps a tuning's degree to a pixel: x comes from the chart's own dot_x at its current width,
    // rounded to the nearest pixel, and y is the centre of the given row, which must be the row
    // where that tuning is drawn.
    QPoint dot(const char* tuning_id, int degree, int row) {
        const double x = chart->dot_x(tuning::get_tuning(tuning_id), degree, chart->width());
        return {static_cast<int>(std::lround(x)), row_y(row)};
    }
};

}  // namespace

TEST_F(ChartWindowTest, CompareBarListsShownTuningsThenHiddenOnes) {
    // Lists the ids in the order the bar should lay them out, paired with whether each starts
    // ticked.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"equal", true}, {"pythagorean", true}, {"just_5limit", true}, {"harmonic_series", true},
        {"meantone", false}, {"werckmeister3", false}};
    std::vector<QCheckBox*> in_layout_order;
    for (const auto& [id, shown] : expected) in_layout_order.push_back(window.comparison_bar()->check_box(id));
    // Sorting the boxes by x gives their left-to-right order on screen, so comparing it with
    // `expected` checks the placement as well as the contents.
    std::sort(in_layout_order.begin(), in_layout_order.end(),
              [](QCheckBox* a, QCheckBox* b) { return a->geometry().x() < b->geometry().x(); });
    ASSERT_EQ(in_layout_order.size(), expected.size());
    // Equal temperament's box is ticked at the start, so its font serves as the full-size
    // reference.
    const QFont base_font = window.comparison_bar()->check_box("equal")->font();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [id, checked] = expected[i];
        SCOPED_TRACE(id);
        QCheckBox* box = window.comparison_bar()->check_box(id);
        EXPECT_EQ(in_layout_order[i], box);
        const auto& system = tuning::get_tuning(id);
        EXPECT_EQ(box->text().toStdString(), system.display_name());
        // Equal temperament plays from the start: its box says why it cannot be unticked.
        const QString description = QString::fromStdString(system.description());
        const QString playing = description + "\n\n" + gui::ComparisonBar::PLAYING_TOOLTIP;
        EXPECT_EQ(box->toolTip(), id == "equal" ? playing : description);
        EXPECT_EQ(box->isChecked(), checked);
        // Unticked boxes use 85% of the ticked point size.
        EXPECT_DOUBLE_EQ(box->font().pointSizeF(), checked ? base_font.pointSizeF() : base_font.pointSizeF() * 0.85);
    }
    EXPECT_EQ(chart->selected_ids(), (std::set<std::string>{"equal", "pythagorean", "just_5limit", "harmonic_series"}));

    window.comparison_bar()->check_box("meantone")->setChecked(true);
    // setChecked works even though this box is disabled while equal plays, so equal's row can be
    // removed here.
    window.comparison_bar()->check_box("equal")->setChecked(false);
    EXPECT_EQ(chart->selected_ids(), (std::set<std::string>{"pythagorean", "meantone", "just_5limit", "harmonic_series"}));
}

TEST_F(ChartWindowTest, SoundingNotesLightTheirDegreesRelativeToTheTonic) {
    EXPECT_TRUE(chart->active_degrees().empty());
    emit window.computer_keys()->note_on(64);  // E4
    emit window.computer_keys()->note_on(43);  // G2: any octave lights its degree
    // Degrees count from the tonic C (60): E4 is 64 − 60 = 4, and G2 is 43 mod 12 = 7.
    EXPECT_EQ(chart->active_degrees(), (std::set<int>{4, 7}));
    window.top_bar()->tonic_combo()->setCurrentIndex(2);  // D major
    EXPECT_EQ(chart->base_pitch_class() % 12, 2);
    // With D as the tonic, the same notes move down two degrees: 4 − 2 = 2 and 7 − 2 = 5.
    EXPECT_EQ(chart->active_degrees(), (std::set<int>{2, 5}));
    emit window.computer_keys()->note_off(64);
    emit window.computer_keys()->note_off(43);
    EXPECT_TRUE(chart->active_degrees().empty());
}

TEST_F(ChartWindowTest, TheChartFollowsThePlayingTuningAndTheReference) {
    EXPECT_EQ(chart->playing_tuning_id(), std::optional<std::string>("equal"));
    EXPECT_DOUBLE_EQ(chart->root_freq(), 261.626);
    window.top_bar()->root_freq_spin()->setValue(250.0);
    // The chart takes the reference from the spin box as soon as it changes.
    EXPECT_DOUBLE_EQ(chart->root_freq(), 250.0);
}

TEST_F(ChartWindowTest, ADotPreviewSoundsOnThePreviewChannelOnly) {
    // The just major third, E in the C column's row 2 (the third visible tuning).
    QTest::mousePress(chart, Qt::LeftButton, {}, dot("just_5limit", 4, 2));
    // A preview always strikes key 69 on channel 1 and retunes that key to the pitch that was
    // clicked.
    EXPECT_EQ(calls_to("noteon", 1, 69), 1);
    EXPECT_NEAR((*window.engine().channel_tuning(1))[69], cents_of(261.626 * 5.0 / 4.0), 1e-6);
    // The info panel names what is heard: the nearest note and how far from it.
    EXPECT_EQ(window.info_panel()->value_label(tonvela::gui::InfoPanel::NOTE_ROW)->text(), "E4 -13.7 c");
    EXPECT_EQ(window.info_panel()->value_label(tonvela::gui::InfoPanel::FREQUENCY_ROW)->text(), "327.032 Hz");
    QTest::mouseRelease(chart, Qt::LeftButton, {}, dot("just_5limit", 4, 2));
    EXPECT_EQ(calls_to("noteoff", 1, 69), 1);
    // Channel 0 gets neither retuning nor notes, so whatever is playing in the main tuning is left
    // alone.
    EXPECT_EQ(calls_to("activate_key_tuning", 0), 0);  // the main table is never touched
    EXPECT_EQ(calls_to("noteon", 0), 0);
    EXPECT_EQ(window.info_panel()->value_label(tonvela::gui::InfoPanel::NOTE_ROW)->text(), "-");
}

TEST_F(ChartWindowTest, AGlissandoStrikesOnceAndSlidesThePreviewKey) {
    // y = 47 is above row 0's top at 62, in the band where a drag slides the pitch.
    const int y = 47;  // inside the band
    const int left = 156, right = chart->width() - 24;
    QTest::mousePress(chart, Qt::LeftButton, {}, {left, y});
    // A press at the band's left end sounds the reference frequency itself.
    EXPECT_NEAR((*window.engine().channel_tuning(1))[69], cents_of(261.626), 1e-6);
    const int retunes_before = calls_to("activate_key_tuning", 1);
    QTest::mouseMove(chart, {(left + right) / 2, y});
    QTest::mouseMove(chart, {right + 50, y});  // past the end: held at the octave
    // Each mouse move retunes the preview key once without striking it again, so two moves add
    // exactly two retunings.
    EXPECT_EQ(calls_to("activate_key_tuning", 1), retunes_before + 2);
    // A drag past the right end is clamped to the octave, 2 × 261.626 = 523.252 Hz.
    EXPECT_NEAR((*window.engine().channel_tuning(1))[69], cents_of(523.252), 1e-6);
    EXPECT_EQ(window.info_panel()->value_label(tonvela::gui::InfoPanel::FREQUENCY_ROW)->text(), "523.252 Hz");
    QTest::mouseRelease(chart, Qt::LeftButton, {}, {right + 50, y});
    // Over the whole gesture there is one note on and one note off.
    EXPECT_EQ(calls_to("noteon", 1, 69), 1);
    EXPECT_EQ(calls_to("noteoff", 1, 69), 1);
    EXPECT_EQ(calls_to("activate_key_tuning", 0), 0);
}

TEST_F(ChartWindowTest, ASelectorCircleMakesItsTuningPlayEvenIfItAlreadyDoes) {
    // x = 14 is the selector circle at the start of the row.
    QTest::mouseClick(chart, Qt::LeftButton, {}, {14, row_y(2)});  // "Justa (5-limit)"
    EXPECT_EQ(window.current_tuning_id(), "just_5limit");
    EXPECT_EQ(chart->playing_tuning_id(), std::optional<std::string>("just_5limit"));
    EXPECT_NEAR((*window.engine().channel_tuning(0))[64], cents_of(261.626 * 5.0 / 4.0), 1e-6);
    // Selecting the tuning writes the main table on channel 0 once, which puts E (key 64) at the
    // just third.
    EXPECT_EQ(calls_to("activate_key_tuning", 0), 1);

    QTest::mouseClick(chart, Qt::LeftButton, {}, {14, row_y(2)});
    // Clicking the circle of the tuning that already plays applies it again instead of ignoring
    // the click.
    EXPECT_EQ(calls_to("activate_key_tuning", 0), 2);  // re-applied, nothing else changes
    EXPECT_EQ(window.current_tuning_id(), "just_5limit");
}

TEST_F(ChartWindowTest, ThePlayingTuningsBoxStaysTickedUntilAnotherPlays) {
    QCheckBox* equal = window.comparison_bar()->check_box("equal");
    QCheckBox* just = window.comparison_bar()->check_box("just_5limit");
    const QString just_description = QString::fromStdString(tuning::get_tuning("just_5limit").description());
    // Equal temperament plays from the start, so its box cannot be unticked.
    EXPECT_FALSE(equal->isEnabled());

    QTest::mouseClick(chart, Qt::LeftButton, {}, {14, row_y(2)});  // "Justa (5-limit)" plays
    ASSERT_EQ(window.current_tuning_id(), "just_5limit");
    EXPECT_TRUE(equal->isEnabled());
    EXPECT_EQ(equal->toolTip().toStdString(), tuning::get_tuning("equal").description());
    // The box of the new playing tuning is locked and gains the playing tooltip, while equal's box
    // is freed and loses it.
    EXPECT_FALSE(just->isEnabled());
    EXPECT_EQ(just->toolTip(), just_description + "\n\n" + gui::ComparisonBar::PLAYING_TOOLTIP);
    // Clicking a disabled box does nothing, so the row stays ticked and selected.
    QTest::mouseClick(just, Qt::LeftButton);
    EXPECT_TRUE(just->isChecked());
    EXPECT_TRUE(chart->selected_ids().contains("just_5limit"));

    // Once equal temperament plays again, just intonation's row can go.
    QTest::mouseClick(chart, Qt::LeftButton, {}, {14, row_y(0)});
    ASSERT_EQ(window.current_tuning_id(), "equal");
    EXPECT_TRUE(just->isEnabled());
    EXPECT_EQ(just->toolTip(), just_description);
    QTest::mouseClick(just, Qt::LeftButton);
    EXPECT_FALSE(just->isChecked());
    EXPECT_FALSE(chart->selected_ids().contains("just_5limit"));
    // The lock moves back to equal's box.
    EXPECT_FALSE(equal->isEnabled());
}
