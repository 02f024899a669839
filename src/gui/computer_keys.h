#pragma once
// The computer keyboard as a piano keyboard. Installed as an event filter on the
// application object, it hears the keys addressed to any widget or dialog:
// two rows of letters play 17 semitones from a movable base note, Z and X move
// the base an octave, Shift / Ctrl held at a press play that key an octave
// higher / lower. The note keys are physical keys: those of A W S E D F T G Y H
// U J K O L P ; on a US keyboard, whatever the active layout prints on them (Ñ
// beside L on a Spanish one). While a text field has the focus, keys that play
// no note are the field's. It only emits note numbers; the main window plays
// them. GUI thread only.

#include <QObject>
#include <QString>

#include <array>
#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "config/settings.h"
#include "gui/keyboard_layout.h"

class QKeyEvent;
class QTimer;

namespace tonvela::gui {

// One key of the two note rows.
struct NoteKey {
    // The key code a US layout reports for it (QKeyEvent::key()).
    Qt::Key key;
    // The code a US layout reports with Shift held: letters keep theirs, ";"
    // becomes ":". Where keys are told apart by key code, both play the note.
    Qt::Key shifted_key;
    // The same physical key as X11 and Wayland number it in
    // QKeyEvent::nativeScanCode(): the evdev code + 8 (A is 38).
    quint32 xkb_keycode;
    // Semitones above the base note, 0-16.
    int offset;
    // What a US keyboard prints on it; the drawn keyboard shows the active
    // layout's character instead where it is known (key_labels()).
    const char* label;
};

// Offsets 0-16 in order: A W S E D F T G Y H U J K O L P ;.
extern const std::array<NoteKey, 17> NOTE_KEYS;
// Offset 0-16 to the US letter: "A", "W", "S", "E", "D", "F", "T", "G", "Y",
// "H", "U", "J", "K", "O", "L", "P", ";".
extern const std::vector<QString> OFFSET_TO_LABEL;

inline constexpr int OCTAVE_DOWN_KEY = Qt::Key_Z;
inline constexpr int OCTAVE_UP_KEY = Qt::Key_X;
// The physical Z and X keys as XKB keycodes.
inline constexpr quint32 OCTAVE_DOWN_XKB_KEYCODE = 52;
inline constexpr quint32 OCTAVE_UP_XKB_KEYCODE = 53;

// What the windowing platform's key events carry. of_running_application()
// describes the platform the application runs on; tests build their own to
// drive each path on any platform.
struct KeyEventPlatform {
    // Qt 6.4 on X11 sometimes reports an auto-repeat of a held key as a plain
    // release followed by a press with the same timestamp. With this set, a
    // spontaneous release of a note key waits 20 ms for such a press before
    // its note stops.
    bool defers_spontaneous_release = false;
    // nativeScanCode() holds XKB keycodes (X11, Wayland): the note keys and Z,
    // X are found by physical key. Otherwise, and for events that carry no
    // scan code, by the key code a US layout reports.
    bool xkb_scan_codes = false;
    // For each XKB keycode, what the active layout prints on that key, upper
    // case, empty where unknown; an empty result means "unknown, use the US
    // letters". Unset: the US letters.
    std::function<std::vector<QString>(const std::vector<quint32>& xkb_keycodes)> layout_labels;
    // Starts a watch that calls its argument when the active layout changes,
    // for as long as the watch lives. Unset, or a null watch: the labels are
    // asked for again only when the application becomes active and when a
    // note key types another character than its label.
    std::function<std::unique_ptr<LayoutWatch>(std::function<void()> changed)> watch_layout;

    static KeyEventPlatform of_running_application();
};

class ComputerKeyboardInput : public QObject {
    Q_OBJECT

public:
    // The starting base note is stored as given, not clamped to the bounds.
    explicit ComputerKeyboardInput(int base_note = settings::COMPUTER_KEYS_BASE_NOTE,
                                   int min_base = settings::COMPUTER_KEYS_MIN_BASE,
                                   int max_base = settings::COMPUTER_KEYS_MAX_BASE, QObject* parent = nullptr,
                                   KeyEventPlatform platform = KeyEventPlatform::of_running_application());

    // The MIDI note that A plays.
    int base_note() const { return _base_note; }
    // Inclusive bounds of base_note() for set_base_note, Z and X.
    int min_base() const { return _min_base; }
    int max_base() const { return _max_base; }

    // Clamps to [min_base, max_base]; emits base_note_changed only when the
    // clamped value differs from the current base note.
    void set_base_note(int base_note);

    // Turns the X11 wait for a repeat's press on or off (see KeyEventPlatform).
    // A release already waiting stops its note at once when it is turned off.
    void set_defers_spontaneous_release(bool defers);

    // What the note keys print, offsets 0-16, for the drawn keyboard: the
    // active layout's characters where the platform tells them, otherwise
    // OFFSET_TO_LABEL ("A" ... "Ñ" with a Spanish layout on X11).
    const std::vector<QString>& key_labels() const { return _key_labels; }
    // Asks the platform again; emits key_labels_changed when they differ. The
    // input does this itself when the platform's watch reports a new layout,
    // when the application becomes active and when a note key types a
    // character other than its label (a switch the watch could not see).
    void refresh_key_labels();

    // true consumes the event: note keys, Z, X, every auto-repeated key event
    // and the release of a key that started a note. Everything else, including
    // the first press of digits, Backspace or Enter, passes to the widgets.
    // While a text field has the focus (focus_takes_text), only the keys that
    // are holding a note are taken.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void note_on(int note);
    // `note` is the note that the key's press started, whatever the base note,
    // the modifiers or the character are at the release.
    void note_off(int note);
    void base_note_changed(int base_note);
    void key_labels_changed(const std::vector<QString>& labels);

private:
    // A key as the hand knows it: the platform's scan code where there is
    // one, else the key code with a shifted symbol folded onto its key, so that
    // Shift pressed while the key is down does not change which key it is.
    struct PhysicalKey {
        quint32 scan_code = 0;
        int key = 0;
        auto operator<=>(const PhysicalKey&) const = default;
    };
    static PhysicalKey _physical_key(const QKeyEvent& event);
    const NoteKey* _note_key(const QKeyEvent& event) const;
    bool _is_octave_key(const QKeyEvent& event, int key, quint32 xkb_keycode) const;

    bool _handle_press(const QKeyEvent& event);
    bool _handle_release(const QKeyEvent& event);
    static int _octave_shift(Qt::KeyboardModifiers modifiers);
    void _flush_pending_release();
    void _check_label(const NoteKey& note_key, const QKeyEvent& event);

    // On X11, Qt sometimes reports an auto-repeat of a held key as a plain
    // release followed by a press carrying the same timestamp. A release seen
    // there waits a moment: a press of the same key with the same timestamp
    // shows it was a repeat, and the note keeps sounding.
    struct PendingRelease {
        PhysicalKey key;
        int note;
        quint64 timestamp;
    };
    std::optional<PendingRelease> _pending_release;
    QTimer* _release_timer = nullptr;

    KeyEventPlatform _platform;
    std::vector<QString> _key_labels;
    // One look at the layout after a burst of change notifications.
    QTimer* _label_refresh_timer = nullptr;
    int _base_note;
    int _min_base;
    int _max_base;
    // Held key -> the note its press started.
    std::map<PhysicalKey, int> _pressed_notes;
    // Last: it calls back into this object, so it goes first.
    std::unique_ptr<LayoutWatch> _layout_watch;
};

}  // namespace tonvela::gui
