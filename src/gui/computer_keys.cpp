#include "gui/computer_keys.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "gui/keyboard_layout.h"
#include "gui/text_focus.h"

namespace tonvela::gui {

const std::array<NoteKey, 17> NOTE_KEYS{{
    {Qt::Key_A, Qt::Key_A, 38, 0, "A"},
    {Qt::Key_W, Qt::Key_W, 25, 1, "W"},
    {Qt::Key_S, Qt::Key_S, 39, 2, "S"},
    {Qt::Key_E, Qt::Key_E, 26, 3, "E"},
    {Qt::Key_D, Qt::Key_D, 40, 4, "D"},
    {Qt::Key_F, Qt::Key_F, 41, 5, "F"},
    {Qt::Key_T, Qt::Key_T, 28, 6, "T"},
    {Qt::Key_G, Qt::Key_G, 42, 7, "G"},
    {Qt::Key_Y, Qt::Key_Y, 29, 8, "Y"},
    {Qt::Key_H, Qt::Key_H, 43, 9, "H"},
    {Qt::Key_U, Qt::Key_U, 30, 10, "U"},
    {Qt::Key_J, Qt::Key_J, 44, 11, "J"},
    {Qt::Key_K, Qt::Key_K, 45, 12, "K"},
    {Qt::Key_O, Qt::Key_O, 32, 13, "O"},
    {Qt::Key_L, Qt::Key_L, 46, 14, "L"},
    {Qt::Key_P, Qt::Key_P, 33, 15, "P"},
    {Qt::Key_Semicolon, Qt::Key_Colon, 47, 16, ";"},
}};

namespace {

// Long enough for the press that X11 sends together with a repeat's release to
// arrive, short enough not to be heard as a late release.
constexpr int REPEAT_RELEASE_WAIT_MS = 20;
// setxkbmap's new keymap arrives as a notification per keyboard device, a few
// milliseconds apart: the layout is read once, after the last of them.
constexpr int LAYOUT_SETTLE_MS = 50;

std::vector<QString> us_labels() {
    std::vector<QString> labels;
    for (const NoteKey& key : NOTE_KEYS) labels.push_back(QString::fromLatin1(key.label));
    return labels;
}

std::vector<QString> labels_from(const KeyEventPlatform& platform) {
    std::vector<QString> labels = us_labels();
    if (!platform.layout_labels) return labels;
    std::vector<quint32> keycodes;
    for (const NoteKey& key : NOTE_KEYS) keycodes.push_back(key.xkb_keycode);
    const std::vector<QString> layout = platform.layout_labels(keycodes);
    if (layout.size() != labels.size()) return labels;
    // A key the layout gives nothing printable keeps its US letter.
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (!layout[i].isEmpty()) labels[i] = layout[i];
    return labels;
}

}  // namespace

const std::vector<QString> OFFSET_TO_LABEL = us_labels();

KeyEventPlatform KeyEventPlatform::of_running_application() {
    const QString name = QGuiApplication::platformName();
    const bool x11 = name == QStringLiteral("xcb");
    KeyEventPlatform platform;
    platform.defers_spontaneous_release = x11;
    platform.xkb_scan_codes = x11 || name.startsWith(QStringLiteral("wayland"));
    if (x11) {
        platform.layout_labels = x11_layout_labels;
        platform.watch_layout = watch_x11_layout;
    }
    return platform;
}

ComputerKeyboardInput::ComputerKeyboardInput(int base_note, int min_base, int max_base, QObject* parent,
                                             KeyEventPlatform platform)
    : QObject(parent),
      _release_timer(new QTimer(this)),
      _platform(std::move(platform)),
      _key_labels(labels_from(_platform)),
      _base_note(base_note),
      _min_base(min_base),
      _max_base(max_base) {
    _release_timer->setSingleShot(true);
    _release_timer->setInterval(REPEAT_RELEASE_WAIT_MS);
    connect(_release_timer, &QTimer::timeout, this, &ComputerKeyboardInput::_flush_pending_release);
    if (_platform.watch_layout) {
        _label_refresh_timer = new QTimer(this);
        _label_refresh_timer->setSingleShot(true);
        _label_refresh_timer->setInterval(LAYOUT_SETTLE_MS);
        connect(_label_refresh_timer, &QTimer::timeout, this, &ComputerKeyboardInput::refresh_key_labels);
        _layout_watch = _platform.watch_layout([this] { _label_refresh_timer->start(); });
    }
}

void ComputerKeyboardInput::set_defers_spontaneous_release(bool defers) {
    _platform.defers_spontaneous_release = defers;
    if (!defers) _flush_pending_release();
}

void ComputerKeyboardInput::refresh_key_labels() {
    std::vector<QString> labels = labels_from(_platform);
    if (labels == _key_labels) return;
    _key_labels = std::move(labels);
    emit key_labels_changed(_key_labels);
}

void ComputerKeyboardInput::_flush_pending_release() {
    _release_timer->stop();
    if (!_pending_release) return;
    const int note = _pending_release->note;
    _pending_release.reset();
    emit note_off(note);
}

void ComputerKeyboardInput::set_base_note(int base_note) {
    const int clamped = std::clamp(base_note, _min_base, _max_base);
    if (clamped == _base_note) return;
    _base_note = clamped;
    emit base_note_changed(_base_note);
}

bool ComputerKeyboardInput::eventFilter(QObject* /*watched*/, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            return _handle_press(*static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease:
            return _handle_release(*static_cast<QKeyEvent*>(event));
        case QEvent::ApplicationStateChange:
            // The layout may have been switched while another program had the keyboard.
            if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() == Qt::ApplicationActive)
                refresh_key_labels();
            return false;
        default:
            return false;
    }
}

