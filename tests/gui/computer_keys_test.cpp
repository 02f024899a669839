#include "gui/computer_keys.h"

#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using tonvela::gui::ComputerKeyboardInput;

// Readable failure messages; found by argument-dependent lookup, so global.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Installed on one widget, it sees only what the application-wide filter let
// through: an event it never sees was consumed.
class KeySpy : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
            event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            seen.push_back({event->type(), key->key(), key->isAutoRepeat()});
        }
        return false;
    }
    bool saw(QEvent::Type type, int key, bool autorepeat) const {
        for (const Seen& s : seen)
            if (s.type == type && s.key == key && s.autorepeat == autorepeat) return true;
        return false;
    }
    struct Seen {
        QEvent::Type type;
        int key;
        bool autorepeat;
    };
    std::vector<Seen> seen;
};

// The input as the window installs it: on the application object, removed
// again at the end of each test so that no other test's keys pass through it.
class ComputerKeysTest : public testing::Test {
protected:
    explicit ComputerKeysTest(int base = 60) : input(base) {
        qApp->installEventFilter(&input);
        QObject::connect(&input, &ComputerKeyboardInput::note_on, [this](int n) { log.push_back("on " + std::to_string(n)); });
        QObject::connect(&input, &ComputerKeyboardInput::note_off, [this](int n) { log.push_back("off " + std::to_string(n)); });
        QObject::connect(&input, &ComputerKeyboardInput::base_note_changed,
                         [this](int n) { log.push_back("base " + std::to_string(n)); });
    }
    ~ComputerKeysTest() override { qApp->removeEventFilter(&input); }

    ComputerKeyboardInput input;
    std::vector<std::string> log;
};

enum class Target { Line, Spin, Dialog };
enum class Send { Press, Release, RepeatPress, RepeatRelease, Other };

constexpr auto NONE = Qt::NoModifier;
constexpr auto SHIFT = Qt::ShiftModifier;
constexpr auto CTRL = Qt::ControlModifier;

}  // namespace

TEST_F(ComputerKeysTest, StartsWithConfiguredBaseAndBounds) {
    EXPECT_EQ(input.base_note(), 60);
    EXPECT_EQ(input.min_base(), 12);
    EXPECT_EQ(input.max_base(), 96);
    EXPECT_EQ(tonvela::gui::OFFSET_TO_LABEL,
              (std::vector<QString>{"A", "W", "S", "E", "D", "F", "T", "G", "Y", "H", "U", "J", "K", "O", "L", "P", ";"}));
}

