#pragma once
// Whether the keyboard belongs to a text field right now. The application-wide
// key filters (the computer keyboard's notes, the oscilloscope's arrows) step
// aside while it does, so that a name typed into a file dialog or a value typed
// into a spin box arrives whole instead of playing notes.

class QWidget;

namespace tonvela::gui {

// true when `focus` (normally QApplication::focusWidget()) accepts typed text:
// a QLineEdit or a QAbstractSpinBox that is not read-only, a QTextEdit or
// QPlainTextEdit that is not read-only, an editable QComboBox. false for
// nullptr and for every other widget (buttons, sliders, read-only viewers such
// as the help pages). GUI thread only.
bool focus_takes_text(const QWidget* focus);

}  // namespace tonvela::gui
