#include "gui/keyboard_layout.h"

#include <QGuiApplication>

#if defined(TONVELA_HAVE_X11_KEYMAP) && QT_CONFIG(xcb)
#include <QChar>
// Xlib's headers define macros (KeyPress, None, Bool...) that clash with Qt's
// names: they come last and nothing of Qt's is included after them.
#include <X11/XKBlib.h>
#include <xkbcommon/xkbcommon.h>
#endif

namespace tonvela::gui {

#if defined(TONVELA_HAVE_X11_KEYMAP) && QT_CONFIG(xcb)

std::vector<QString> x11_layout_labels(const std::vector<quint32>& xkb_keycodes) {
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr) return {};
    // A fresh copy of the map each time: Qt reads the X events through xcb, so
    // Xlib's own cached map would never learn of a layout change.
    XkbDescPtr keymap = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (keymap == nullptr) return {};
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);

    std::vector<QString> labels;
    labels.reserve(xkb_keycodes.size());
    for (const quint32 keycode : xkb_keycodes) {
        QString label;
        if (keycode >= keymap->min_key_code && keycode <= keymap->max_key_code) {
            const auto key = static_cast<KeyCode>(keycode);
            const int groups = XkbKeyNumGroups(keymap, key);
            if (groups > 0) {
                // A key with fewer groups than the active one wraps, as the server does.
                const int group = state.group % groups;
                const KeySym symbol = XkbKeySymEntry(keymap, key, 0, group);
                const char32_t character = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(symbol));
                // The simple upper-case mapping keeps one character (ß stays ß).
                const char32_t upper = QChar::toUpper(character);
                if (character != 0 && QChar::isPrint(upper)) label = QString::fromUcs4(&upper, 1);
            }
        }
        labels.push_back(label);
    }
    XkbFreeKeyboard(keymap, 0, True);
    return labels;
}

#else

std::vector<QString> x11_layout_labels(const std::vector<quint32>& /*xkb_keycodes*/) { return {}; }

#endif

}  // namespace tonvela::gui
