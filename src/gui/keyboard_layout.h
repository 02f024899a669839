#pragma once
// What the active keyboard layout prints on physical keys. The only code that
// talks to the X server's keymap.

#include <QString>

#include <vector>

namespace tonvela::gui {

// For each XKB keycode (the evdev code + 8, as X11 reports it in
// QKeyEvent::nativeScanCode()), the character that the active layout group
// types on that key without modifiers, upper-case: with a Spanish layout,
// keycode 47 gives "Ñ", with a US layout ";". An entry is empty where the key
// types nothing printable (a dead key, no symbol). The whole result is empty
// when the application does not run on X11. Asks the X server on every call,
// so a layout switched while the program runs is seen. GUI thread only.
std::vector<QString> x11_layout_labels(const std::vector<quint32>& xkb_keycodes);

}  // namespace tonvela::gui
