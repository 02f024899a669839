// The "Afinación" menu's tools open beside the window and follow the tuning
// that plays: its tonic, its reference and the historical keys.
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "gui/bearing_plan_dialog.h"
#include "gui/tuner_dialog.h"
#include "gui/tuning_numbers_dialog.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::MainWindow;

TEST(WindowTools, TheToolsFollowTheTuningThatPlays) {
    MainWindow window(gui::test::window_options());
    window.show();
    for (const char* entry : {"Plan de afinación…", "La afinación en números…"}) {
        QAction* action = gui::test::menu_action(window, QString::fromUtf8(entry));
        ASSERT_NE(action, nullptr) << entry;
        action->trigger();
    }
    ASSERT_NE(window.bearing_plan_dialog(), nullptr);
    ASSERT_NE(window.tuning_numbers_dialog(), nullptr);
    EXPECT_TRUE(window.bearing_plan_dialog()->isVisible());
    EXPECT_TRUE(window.tuning_numbers_dialog()->isVisible());
    EXPECT_EQ(window.bearing_plan_dialog()->playing_tuning().id, "equal");

    emit window.chart()->tuning_selected("werckmeister3");
    window.top_bar()->tonic_combo()->setCurrentIndex(9);  // A
    window.top_bar()->root_freq_spin()->setValue(415.0);
    window.historical_keys_action()->trigger();
    for (const gui::PlayingTuning& told :
         {window.bearing_plan_dialog()->playing_tuning(), window.tuning_numbers_dialog()->playing_tuning()}) {
        EXPECT_EQ(told.id, "werckmeister3");
        EXPECT_EQ(told.tonic_note, 69);
        EXPECT_DOUBLE_EQ(told.reference_hz, 415.0);
        EXPECT_EQ(told.key_frequencies, *window.frequency_table());
        // Kept on its keys: A's degree 4 is C#, Werckmeister's 401.955 c third.
        EXPECT_NEAR(told.degree_cents.at(4), 401.955, 1e-3);
    }
}

// The tuner opens on the tuning that plays and follows it; where it listens
// is its own business (its tests use a capture service of their own).
TEST(WindowTools, TheTunerMeasuresAgainstThePlayingTable) {
    MainWindow window(gui::test::window_options());
    QAction* action = gui::test::menu_action(window, QString::fromUtf8("Afinador…"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    ASSERT_NE(window.tuner_dialog(), nullptr);
    EXPECT_EQ(window.tuner_dialog()->windowTitle(), QStringLiteral("Afinador"));
    emit window.chart()->tuning_selected("meantone");
    EXPECT_EQ(window.tuner_dialog()->playing_tuning().id, "meantone");
    EXPECT_EQ(window.tuner_dialog()->playing_tuning().key_frequencies, *window.frequency_table());
    window.tuner_dialog()->hide();
}
