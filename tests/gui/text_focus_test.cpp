/*
 * Checks focus_takes_text against one widget of each kind. Each case builds a fresh widget through
 * its factory, keeps it in a unique_ptr for one loop pass, and compares the answer with whether
 * that widget accepts typed text. Editable line, spin, text and combo boxes must answer true;
 * their read-only forms, a plain combo box, a button and a slider must answer false, and so must a
 * null pointer.
 */
#include "gui/text_focus.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tonvela::gui::focus_takes_text;

// Whatever accepts typed text keeps the keys; viewers and controls do not.
TEST(TextFocusTest, TellsTextFieldsFromOtherWidgets) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;
        bool takes_text;
    };
    // Generic lambda, so one helper serves every type with setReadOnly; it takes the raw pointer
    // from new and wraps it only after the flag is set.
    const auto read_only = [](auto* widget) {
        widget->setReadOnly(true);
        return std::unique_ptr<QWidget>(widget);
    };
    // The same QComboBox type appears on both sides of the rule, and only the editable flag
    // decides the expected answer.
    const auto combo = [](bool editable) {
        auto widget = std::make_unique<QComboBox>();
        widget->setEditable(editable);
        return std::unique_ptr<QWidget>(std::move(widget));
    };
    const Case cases[] = {
        {"line edit (a file dialog's name box)", [] { return std::make_unique<QLineEdit>(); }, true},
        {"read-only line edit", [&] { return read_only(new QLineEdit); }, false},
        {"spin box (the reference frequency)", [] { return std::make_unique<QDoubleSpinBox>(); }, true},
        {"read-only spin box", [&] { return read_only(new QDoubleSpinBox); }, false},
        {"text edit", [] { return std::make_unique<QTextEdit>(); }, true},
        {"read-only text edit (the help pages)", [&] { return read_only(new QTextEdit); }, false},
        {"plain text edit", [] { return std::make_unique<QPlainTextEdit>(); }, true},
        {"read-only plain text edit", [&] { return read_only(new QPlainTextEdit); }, false},
        {"editable combo box", [&] { return combo(true); }, true},
        {"combo box (the instrument)", [&] { return combo(false); }, false},
        {"push button", [] { return std::make_unique<QPushButton>(); }, false},
        {"slider (the octave)", [] { return std::make_unique<QSlider>(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<QWidget> widget = c.make();
        EXPECT_EQ(focus_takes_text(widget.get()), c.takes_text);
    }
    // Null is checked apart from the table because no factory makes it.
    EXPECT_FALSE(focus_takes_text(nullptr));
}
