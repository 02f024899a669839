#include "gui/piano_keyboard.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

#include "gui/computer_keys.h"
#include "music_theory/pitch_class.h"

namespace tonvela::gui {

namespace {

// Idle white keys by absolute octave, (note // 12) mod 3, so that the octaves
// stay told apart and a tint stays with its notes when the range moves.
const std::array<QColor, 3> OCTAVE_TINTS{QColor("#ffffff"), QColor("#eaf1fb"), QColor("#fbf1e4")};
const QColor WHITE_SOUNDING("#ffd54f");
const QColor BLACK_SOUNDING("#ff8f00");
const QColor WHITE_LABEL("#616161");

// Letters sit in the bottom rows of a key, so a white key's letter stays below
// the black keys: 25 rows on white keys, 21 on black ones.
constexpr int WHITE_LABEL_BAND = 25;
constexpr int BLACK_LABEL_BAND = 21;

const QColor& octave_tint(int note) {
    const int octave = music_theory::floor_div(note, 12);
    return OCTAVE_TINTS[static_cast<std::size_t>(music_theory::floor_mod(octave, 3))];
}

}  // namespace

PianoKeyboardWidget::PianoKeyboardWidget(int first_note, int last_note, QWidget* parent)
    : QWidget(parent), _first_note(first_note), _last_note(last_note), _computer_key_letters(OFFSET_TO_LABEL) {
    _rebuild_notes();
}

bool PianoKeyboardWidget::is_white(int note) {
    const int pitch_class = music_theory::pitch_class(note);
    return std::find(WHITE_PITCH_CLASSES.begin(), WHITE_PITCH_CLASSES.end(), pitch_class) !=
           WHITE_PITCH_CLASSES.end();
}

void PianoKeyboardWidget::_rebuild_notes() {
    _white_notes.clear();
    _black_notes.clear();
    for (int note = _first_note; note <= _last_note; ++note) (is_white(note) ? _white_notes : _black_notes).push_back(note);
    setFixedSize(static_cast<int>(_white_notes.size()) * WHITE_KEY_WIDTH, WHITE_KEY_HEIGHT);
}

void PianoKeyboardWidget::set_range(int first_note, int last_note) {
    if (first_note == _first_note && last_note == _last_note) return;
    _first_note = first_note;
    _last_note = last_note;
    std::erase_if(_active_notes, [&](int note) { return note < first_note || note > last_note; });
    _rebuild_notes();
    update();
}

void PianoKeyboardWidget::set_computer_key_base(std::optional<int> base_note) {
    _computer_key_base = base_note;
    _key_labels.clear();
    if (base_note) {
        for (std::size_t offset = 0; offset < _computer_key_letters.size(); ++offset)
            _key_labels[*base_note + static_cast<int>(offset)] = _computer_key_letters[offset];
    }
    update();
}

void PianoKeyboardWidget::set_computer_key_labels(std::vector<QString> labels) {
    _computer_key_letters = std::move(labels);
    set_computer_key_base(_computer_key_base);
}

void PianoKeyboardWidget::set_external_active(int note, bool active) {
    const bool changed = active ? _active_notes.insert(note).second : _active_notes.erase(note) > 0;
    if (changed) _update_key(note);
}

QRect PianoKeyboardWidget::_key_drawing(int note) const {
    // A stroked rectangle covers its size plus the pen's width.
    return (is_white(note) ? white_rect(note) : black_rect(note)).adjusted(0, 0, 1, 1);
}

void PianoKeyboardWidget::_update_key(int note) {
    // Notes of a piece come many times a second: only the key is repainted
    // (with the keys that overlap it), not the whole strip.
    if (note >= _first_note && note <= _last_note) update(_key_drawing(note));
}

int PianoKeyboardWidget::white_x(int note) const {
    // Counting the white keys below `note` gives a white key's own position and
    // keeps a range that starts on a black key drawable (its first black key at 28).
    const auto position = std::lower_bound(_white_notes.begin(), _white_notes.end(), note) - _white_notes.begin();
    return static_cast<int>(position) * WHITE_KEY_WIDTH;
}

int PianoKeyboardWidget::black_x(int note) const {
    return white_x(note - 1) + WHITE_KEY_WIDTH - BLACK_KEY_WIDTH / 2;
}

QRect PianoKeyboardWidget::white_rect(int note) const {
    return QRect(white_x(note), 0, WHITE_KEY_WIDTH, WHITE_KEY_HEIGHT);
}

QRect PianoKeyboardWidget::black_rect(int note) const {
    return QRect(black_x(note), 0, BLACK_KEY_WIDTH, BLACK_KEY_HEIGHT);
}

std::optional<int> PianoKeyboardWidget::note_at(QPoint pos) const {
    if (pos.y() <= BLACK_KEY_HEIGHT) {
        for (int note : _black_notes)
            if (black_rect(note).contains(pos)) return note;
    }
    for (int note : _white_notes)
        if (white_rect(note).contains(pos)) return note;
    return std::nullopt;
}

void PianoKeyboardWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    // Keys wholly outside the repainted area are skipped; the rest are drawn
    // in the usual order, so overlapping keys still stack as in a full paint.
    const QRect dirty = event->rect();
    const auto visible = [&](int note) { return _key_drawing(note).intersects(dirty); };

    for (int note : _white_notes) {
        if (!visible(note)) continue;
        const bool sounding = _active_notes.contains(note);
        painter.setBrush(sounding ? WHITE_SOUNDING : octave_tint(note));
        painter.drawRect(white_rect(note));
    }
    for (int note : _black_notes) {
        if (!visible(note)) continue;
        painter.setBrush(_active_notes.contains(note) ? BLACK_SOUNDING : QColor(Qt::black));
        painter.drawRect(black_rect(note));
    }

    if (_key_labels.empty()) return;
    const auto draw_label = [&](int note, QRect rect, int band) {
        const auto label = _key_labels.find(note);
        if (label == _key_labels.end() || !visible(note)) return;
        rect.setTop(rect.bottom() - (band - 1));
        painter.drawText(rect, Qt::AlignHCenter | Qt::AlignBottom, label->second);
    };
    painter.setPen(WHITE_LABEL);
    for (int note : _white_notes) draw_label(note, white_rect(note), WHITE_LABEL_BAND);
    painter.setPen(Qt::white);
    for (int note : _black_notes) draw_label(note, black_rect(note), BLACK_LABEL_BAND);
}

void PianoKeyboardWidget::mousePressEvent(QMouseEvent* event) {
    // While a key is held, further buttons are ignored: the note they would
    // start could outlive the one the first button still holds.
    if (_mouse_note) return;
    const auto note = note_at(event->position().toPoint());
    if (!note) return;
    _mouse_note = note;
    _mouse_button = event->button();
    _press_note(*note);
}

void PianoKeyboardWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!_mouse_note) return;
    const auto note = note_at(event->position().toPoint());
    if (note == _mouse_note) return;
    const int old_note = *_mouse_note;
    _mouse_note = note;
    if (!note) _mouse_button = Qt::NoButton;
    _release_note(old_note);
    if (note) _press_note(*note);
}

void PianoKeyboardWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!_mouse_note || event->button() != _mouse_button) return;
    const int note = *_mouse_note;
    _mouse_note.reset();
    _mouse_button = Qt::NoButton;
    _release_note(note);
}

void PianoKeyboardWidget::_press_note(int note) {
    _active_notes.insert(note);
    _update_key(note);
    emit note_on(note);
}

void PianoKeyboardWidget::_release_note(int note) {
    _active_notes.erase(note);
    _update_key(note);
    emit note_off(note);
}

}  // namespace tonvela::gui
