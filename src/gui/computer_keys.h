#pragma once
// The computer keyboard as a piano keyboard. Installed as an event filter on the
// application object, it hears the keys addressed to any widget or dialog:
// two rows of letters play 17 semitones from a movable base note, Z and X move
// the base an octave, Shift / Ctrl held at a press play that key an octave
// higher / lower. It only emits note numbers; the main window plays them.
// GUI thread only.

#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

#include "config/settings.h"

class QKeyEvent;
class QTimer;

namespace tonvela::gui {

// Qt key code (as QKeyEvent::key() reports it, the same with or without Shift)
// to the semitone offset 0-16 above the base note: A=0, W=1, S=2, ... ;=16.
extern const std::map<int, int> KEY_TO_OFFSET;
// The same keys to the letter printed for them on the drawn keyboard.
extern const std::map<int, QString> KEY_TO_LABEL;
// Offset 0-16 to that letter: "A", "W", "S", "E", "D", "F", "T", "G", "Y", "H",
// "U", "J", "K", "O", "L", "P", ";".
extern const std::vector<QString> OFFSET_TO_LABEL;

inline constexpr int OCTAVE_DOWN_KEY = Qt::Key_Z;
inline constexpr int OCTAVE_UP_KEY = Qt::Key_X;

class ComputerKeyboardInput : public QObject {
    Q_OBJECT

public:
    // The starting base note is stored as given, not clamped to the bounds.
    explicit ComputerKeyboardInput(int base_note = settings::COMPUTER_KEYS_BASE_NOTE,
                                   int min_base = settings::COMPUTER_KEYS_MIN_BASE,
                                   int max_base = settings::COMPUTER_KEYS_MAX_BASE,
                                   QObject* parent = nullptr);

    // The MIDI note that A plays.
    int base_note() const { return _base_note; }
    // Inclusive bounds of base_note() for set_base_note, Z and X.
    int min_base() const { return _min_base; }
    int max_base() const { return _max_base; }

    // Clamps to [min_base, max_base]; emits base_note_changed only when the
    // clamped value differs from the current base note.
    void set_base_note(int base_note);

    // true consumes the event: note keys, Z, X, every auto-repeated key event
    // and the release of a key that started a note. Everything else, including
    // the first press of digits, Backspace or Enter, passes to the widgets.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void note_on(int note);
    // `note` is the note that the key's press started, whatever the base note
    // or the modifiers are at the release.
    void note_off(int note);
    void base_note_changed(int base_note);

private:
    bool _handle_press(const QKeyEvent& event);
    bool _handle_release(const QKeyEvent& event);
    static int _octave_shift(Qt::KeyboardModifiers modifiers);
    void _flush_pending_release();

    // On X11, Qt sometimes reports an auto-repeat of a held key as a plain
    // release followed by a press carrying the same timestamp. A release seen
    // there waits a moment: a press of the same key with the same timestamp
    // shows it was a repeat, and the note keeps sounding.
    struct PendingRelease {
        int key;
        int note;
        quint64 timestamp;
    };
    std::optional<PendingRelease> _pending_release;
    QTimer* _release_timer = nullptr;
    bool _releases_may_be_repeats = false;

    int _base_note;
    int _min_base;
    int _max_base;
    // Held key code -> the note its press started.
    std::map<int, int> _pressed_notes;
};

}  // namespace tonvela::gui
