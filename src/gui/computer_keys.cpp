#include "gui/computer_keys.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace tonvela::gui {

const std::map<int, int> KEY_TO_OFFSET{
    {Qt::Key_A, 0},  {Qt::Key_W, 1},  {Qt::Key_S, 2},  {Qt::Key_E, 3},         {Qt::Key_D, 4},
    {Qt::Key_F, 5},  {Qt::Key_T, 6},  {Qt::Key_G, 7},  {Qt::Key_Y, 8},         {Qt::Key_H, 9},
    {Qt::Key_U, 10}, {Qt::Key_J, 11}, {Qt::Key_K, 12}, {Qt::Key_O, 13},        {Qt::Key_L, 14},
    {Qt::Key_P, 15}, {Qt::Key_Semicolon, 16},
};

const std::map<int, QString> KEY_TO_LABEL{
    {Qt::Key_A, "A"}, {Qt::Key_W, "W"}, {Qt::Key_S, "S"}, {Qt::Key_E, "E"}, {Qt::Key_D, "D"},
    {Qt::Key_F, "F"}, {Qt::Key_T, "T"}, {Qt::Key_G, "G"}, {Qt::Key_Y, "Y"}, {Qt::Key_H, "H"},
    {Qt::Key_U, "U"}, {Qt::Key_J, "J"}, {Qt::Key_K, "K"}, {Qt::Key_O, "O"}, {Qt::Key_L, "L"},
    {Qt::Key_P, "P"}, {Qt::Key_Semicolon, ";"},
};

namespace {

// Long enough for the press that X11 sends together with a repeat's release to
// arrive, short enough not to be heard as a late release.
constexpr int REPEAT_RELEASE_WAIT_MS = 20;

// Defined after the two tables above in this file, so they are built first.
std::vector<QString> derive_offset_to_label() {
    std::vector<QString> labels(KEY_TO_OFFSET.size());
    for (const auto& [key, offset] : KEY_TO_OFFSET) labels.at(static_cast<std::size_t>(offset)) = KEY_TO_LABEL.at(key);
    return labels;
}

}  // namespace

const std::vector<QString> OFFSET_TO_LABEL = derive_offset_to_label();

ComputerKeyboardInput::ComputerKeyboardInput(int base_note, int min_base, int max_base, QObject* parent)
    : QObject(parent),
      _release_timer(new QTimer(this)),
      _releases_may_be_repeats(QGuiApplication::platformName() == QStringLiteral("xcb")),
      _base_note(base_note),
      _min_base(min_base),
      _max_base(max_base) {
    _release_timer->setSingleShot(true);
    _release_timer->setInterval(REPEAT_RELEASE_WAIT_MS);
    connect(_release_timer, &QTimer::timeout, this, &ComputerKeyboardInput::_flush_pending_release);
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
        default:
            return false;
    }
}

bool ComputerKeyboardInput::_handle_press(const QKeyEvent& event) {
    // Holding a key must act as one press, in text fields too.
    if (event.isAutoRepeat()) return true;
    if (_pending_release) {
        if (event.key() == _pending_release->key && event.timestamp() == _pending_release->timestamp) {
            _pressed_notes[_pending_release->key] = _pending_release->note;
            _pending_release.reset();
            _release_timer->stop();
            return true;
        }
        _flush_pending_release();
    }
    const int key = event.key();
    if (key == OCTAVE_DOWN_KEY) {
        set_base_note(_base_note - 12);
        return true;
    }
    if (key == OCTAVE_UP_KEY) {
        set_base_note(_base_note + 12);
        return true;
    }
    const auto offset = KEY_TO_OFFSET.find(key);
    if (offset == KEY_TO_OFFSET.end()) return false;
    // A key whose release was lost (focus left the application) stays held
    // until its next release; pressing it again must not start a second note.
    if (_pressed_notes.contains(key)) return true;
    const int note = _base_note + offset->second + _octave_shift(event.modifiers());
    if (note >= 0 && note <= 127) {
        _pressed_notes[key] = note;
        emit note_on(note);
    }
    return true;
}

bool ComputerKeyboardInput::_handle_release(const QKeyEvent& event) {
    if (event.isAutoRepeat()) return true;
    const auto held = _pressed_notes.find(event.key());
    if (held == _pressed_notes.end()) return false;
    // The recorded note, not one recomputed from the current base and
    // modifiers: a key always stops the very note it started.
    const int note = held->second;
    const int key = held->first;
    _pressed_notes.erase(held);
    if (_releases_may_be_repeats && event.spontaneous()) {
        _flush_pending_release();
        _pending_release = PendingRelease{key, note, event.timestamp()};
        _release_timer->start();
        return true;
    }
    emit note_off(note);
    return true;
}

int ComputerKeyboardInput::_octave_shift(Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    if (shift && !ctrl) return 12;
    if (ctrl && !shift) return -12;
    return 0;
}

}  // namespace tonvela::gui
