#include "gui/text_focus.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tonvela::gui {

bool focus_takes_text(const QWidget* focus) {
    if (focus == nullptr) return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(focus)) return !line->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(focus)) return !spin->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(focus)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) return !plain->isReadOnly();
    // An editable combo box keeps the focus itself and hands the keys to its line edit.
    if (const auto* combo = qobject_cast<const QComboBox*>(focus)) return combo->isEditable();
    return false;
}

}  // namespace tonvela::gui
