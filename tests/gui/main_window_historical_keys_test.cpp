// "Temperamento fijo (teclas históricas)": a historical temperament stays on
// its keys while the tonic changes, everything that shows or sounds the
// tuning follows, the meantone's wolf moves, and the choice is remembered.
#include <QLabel>
#include <QStatusBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "window_fixture.h"

using namespace tonvela;
using gui::MainWindow;

namespace {

double cents_between(const tuning::FrequencyTable& keys, int low, int high) {
    return 1200.0 * std::log2(keys[static_cast<std::size_t>(high)] / keys[static_cast<std::size_t>(low)]);
}

// What the chart draws for a row: its degree's cents above the tonic.
double chart_degree_cents(const MainWindow& window, const std::string& id, int degree) {
    for (const auto& row : window.chart()->visible_tunings()) {
        if (row.tuning->id() == id) return row.tuning->degree_cents().at(static_cast<std::size_t>(degree));
    }
    ADD_FAILURE() << id << " has no row";
    return 0.0;
}

QLabel* status_note(const MainWindow& window) {
    for (QLabel* label : window.statusBar()->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Temperamento fijo"))) return label;
    }
    return nullptr;
}

}  // namespace

// Werckmeister III with Eb as the tonic: built on the tonic, Eb-G is its
// narrowest third; kept on its keys, C-E is, as Werckmeister tuned it, and
// the sound, the chart and the status line say so.
TEST(HistoricalKeys, WerckmeisterKeepsItsKeysWhateverTheTonic) {
    MainWindow window(gui::test::window_options());
    emit window.chart()->tuning_selected("werckmeister3");
    window.top_bar()->tonic_combo()->setCurrentIndex(3);  // Eb, at its equal-tempered 311.127 Hz
    EXPECT_NEAR(cents_between(*window.frequency_table(), 63, 67), 390.225, 1e-3);
    EXPECT_NEAR(chart_degree_cents(window, "werckmeister3", 4), 390.225, 1e-3);
    QAction* option = gui::test::menu_action(window, QStringLiteral("Temperamento fijo (teclas históricas)"));
    ASSERT_NE(option, nullptr);
    option->trigger();
    ASSERT_TRUE(window.historical_keys());

    const tuning::FrequencyTable keys = *window.frequency_table();
    EXPECT_NEAR(cents_between(keys, 63, 67), 401.955, 1e-3);
    EXPECT_NEAR(cents_between(keys, 60, 64), 390.225, 1e-3);
    EXPECT_DOUBLE_EQ(keys[63], window.reference_frequency());
    EXPECT_NEAR((*window.engine().channel_tuning(0))[64], gui::test::cents_of(keys[64]), 1e-6);
    EXPECT_NEAR(chart_degree_cents(window, "werckmeister3", 4), 401.955, 1e-3);
    // Equal temperament and just intonation are not moved.
    EXPECT_NEAR(chart_degree_cents(window, "equal", 4), 400.0, 1e-9);
    ASSERT_NE(status_note(window), nullptr);
    EXPECT_TRUE(status_note(window)->isVisibleTo(&window));

    // Another tonic moves the reference, not the temperament.
    window.top_bar()->tonic_combo()->setCurrentIndex(9);  // A
    window.top_bar()->root_freq_spin()->setValue(415.0);
    const tuning::FrequencyTable at_a = *window.frequency_table();
    EXPECT_DOUBLE_EQ(at_a[69], 415.0);
    EXPECT_NEAR(cents_between(at_a, 60, 64), 390.225, 1e-3);
    EXPECT_NEAR(cents_between(at_a, 69, 73), 401.955, 1e-3);  // A-C#, as Eb-G

    option->trigger();
    EXPECT_FALSE(window.historical_keys());
    EXPECT_NEAR(cents_between(*window.frequency_table(), 69, 73), 390.225, 1e-3);
    EXPECT_FALSE(status_note(window)->isVisibleTo(&window));
}

// The meantone's wolf between G# and Eb: C# is the low chromatic semitone
// (76.0 c) and G#-Eb the 737.6 c fifth; the choice means nothing, and is
// greyed, until the temperament is kept on its keys. Both are remembered.
TEST(HistoricalKeys, TheMeantoneWolfMovesAndTheChoiceIsRemembered) {
    const MainWindow::Options options = gui::test::window_options();
    {
        MainWindow window(options);
        emit window.chart()->tuning_selected("meantone");
        QAction* wolf = window.wolf_action(tuning::WolfPosition::g_sharp_e_flat);
        ASSERT_NE(wolf, nullptr);
        EXPECT_FALSE(wolf->isEnabled());
        window.historical_keys_action()->trigger();
        EXPECT_TRUE(wolf->isEnabled());
        EXPECT_NEAR(cents_between(*window.frequency_table(), 60, 61), 117.108, 1e-3);
        wolf->trigger();
        ASSERT_EQ(window.wolf_position(), tuning::WolfPosition::g_sharp_e_flat);
        const tuning::FrequencyTable keys = *window.frequency_table();
        EXPECT_NEAR(cents_between(keys, 60, 61), 76.049, 1e-3);
        EXPECT_NEAR(cents_between(keys, 68, 75), 737.637, 1e-3);
        EXPECT_NEAR(cents_between(keys, 66, 73), 696.578, 1e-3);
        EXPECT_TRUE(status_note(window)->text().contains(QStringLiteral("lobo G#–Eb")));
        QTest::qWait(20);
        window.close();
    }
    MainWindow again(options);
    EXPECT_TRUE(again.historical_keys());
    EXPECT_TRUE(again.historical_keys_action()->isChecked());
    EXPECT_EQ(again.wolf_position(), tuning::WolfPosition::g_sharp_e_flat);
    EXPECT_TRUE(again.wolf_action(tuning::WolfPosition::g_sharp_e_flat)->isChecked());
    EXPECT_TRUE(again.wolf_action(tuning::WolfPosition::g_sharp_e_flat)->isEnabled());
    EXPECT_NEAR(cents_between(*again.frequency_table(), 60, 61), 76.049, 1e-3);
}
