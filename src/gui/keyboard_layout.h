#pragma once
// What the active keyboard layout prints on physical keys. The only code that
// talks to the X server's keymap.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tonvela::gui {

// A running watch of the keyboard layout; destroying it ends the watch.
class LayoutWatch {
public:
    virtual ~LayoutWatch() = default;
};

// For each XKB keycode (the evdev code + 8, as X11 reports it in
// QKeyEvent::nativeScanCode()), the character that the active layout group
// types on that key without modifiers, upper-case: with a Spanish layout,
// keycode 47 gives "Ñ", with a US layout ";". An entry is empty where the key
// types nothing printable (a dead key, no symbol). The whole result is empty
// when the application does not run on X11. Asks the X server on every call,
// so a layout switched while the program runs is seen. GUI thread only.
std::vector<QString> x11_layout_labels(const std::vector<quint32>& xkb_keycodes);

// Calls `changed` on the GUI thread each time the X server's layout changes:
// a new keymap (setxkbmap, a desktop's layout switcher) or another layout
// group of the same keymap chosen (Alt+Shift between "us,es"). Qt's X11
// platform tells widgets of neither, so the X server's XKB notifications are
// read from Qt's own connection. One change can bring several notifications.
// A null watch when the application does not run on X11. GUI thread only.
std::unique_ptr<LayoutWatch> watch_x11_layout(std::function<void()> changed);

}  // namespace tonvela::gui
