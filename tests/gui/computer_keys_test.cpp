#include "gui/computer_keys.h"
#include "gui/piano_keyboard.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using tonvela::gui::ComputerKeyboardInput;
using tonvela::gui::KeyEventPlatform;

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
// The platform is given, not read from the running one: QTest's key events
// count as spontaneous under xcb, where the real platform would hold back
// every release for 20 ms.
class ComputerKeysTest : public testing::Test {
protected:
    explicit ComputerKeysTest(int base = 60, KeyEventPlatform platform = {})
        : input(base, tonvela::settings::COMPUTER_KEYS_MIN_BASE, tonvela::settings::COMPUTER_KEYS_MAX_BASE, nullptr,
                std::move(platform)) {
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

// A key event as a platform delivers it, with what QTest cannot set: the scan
// code, the timestamp and, for spontaneous events, the mark of coming from
// the window system. Returns whether `to` saw it (not consumed on the way).
struct KeyEventSpec {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    quint32 scan_code = 0;
    QString text = {};
    quint64 timestamp = 0;
    bool spontaneous = false;
    bool autorepeat = false;
};

bool deliver(QWidget& to, const KeyEventSpec& spec) {
    KeySpy spy;
    to.installEventFilter(&spy);
    QKeyEvent event(spec.type, spec.key, spec.modifiers, spec.scan_code, 0, 0, spec.text, spec.autorepeat);
    event.setTimestamp(spec.timestamp);
    if (spec.spontaneous) {
        // sendEvent would clear the mark; notify() keeps it, as QTest does.
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(&to, &event);
    } else {
        QApplication::sendEvent(&to, &event);
    }
    to.removeEventFilter(&spy);
    return spy.saw(spec.type, spec.key, spec.autorepeat);
}

KeyEventPlatform platform(bool defers_spontaneous_release, bool xkb_scan_codes) {
    KeyEventPlatform result;
    result.defers_spontaneous_release = defers_spontaneous_release;
    result.xkb_scan_codes = xkb_scan_codes;
    return result;
}

// A window on screen with the keyboard focus, as the user's keys reach it.
void show_active(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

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
        {"semicolon", Target::Dialog, Send::Press, Qt::Key_Semicolon, NONE, true, {"on 76"}},
        {"Shift pressed meanwhile: released as a colon", Target::Dialog, Send::Release, Qt::Key_Colon, SHIFT, true, {"off 76"}},
        {"Shift+semicolon arrives as a colon", Target::Spin, Send::Press, Qt::Key_Colon, SHIFT, true, {"on 88"}},
        {"released as a semicolon after Shift", Target::Spin, Send::Release, Qt::Key_Semicolon, NONE, true, {"off 88"}},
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

// Keys sent with the scan codes X11 gives the physical keys, as different
// layouts report them: the note keys and Z, X are the same physical keys on
// every layout, and a release is matched to its press by the key, not by the
// character it carries.
class ComputerKeysXkbTest : public ComputerKeysTest {
protected:
    ComputerKeysXkbTest() : ComputerKeysTest(60, platform(false, true)) {}
};

TEST_F(ComputerKeysXkbTest, NoteKeysArePhysicalKeysOnEveryLayout) {
    constexpr auto PRESS = QEvent::KeyPress;
    constexpr auto RELEASE = QEvent::KeyRelease;
    struct Row {
        const char* what;
        KeyEventSpec event;
        bool consumed;
        std::vector<std::string> emitted;
    };
    const Row rows[] = {
        {"US: semicolon", {PRESS, Qt::Key_Semicolon, NONE, 47, ";"}, true, {"on 76"}},
        {"Shift pressed meanwhile: released as a colon", {RELEASE, Qt::Key_Colon, SHIFT, 47, ":"}, true, {"off 76"}},
        {"US: Shift+semicolon", {PRESS, Qt::Key_Colon, SHIFT, 47, ":"}, true, {"on 88"}},
        {"released after Shift", {RELEASE, Qt::Key_Semicolon, NONE, 47, ";"}, true, {"off 88"}},
        {"Spanish: the Ñ beside L", {PRESS, Qt::Key_Ntilde, NONE, 47, "ñ"}, true, {"on 76"}},
        {"release", {RELEASE, Qt::Key_Ntilde, NONE, 47, "ñ"}, true, {"off 76"}},
        {"Spanish: Shift+Ñ", {PRESS, Qt::Key_Ntilde, SHIFT, 47, "Ñ"}, true, {"on 88"}},
        {"release", {RELEASE, Qt::Key_Ntilde, SHIFT, 47, "Ñ"}, true, {"off 88"}},
        {"Spanish: semicolon is Shift+comma, no note key", {PRESS, Qt::Key_Semicolon, SHIFT, 59, ";"}, false, {}},
        {"its release", {RELEASE, Qt::Key_Semicolon, SHIFT, 59, ";"}, false, {}},
        {"French: A's key prints Q", {PRESS, Qt::Key_Q, NONE, 38, "q"}, true, {"on 60"}},
        {"release", {RELEASE, Qt::Key_Q, NONE, 38, "q"}, true, {"off 60"}},
        {"French: W's key prints Z and plays", {PRESS, Qt::Key_Z, NONE, 25, "z"}, true, {"on 61"}},
        {"release", {RELEASE, Qt::Key_Z, NONE, 25, "z"}, true, {"off 61"}},
        {"French: Z's key prints W and moves the octave", {PRESS, Qt::Key_W, NONE, 52, "w"}, true, {"base 48"}},
        {"release", {RELEASE, Qt::Key_W, NONE, 52, "w"}, false, {}},
        {"X's key", {PRESS, Qt::Key_X, NONE, 53, "x"}, true, {"base 60"}},
        {"no scan code: the key code decides", {PRESS, Qt::Key_A, NONE, 0, "a"}, true, {"on 60"}},
        {"release", {RELEASE, Qt::Key_A, NONE, 0, "a"}, true, {"off 60"}},
    };
    QDialog dialog;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        EXPECT_EQ(deliver(dialog, row.event), !row.consumed);
        EXPECT_EQ(log, row.emitted);
    }
}

// Where scan codes are not XKB keycodes (Windows numbers keys its own way),
// the key code picks the note and the scan code still pairs press and release.
TEST_F(ComputerKeysTest, OtherScanCodesStillPairPressAndRelease) {
    QDialog dialog;
    deliver(dialog, {QEvent::KeyPress, Qt::Key_Semicolon, NONE, 0x27, ";"});
    deliver(dialog, {QEvent::KeyRelease, Qt::Key_Colon, SHIFT, 0x27, ":"});
    EXPECT_EQ(log, (std::vector<std::string>{"on 76", "off 76"}));
}

class ComputerKeysDeferredReleaseTest : public ComputerKeysTest {
protected:
    ComputerKeysDeferredReleaseTest() : ComputerKeysTest(60, platform(true, false)) {}

    // The 20 ms wait, with room for a loaded machine; false if it never ends.
    bool wait_for_log(const std::vector<std::string>& expected) {
        for (int i = 0; i < 100 && log != expected; ++i) QTest::qWait(10);
        return log == expected;
    }
    QDialog dialog;
};

// X11's auto-repeat as a plain release and press with one timestamp: the note
// sounds on; a real release stops it a moment later.
TEST_F(ComputerKeysDeferredReleaseTest, AReleaseAnsweredByAPressOfTheSameInstantIsARepeat) {
    deliver(dialog, {QEvent::KeyPress, Qt::Key_A, NONE, 38, "a", 1000, true});
    EXPECT_FALSE(deliver(dialog, {QEvent::KeyRelease, Qt::Key_A, NONE, 38, "a", 1660, true}));
    EXPECT_FALSE(deliver(dialog, {QEvent::KeyPress, Qt::Key_A, NONE, 38, "a", 1660, true}));
    EXPECT_FALSE(deliver(dialog, {QEvent::KeyRelease, Qt::Key_A, NONE, 38, "a", 1700, true}));
    EXPECT_EQ(log, (std::vector<std::string>{"on 60"})) << "the release waits for a repeat's press";
    EXPECT_TRUE(wait_for_log({"on 60", "off 60"}));

    // Another key at the same instant is no repeat: the waiting release goes first.
    log.clear();
    deliver(dialog, {QEvent::KeyPress, Qt::Key_A, NONE, 38, "a", 2000, true});
    deliver(dialog, {QEvent::KeyRelease, Qt::Key_A, NONE, 38, "a", 2100, true});
    deliver(dialog, {QEvent::KeyPress, Qt::Key_S, NONE, 39, "s", 2100, true});
    EXPECT_EQ(log, (std::vector<std::string>{"on 60", "off 60", "on 62"}));

    // Nor is the same key a moment later: a new note.
    log.clear();
    deliver(dialog, {QEvent::KeyRelease, Qt::Key_S, NONE, 39, "s", 2200, true});
    deliver(dialog, {QEvent::KeyPress, Qt::Key_S, NONE, 39, "s", 2300, true});
    EXPECT_EQ(log, (std::vector<std::string>{"off 62", "on 62"}));

    // Sent by the program rather than the window system: at once.
    log.clear();
    deliver(dialog, {QEvent::KeyRelease, Qt::Key_S, NONE, 39, "s", 2400, false});
    EXPECT_EQ(log, (std::vector<std::string>{"off 62"}));

    // Turning the wait off lets a waiting release go at once.
    log.clear();
    deliver(dialog, {QEvent::KeyPress, Qt::Key_D, NONE, 40, "d", 2500, true});
    deliver(dialog, {QEvent::KeyRelease, Qt::Key_D, NONE, 40, "d", 2600, true});
    input.set_defers_spontaneous_release(false);
    EXPECT_EQ(log, (std::vector<std::string>{"on 64", "off 64"}));
    deliver(dialog, {QEvent::KeyPress, Qt::Key_D, NONE, 40, "d", 2700, true});
    deliver(dialog, {QEvent::KeyRelease, Qt::Key_D, NONE, 40, "d", 2800, true});
    EXPECT_EQ(log, (std::vector<std::string>{"on 64", "off 64", "on 64", "off 64"}));
}

// The letters for the drawn keyboard come from the layout, and follow it when
// it is switched while the program runs.
TEST(ComputerKeysLabelsTest, FollowTheLayout) {
    std::map<quint32, QString> layout{{38, "A"}, {47, "Ñ"}, {25, ""}};
    bool known = true;
    KeyEventPlatform platform;
    platform.xkb_scan_codes = true;
    int asked = 0;
    platform.layout_labels = [&](const std::vector<quint32>& keycodes) {
        ++asked;
        std::vector<QString> labels;
        if (!known) return labels;
        for (quint32 keycode : keycodes) labels.push_back(layout.contains(keycode) ? layout[keycode] : QStringLiteral("·"));
        return labels;
    };
    ComputerKeyboardInput input(60, 12, 96, nullptr, platform);
    std::vector<std::vector<QString>> changes;
    QObject::connect(&input, &ComputerKeyboardInput::key_labels_changed, [&](const auto& labels) { changes.push_back(labels); });
    qApp->installEventFilter(&input);

    std::vector<QString> expected(17, QStringLiteral("·"));
    expected[0] = "A";
    expected[1] = "W";  // nothing printable there: the US letter
    expected[16] = "Ñ";
    EXPECT_EQ(input.key_labels(), expected);

    // Switched to a French layout: a plain press of a key shows it.
    layout = {{38, "Q"}, {47, "M"}, {25, "Z"}};
    QDialog dialog;
    deliver(dialog, {QEvent::KeyPress, Qt::Key_A, SHIFT, 38, "Q"});
    deliver(dialog, {QEvent::KeyRelease, Qt::Key_A, SHIFT, 38, "Q"});
    EXPECT_TRUE(changes.empty()) << "with Shift the key may type another character";
    deliver(dialog, {QEvent::KeyPress, Qt::Key_Q, NONE, 38, "q"});
    deliver(dialog, {QEvent::KeyRelease, Qt::Key_Q, NONE, 38, "q"});
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes.back()[0], "Q");
    EXPECT_EQ(changes.back()[1], "Z");
    EXPECT_EQ(changes.back()[16], "M");
    EXPECT_EQ(input.key_labels(), changes.back());
    const int asked_before = asked;
    deliver(dialog, {QEvent::KeyPress, Qt::Key_Q, NONE, 38, "q"});
    deliver(dialog, {QEvent::KeyRelease, Qt::Key_Q, NONE, 38, "q"});
    EXPECT_EQ(asked, asked_before) << "a key typing its own letter asks nothing";

    // Coming back to the application asks again; a platform that cannot tell gives the US letters.
    known = false;
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &active);
    ASSERT_EQ(changes.size(), 2U);
    EXPECT_EQ(input.key_labels(), tonvela::gui::OFFSET_TO_LABEL);
    qApp->removeEventFilter(&input);
}

