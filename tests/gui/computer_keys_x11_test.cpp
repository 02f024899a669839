// The computer keyboard on a real X server: keys pressed through the XTEST
// extension (xdotool) reach the program the way a user's do, with X11's own
// auto-repeat, scan codes and layouts. The test switches the server's layout
// with setxkbmap, so it runs only where scripts/test.sh asks for it, on the
// private Xvfb it starts (TONVELA_TEST_X_LAYOUTS=1 with QT_QPA_PLATFORM=xcb).

#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QSlider>

#include "gui/computer_keys.h"
#include "gui/oscilloscope_panel.h"

using tonvela::gui::ComputerKeyboardInput;

namespace {

// Runs a command of the X utilities against the test's display and lets the
// events it caused arrive.
void x_tool(const QString& program, const QStringList& arguments, int settle_ms = 60) {
    ASSERT_EQ(QProcess::execute(program, arguments), 0) << program.toStdString() << " " << arguments.join(' ').toStdString();
    QTest::qWait(settle_ms);
}

class ComputerKeysOnX11Test : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") || std::getenv("TONVELA_TEST_X_LAYOUTS") == nullptr)
            GTEST_SKIP() << "needs QT_QPA_PLATFORM=xcb and TONVELA_TEST_X_LAYOUTS=1 (scripts/test.sh sets both)";
        x_tool("setxkbmap", {"us"});
        button.show();
        button.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&button));
        button.setFocus();
        input = std::make_unique<ComputerKeyboardInput>();
        qApp->installEventFilter(input.get());
        QObject::connect(input.get(), &ComputerKeyboardInput::note_on, [this](int n) { log.push_back("on " + std::to_string(n)); });
        QObject::connect(input.get(), &ComputerKeyboardInput::note_off, [this](int n) { log.push_back("off " + std::to_string(n)); });
        QObject::connect(input.get(), &ComputerKeyboardInput::base_note_changed,
                         [this](int n) { log.push_back("base " + std::to_string(n)); });
    }
    void TearDown() override {
        if (input) qApp->removeEventFilter(input.get());
        if (QGuiApplication::platformName() == QStringLiteral("xcb") && std::getenv("TONVELA_TEST_X_LAYOUTS") != nullptr)
            QProcess::execute("setxkbmap", {"us"});
    }

    QPushButton button{QStringLiteral("Abrir MIDI...")};
    std::unique_ptr<ComputerKeyboardInput> input;
    std::vector<std::string> log;
};

}  // namespace

// Held past the auto-repeat delay, with Shift pressed before the release: one
// note, stopped by its own key although the release now reads ':'.
TEST_F(ComputerKeysOnX11Test, ASemicolonHeldWhileShiftIsPressedStopsItsNote) {
    x_tool("xdotool", {"keydown", "semicolon"}, 900);
    x_tool("xdotool", {"keydown", "Shift_L"}, 150);
    x_tool("xdotool", {"keyup", "semicolon"});
    x_tool("xdotool", {"keyup", "Shift_L"});
    QTest::qWait(60);  // past the wait for a repeat's press
    EXPECT_EQ(log, (std::vector<std::string>{"on 76", "off 76"}));
}

// With a Spanish layout the key beside L prints Ñ and plays, with Shift an
// octave up; ';' (Shift+comma there) plays nothing; the letters follow.
TEST_F(ComputerKeysOnX11Test, ASpanishLayoutPlaysTheSamePhysicalKeysAndShowsItsLetters) {
    EXPECT_EQ(input->key_labels(), tonvela::gui::OFFSET_TO_LABEL);
    std::vector<std::vector<QString>> changes;
    QObject::connect(input.get(), &ComputerKeyboardInput::key_labels_changed, [&](const auto& labels) { changes.push_back(labels); });
    x_tool("setxkbmap", {"es"});

    x_tool("xdotool", {"key", "ntilde"});
    x_tool("xdotool", {"keydown", "Shift_L", "keydown", "ntilde"});
    x_tool("xdotool", {"keyup", "ntilde", "keyup", "Shift_L"});
    x_tool("xdotool", {"key", "semicolon"});
    x_tool("xdotool", {"key", "a", "z"});
    QTest::qWait(60);
    EXPECT_EQ(log, (std::vector<std::string>{"on 76", "off 76", "on 88", "off 88", "on 60", "off 60", "base 48"}));

    ASSERT_EQ(changes.size(), 1U) << "one switch, one change of the letters";
    EXPECT_EQ(changes[0], (std::vector<QString>{"A", "W", "S", "E", "D", "F", "T", "G", "Y", "H", "U", "J", "K", "O", "L",
                                                "P", "Ñ"}));
    EXPECT_EQ(input->key_labels(), changes[0]);
}

// A layout switched while the program runs relabels the keys at once, with
// no key typed: the key beside L reads Ñ under "es", and ";" again under "us".
TEST_F(ComputerKeysOnX11Test, ALayoutSwitchedWhileRunningRelabelsTheKeysBeforeAnyKeyIsTyped) {
    std::vector<std::vector<QString>> changes;
    QObject::connect(input.get(), &ComputerKeyboardInput::key_labels_changed, [&](const auto& labels) { changes.push_back(labels); });
    x_tool("setxkbmap", {"es"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.empty(); }, 2000)) << "the switch to es went unnoticed";
    EXPECT_EQ(input->key_labels().at(16), QStringLiteral("Ñ"));
    x_tool("setxkbmap", {"us"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() >= 2; }, 2000)) << "the switch back to us went unnoticed";
    EXPECT_EQ(input->key_labels(), tonvela::gui::OFFSET_TO_LABEL);
    EXPECT_EQ(changes.size(), 2U) << "each switch changes the letters once";
    EXPECT_TRUE(log.empty());
}

// A held arrow key, with the X server's own auto-repeat, moves the
// oscilloscope's slider by one step.
TEST_F(ComputerKeysOnX11Test, AHeldArrowKeyMovesItsSliderOnce) {
    tonvela::gui::OscilloscopePanel panel;
    qApp->installEventFilter(&panel);
    const int zoom = panel.zoom_slider()->value();
    const int gain = panel.gain_slider()->value();
    x_tool("xdotool", {"keydown", "Right"}, 900);
    x_tool("xdotool", {"keyup", "Right"});
    x_tool("xdotool", {"keydown", "Down"}, 900);
    x_tool("xdotool", {"keyup", "Down"});
    qApp->removeEventFilter(&panel);
    EXPECT_EQ(panel.zoom_slider()->value(), zoom + 1);
    EXPECT_EQ(panel.gain_slider()->value(), gain - 1);
}
