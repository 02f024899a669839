// What the window remembers from one run to the next.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/main_window.h"
#include "gui/oscilloscope_panel.h"
#include "gui/top_bar.h"
#include "window_fixture.h"

namespace tonvela::gui {
namespace {

TEST(WindowMemory, InstrumentCorrectionOscilloscopeAndSizeSurviveARestart) {
    MainWindow::Options options = test::window_options();
    QSize size;
    {
        MainWindow window(options);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        test::choose_instrument(window, QString::fromUtf8("Clarinete"));
        window.top_bar()->intonation_correction_action()->trigger();
        window.oscilloscope()->enabled_check()->setChecked(true);
        window.resize(window.size() + QSize(37, 21));
        QTest::qWait(20);
        size = window.size();
        window.close();
    }
    MainWindow again(options);
    EXPECT_EQ(again.size(), size);
    EXPECT_EQ(again.top_bar()->instrument_combo()->currentText(), QString::fromUtf8("Clarinete"));
    EXPECT_EQ(again.engine().current_program(), 71);
    EXPECT_FALSE(again.top_bar()->intonation_correction_action()->isChecked());
    EXPECT_FALSE(again.engine().intonation_correction());
    EXPECT_TRUE(again.oscilloscope()->enabled_check()->isChecked());
    again.oscilloscope()->enabled_check()->setChecked(false);
}

TEST(WindowMemory, AFreshStartKeepsTheDefaults) {
    MainWindow window(test::window_options());
    EXPECT_EQ(window.top_bar()->instrument_combo()->currentText(), QString::fromUtf8("Onda pura (silbido)"));
    EXPECT_TRUE(window.engine().intonation_correction());
    EXPECT_FALSE(window.oscilloscope()->enabled_check()->isChecked());
}

}  // namespace
}  // namespace tonvela::gui