// Text fields keep their keys: a file name typed into a file dialog arrives
// whole, and a digit or a letter typed into the reference box edits it.
// Elsewhere the same keys play. A key that holds a note stays the input's.
TEST_F(ComputerKeysTest, KeysTypedIntoATextFieldAreTheFields) {
    QTemporaryDir folder;
    QFileDialog dialog(nullptr, QStringLiteral("Abrir MIDI"), folder.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    show_active(dialog);
    auto* name_box = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(name_box && buttons);
    QWidget* cancel = buttons->button(QDialogButtonBox::Cancel);

    cancel->setFocus();
    QTest::keyPress(cancel, Qt::Key_A);
    EXPECT_EQ(log, (std::vector<std::string>{"on 60"}));

    name_box->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), name_box);
    QTest::keyClicks(name_box, QStringLiteral("zx;kol.mid"));
    EXPECT_EQ(name_box->text(), QStringLiteral("zx;kol.mid"));
    // The held A: its repeats and its release are still the input's.
    EXPECT_FALSE(deliver(*name_box, {QEvent::KeyPress, Qt::Key_A, NONE, 0, "a", 0, false, true}));
    QTest::keyRelease(name_box, Qt::Key_A);
    EXPECT_EQ(name_box->text(), QStringLiteral("zx;kol.mid"));
    EXPECT_EQ(log, (std::vector<std::string>{"on 60", "off 60"}));
    // Holding Backspace there deletes on.
    EXPECT_TRUE(deliver(*name_box, {QEvent::KeyPress, Qt::Key_Backspace, NONE, 0, "", 0, false, true}));

    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_S);
    EXPECT_EQ(log, (std::vector<std::string>{"on 60", "off 60", "on 62", "off 62"}));
}

