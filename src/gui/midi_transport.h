#pragma once
// The MIDI transport: "Abrir MIDI...", "Reproducir de nuevo", "Detener", the
// file's name, "Exportar audio…", and the seek bar (position slider and "m:ss
// / m:ss"). A file is read once when it is opened, on a thread of its own;
// each start, replay or seek makes a new MidiPlayer on those notes, which
// hands them to the synthesizer's scheduler: they sound on the audio clock,
// and only the current player's notes come out of note_on/note_off, for the
// window to show. "Detener" is always there: besides stopping a file it
// silences every source (stopped()). GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <set>
#include <vector>

#include <memory>

#include "gui/file_paths.h"
#include "midi_playback/player.h"
#include "midi_playback/smf_error_text.h"
#include "midi_playback/smf_reader.h"

class QLabel;
class QPushButton;
class QSlider;
class QWidget;

namespace tonvela::gui {

using midi_playback::describe_midi_error;

// Minutes and two-digit seconds, the fraction dropped, negatives as 0:
// 61.5 -> "1:01", 4503 -> "75:03".
QString format_seconds(double seconds);

class MidiTransport : public QObject {
    Q_OBJECT

public:
    // Steps of the position slider: its value is position / length * SLIDER_RESOLUTION.
    static constexpr int SLIDER_RESOLUTION = 1000;

    // `window` parents the widgets and the warning dialogs; `engine` plays
    // the files and must outlive the transport.
    MidiTransport(QWidget* window, synth::SynthEngine& engine);
    ~MidiTransport() override;

    // The buttons and the file's name, in one row; and the seek bar.
    QWidget* controls() const { return _controls; }
    QWidget* seek_bar() const { return _seek_bar; }

    void set_file_chooser(FileChooser chooser) { _choose_file = std::move(chooser); }

    // Opens `path` and plays it from the start, as "Abrir MIDI..." does once a
    // file is chosen. The file is read on a thread of its own while the
    // window goes on painting (user input waits until it is read). A file the
    // reader refuses changes nothing and is named in a warning with the
    // reader's reason; returns false then.
    bool open_file(const QString& path);
    // Stops what plays, emits stopped() (the window silences every source)
    // and makes the transport ready. Also with nothing playing: "Detener" is
    // the way out of any stuck note.
    void stop();

    // The current player: null before the first start and from the moment it
    // is asked to stop. The transport owns it.
    QPointer<midi_playback::MidiPlayer> player() const { return _player; }
    const std::optional<QString>& current_file() const { return _current_file; }
    double duration_seconds() const { return _duration; }
    // True while the slider's handle is held: the position display stands still.
    bool is_seeking() const { return _seeking; }

    QPushButton* open_button() const { return _open_button; }
    QPushButton* replay_button() const { return _replay_button; }
    QPushButton* stop_button() const { return _stop_button; }
    QLabel* file_label() const { return _file_label; }
    // The widest file name shown whole, in pixels; a longer one is cut in the
    // middle ("coral_a_cua…voces.mid") and shown whole in the label's tooltip.
    static constexpr int FILE_LABEL_WIDTH = 170;
    // Enabled exactly when the replay button is: a file is open and not playing.
    QPushButton* export_button() const { return _export_button; }
    QSlider* position_slider() const { return _position_slider; }
    QLabel* position_label() const { return _position_label; }

    // Moves the slider (signals blocked; half to even, at most
    // SLIDER_RESOLUTION; untouched for a file of length 0) and rewrites the
    // label, for a file `duration` seconds long.
    static void show_position(QSlider* slider, QLabel* label, double seconds, double duration);

signals:
    // The current player's notes (velocity 1-127).
    void note_on(int note, int velocity);
    void note_off(int note);
    // Playback was stopped by the user, by a new start or by closing: the
    // window silences what sounds.
    void stopped();
    // "Exportar audio…" was clicked; current_file() is the file to export.
    void export_requested();

private:
    void _on_open_clicked();
    void _start(double start_offset);
    void _on_player_finished();
    void _on_slider_released();
    void _show_ready();

    QWidget* _window;
    synth::SynthEngine& _engine;
    FileChooser _choose_file;

    QWidget* _controls = nullptr;
    QWidget* _seek_bar = nullptr;
    QPushButton* _open_button = nullptr;    // "Abrir MIDI..."
    QPushButton* _replay_button = nullptr;  // "Reproducir de nuevo"
    QPushButton* _stop_button = nullptr;    // "Detener"
    QLabel* _file_label = nullptr;
    QPushButton* _export_button = nullptr;  // "Exportar audio…"
    QSlider* _position_slider = nullptr;
    QLabel* _position_label = nullptr;

    QPointer<midi_playback::MidiPlayer> _player;
    std::optional<QString> _current_file;  // set by the first successful open
    // The current file's notes, read once when it was opened.
    std::shared_ptr<const std::vector<midi_playback::NoteEvent>> _events;
    double _duration = 0.0;                // seconds
    bool _seeking = false;
    // Notes the current player started and has not ended: a file whose last
    // note-on is never released has them ended when it finishes.
    std::set<int> _sounding;
};

}  // namespace tonvela::gui
