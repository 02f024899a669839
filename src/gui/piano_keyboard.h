#pragma once
// The drawn piano keyboard: a fixed-size strip of keys played with the mouse
// (press a key, slide across keys while the button is held). It lights every
// sounding key, whatever started it, and prints on each key the computer-keyboard
// letter that plays it. It makes no sound and knows no tunings. GUI thread only.

#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "config/settings.h"

namespace tonvela::gui {

// Pitch classes of the white keys; every other note is a black key.
inline constexpr std::array<int, 7> WHITE_PITCH_CLASSES{0, 2, 4, 5, 7, 9, 11};

class PianoKeyboardWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int WHITE_KEY_WIDTH = 40;
    static constexpr int WHITE_KEY_HEIGHT = 107;
    static constexpr int BLACK_KEY_WIDTH = 24;
    static constexpr int BLACK_KEY_HEIGHT = 67;

    // The range is inclusive and must start on a white key (every black key is
    // placed from the white key a semitone below it); it is not checked.
    explicit PianoKeyboardWidget(int first_note = settings::KEYBOARD_FIRST_NOTE,
                                 int last_note = settings::KEYBOARD_LAST_NOTE,
                                 QWidget* parent = nullptr);

    // Replaces the drawn range; the same range is a no-op. Sounding notes
    // outside the new range are dropped without note_off. A key the mouse holds
    // stays held and is released (with note_off) by the next move or release.
    void set_range(int first_note, int last_note);
    // Labels base_note .. base_note + 16 with the computer keyboard's letters
    // (set_computer_key_labels); no value removes every letter. Labels outside
    // the range are kept but not drawn.
    void set_computer_key_base(std::optional<int> base_note);
    // The letters for offsets 0-16 above the base, as the active keyboard
    // layout prints them (ComputerKeyboardInput::key_labels(): "Ñ" at 16 with a
    // Spanish layout). OFFSET_TO_LABEL until set. Relabels the keys at once.
    void set_computer_key_labels(std::vector<QString> labels);
    // Lights or darkens a note started elsewhere (computer keyboard, MIDI
    // player). Emits nothing; a note outside the range is stored, not drawn.
    void set_external_active(int note, bool active);

    static bool is_white(int note);

    int first_note() const { return _first_note; }
    int last_note() const { return _last_note; }
    const std::vector<int>& white_notes() const { return _white_notes; }
    const std::vector<int>& black_notes() const { return _black_notes; }
    const std::set<int>& active_notes() const { return _active_notes; }
    std::optional<int> mouse_note() const { return _mouse_note; }
    const std::map<int, QString>& key_labels() const { return _key_labels; }

    // Geometry in widget pixels, usable without painting. A rectangle covers
    // left..left+width-1 and 0..height-1: the i-th white key x 40i..40i+39 and
    // y 0..106, a black key y 0..66.
    int white_x(int note) const;        // 40 * position in white_notes()
    int black_x(int note) const;        // white_x(note - 1) + 28
    QRect white_rect(int note) const;
    QRect black_rect(int note) const;
    // The key under a whole-pixel point: black keys first where y <= 67, then
    // white keys; no value outside every key (only possible outside the widget).
    std::optional<int> note_at(QPoint pos) const;

signals:
    // Only for notes the mouse plays, never for set_external_active or notes
    // dropped by set_range.
    void note_on(int note);
    void note_off(int note);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What drawing the key touches (its rectangle and outline), and a repaint of just that.
    QRect _key_drawing(int note) const;
    void _update_key(int note);
    void _rebuild_notes();
    void _press_note(int note);
    void _release_note(int note);

    int _first_note;
    int _last_note;
    std::vector<int> _white_notes;
    std::vector<int> _black_notes;
    std::set<int> _active_notes;
    std::optional<int> _mouse_note;
    // The button whose press started _mouse_note: only its release ends the
    // note, so a second button can never leave a note sounding.
    Qt::MouseButton _mouse_button = Qt::NoButton;
    std::map<int, QString> _key_labels;
    std::optional<int> _computer_key_base;
    std::vector<QString> _computer_key_letters;
};

}  // namespace tonvela::gui