TEST_F(ComputerKeysTest, TheReferenceBoxTakesDigitsAndLettersWhileItHasTheFocus) {
    QWidget window;
    auto* spin = new QDoubleSpinBox(&window);
    auto* button = new QPushButton(QStringLiteral("Abrir MIDI..."), &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(spin);
    layout->addWidget(button);
    spin->setRange(20.0, 20000.0);
    spin->setDecimals(3);
    spin->setValue(261.626);
    show_active(window);
    spin->setFocus();
    spin->selectAll();

    QTest::keyClicks(spin, "440");
    QTest::keyClicks(spin, spin->locale().decimalPoint());
    QTest::keyClicks(spin, "5");
    EXPECT_DOUBLE_EQ(spin->value(), 440.5);
    QTest::keyClick(spin, Qt::Key_A);
    QTest::keyClick(spin, Qt::Key_X);
    EXPECT_DOUBLE_EQ(spin->value(), 440.5);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(input.base_note(), 60);

    button->setFocus();
    QTest::keyClick(button, Qt::Key_A);
    QTest::keyClick(button, Qt::Key_X);
    EXPECT_EQ(log, (std::vector<std::string>{"on 60", "off 60", "base 72"}));
}

// The drawn keyboard prints what the layout prints: the window hands it the
// input's letters, and they stay on the same offsets when the octave moves.
TEST(DrawnKeyboardLettersTest, ShowTheLayoutsLettersFromTheBase) {
    KeyEventPlatform spanish;
    spanish.layout_labels = [](const std::vector<quint32>& keycodes) {
        std::vector<QString> labels;
        for (quint32 keycode : keycodes) labels.push_back(keycode == 47 ? QStringLiteral("Ñ") : QString());
        return labels;
    };
    const ComputerKeyboardInput input(60, 12, 96, nullptr, spanish);
    tonvela::gui::PianoKeyboardWidget keyboard;
    keyboard.set_computer_key_base(60);
    EXPECT_EQ(keyboard.key_labels().at(76), ";");

    keyboard.set_computer_key_labels(input.key_labels());
    EXPECT_EQ(keyboard.key_labels().at(60), "A");
    EXPECT_EQ(keyboard.key_labels().at(75), "P");
    EXPECT_EQ(keyboard.key_labels().at(76), "Ñ");
    keyboard.set_computer_key_base(72);
    EXPECT_EQ(keyboard.key_labels().size(), 17U);
    EXPECT_EQ(keyboard.key_labels().at(88), "Ñ");
    EXPECT_FALSE(keyboard.key_labels().contains(60));
}
