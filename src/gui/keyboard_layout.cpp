#include "gui/keyboard_layout.h"

#include <QGuiApplication>

#include <utility>

#if defined(TONVELA_HAVE_X11_KEYMAP) && QT_CONFIG(xcb)
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QChar>

#include <cstdint>
#include <cstring>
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

namespace {

// Reads the XKB events that reach Qt's connection to the X server. Qt asks
// the server for them (to keep its own keymap current) and passes every event
// to the native filters first; this one only looks and lets each through.
class X11LayoutWatch final : public LayoutWatch, public QAbstractNativeEventFilter {
public:
    X11LayoutWatch(int xkb_event_base, std::function<void()> changed)
        : _xkb_event_base(xkb_event_base), _changed(std::move(changed)) {
        qApp->installNativeEventFilter(this);
    }
    ~X11LayoutWatch() override {
        if (qApp != nullptr) qApp->removeNativeEventFilter(this);
    }
    X11LayoutWatch(const X11LayoutWatch&) = delete;
    X11LayoutWatch& operator=(const X11LayoutWatch&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        if (type != QByteArrayLiteral("xcb_generic_event_t") || message == nullptr) return false;
        // Every XKB event is 32 bytes: the X event code (its top bit marks a
        // sent event), then the XKB event type; a state event's mask of what
        // changed is the 16-bit word at byte 26 (the protocol's layout, in the
        // client's byte order).
        const auto* event = static_cast<const unsigned char*>(message);
        if (static_cast<int>(event[0] & 0x7FU) != _xkb_event_base) return false;
        switch (event[1]) {
            case XkbNewKeyboardNotify:
            case XkbMapNotify:
                _changed();
                break;
            case XkbStateNotify: {
                std::uint16_t what_changed = 0;
                std::memcpy(&what_changed, event + 26, sizeof what_changed);
                if ((what_changed & XkbGroupStateMask) != 0) _changed();
                break;
            }
            default:
                break;
        }
        return false;
    }

private:
    int _xkb_event_base;
    std::function<void()> _changed;
};

}  // namespace

std::unique_ptr<LayoutWatch> watch_x11_layout(std::function<void()> changed) {
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr) return nullptr;
    int opcode = 0;
    int event_base = 0;
    int error_base = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor)) return nullptr;
    return std::make_unique<X11LayoutWatch>(event_base, std::move(changed));
}

#else

std::vector<QString> x11_layout_labels(const std::vector<quint32>& /*xkb_keycodes*/) { return {}; }

std::unique_ptr<LayoutWatch> watch_x11_layout(std::function<void()> /*changed*/) { return nullptr; }

#endif

}  // namespace tonvela::gui