ComputerKeyboardInput::PhysicalKey ComputerKeyboardInput::_physical_key(const QKeyEvent& event) {
    if (event.nativeScanCode() != 0) return {event.nativeScanCode(), 0};
    for (const NoteKey& note_key : NOTE_KEYS)
        if (event.key() == note_key.shifted_key) return {0, note_key.key};
    return {0, event.key()};
}

const NoteKey* ComputerKeyboardInput::_note_key(const QKeyEvent& event) const {
    const bool by_position = _platform.xkb_scan_codes && event.nativeScanCode() != 0;
    const auto found = std::find_if(NOTE_KEYS.begin(), NOTE_KEYS.end(), [&](const NoteKey& note_key) {
        return by_position ? event.nativeScanCode() == note_key.xkb_keycode
                           : event.key() == note_key.key || event.key() == note_key.shifted_key;
    });
    return found == NOTE_KEYS.end() ? nullptr : &*found;
}

bool ComputerKeyboardInput::_is_octave_key(const QKeyEvent& event, int key, quint32 xkb_keycode) const {
    if (_platform.xkb_scan_codes && event.nativeScanCode() != 0) return event.nativeScanCode() == xkb_keycode;
    return event.key() == key;
}

bool ComputerKeyboardInput::_handle_press(const QKeyEvent& event) {
    const PhysicalKey physical = _physical_key(event);
    if (_pending_release) {
        if (physical == _pending_release->key && event.timestamp() == _pending_release->timestamp) {
            _pressed_notes[_pending_release->key] = _pending_release->note;
            _pending_release.reset();
            _release_timer->stop();
            return true;
        }
        _flush_pending_release();
    }
    // A key that holds a note stays ours; any other belongs to a text field
    // that has the focus, repeats included (holding Backspace there deletes on).
    const bool held = _pressed_notes.contains(physical);
    if (!held && focus_takes_text(QApplication::focusWidget())) return false;
    // Holding a key must act as one press.
    if (event.isAutoRepeat()) return true;
    if (_is_octave_key(event, OCTAVE_DOWN_KEY, OCTAVE_DOWN_XKB_KEYCODE)) {
        set_base_note(_base_note - 12);
        return true;
    }
    if (_is_octave_key(event, OCTAVE_UP_KEY, OCTAVE_UP_XKB_KEYCODE)) {
        set_base_note(_base_note + 12);
        return true;
    }
    const NoteKey* note_key = _note_key(event);
    if (note_key == nullptr) return false;
    // A key whose release was lost (focus left the application) stays held
    // until its next release; pressing it again must not start a second note.
    if (held) return true;
    const int note = _base_note + note_key->offset + _octave_shift(event.modifiers());
    if (note >= 0 && note <= 127) {
        _pressed_notes[physical] = note;
        emit note_on(note);
    }
    _check_label(*note_key, event);
    return true;
}

bool ComputerKeyboardInput::_handle_release(const QKeyEvent& event) {
    const PhysicalKey physical = _physical_key(event);
    const auto held = _pressed_notes.find(physical);
    if (event.isAutoRepeat()) return held != _pressed_notes.end() || !focus_takes_text(QApplication::focusWidget());
    if (held == _pressed_notes.end()) return false;
    // The recorded note, not one recomputed from the current base and
    // modifiers: a key always stops the very note it started.
    const int note = held->second;
    _pressed_notes.erase(held);
    if (_platform.defers_spontaneous_release && event.spontaneous()) {
        _flush_pending_release();
        _pending_release = PendingRelease{physical, note, event.timestamp()};
        _release_timer->start();
        return true;
    }
    emit note_off(note);
    return true;
}

void ComputerKeyboardInput::_check_label(const NoteKey& note_key, const QKeyEvent& event) {
    // Only a plain press types the character printed on the key; dead keys type nothing.
    if (!_platform.layout_labels || event.modifiers() != Qt::NoModifier || event.text().isEmpty()) return;
    if (event.text().toUpper() != _key_labels[static_cast<std::size_t>(note_key.offset)]) refresh_key_labels();
}

int ComputerKeyboardInput::_octave_shift(Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    if (shift && !ctrl) return 12;
    if (ctrl && !shift) return -12;
    return 0;
}

}  // namespace tonvela::gui
