#pragma once
// The single main window: owns the synthesizer engine and every widget, builds
// them in a fixed order, and routes notes and tuning changes between them.
// Everything here runs on the GUI thread.

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio_capture/loopback.h"
#include "midi_playback/player.h"
#include "midi_playback/smf_reader.h"
#include "synth_engine/engine.h"
#include "tuning_engine/base.h"

class QAction;
class QCheckBox;
class QLayout;
class QHBoxLayout;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace tonvela::gui {

class ComputerKeyboardInput;
class InfoPanel;
class PianoKeyboardWidget;
class TuningComparisonWidget;
class WaveformWidget;

// The MIDI reader's reason for refusing a file, in the user's language, as one
// sentence with the byte offset where it applies: "el archivo está cortado (byte 14)."
QString describe_midi_error(const midi_playback::SmfError& error);

// Width in semitones of the drawn keyboard's range when it follows the computer keyboard.
inline constexpr int KEYBOARD_SPAN_SEMITONES = settings::KEYBOARD_LAST_NOTE - settings::KEYBOARD_FIRST_NOTE;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Tests open the window on a small SoundFont without an audio output;
    // the program itself uses the defaults.
    struct Options {
        std::filesystem::path soundfont_path = settings::SOUNDFONT_PATH;
        synth::SynthEngine::Options engine;
    };

    // Asks the user for a file to open: (parent, title, start folder, filter) -> path, empty when cancelled.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

