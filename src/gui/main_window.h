#pragma once
// The main window: it builds the panels, lays them out and connects them to
// the session (session/session.h), which owns the synthesizer, the tuning
// that plays and the notes that sound. Every panel shows what the session
// says; the window's handlers turn the panels' signals into changes of the
// session. The panels own their widgets and state. GUI thread only.

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "config/settings.h"
#include "gui/file_paths.h"
#include "gui/loaded_tunings.h"
#include "gui/playing_tuning.h"
#include "midi_input/midi_input_service.h"
#include "midi_input/midi_output_service.h"
#include "music_theory/notes.h"
#include "session/midi_input_player.h"
#include "session/midi_output_player.h"
#include "session/session.h"
#include "session/soundfont_tasks.h"
#include "synth_engine/engine.h"
#include "synth_engine/intonation_measure.h"
#include "tuning_engine/base.h"
#include "tuning_engine/historical_keys.h"

class QAction;
class QMenu;
class QLabel;
class QScrollArea;
class QTimer;

namespace tonvela::gui {

class ComparisonBar;
class ComputerKeyboardInput;
class Footer;
class InfoPanel;
class IntonationDialog;
class BeatPanel;
class BeatMeasurer;
class MidiInputPanel;
class BearingPlanDialog;
class TunerDialog;
class TuningNumbersDialog;
class MidiTransport;
class OctaveBar;
class OscilloscopePanel;
class PianoKeyboardWidget;
class TopBar;
class TuningComparisonWidget;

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
        // The project's reference tones, loaded beside the SoundFont; none
        // leaves them out.
        std::optional<std::filesystem::path> reference_soundfont_path = settings::REFERENCE_SOUNDFONT_PATH;
        // Where the loaded tunings and the MIDI input are remembered: an INI
        // file, or empty for the user's own settings of the program.
        QString settings_file;
        // Makes the MIDI input service; unset: the computer's MIDI system
        // (ALSA sequencer and JACK, through RtMidi).
        std::function<std::unique_ptr<midi_input::MidiInputService>()> midi_input;
        // Makes the MIDI output service, likewise.
        std::function<std::unique_ptr<midi_input::MidiOutputService>()> midi_output;
        // Where instruments' measured intonation is kept between runs; empty
        // keeps nothing.
        std::filesystem::path intonation_cache_dir = synth::default_intonation_cache_dir();
        // False plays every instrument as its SoundFont has it, unmeasured
        // (tests that count the synthesizer's calls).
        bool measure_intonation = true;
        // What the window starts on instead of what was remembered (the
        // command line's --tuning, --kbm, --tonic and --reference, checked
        // there): a built-in tuning's id or a Scala file, loaded like
        // "Cargar afinación…" with the .kbm given or the one beside it; the
        // tonic as a MIDI note (its pitch class chooses the entry); the
        // reference in Hz (20-20000), else the tonic's equal-tempered pitch.
        std::optional<std::string> start_tuning;
        std::optional<std::filesystem::path> start_tuning_file;
        std::optional<std::filesystem::path> start_kbm;
        std::optional<int> start_tonic;
        std::optional<double> start_reference;
        // --historical-keys and --wolf: historical temperaments kept on their
        // keys, and where the chains of fifths leave their wolf.
        std::optional<bool> start_historical_keys;
        std::optional<tuning::WolfPosition> start_wolf;
    };

    static constexpr int AUDIO_CHECK_INTERVAL_MS = 1000;
    // The chart's smallest view: the header, the glissando band and two rows;
    // more rows scroll.
    static constexpr int CHART_MIN_VISIBLE_HEIGHT = 140;

    MainWindow();
    explicit MainWindow(const Options& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    synth::SynthEngine& engine() { return _session->engine(); }
    session::Session& session() { return *_session; }
    const session::Session& session() const { return *_session; }
    // The playing tuning's 128 frequencies (Hz), its id, and the tonic (MIDI
    // 60-71) and reference (Hz, three decimals) it was computed for.
    std::optional<tuning::FrequencyTable> frequency_table() const;
    const std::string& current_tuning_id() const { return _current_tuning_id; }
    int tonic_note() const;
    double reference_frequency() const;
    // Every sounding note, and those that a source other than the drawn
    // keyboard holds (computer keyboard, MIDI file, MIDI input).
    const std::set<int>& active_notes() const { return _session->keys().sounding(); }
    std::set<int> external_active_notes() const { return _session->keys().external(); }
    // The sound-output status beside the SoundFont: empty while the output plays.
    QString audio_status_text() const;

    // The tunings loaded from Scala files, in the order of their chart rows.
    const LoadedTunings& loaded_tunings() const { return _loaded_tunings; }

    // Replaces the open-file dialogs ("Abrir MIDI...", "Cargar SoundFont...",
    // "Cargar afinación…").
    void set_file_chooser(FileChooser chooser);
    // Replaces the save-file dialog of "Exportar afinación…".
    void set_save_file_chooser(FileChooser chooser) { _choose_save_file = std::move(chooser); }
    // Writes the playing tuning as `path` in the format its extension names
    // (.scl with a .kbm beside it, .kbm, .tun, .syx), as "Exportar afinación…"
    // does once a file is chosen. The Spanish sentence for the status bar,
    // or the reason it could not be written (warned about too).
    QString export_tuning(const QString& path);
    // Opens a MIDI file and plays it, as "Abrir MIDI..." does once a file is
    // chosen; false (and a warning naming the reason) when it cannot be read.
    bool open_midi_file(const QString& path);

    // The panels, top to bottom.
    TopBar* top_bar() const { return _top_bar; }
    MidiTransport* transport() const { return _transport; }
    OscilloscopePanel* oscilloscope() const { return _oscilloscope; }
    PianoKeyboardWidget* keyboard() const { return _keyboard; }
    InfoPanel* info_panel() const { return _info_panel; }
    BeatPanel* beat_panel() const { return _beat_panel; }
    BeatMeasurer* beat_measurer() const { return _beat_measurer; }
    OctaveBar* octave_bar() const { return _octave_bar; }
    ComparisonBar* comparison_bar() const { return _comparison_bar; }
    TuningComparisonWidget* chart() const { return _chart; }
    Footer* footer() const { return _footer; }
    ComputerKeyboardInput* computer_keys() const { return _computer_keys.get(); }
    MidiInputPanel* midi_input_panel() const { return _midi_input_panel; }
    // Null when the MIDI input could not even start.
    session::MidiInputPlayer* midi_input() const { return _midi_input.get(); }
    MidiInputPanel* midi_output_panel() const { return _midi_output_panel; }
    session::MidiOutputPlayer* midi_output() const { return _midi_output.get(); }
    // Applies and remembers the output's options, as the options dialog does.
    void set_midi_output_options(const session::OutputOptions& options);

    // "Temperamento fijo (teclas históricas)" and the wolf's place.
    bool historical_keys() const { return _historical_keys; }
    tuning::WolfPosition wolf_position() const { return _wolf; }
    QAction* historical_keys_action() const { return _historical_keys_action; }
    QAction* export_tuning_action() const { return _export_tuning_action; }
    QAction* wolf_action(tuning::WolfPosition wolf) const;

    // What the tool dialogs are told about the tuning that plays.
    PlayingTuning playing_tuning() const;
    // The tool dialogs of the "Afinación" menu; null until first opened.
    TunerDialog* tuner_dialog() const { return _tuner_dialog; }
    BearingPlanDialog* bearing_plan_dialog() const { return _bearing_plan_dialog; }
    TuningNumbersDialog* tuning_numbers_dialog() const { return _tuning_numbers_dialog; }

    // The scroll area the chart lies in.
    QScrollArea* chart_scroll() const { return _chart_scroll; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    // Recomputes the playing tuning's 128 frequencies and applies them to the
    // main channel at once. When the engine refuses them, the table that
    // plays stays, and so do the tonic and reference controls.
    void _recompute_tuning();
    void _on_tuning_selected(const QString& tuning_id);

    // The drawn keyboard lights its own keys; the other sources' notes are
    // lit from the session (_on_notes_changed).
    void _play_note(int note);
    void _stop_note(int note);
    void _on_external_note_on(int note, int velocity = 100);
    void _on_external_note_off(int note);
    // A MIDI file's notes, already played by the synthesizer on its clock.
    void _on_file_note_on(int note, int velocity);
    void _on_file_note_off(int note);
    // "Detener": every source falls silent, both channels.
    void _on_playback_stopped();
    // The notes that sound changed: keys, chart and panels show them.
    void _on_notes_changed();

    void _on_instrument_changed(int bank, int program);
    void _on_tonic_changed(int tonic_note);
    void _on_choose_soundfont();
    // "Cargar afinación…": a .scl file (with the .kbm of the same name beside
    // it, if any) becomes a chart row; a malformed one is named in a warning
    // with its line and reason, and nothing changes.
    void _on_load_tuning();
    // A loaded tuning's "✕": its row goes; if it was playing, equal
    // temperament plays instead.
    void _on_remove_tuning(const std::string& tuning_id);

    void _on_comparison_selection_changed(const std::set<std::string>& tuning_ids);
    void _on_preview_freq_on(double freq_hz);
    void _on_glissando_changed(double freq_hz);
    void _on_preview_freq_off();

    void _on_computer_base_changed(int base_note);
    // "Entrada MIDI:": opens the chosen port (closing the one before and
    // ending its notes) and remembers the choice.
    void _on_midi_port_chosen(const std::string& port_id);
    // The MIDI input's ports or availability changed: the selector shows them.
    void _show_midi_ports();
    void _on_oscilloscope_enabled_changed(bool enabled);
    // "Exportar audio…": the open MIDI file rendered under the chosen tunings.
    void _on_export_audio();
    // Starts or stops the beat measurement after the oscilloscope or the instrument changed.
    void _update_beat_measuring();
    // SoundFonts read in the background and instruments' intonation
    // (main_window_soundfont.cpp).
    void _start_soundfont_tasks(const Options& options, bool read_in_background);
    void _on_soundfont_progress(double fraction);
    void _on_soundfont_loaded(const QString& path);
    void _on_soundfont_failed(const QString& path, const QString& reason);
    void _measure_intonation();
    void _show_intonation_status();
    void _on_intonation_correction_toggled(bool correct);
    void _on_show_intonation();
    // What is remembered between runs besides the tunings and the MIDI input
    // (main_window_memory.cpp): put back at start, kept as it changes.
    void _restore_remembered(const Options& options);
    // The playing tuning, tonic, reference and "Comparar" boxes: remembered
    // ones, then the command line's; what cannot be restored is named in
    // `skipped`.
    void _restore_tuning_state(const Options& options, QStringList& skipped);
    void _remember_tuning_state();
    void _remember_geometry();
    void _check_audio_output();

    // "Nombres de notas": every name the window shows is written again.
    void _show_note_naming(music_theory::NoteNaming naming);
    // The historical temperaments on their keys, or built on the tonic
    // (main_window_tools.cpp); the tuning plays again either way.
    void _on_historical_keys_toggled(bool kept);
    void _on_wolf_chosen(tuning::WolfPosition wolf);
    void _on_show_tuner();
    void _on_show_bearing_plan();
    void _on_show_tuning_numbers();
    void _on_show_usage_help();
    void _on_show_tuning_logic_help();
    void _on_show_changelog();
    void _on_show_about();

private:
    void _create_panels(const Options& options);
    void _start_midi_input(const Options& options);
    void _start_midi_output(const Options& options);
    void _show_midi_output_ports();
    void _on_midi_output_chosen(const std::string& port_id);
    void _on_midi_output_options();
    void _on_export_tuning();
    void _build_menu();
    void _build_tuning_menu();
    // The wolf's menu entries in the window's note naming.
    void _show_wolf_names();
    // The status line's note of the option, the wolf's place for a chain of fifths.
    void _show_historical_keys_state();
    void _show_wolf_enabled(bool enabled);
    // The open tool dialogs follow the tuning that plays.
    void _tell_tool_dialogs();
    // A tuning as the dialogs see it, for the window's tonic and reference.
    PlayingTuning _playing_tuning_of(const tuning::TuningSystem& system, const tuning::FrequencyTable& keys) const;
    void _lay_out();
    void _connect_panels();
    // The window's size against its screen (main_window_layout.cpp). The
    // largest height whose frame fits the screen's free area.
    int _max_fitting_height() const;
    // Shrinks the window to its screen if it does not fit, and moves it
    // inside; run on the first show and once the frame's size is known.
    void _fit_to_screen();
    // After the content changed (rows shown or hidden, the oscilloscope
    // switched), the window's height follows what the content needs: it grows
    // as far as the screen allows and gives the height back when the content
    // shrinks, keeping whatever the user added by hand.
    void _follow_content_height();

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
    // Loads a SoundFont chosen by the user; on failure the current one keeps
    // playing and a warning names the file and the reason.
    void _load_soundfont_file(const QString& path);
    void _update_comparison_highlight();
    void _show_info();
    // The beat panel's pairs of the sounding notes, and the meter's.
    void _show_beats(const std::vector<int>& notes, const std::vector<double>& freqs, bool by_nearest_pitch);
    // The built-in tunings, then the loaded ones: the chart's rows.
    std::vector<const tuning::TuningSystem*> _all_tunings() const;
    // The tuning of an id among both; throws std::out_of_range for none.
    const tuning::TuningSystem& _find_tuning(const std::string& tuning_id) const;
    // A system as it plays now: kept on its historical keys for the tonic
    // when that option is on and the system has them, else itself.
    const tuning::TuningSystem* _as_played(const tuning::TuningSystem* system) const;

    std::unique_ptr<session::Session> _session;
    LoadedTunings _loaded_tunings;
    // Application-wide key filter; no Qt parent, so the window owns it here.
    std::unique_ptr<ComputerKeyboardInput> _computer_keys;

    TopBar* _top_bar = nullptr;
    MidiTransport* _transport = nullptr;
    OscilloscopePanel* _oscilloscope = nullptr;
    PianoKeyboardWidget* _keyboard = nullptr;
    InfoPanel* _info_panel = nullptr;
    BeatPanel* _beat_panel = nullptr;
    BeatMeasurer* _beat_measurer = nullptr;
    OctaveBar* _octave_bar = nullptr;
    ComparisonBar* _comparison_bar = nullptr;
    TuningComparisonWidget* _chart = nullptr;
    QScrollArea* _chart_scroll = nullptr;
    // The chart's preview or glissando while it sounds, in Hz.
    std::optional<double> _preview_hz;
    QAction* _letter_names_action = nullptr;
    QAction* _solfege_names_action = nullptr;
    bool _shown_once = false;
    // What of the last run could not be put back, said once the window is built.
    QStringList _startup_notes;
    bool _geometry_restored = false;
    // The content's preferred height, and the window's height, when the
    // window last followed it.
    int _content_height = 0;
    int _followed_height = 0;
    Footer* _footer = nullptr;
    QTimer* _audio_watchdog = nullptr;
    MidiInputPanel* _midi_input_panel = nullptr;
    FileChooser _choose_file;
    session::SoundFontLoader* _soundfont_loader = nullptr;
    session::IntonationMeasurer* _intonation_measurer = nullptr;
    IntonationDialog* _intonation_dialog = nullptr;
    // The SoundFont read at start while the window already shows; a failure
    // then leaves the window without one.
    bool _first_soundfont_pending = false;
    bool _measure_intonation_enabled = true;

    // The MIDI input, the port check's timer, and where the choice is kept.
    std::unique_ptr<session::MidiInputPlayer> _midi_input;
    QTimer* _midi_port_timer = nullptr;
    MidiInputPanel* _midi_output_panel = nullptr;
    std::unique_ptr<session::MidiOutputPlayer> _midi_output;
    FileChooser _choose_save_file;
    QAction* _export_tuning_action = nullptr;
    QString _settings_file;

    std::string _current_tuning_id;
    bool _historical_keys = false;
    tuning::WolfPosition _wolf = tuning::WolfPosition::f_sharp_d_flat;
    QAction* _historical_keys_action = nullptr;
    QAction* _wolf_f_sharp_action = nullptr;
    QAction* _wolf_g_sharp_action = nullptr;
    QMenu* _wolf_menu = nullptr;
    // On the status line while the option is on.
    QLabel* _historical_keys_label = nullptr;
    TunerDialog* _tuner_dialog = nullptr;
    BearingPlanDialog* _bearing_plan_dialog = nullptr;
    TuningNumbersDialog* _tuning_numbers_dialog = nullptr;
    // The systems kept on their keys, made once per system, tonic and wolf
    // and never dropped while the window lives: the chart, the session and
    // the dialogs may hold any of them. A reloaded scale whose degrees
    // changed gets a new entry beside the old one.
    struct KeptTuning {
        std::string id;
        int tonic_pitch_class;
        tuning::WolfPosition wolf;
        std::vector<double> degree_cents;
        std::unique_ptr<tuning::ChromaticTuning> system;
    };
    mutable std::vector<KeptTuning> _kept_tunings;
    // The keys lit on the drawn keyboard for the other sources.
    std::set<int> _lit_keys;
    // What the playing table was computed for: the tonic selector's index and
    // the reference (Hz). A refused change puts the controls back on these.
    int _applied_tonic_index = 0;
    double _applied_reference = settings::DEFAULT_ROOT_FREQ;
    // The last failure written to stderr: a note that fails on every event of
    // a MIDI file is reported there once, not once per note.
    std::string _last_reported_failure;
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