// One ordered sequence of key events, state carrying over from row to row.
TEST_F(ComputerKeysTest, RuleTableThroughRealKeyEvents) {
    QLineEdit line;
    QDoubleSpinBox spin;
    QDialog dialog;
    KeySpy line_spy, spin_spy, dialog_spy;
    line.installEventFilter(&line_spy);
    spin.installEventFilter(&spin_spy);
    dialog.installEventFilter(&dialog_spy);

    struct Row {
        const char* what;
        Target target;
        Send send;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool consumed;
        std::vector<std::string> emitted;
        std::optional<int> base_before = std::nullopt;  // set_base_note first, its signal not counted
    };
    const Row rows[] = {
        {"press A", Target::Line, Send::Press, Qt::Key_A, NONE, true, {"on 60"}},
        {"auto-repeated press of the held A", Target::Spin, Send::RepeatPress, Qt::Key_A, NONE, true, {}},
        {"A pressed again while held", Target::Dialog, Send::Press, Qt::Key_A, NONE, true, {}},
        {"auto-repeated release of A", Target::Line, Send::RepeatRelease, Qt::Key_A, NONE, true, {}},
        {"release A", Target::Spin, Send::Release, Qt::Key_A, NONE, true, {"off 60"}},
        {"release A again", Target::Dialog, Send::Release, Qt::Key_A, NONE, false, {}},
        {"press a digit", Target::Line, Send::Press, Qt::Key_1, NONE, false, {}},
        {"auto-repeated digit", Target::Line, Send::RepeatPress, Qt::Key_1, NONE, true, {}},
        {"release the digit", Target::Line, Send::Release, Qt::Key_1, NONE, false, {}},
        {"press Backspace", Target::Dialog, Send::Press, Qt::Key_Backspace, NONE, false, {}},
        {"Shift+A", Target::Spin, Send::Press, Qt::Key_A, SHIFT, true, {"on 72"}},
        {"release Shift+A", Target::Spin, Send::Release, Qt::Key_A, SHIFT, true, {"off 72"}},
        {"Ctrl+A", Target::Dialog, Send::Press, Qt::Key_A, CTRL, true, {"on 48"}},
        {"release A without Ctrl", Target::Dialog, Send::Release, Qt::Key_A, NONE, true, {"off 48"}},
        {"Shift+Ctrl+A", Target::Line, Send::Press, Qt::Key_A, SHIFT | CTRL, true, {"on 60"}},
        {"release it", Target::Line, Send::Release, Qt::Key_A, SHIFT | CTRL, true, {"off 60"}},
        {"Alt+semicolon counts as plain", Target::Line, Send::Press, Qt::Key_Semicolon, Qt::AltModifier, true, {"on 76"}},
        {"release semicolon", Target::Line, Send::Release, Qt::Key_Semicolon, NONE, true, {"off 76"}},
        {"Ctrl+K", Target::Spin, Send::Press, Qt::Key_K, CTRL, true, {"on 60"}},
        {"A plays the same note", Target::Spin, Send::Press, Qt::Key_A, NONE, true, {"on 60"}},
        {"release K", Target::Spin, Send::Release, Qt::Key_K, NONE, true, {"off 60"}},
        {"X while A is held", Target::Dialog, Send::Press, Qt::Key_X, NONE, true, {"base 72"}},
        {"release X", Target::Dialog, Send::Release, Qt::Key_X, NONE, false, {}},
        {"release A after the octave change", Target::Line, Send::Release, Qt::Key_A, NONE, true, {"off 60"}},
        {"A at the new base", Target::Line, Send::Press, Qt::Key_A, NONE, true, {"on 72"}},
        {"Z while A is held", Target::Line, Send::Press, Qt::Key_Z, NONE, true, {"base 60"}},
        {"release A", Target::Line, Send::Release, Qt::Key_A, NONE, true, {"off 72"}},
        {"Z at the lower bound", Target::Spin, Send::Press, Qt::Key_Z, NONE, true, {}, 12},
        {"Ctrl+A at base 12", Target::Spin, Send::Press, Qt::Key_A, CTRL, true, {"on 0"}},
        {"release Z", Target::Spin, Send::Release, Qt::Key_Z, NONE, false, {}},
        {"release A", Target::Spin, Send::Release, Qt::Key_A, CTRL, true, {"off 0"}},
        {"X at the upper bound", Target::Dialog, Send::Press, Qt::Key_X, NONE, true, {}, 96},
        {"Shift+semicolon at base 96", Target::Dialog, Send::Press, Qt::Key_Semicolon, SHIFT, true, {"on 124"}},
        {"release semicolon", Target::Dialog, Send::Release, Qt::Key_Semicolon, SHIFT, true, {"off 124"}},
        {"auto-repeated Z", Target::Dialog, Send::RepeatPress, Qt::Key_Z, NONE, true, {}, 60},
        {"any other event", Target::Line, Send::Other, Qt::Key_A, NONE, false, {}},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.base_before) input.set_base_note(*row.base_before);
        log.clear();
        QWidget* widget = row.target == Target::Line ? static_cast<QWidget*>(&line)
                          : row.target == Target::Spin ? static_cast<QWidget*>(&spin)
                                                       : static_cast<QWidget*>(&dialog);
        KeySpy& spy = row.target == Target::Line ? line_spy : row.target == Target::Spin ? spin_spy : dialog_spy;
        spy.seen.clear();

        const Qt::Key key = static_cast<Qt::Key>(row.key);
        QEvent::Type type = QEvent::KeyPress;
        bool autorepeat = false;
        switch (row.send) {
            case Send::Press: QTest::keyPress(widget, key, row.modifiers); break;
            case Send::Release:
                type = QEvent::KeyRelease;
                QTest::keyRelease(widget, key, row.modifiers);
                break;
            case Send::RepeatPress:
            case Send::RepeatRelease:
            case Send::Other: {
                type = row.send == Send::RepeatPress     ? QEvent::KeyPress
                       : row.send == Send::RepeatRelease ? QEvent::KeyRelease
                                                         : QEvent::ShortcutOverride;
                autorepeat = row.send != Send::Other;
                QKeyEvent event(type, row.key, row.modifiers, QString(), autorepeat);
                QApplication::sendEvent(widget, &event);
                break;
            }
        }
        EXPECT_EQ(log, row.emitted);
        EXPECT_EQ(spy.saw(type, row.key, autorepeat), !row.consumed);
    }
}