    MainWindow();
    explicit MainWindow(const Options& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- Read access for tests and tools ------------------------------------
    synth::SynthEngine& engine() { return *synth; }
    const std::optional<tuning::FrequencyTable>& frequency_table() const { return _freq_table; }
    const std::string& current_tuning_id() const { return _current_tuning_id; }
    const std::set<int>& active_notes() const { return _active_notes; }
    const std::set<int>& external_active_notes() const { return _external_active_notes; }
    // Replaces the open-file dialogs (tests answer them without a modal loop).
    void set_file_chooser(FileChooser chooser) { _choose_file = std::move(chooser); }

    // The tonic (MIDI 60-71) and its frequency (Hz, three decimals) that the
    // tuning is computed for: the tonic selector's entry and the reference box.
    int tonic_note() const;
    double reference_frequency() const;

    // --- Widgets (owned through the Qt parent chain) ------------------------
    PianoKeyboardWidget* keyboard = nullptr;
    InfoPanel* info_panel = nullptr;
    QSlider* octave_slider = nullptr;
    QLabel* octave_label = nullptr;
    QComboBox* instrument_combo = nullptr;
    QComboBox* tonic_combo = nullptr;
    QDoubleSpinBox* root_freq_spin = nullptr;
    QLabel* soundfont_label = nullptr;
    QPushButton* soundfont_button = nullptr;
    QAction* usage_help_action = nullptr;
    QAction* tuning_logic_action = nullptr;
    QAction* changelog_action = nullptr;
    QAction* about_action = nullptr;
    TuningComparisonWidget* comparison_widget = nullptr;
    std::map<std::string, QCheckBox*> comparison_checks;  // by tuning id
    ComputerKeyboardInput* computer_keys_input() const { return computer_keys.get(); }

public slots:
    // Recomputes the playing tuning's 128 frequencies and applies them to the
    // main channel at once. Accepts and ignores any signal arguments. When the
    // engine refuses them, the table that plays stays, and so do the tonic
    // selector and the reference box that it was computed for.
    void _recompute_tuning();
    void _on_tuning_selected(const QString& tuning_id);

    // Note routing. The mouse notes come from the drawn keyboard, which lights
    // its own keys; external notes (computer keyboard, MIDI player) are lit here.
    void _play_note(int note);
    void _stop_note(int note);
    void _on_external_note_on(int note, int velocity = 100);
    void _on_external_note_off(int note);

    void _on_instrument_changed(int index);
    void _on_tonic_changed(int index);
    void _on_choose_soundfont();
    // Loads a SoundFont chosen by the user; on failure the current one keeps
    // playing and a warning names the file and the reason. True when loaded.
    bool _load_soundfont_file(const QString& path);

    // The comparison chart (main_window_chart.cpp).
    void _on_comparison_selection_changed();
    void _on_preview_freq_on(double freq_hz);
    void _on_glissando_changed(double freq_hz);
    void _on_preview_freq_off();

    void _on_octave_slider_changed(int octave_index);
    void _on_computer_base_changed(int base_note);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // <oscilloscope> (main_window_waveform.cpp)
public:
    // The loopback recorder: created not started; the check box starts and stops it.
    std::unique_ptr<audio_capture::LoopbackRecorder> waveform_recorder;
    WaveformWidget* waveform_widget = nullptr;
    QLabel* waveform_zoom_label = nullptr;
    QSlider* waveform_zoom_slider = nullptr;  // index into ZOOM_STEPS_SECONDS
    QLabel* waveform_gain_label = nullptr;
    QSlider* waveform_gain_slider = nullptr;  // twice the gain, 1-40
    QCheckBox* waveform_enabled_check = nullptr;
    // Shown and hidden with the check box: zoom label, "←", zoom slider, "→",
    // oscilloscope, gain label, "↑", gain slider, "↓".
    std::vector<QWidget*> _waveform_dependent_widgets;

    void _on_waveform_zoom_slider_changed(int index);
    void _on_waveform_gain_slider_changed(int raw_value);
    // Shows or hides the oscilloscope and its controls, then starts or stops
    // the recorder (stopping waits up to 2 s for its thread).
    void _on_waveform_enabled_toggled(bool enabled);
    // A 20 x 20 label drawn like a key of a computer keyboard; it reacts to nothing.
    QLabel* _make_key_cap(const QString& symbol);

private:
    void _create_waveform_recorder();      // construction step 3
    void _create_waveform_widgets();       // construction step 6
    QLayout* _build_oscilloscope_column(); // construction step 19; the third row
    void _stop_waveform_recorder();        // on close
    // From eventFilter: the first press of an arrow key moves the zoom (left,
    // right) or gain (down, up) slider, in any widget or dialog, and is consumed
    // also at the ends of their ranges; repeats pass on. True consumes.
    bool _handle_arrow_key(QEvent* event);
    // </oscilloscope>

    // <transport> (main_window_transport.cpp)
public:
    // Steps of the position slider: its value is position / length * SLIDER_RESOLUTION.
    static constexpr int SLIDER_RESOLUTION = 1000;

    QPushButton* open_midi_button = nullptr;    // "Abrir MIDI..."
    QPushButton* replay_midi_button = nullptr;  // "Reproducir de nuevo"
    QPushButton* stop_midi_button = nullptr;    // "Detener"
    QLabel* midi_file_label = nullptr;          // the current file's name
    QSlider* position_slider = nullptr;         // 0 to SLIDER_RESOLUTION
    QLabel* position_label = nullptr;           // "m:ss / m:ss"

    // The player whose signals the window follows. Null before the first
    // start and from the moment its player is asked to stop, so that nothing
    // a stopped or replaced player queued can sound. Every player deletes
    // itself (deleteLater) once its thread has finished; by then all it queued
    // has been delivered, so a later player at the same address never meets
    // an old player's signal.
    QPointer<midi_playback::MidiPlayer> midi_player;
    std::optional<QString> _current_midi_path;  // set by the first successful open
    double _current_duration = 0.0;             // seconds
    bool _seeking = false;                      // the slider's handle is held

    // Minutes and two-digit seconds, the fraction dropped, negatives as 0:
    // 61.5 -> "1:01", 4503 -> "75:03".
    static QString _format_seconds(double seconds);

    // Opens `path` and plays it from the start, as "Abrir MIDI..." does once a
    // file is chosen. A file the reader refuses changes nothing and is named
    // in a warning with the reader's reason; returns false then.
    bool open_midi_file(const QString& path);

public slots:
    // The open dialog goes through _choose_file, then open_midi_file.
    void _on_open_midi();
    void _on_replay_midi();
    // Stops what plays and starts a new player at `start_offset` seconds. When
    // the file can no longer be read, the transport is left ready.
    void _start_midi_playback(double start_offset);
    // Stops the player (waiting up to 2000 ms for its thread), silences both
    // synthesizer channels, releases the external notes and makes the
    // transport ready. Also with no player running.
    void _stop_midi_playback();
    void _on_midi_note_on(int note, int velocity);
    void _on_midi_note_off(int note);
    void _on_midi_position_changed(double seconds);
    void _on_midi_playback_finished();
    // Moves the slider (signals blocked; half to even, at most
    // SLIDER_RESOLUTION; untouched for a 0-length file) and rewrites the label.
    void _update_position_display(double seconds);
    void _on_slider_pressed();
    void _on_slider_released();

private:
    // True when the signal being handled comes from the current player.
    bool _is_current_player() const;

    void _create_midi_transport();                 // construction step 14
    void _add_midi_transport(QHBoxLayout* row);    // step 15: opens the MIDI row
    QLayout* _create_seek_bar();                   // step 16; the second row
    void _close_midi_transport();                  // first step of closing

    // Players not yet deleted. A window destroyed without being closed stops
    // them here; a thread that outlives the 2000 ms wait is left to delete
    // itself when it finishes rather than destroyed while it runs.
    struct MidiPlayerKeeper {
        MidiPlayerKeeper() = default;
        MidiPlayerKeeper(const MidiPlayerKeeper&) = delete;
        MidiPlayerKeeper& operator=(const MidiPlayerKeeper&) = delete;
        ~MidiPlayerKeeper();
        std::vector<QPointer<midi_playback::MidiPlayer>> players;
    };
    MidiPlayerKeeper _midi_players;
    // </transport>

    // <help> (main_window_help.cpp)
public:
    // Footer button "v<version>": the newest version in changelog.yaml when
    // the window was built; a click opens the version history.
    QPushButton* version_button = nullptr;

public slots:
    // Each builds a new modal dialog parented to the window and returns when
    // it is closed; nothing of it survives into the next opening.
    void _on_show_usage_help();
    void _on_show_tuning_logic_help();
    void _on_show_changelog();
    void _on_show_about();

private:
    void _connect_help_actions();  // construction step 12, after the menu's entries exist
    QLayout* _build_footer();      // construction step 18; the last row
    // </help>

    QLayout* _create_comparison_chart();  // construction step 11; returns the "Comparar:" bar

    // Runs a slot's body so that nothing it throws reaches Qt, which would end
    // the program. A failure is shown in the status bar for a few seconds and
    // written to stderr, naming `action` (Spanish, e.g. "cambiar la tónica");
    // the program goes on. Returns false when the body threw. The body is
    // expected to change the window's state only after the engine accepted.
    template <typename Body>
    bool _guarded(const char* action, Body&& body);
    void _report_slot_failure(const char* action, const char* detail);
    // Computes the table of `tuning_id` for the current tonic and reference
    // and applies it; the window's tuning state changes only once the engine
    // took it. Throws what the registry or the engine throws.
    void _apply_tuning(const std::string& tuning_id);
    // Puts the tonic selector and the reference box back on what the playing
    // table was computed for, without signals.
    void _restore_tuning_controls();

    void _build_menu();
    QLabel* _make_logo(const std::filesystem::path& image, int height);
    void _update_comparison_highlight();
    void _show_info();

    std::unique_ptr<synth::SynthEngine> synth;
    // Application-wide key filter; no Qt parent, so the window owns it here.
    std::unique_ptr<ComputerKeyboardInput> computer_keys;

    std::optional<tuning::FrequencyTable> _freq_table;
    std::set<int> _external_active_notes;
    std::set<int> _active_notes;
    std::string _current_tuning_id;
    // What the playing table was computed for: the tonic selector's index and
    // the reference (Hz). A refused change puts the controls back on these.
    int _applied_tonic_index = 0;
    double _applied_reference = settings::DEFAULT_ROOT_FREQ;
    // The last failure written to stderr: a note that fails on every event of
    // a MIDI file is reported there once, not once per note.
    std::string _last_reported_failure;

    FileChooser _choose_file;

    // <sound output> Shown beside the SoundFont while no audio output plays;
    // the watchdog asks the engine about once a second, and the engine opens
    // the output again when the sound server returns.
public:
    static constexpr int AUDIO_CHECK_INTERVAL_MS = 1000;
    // The sound-output status text: empty while the output plays.
    QString audio_status_text() const;

public slots:
    void _check_audio_output();

private:
    QLabel* _audio_status_label = nullptr;
    QTimer* _audio_watchdog = nullptr;
    // </sound output>
};

template <typename Body>
bool MainWindow::_guarded(const char* action, Body&& body) {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception& error) {
        _report_slot_failure(action, error.what());
    } catch (...) {
        _report_slot_failure(action, nullptr);
    }
    return false;
}

}  // namespace tonvela::gui