TEST_F(ComputerKeysTest, SetBaseNoteClampsAndReportsOnlyChanges) {
    input.set_base_note(60);
    input.set_base_note(5);
    input.set_base_note(12);
    input.set_base_note(200);
    input.set_base_note(84);
    EXPECT_EQ(log, (std::vector<std::string>{"base 12", "base 96", "base 84"}));
    EXPECT_EQ(input.base_note(), 84);
}

// A starting base outside the bounds is kept as given, which is the only way
// a note beyond 127 can come up: it is swallowed without a note.
class ComputerKeysHighBaseTest : public ComputerKeysTest {
protected:
    ComputerKeysHighBaseTest() : ComputerKeysTest(120) {}
};

TEST_F(ComputerKeysHighBaseTest, NoteBeyondMidiRangeIsConsumedButNotPlayed) {
    QLineEdit line;
    KeySpy spy;
    line.installEventFilter(&spy);
    EXPECT_EQ(input.base_note(), 120);

    QTest::keyClick(&line, Qt::Key_Semicolon);  // 136
    EXPECT_FALSE(spy.saw(QEvent::KeyPress, Qt::Key_Semicolon, false));
    EXPECT_TRUE(spy.saw(QEvent::KeyRelease, Qt::Key_Semicolon, false)) << "nothing was recorded to release";
    QTest::keyClick(&line, Qt::Key_H);  // 129
    QTest::keyClick(&line, Qt::Key_U, Qt::ControlModifier);  // 118
    QTest::keyClick(&line, Qt::Key_X);  // 132, clamped to 96
    EXPECT_EQ(log, (std::vector<std::string>{"on 118", "off 118", "base 96"}));
    EXPECT_TRUE(line.text().isEmpty());
}

TEST_F(ComputerKeysTest, SpinBoxStillTakesDigitsWhileNoteLettersPlay) {
    QDoubleSpinBox spin;
    spin.setRange(20.0, 20000.0);
    spin.setDecimals(3);
    spin.setValue(261.626);
    spin.show();
    spin.selectAll();

    QTest::keyClicks(&spin, "440");
    QTest::keyClicks(&spin, spin.locale().decimalPoint());
    QTest::keyClicks(&spin, "5");
    EXPECT_DOUBLE_EQ(spin.value(), 440.5);
    const QString text = spin.text();

    QTest::keyClick(&spin, Qt::Key_A);
    QTest::keyClick(&spin, Qt::Key_J, Qt::ShiftModifier);
    EXPECT_EQ(spin.text(), text);
    EXPECT_DOUBLE_EQ(spin.value(), 440.5);

    QTest::keyClick(&spin, Qt::Key_Backspace);
    EXPECT_DOUBLE_EQ(spin.value(), 440.0);
    EXPECT_EQ(log, (std::vector<std::string>{"on 60", "off 60", "on 83", "off 83"}));
}
