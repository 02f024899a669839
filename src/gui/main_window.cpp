/*
 * Builds the program's main window around a session that owns the synthesizer engine, and routes
 * every note source (mouse, computer keys, a MIDI file, a MIDI input port and the chart's preview)
 * to that session. The constructor picks how the SoundFont is read, then creates the panels, menu,
 * layout and signal connections in that order, because each step uses widgets the one before made.
 * It then restores loaded tunings and remembered state. The current tuning id, tonic index and
 * reference pitch are recorded after each successful apply, so a failed change can put the top
 * bar's controls back. Most slots run their work through _guarded, which reports a failure through
 * _report_slot_failure. Closing stops timers, MIDI, transport, recorder and engine, and the
 * destructor deletes the worker objects before the session they feed.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>
#include <vector>

#include "changelog/changelog.h"
#include "gui/about_dialog.h"
#include "gui/audio_export_dialog.h"
#include "gui/beat_measurer.h"
#include "gui/beat_panel.h"
#include "gui/changelog_dialog.h"
#include "gui/comparison_bar.h"
#include "gui/computer_keys.h"
#include "gui/footer.h"
#include "gui/help_dialog.h"
#include "gui/info_panel.h"
#include "gui/midi_input_panel.h"
#include "gui/midi_transport.h"
#include "gui/program_settings.h"
#include "midi_input/rtmidi_service.h"
#include "gui/octave_bar.h"
#include "gui/oscilloscope_panel.h"
#include "gui/piano_keyboard.h"
#include "gui/top_bar.h"
#include "gui/tuning_comparison.h"
#include "gui/usage_help_dialog.h"
#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"
#include "scala/scala_error.h"
#include "tuning_engine/beats.h"
#include "tuning_engine/registry.h"

namespace tonvela::gui {
namespace {

// Long enough to read a sentence, short enough not to hide the next one.
constexpr int FAILURE_MESSAGE_MS = 8000;
// How the window writes note names, between runs.
const QString NOTE_NAMING_KEY = QStringLiteral("notas/nombres");

// What could not be put back at start may take a few sentences.
constexpr int STARTUP_NOTES_MS = 30000;

// SoundFonts from this size up are read on a worker thread while the window shows.
constexpr std::uintmax_t BACKGROUND_READ_BYTES = std::uintmax_t{4} << 20U;

// Asks for room for every row of the chart, so that the window opens showing
// them all where the screen allows; its minimum stays the window's choice.
class ChartScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Only the height is changed: the child's minimum height plus the frame on both edges, so a
    // chart needing 400 pixels inside a 1-pixel frame asks for 402; the width stays the base
    // class's.
    QSize sizeHint() const override {
        QSize hint = QScrollArea::sizeHint();
        // Without a child widget the base hint is returned unchanged.
        if (widget() != nullptr) hint.setHeight(widget()->minimumHeight() + 2 * frameWidth());
        return hint;
    }
};

// Why a SoundFont did not load, as the end of a sentence about the file.
QString soundfont_failure_reason(const std::filesystem::path& file) {
    // When the check finds nothing wrong with a file that still failed to load, the reason given
    // is the "refused" one.
    const auto problem = synth::check_soundfont_file(file);
    return QString::fromStdString(synth::describe_soundfont_problem(problem.value_or(synth::SoundFontProblem::refused)));
}

}  // namespace

// Delegates to the full constructor with default options and no parent.
MainWindow::MainWindow() : MainWindow(Options{}) {}

// The loaded tunings and the settings file both use the same settings path; the two choosers
// default to the dialog versions until set_file_chooser replaces the open one.
MainWindow::MainWindow(const Options& options, QWidget* parent)
    : QMainWindow(parent),
      _loaded_tunings(options.settings_file),
      _choose_file(choose_file_with_dialog),
      _choose_save_file(choose_save_file_with_dialog),
      _settings_file(options.settings_file) {
    setWindowTitle(QStringLiteral("Tonvela"));
    const QIcon icon(to_qstring(settings::APP_ICON_PATH));
    if (!icon.isNull()) setWindowIcon(icon);

    // The synthesizer first, so the audio output runs before any content exists.
    synth::SynthEngine::Options engine_options = options.engine;
    // The reference SoundFont travels inside the engine options and is not handed to the session
    // separately.
    engine_options.reference_soundfont = options.reference_soundfont_path;
    // Without a sound output a MIDI file still plays on time, silently.
    engine_options.clock_without_output = true;
    // A large SoundFont is read while the window shows; a small one (the
    // reference tones, a test's) takes a few milliseconds and is read at once.
    std::error_code no_size;
    // The error_code overloads make a missing path give false instead of throwing;
    // BACKGROUND_READ_BYTES is 4 << 20, so a 3 MiB file is read at once and a 5 MiB one on the
    // worker.
    const bool read_in_background = std::filesystem::is_regular_file(options.soundfont_path, no_size) &&
                                    std::filesystem::file_size(options.soundfont_path, no_size) >= BACKGROUND_READ_BYTES;
    // For a background read the engine starts with an empty path and so with no SoundFont; the
    // real file is left for _start_soundfont_tasks, which receives the same flag.
    _session = std::make_unique<session::Session>(std::make_unique<synth::SynthEngine>(
        read_in_background ? std::filesystem::path{} : options.soundfont_path, engine_options));
    // This flag makes _create_panels show a loading state instead of a load failure.
    _first_soundfont_pending = read_in_background;
    // The first built-in tuning is the starting one, before anything remembered is restored.
    _current_tuning_id = tuning::AVAILABLE_TUNINGS.front()->id();

    // Every panel writes its names in the remembered naming from the start.
    music_theory::set_note_naming(
        open_program_settings(_settings_file)->value(NOTE_NAMING_KEY).toString() == QStringLiteral("do_re_mi")
            ? music_theory::NoteNaming::solfege
            : music_theory::NoteNaming::letters);
    // Panels first: the menu, the layout and the connections all reach into them, and
    // _connect_panels already calls handlers that use the keyboard and octave bar.
    _create_panels(options);
    _build_menu();
    _lay_out();
    _connect_panels();

    // The tunings loaded in earlier runs; any that no longer reads is said once.
    const QString skipped = _loaded_tunings.restore();
    // Each restored tuning gets its row in the comparison bar before the chart is given the
    // complete list of built-in and loaded systems.
    for (const tuning::TuningSystem* system : _loaded_tunings.systems()) {
        _comparison_bar->add_loaded_tuning(*system);
    }
    _chart->set_tunings(_all_tunings());
    // The chart shows the same rows the comparison bar has ticked.
    _chart->set_selected_ids(_comparison_bar->selected_ids());
    if (!skipped.isEmpty()) _startup_notes << skipped;

    // If applying fails here, the top bar falls back to the last applied tonic and reference.
    _recompute_tuning();
    // Gives the chart the tonic that _recompute_tuning just used.
    _chart->set_base_pitch_class(tonic_note());
    _start_soundfont_tasks(options, read_in_background);
    _restore_remembered(options);
    _start_midi_input(options);
    _start_midi_output(options);
    // A missing sound output is said at once, then watched.
    _check_audio_output();
    // The timer was given its interval in _create_panels and its timeout slot in _connect_panels;
    // only now does it start.
    _audio_watchdog->start();
    // Whatever of the last run could not be put back, said once.
    if (!_startup_notes.isEmpty()) {
        // All notes share one status message, shown for 30 seconds and copied to the terminal.
        const QString text = _startup_notes.join(QLatin1Char(' '));
        statusBar()->showMessage(text, STARTUP_NOTES_MS);
        std::cerr << "tonvela: " << text.toStdString() << '\n';
    }
}

// Order matters here: workers, then the meter, then MIDI and the transport all go before the
// session's engine is destroyed with the members.
MainWindow::~MainWindow() {
    // Their threads end before the engine they hand results to.
    delete _soundfont_loader;
    _soundfont_loader = nullptr;
    delete _intonation_measurer;
    _intonation_measurer = nullptr;
    // The meter reads the oscilloscope's recorder: it goes first.
    delete _beat_measurer;
    _beat_measurer = nullptr;
    // The MIDI system's threads play into the session's engine: they end first.
    _midi_input.reset();
    _midi_output.reset();
    // The transport's players hold the engine's schedule; Qt would delete
    // them with the window's children, after the session is gone.
    delete _transport;
    _transport = nullptr;
    // The filters must not outlive the window's state they route into.
    if (qApp != nullptr) {
        // qApp is checked because the application object may already be gone when the window is
        // destroyed.
        qApp->removeEventFilter(_oscilloscope);
        if (_computer_keys) qApp->removeEventFilter(_computer_keys.get());
    }
}

// Creates every panel and helper without laying them out; the oscilloscope must exist before the
// beat measurer, which reads its recorder.
void MainWindow::_create_panels(const Options& options) {
    _top_bar = new TopBar(settings::APP_ICON_PATH, this);
    // Three cases: a file still being read, a file that loaded, or a failure that names the file
    // and the reason.
    if (_first_soundfont_pending) {
        _top_bar->show_soundfont_loading(file_name_of(options.soundfont_path), 0.0);
    } else if (_session->engine().has_soundfont()) {
        _top_bar->show_soundfont(file_name_of(options.soundfont_path));
    } else {
        // Nothing is playing: say so rather than name a file that did not load.
        _top_bar->show_no_soundfont(QStringLiteral("No se pudo cargar el SoundFont «%1»: %2.")
                                        .arg(file_name_of(options.soundfont_path),
                                             soundfont_failure_reason(options.soundfont_path)));
        // The engine's own startup error goes to the terminal only; the top bar gets the shorter
        // reason.
        std::cerr << "tonvela: " << _session->engine().startup_error() << '\n';
    }
    // Reference instruments are offered only if that SoundFont loaded; a path that was given but
    // failed is logged, and no path at all is silent.
    if (_session->engine().has_reference_soundfont()) {
        _top_bar->add_reference_instruments();
    } else if (options.reference_soundfont_path) {
        std::cerr << "tonvela: " << _session->engine().reference_error() << '\n';
    }
    // The transport plays through the session's engine, and its controls live in the top bar.
    _transport = new MidiTransport(this, _session->engine());
    _top_bar->set_transport_controls(_transport->controls());
    _oscilloscope = new OscilloscopePanel(this);
    _keyboard = new PianoKeyboardWidget(settings::KEYBOARD_FIRST_NOTE, settings::KEYBOARD_LAST_NOTE, this);
    _info_panel = new InfoPanel(this);
    _beat_panel = new BeatPanel(this);
    _beat_measurer = new BeatMeasurer(_oscilloscope->recorder(), this);
    // The computer keyboard is owned through a unique_ptr, not given a parent; the destructor
    // removes it as an application event filter.
    _computer_keys = std::make_unique<ComputerKeyboardInput>(
        settings::COMPUTER_KEYS_BASE_NOTE, settings::COMPUTER_KEYS_MIN_BASE, settings::COMPUTER_KEYS_MAX_BASE);
    _octave_bar = new OctaveBar(settings::COMPUTER_KEYS_BASE_NOTE, settings::COMPUTER_KEYS_MIN_BASE,
                                settings::COMPUTER_KEYS_MAX_BASE, this);
    // The same panel class serves input and output, told apart by its direction; both sit in the
    // top bar.
    _midi_input_panel = new MidiInputPanel(this);
    _top_bar->add_input_selector(_midi_input_panel);
    _midi_output_panel = new MidiInputPanel(MidiInputPanel::Direction::output, this);
    _top_bar->add_input_selector(_midi_output_panel);
    // Both start from the built-in tunings; loaded ones are added by the constructor after they
    // are restored.
    _comparison_bar = new ComparisonBar(tuning::AVAILABLE_TUNINGS, this);
    _chart = new TuningComparisonWidget(tuning::AVAILABLE_TUNINGS, this);
    _chart->set_selected_ids(_comparison_bar->selected_ids());
    // Read once: later edits of the file show in the history dialog, not here.
    _footer = new Footer(settings::FOOTER_LOGO_PATH, changelog::current_version(), this);
    // Owned by the window; started only at the end of the constructor.
    _audio_watchdog = new QTimer(this);
    _audio_watchdog->setInterval(AUDIO_CHECK_INTERVAL_MS);
}

// Builds the Archivo menu from the end backwards by inserting before existing actions: export,
// separator, the two naming choices, separator, then Salir.
void MainWindow::_build_menu() {
    QMenu* file_menu = menuBar()->addMenu(QStringLiteral("Archivo"));
    QAction* quit = file_menu->addAction(QStringLiteral("Salir"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Application-wide: Ctrl+Q quits from the export or help dialogs too.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &MainWindow::close);
    // Before "Salir": how every note name of the window is written.
    auto* naming = new QActionGroup(this);
    // A QActionGroup is exclusive by default, so ticking one naming choice unticks the other.
    _letter_names_action = new QAction(QStringLiteral("Nombres de notas: C D E"), naming);
    _solfege_names_action = new QAction(QStringLiteral("Nombres de notas: Do Re Mi"), naming);
    for (QAction* action : {_letter_names_action, _solfege_names_action}) action->setCheckable(true);
    // The ticks start from the naming already read from the settings in the constructor.
    _letter_names_action->setChecked(music_theory::note_naming() == music_theory::NoteNaming::letters);
    _solfege_names_action->setChecked(music_theory::note_naming() == music_theory::NoteNaming::solfege);
    file_menu->insertActions(quit, {_letter_names_action, _solfege_names_action});
    file_menu->insertSeparator(quit);
    // First: the tuning that plays, written for other programs.
    _export_tuning_action = new QAction(QStringLiteral("Exportar afinación…"), this);
    connect(_export_tuning_action, &QAction::triggered, this, &MainWindow::_on_export_tuning);
    // Inserted before the first naming action, so export ends up at the top of the menu.
    file_menu->insertAction(_letter_names_action, _export_tuning_action);
    file_menu->insertSeparator(_letter_names_action);
    // The group reports whichever action was chosen; anything other than the solfege action means
    // letter names.
    connect(naming, &QActionGroup::triggered, this, [this](QAction* chosen) {
        _show_note_naming(chosen == _solfege_names_action ? music_theory::NoteNaming::solfege
                                                          : music_theory::NoteNaming::letters);
    });

    // Called between the two addMenu calls, so the tuning menu sits between Archivo and Ayuda in
    // the menu bar.
    _build_tuning_menu();

    QMenu* help_menu = menuBar()->addMenu(QStringLiteral("Ayuda"));
    connect(help_menu->addAction(QStringLiteral("Cómo usar la aplicación")), &QAction::triggered, this,
            &MainWindow::_on_show_usage_help);
    connect(help_menu->addAction(QStringLiteral("Cómo se construye cada afinación")), &QAction::triggered, this,
            &MainWindow::_on_show_tuning_logic_help);
    help_menu->addSeparator();
    connect(help_menu->addAction(QStringLiteral("Historial de versiones")), &QAction::triggered, this,
            &MainWindow::_on_show_changelog);
    connect(help_menu->addAction(QStringLiteral("Acerca de")), &QAction::triggered, this, &MainWindow::_on_show_about);
}

// Stacks top bar, seek bar, oscilloscope, playing row, chart and footer in one central column.
void MainWindow::_lay_out() {
    // The keyboard, the octave bar and the comparison bar form a column; the
    // info and beat panels share the column beside it, whose height they
    // fill without adding any to the window.
    auto* playing_column = new QVBoxLayout;
    // Left-aligned, so the keyboard keeps its own width instead of spreading over the column.
    playing_column->addWidget(_keyboard, 0, Qt::AlignLeft);
    playing_column->addWidget(_octave_bar);
    playing_column->addWidget(_comparison_bar);
    auto* notes_column = new QVBoxLayout;
    notes_column->addWidget(_info_panel);
    notes_column->addWidget(_beat_panel);
    // The trailing stretch takes up spare height, so the two panels stay at the top.
    notes_column->addStretch();
    auto* playing_row = new QHBoxLayout;
    playing_row->addLayout(playing_column);
    playing_row->addSpacing(24);
    playing_row->addLayout(notes_column);
    // The trailing stretch keeps both columns packed to the left on a wide window.
    playing_row->addStretch();

    // The comparison bar's loaded-tunings button is placed in the top bar.
    _top_bar->add_loaded_tunings_button(_comparison_bar->loaded_button());

    // The chart scrolls when its rows outnumber the screen's height; the
    // window keeps everything else in view and can shrink to a few rows.
    _chart_scroll = new ChartScrollArea(this);
    _chart_scroll->setWidget(_chart);
    // The chart follows the viewport's width; with the horizontal bar switched off it only ever
    // scrolls vertically.
    _chart_scroll->setWidgetResizable(true);
    _chart_scroll->setFrameShape(QFrame::NoFrame);
    _chart_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window cannot squeeze the chart below this height, however many rows it has.
    _chart_scroll->setMinimumHeight(CHART_MIN_VISIBLE_HEIGHT);
    _chart_scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->addWidget(_top_bar);
    column->addWidget(_transport->seek_bar());
    column->addWidget(_oscilloscope);
    column->addLayout(playing_row);
    // Stretch factor 1 on the chart alone: extra window height goes to the chart and nowhere else.
    column->addWidget(_chart_scroll, 1);
    column->addWidget(_footer);
    setCentralWidget(central);

    // Texts whose length depends on a file name or a library's words live on
    // the status line, where they cannot widen the window.
    statusBar()->addPermanentWidget(_top_bar->fixed_reference_label());
    statusBar()->addPermanentWidget(_top_bar->audio_status_label());
}

// Connects every panel's signals to the window's handlers and installs the application-wide key
// filters.
void MainWindow::_connect_panels() {
    connect(_top_bar, &TopBar::instrument_chosen, this, &MainWindow::_on_instrument_changed);
    connect(_top_bar, &TopBar::tonic_chosen, this, &MainWindow::_on_tonic_changed);
    // Any change of reference pitch re-applies the current tuning.
    connect(_top_bar, &TopBar::reference_changed, this, &MainWindow::_recompute_tuning);
    connect(_top_bar, &TopBar::soundfont_requested, this, &MainWindow::_on_choose_soundfont);
    connect(_top_bar, &TopBar::tuning_file_requested, this, &MainWindow::_on_load_tuning);

    // Notes from a MIDI file are only shown through the session; this path does not play them.
    connect(_transport, &MidiTransport::note_on, this, &MainWindow::_on_file_note_on);
    connect(_transport, &MidiTransport::note_off, this, &MainWindow::_on_file_note_off);
    // Every change in what sounds refreshes the lit keys, the chart highlight and the info panel.
    connect(_session.get(), &session::Session::notes_changed, this, &MainWindow::_on_notes_changed);
    connect(_transport, &MidiTransport::stopped, this, &MainWindow::_on_playback_stopped);
    connect(_transport, &MidiTransport::export_requested, this, &MainWindow::_on_export_audio);

    connect(_oscilloscope, &OscilloscopePanel::enabled_changed, this, &MainWindow::_on_oscilloscope_enabled_changed);
    connect(_beat_measurer, &BeatMeasurer::measured, _beat_panel, &BeatPanel::show_measurements);

    connect(_keyboard, &PianoKeyboardWidget::note_on, this, &MainWindow::_play_note);
    connect(_keyboard, &PianoKeyboardWidget::note_off, this, &MainWindow::_stop_note);

    // The computer keyboard's notes carry no velocity: they take the handler's default.
    connect(_computer_keys.get(), &ComputerKeyboardInput::note_on, this, [this](int note) { _on_external_note_on(note); });
    connect(_computer_keys.get(), &ComputerKeyboardInput::note_off, this, &MainWindow::_on_external_note_off);
    connect(_computer_keys.get(), &ComputerKeyboardInput::base_note_changed, this, &MainWindow::_on_computer_base_changed);
    connect(_computer_keys.get(), &ComputerKeyboardInput::key_labels_changed, _keyboard,
            &PianoKeyboardWidget::set_computer_key_labels);
    // The octave bar sets the computer keys' base; their base_note_changed then comes back to
    // _on_computer_base_changed, which updates the bar and the drawn keyboard.
    connect(_octave_bar, &OctaveBar::octave_chosen, this,
            [this](int base_note) { _computer_keys->set_base_note(base_note); });
    // The labels and range are set by hand once, because nothing was connected when the computer
    // keys took their starting values.
    _keyboard->set_computer_key_labels(_computer_keys->key_labels());
    _on_computer_base_changed(_computer_keys->base_note());

    connect(_comparison_bar, &ComparisonBar::selection_changed, this, &MainWindow::_on_comparison_selection_changed);
    connect(_comparison_bar, &ComparisonBar::removal_requested, this, &MainWindow::_on_remove_tuning);
    // A glissando starts and stops through the same handlers as a single preview note; only its
    // slides use _on_glissando_changed.
    connect(_chart, &TuningComparisonWidget::note_preview_on, this, &MainWindow::_on_preview_freq_on);
    connect(_chart, &TuningComparisonWidget::note_preview_off, this, &MainWindow::_on_preview_freq_off);
    connect(_chart, &TuningComparisonWidget::glissando_started, this, &MainWindow::_on_preview_freq_on);
    connect(_chart, &TuningComparisonWidget::glissando_changed, this, &MainWindow::_on_glissando_changed);
    connect(_chart, &TuningComparisonWidget::glissando_stopped, this, &MainWindow::_on_preview_freq_off);
    connect(_chart, &TuningComparisonWidget::tuning_selected, this, &MainWindow::_on_tuning_selected);

    connect(_footer, &Footer::version_history_requested, this, &MainWindow::_on_show_changelog);
    connect(_midi_input_panel, &MidiInputPanel::port_chosen, this, &MainWindow::_on_midi_port_chosen);
    connect(_midi_output_panel, &MidiInputPanel::port_chosen, this, &MainWindow::_on_midi_output_chosen);
    connect(_audio_watchdog, &QTimer::timeout, this, &MainWindow::_check_audio_output);

    // Application-wide key filters: the one installed last is asked first,
    // so the oscilloscope's arrow keys come before the note keys.
    qApp->installEventFilter(_computer_keys.get());
    qApp->installEventFilter(_oscilloscope);
}

// These three getters only read the top bar's current values.
int MainWindow::tonic_note() const { return _top_bar->tonic_note(); }

double MainWindow::reference_frequency() const { return _top_bar->reference_frequency(); }

QString MainWindow::audio_status_text() const { return _top_bar->audio_status_text(); }

// The window keeps a copy for its own dialogs and moves the original to the transport, so both use
// the same chooser.
void MainWindow::set_file_chooser(FileChooser chooser) {
    _choose_file = chooser;
    _transport->set_file_chooser(std::move(chooser));
}

// Returns false both when the transport refuses the file and when opening throws and _guarded
// catches it.
bool MainWindow::open_midi_file(const QString& path) {
    bool opened = false;
    _guarded("abrir el archivo MIDI", [&] { opened = _transport->open_file(path); });
    return opened;
}

// --- Failures inside slots -------------------------------------------------------

void MainWindow::_report_slot_failure(const char* action, const char* detail) {
    // The status bar message appears every time; the terminal line below is printed only when it
    // differs from the last one.
    const QString what = QString::fromUtf8(action);
    statusBar()->showMessage(QStringLiteral("No se pudo %1; todo sigue como estaba.").arg(what), FAILURE_MESSAGE_MS);
    // The engine's own words are for whoever reads the terminal, not for the status bar.
    std::string line = "tonvela: no se pudo " + std::string(action);
    // The detail is appended only when it is present and not empty.
    if (detail != nullptr && *detail != '\0') line += std::string(": ") + detail;
    // A failure that repeats with the same wording prints once until a different failure comes
    // between.
    if (line == _last_reported_failure) return;
    _last_reported_failure = line;
    std::cerr << line << std::endl;
}

// --- Tuning ------------------------------------------------------------------

void MainWindow::_apply_tuning(const std::string& tuning_id) {
    const tuning::TuningSystem& system = _find_tuning(tuning_id);
    // The session is changed first; the applied id, tonic index and reference are recorded only if
    // it returns, so a throw leaves the last good values for a rollback.
    _session->apply_tuning(system, tonic_note(), reference_frequency());
    _current_tuning_id = system.id();
    _applied_tonic_index = _top_bar->tonic_index();
    _applied_reference = reference_frequency();
    // A fixed reference is a MIDI note and a frequency; 440 Hz is written as "440.000", with three
    // decimals.
    if (const auto reference = system.fixed_reference()) {
        // Built-in systems have no entry here, so their file part stays empty.
        const auto* loaded = _loaded_tunings.find(system.id());
        _top_bar->show_fixed_reference(
            QStringLiteral("%1 = %2 Hz, de «%3»")
                .arg(QString::fromStdString(music_theory::midi_to_name(reference->first)),
                     QString::number(reference->second, 'f', 3),
                     // A long name is cut in the middle: the status line must not widen the window.
                     _top_bar->fixed_reference_label()->fontMetrics().elidedText(
                         loaded != nullptr ? file_name_of(loaded->scala().kbm_path) : QString(), Qt::ElideMiddle,
                         TopBar::FIXED_REFERENCE_FILE_WIDTH)));
    } else {
        // No fixed reference: the status line's text is cleared.
        _top_bar->show_fixed_reference(std::nullopt);
    }
    // Kept on their keys, the systems themselves change with the tonic.
    if (_historical_keys) _chart->set_tunings(_all_tunings());
    // Its "Comparar" box is locked ticked: a hidden row must not keep playing.
    _comparison_bar->set_playing_tuning(system.id());
    _chart->set_playing_tuning_id(system.id());
    _chart->set_root_freq(reference_frequency());
    _update_comparison_highlight();
    _show_historical_keys_state();
    // The remaining calls bring the comparison bar, the chart and the tool dialogs to the new
    // system and the new root frequency.
    _tell_tool_dialogs();
    // Held notes slide to the new pitches at once; the panel says what sounds.
    _show_info();
}

// Built-in tunings first, then loaded ones in their loaded order, each passed through _as_played.
std::vector<const tuning::TuningSystem*> MainWindow::_all_tunings() const {
    std::vector<const tuning::TuningSystem*> all;
    for (const tuning::TuningSystem* builtin : tuning::AVAILABLE_TUNINGS) all.push_back(_as_played(builtin));
    for (const tuning::TuningSystem* loaded : _loaded_tunings.systems()) all.push_back(_as_played(loaded));
    return all;
}

// A loaded tuning wins over a built-in one with the same id.
const tuning::TuningSystem& MainWindow::_find_tuning(const std::string& tuning_id) const {
    if (const auto* loaded = _loaded_tunings.find(tuning_id)) return *_as_played(loaded);
    return *_as_played(&tuning::get_tuning(tuning_id));
}

// Empty until the session has a tuning system applied.
std::optional<tuning::FrequencyTable> MainWindow::frequency_table() const {
    if (_session->tuning().system == nullptr) return std::nullopt;
    return _session->tuning().hz;
}

// On failure the top bar shows the last applied tonic and reference again, so its controls do not
// show a pitch that is not sounding.
void MainWindow::_recompute_tuning() {
    if (!_guarded("aplicar la afinación", [this] { _apply_tuning(_current_tuning_id); })) {
        _top_bar->show_tuning_controls(_applied_tonic_index, _applied_reference);
    }
}

void MainWindow::_on_tuning_selected(const QString& tuning_id) {
    _guarded("cambiar de afinación", [&] { _apply_tuning(tuning_id.toStdString()); });
}

// Tuning, chart root, highlight and info are all inside one guard; any failure puts the top bar's
// controls back.
void MainWindow::_on_tonic_changed(int tonic_note) {
    const bool applied = _guarded("cambiar la tónica", [&] {
        _apply_tuning(_current_tuning_id);
        _chart->set_base_pitch_class(tonic_note);
        _update_comparison_highlight();
        _show_info();
    });
    if (!applied) _top_bar->show_tuning_controls(_applied_tonic_index, _applied_reference);
}

// --- Note routing --------------------------------------------------------------

void MainWindow::_play_note(int note) {
    // Each note is tagged with its source when it reaches the session.
    _guarded("tocar la nota", [&] { _session->play(session::NoteSource::mouse, note); });
}

void MainWindow::_stop_note(int note) {
    _guarded("soltar la nota", [&] { _session->stop(session::NoteSource::mouse, note); });
}

void MainWindow::_on_external_note_on(int note, int velocity) {
    // Velocity is given by the caller, or takes the default a computer key note relies on.
    _guarded("tocar la nota", [&] { _session->play(session::NoteSource::computer_keys, note, velocity); });
}

void MainWindow::_on_external_note_off(int note) {
    _guarded("soltar la nota", [&] { _session->stop(session::NoteSource::computer_keys, note); });
}

// The file's velocity is ignored: this only marks the note as played by the file.
void MainWindow::_on_file_note_on(int note, int /*velocity*/) { _session->show_played(session::NoteSource::midi_file, note); }

void MainWindow::_on_file_note_off(int note) { _session->show_stopped(session::NoteSource::midi_file, note); }

// Stopping playback also clears held MIDI input notes and the chart preview, then silences the
// session.
void MainWindow::_on_playback_stopped() {
    _guarded("detener el sonido", [this] {
        // Whatever a MIDI keyboard held is silent now; its next release must not matter.
        if (_midi_input) _midi_input->forget_all();
        // The chart's preview is silenced with the rest.
        _preview_hz.reset();
        _session->silence();
    });
}

// Updates only the keys whose state changed: with {60, 64} lit before and {64, 67} now, 60 goes
// dark, 67 lights and 64 is left alone.
void MainWindow::_on_notes_changed() {
    // The drawn keyboard lights the keys the other sources hold while they sound.
    std::set<int> lit;
    for (int note : _session->keys().sounding()) {
        if (_session->keys().lit_for_keyboard(note)) lit.insert(note);
    }
    for (int note : _lit_keys) {
        if (!lit.contains(note)) _keyboard->set_external_active(note, false);
    }
    for (int note : lit) {
        if (!_lit_keys.contains(note)) _keyboard->set_external_active(note, true);
    }
    _lit_keys = std::move(lit);
    _update_comparison_highlight();
    _show_info();
}

// Gathers the sounding notes and frequencies for the info panel and the beat panel.
void MainWindow::_show_info() {
    const std::vector<session::Session::SoundingNote> sounding = _session->sounding_notes();
    std::vector<int> notes;
    std::vector<double> freqs;
    for (const auto& note : sounding) {
        notes.push_back(note.key);
        freqs.push_back(note.hz);
    }
    // Tunings that are not twelve tones to the octave have their notes named by nearest pitch.
    const bool twelve_tone = _find_tuning(_current_tuning_id).is_twelve_tone_octave();
    if (_preview_hz) {
        // The chart's preview or glissando is heard too: the panel names it by
        // the nearest note and its distance in cents, as any pitch off the keys.
        std::vector<int> with_preview = notes;
        std::vector<double> preview_freqs = freqs;
        // The preview is named by its nearest equal-tempered note, clamped to 0–127, so a pitch
        // below the MIDI range is named as note 0.
        with_preview.push_back(std::clamp(tuning::nearest_equal_tempered_note(*_preview_hz).semitones, 0, 127));
        preview_freqs.push_back(*_preview_hz);
        _info_panel->show_notes(with_preview, preview_freqs, music_theory::pitch_class(tonic_note()), true);
    } else {
        _info_panel->show_notes(notes, freqs, music_theory::pitch_class(tonic_note()), !twelve_tone);
    }
    // Beats are worked out from the sounding notes only; the preview is never part of a pair.
    _show_beats(notes, freqs, !twelve_tone);
}

// Builds the beat pairs for the tonic and also hands the measurer one entry per pair.
void MainWindow::_show_beats(const std::vector<int>& notes, const std::vector<double>& freqs, bool by_nearest_pitch) {
    std::vector<BeatPair> pairs = beat_pairs(notes, freqs, music_theory::pitch_class(tonic_note()), by_nearest_pitch);
    std::vector<BeatMeasurer::Pair> measured;
    measured.reserve(pairs.size());
    for (BeatPair& pair : pairs) {
        const auto& ratio = pair.beats.ratio;
        // A pair with a ratio gets its beat rate from the frequencies the session actually sounds,
        // not the nominal ones.
        if (ratio)
            pair.sounding_beats_per_second =
                tuning::beat_rate(_session->sounding_hz(pair.low_note, pair.f_low),
                                  _session->sounding_hz(pair.high_note, pair.f_high), *ratio);
        // A pair without a ratio is still measured, with 0 and 0 in place of the ratio's terms.
        measured.push_back({pair.f_low, pair.f_high, ratio ? ratio->p : 0, ratio ? ratio->q : 0});
    }
    _beat_panel->show_pairs(std::move(pairs));
    _beat_measurer->set_pairs(std::move(measured));
}

void MainWindow::_update_comparison_highlight() { _chart->set_active_degrees(_session->active_degrees()); }

// --- Top bar -------------------------------------------------------------------

void MainWindow::_on_instrument_changed(int bank, int program) {
    _guarded("cambiar de instrumento", [&] { _session->engine().select_instrument(bank, program); });
    _update_beat_measuring();
    _measure_intonation();
}

// The dialog opens in the folder of the default SoundFont path; an empty answer means it was
// cancelled.
void MainWindow::_on_choose_soundfont() {
    const QString path = _choose_file(this, QStringLiteral("Cargar SoundFont"), to_qstring(settings::SOUNDFONT_PATH.parent_path()),
                                      QStringLiteral("SoundFont (*.sf2)"));
    if (!path.isEmpty()) _load_soundfont_file(path);
}

void MainWindow::_load_soundfont_file(const QString& path) {
    // The path is passed to the SoundFont loader inside a guard.
    _guarded("cargar el SoundFont", [&] { _soundfont_loader->load(to_path(path)); });
}

// --- Loaded tunings ------------------------------------------------------------------

void MainWindow::_on_load_tuning() {
    const QString path = _choose_file(this, QStringLiteral("Cargar afinación"), to_qstring(settings::TUNINGS_DIR),
                                      QStringLiteral("Afinaciones (*.scl *.tun *.syx);;Escalas Scala (*.scl);;"
                                                     "AnaMark (*.tun);;Volcados MTS (*.syx)"));
    if (path.isEmpty()) return;
    _guarded("cargar la afinación", [&] {
        const std::filesystem::path file = to_path(path);
        const scala::ScalaTuningSystem* system = nullptr;
        // Both expected errors show a message box and leave the lambda normally, so _guarded sees
        // no failure; any other exception reaches _guarded.
        try {
            system = &_loaded_tunings.load(file);
        } catch (const scala::ScalaError& error) {
            QMessageBox::warning(this, QStringLiteral("Cargar afinación"),
                                 QStringLiteral("No se pudo cargar la afinación «%1».\n\n%2")
                                     .arg(file_name_of(file), QString::fromStdString(scala::describe_error(error))));
            return;
        } catch (const std::length_error&) {
            QMessageBox::warning(this, QStringLiteral("Cargar afinación"),
                                 QStringLiteral("Ya hay %1 afinaciones cargadas: quitá una con su «✕» antes de cargar otra.")
                                     .arg(LoadedTunings::MAX_LOADED));
            return;
        }
        // A reloaded file replaced its old system: every holder of the list takes the new one.
        _comparison_bar->remove_loaded_tuning(system->id());
        _comparison_bar->add_loaded_tuning(*system);
        _chart->set_tunings(_all_tunings());
        _chart->set_selected_ids(_comparison_bar->selected_ids());
        // The chart's height may have changed with a new row.
        _follow_content_height();
        // If the reloaded tuning is the one playing, it is applied again so the new system sounds.
        if (_current_tuning_id == system->id()) _apply_tuning(system->id());
    });
}

// The playing tuning moves to the first built-in before anything else, and _loaded_tunings drops
// the system last, after the bar and the chart no longer list it.
void MainWindow::_on_remove_tuning(const std::string& tuning_id) {
    _guarded("quitar la afinación", [&] {
        if (_current_tuning_id == tuning_id) _apply_tuning(tuning::AVAILABLE_TUNINGS.front()->id());
        _comparison_bar->remove_loaded_tuning(tuning_id);
        std::vector<const tuning::TuningSystem*> rows;
        for (const tuning::TuningSystem* system : _all_tunings()) {
            // The system is still loaded at this point, so its row is filtered out by id.
            if (system->id() != tuning_id) rows.push_back(system);
        }
        _chart->set_tunings(rows);
        _chart->set_selected_ids(_comparison_bar->selected_ids());
        _follow_content_height();
        _loaded_tunings.remove(tuning_id);
    });
}

// --- Chart -----------------------------------------------------------------------

void MainWindow::_on_comparison_selection_changed(const std::set<std::string>& tuning_ids) {
    _chart->set_selected_ids(tuning_ids);
    _follow_content_height();
}

// The engine takes the pitch in cents; the preview is recorded and shown only if starting it
// succeeded.
void MainWindow::_on_preview_freq_on(double freq_hz) {
    if (_guarded("tocar la nota de prueba", [&] { _session->engine().preview_note_on(tuning::freq_to_cents(freq_hz)); })) {
        _preview_hz = freq_hz;
        _show_info();
    }
}

// Slides the sounding preview to the new pitch; on failure the last recorded pitch stays.
void MainWindow::_on_glissando_changed(double freq_hz) {
    if (_guarded("deslizar la nota de prueba", [&] { _session->engine().preview_retune(tuning::freq_to_cents(freq_hz)); })) {
        _preview_hz = freq_hz;
        _show_info();
    }
}

// The preview is cleared and the panel refreshed even if stopping the sound failed.
void MainWindow::_on_preview_freq_off() {
    _guarded("soltar la nota de prueba", [this] { _session->engine().preview_note_off(); });
    _preview_hz.reset();
    _show_info();
}

// --- Computer keyboard octave and oscilloscope ---------------------------------------

void MainWindow::_on_computer_base_changed(int base_note) {
    _octave_bar->show_base_note(base_note);
    const int first_note = std::max(0, std::min(127 - KEYBOARD_SPAN_SEMITONES, base_note - 12));
    _keyboard->set_range(first_note, first_note + KEYBOARD_SPAN_SEMITONES);
    _keyboard->set_computer_key_base(base_note);
}

// Needs an open MIDI file; copies the instrument, intonation (only while correction is on), tonic,
// reference and every tuning, flagging those ticked in the comparison bar.
void MainWindow::_on_export_audio() {
    if (!_transport->current_file()) return;
    AudioExportRequest request;
    request.midi_path = *_transport->current_file();
    const session::Session::InstrumentSource instrument = _session->instrument_source();
    request.soundfont_path = instrument.soundfont;
    request.bank = instrument.bank;
    request.program = instrument.program;
    if (_session->engine().intonation_correction()) request.intonation = _session->engine().intonation();
    request.tonic_note = tonic_note();
    request.reference_hz = reference_frequency();
    request.settings_file = _settings_file;
    const std::set<std::string> shown = _comparison_bar->selected_ids();
    for (const tuning::TuningSystem* system : _all_tunings()) {
        request.tunings.push_back({system, shown.contains(system->id())});
    }
    export_audio(this, request);
}

// Three states: off without recording, on with a reference tone, and "other instrument" when
// recording some other sound; the measurer runs only in the second state.
void MainWindow::_update_beat_measuring() {
    // Measured from what the oscilloscope records, with a reference tone.
    const bool recording = _oscilloscope->enabled_check()->isChecked();
    const bool reference_tone = _session->reference_tone_playing();
    _beat_panel->set_measuring(!recording       ? BeatPanel::Measuring::off
                               : reference_tone ? BeatPanel::Measuring::on
                                                : BeatPanel::Measuring::other_instrument);
    _beat_measurer->set_running(recording && reference_tone);
}

// Toggling the oscilloscope changes both beat measuring and the window's content height.
void MainWindow::_on_oscilloscope_enabled_changed(bool /*enabled*/) {
    _update_beat_measuring();
    _follow_content_height();
}

// --- MIDI input ------------------------------------------------------------------

namespace {
// Settings key holding the id of the MIDI input port chosen last.
const QString MIDI_INPUT_KEY = QStringLiteral("entrada_midi");
// Often enough that an unplugged keyboard's notes stop at once for a listener.
constexpr int MIDI_PORT_CHECK_INTERVAL_MS = 1000;
}  // namespace

// The service factory comes from the options, or creates an RtMidi service; the player opens the
// remembered port if it can.
void MainWindow::_start_midi_input(const Options& options) {
    auto make_service = options.midi_input ? options.midi_input
                                           : [] { return std::unique_ptr<midi_input::MidiInputService>(
                                                      std::make_unique<midi_input::RtMidiInputService>()); };
    const std::string remembered = open_program_settings(_settings_file)->value(MIDI_INPUT_KEY).toString().toStdString();
    _midi_input = std::make_unique<session::MidiInputPlayer>(*_session, std::move(make_service), remembered);
    connect(_midi_input.get(), &session::MidiInputPlayer::ports_changed, this, &MainWindow::_show_midi_ports);
    connect(_midi_input.get(), &session::MidiInputPlayer::availability_changed, this, &MainWindow::_show_midi_ports);
    connect(_midi_input.get(), &session::MidiInputPlayer::message, this,
            [this](const QString& text) { statusBar()->showMessage(text, FAILURE_MESSAGE_MS); });
    _show_midi_ports();
    // The port used last time is not there: said beside the selector, which stays at "Ninguna".
    if (!remembered.empty() && _midi_input->opened_id().empty() && !_midi_input->unavailable()) {
        _midi_input_panel->show_vanished(QString::fromStdString(remembered.substr(remembered.find(':') + 1)));
        _startup_notes << QStringLiteral("La entrada MIDI «%1» que se usó la última vez no está conectada; "
                                         "se eligió «Ninguna».")
                              .arg(QString::fromStdString(remembered.substr(remembered.find(':') + 1)));
    }
    // Polls the ports once a second through the player's check.
    _midi_port_timer = new QTimer(this);
    _midi_port_timer->setInterval(MIDI_PORT_CHECK_INTERVAL_MS);
    connect(_midi_port_timer, &QTimer::timeout, _midi_input.get(), &session::MidiInputPlayer::check);
    _midi_port_timer->start();
}

// When MIDI input is unavailable the panel shows only the reason and the port list is left as it
// was.
void MainWindow::_show_midi_ports() {
    const auto reason = _midi_input->unavailable();
    _midi_input_panel->show_unavailable(reason);
    if (!reason) _midi_input_panel->show_ports(_midi_input->ports(), _midi_input->opened_id());
}

// A failure is shown on the status bar, but the panel's current selection is stored either way.
void MainWindow::_on_midi_port_chosen(const std::string& port_id) {
    if (!_midi_input) return;
    if (const auto failure = _midi_input->choose(port_id)) statusBar()->showMessage(*failure, FAILURE_MESSAGE_MS);
    open_program_settings(_settings_file)->setValue(MIDI_INPUT_KEY, QString::fromStdString(_midi_input_panel->selected_id()));
}

// --- Help ----------------------------------------------------------------------

void MainWindow::_show_note_naming(music_theory::NoteNaming naming) {
    music_theory::set_note_naming(naming);
    (naming == music_theory::NoteNaming::solfege ? _solfege_names_action : _letter_names_action)->setChecked(true);
    open_program_settings(_settings_file)
        ->setValue(NOTE_NAMING_KEY, naming == music_theory::NoteNaming::solfege ? QStringLiteral("do_re_mi")
                                                                                : QStringLiteral("letras"));
    _top_bar->refresh_note_names();
    _chart->refresh_note_names();
    _show_wolf_names();
    // Run again so the octave bar and keyboard relabel their notes in the new naming.
    _on_computer_base_changed(_computer_keys->base_note());
    // The fixed reference's text, the info and beat panels.
    _recompute_tuning();
}

// Each help dialog is modal and lives only until exec returns.
void MainWindow::_on_show_usage_help() {
    UsageHelpDialog dialog(this);
    dialog.exec();
}

void MainWindow::_on_show_tuning_logic_help() {
    // This dialog gets the full list of tunings with the current tonic and reference.
    TuningLogicHelpDialog dialog(_all_tunings(), tonic_note(), reference_frequency(), this);
    dialog.exec();
}

void MainWindow::_on_show_changelog() {
    ChangelogDialog dialog(this);
    dialog.exec();
}

void MainWindow::_on_show_about() {
    AboutDialog dialog(this);
    dialog.exec();
}

// --- Sound output and close ---------------------------------------------------------

void MainWindow::_check_audio_output() {
    synth::SynthEngine& engine = _session->engine();
    if (engine.is_closed()) return;
    const bool missing = engine.check_audio_output() == synth::SynthEngine::AudioState::unavailable;
    if (missing == !audio_status_text().isEmpty()) return;
    if (missing) {
        _top_bar->show_audio_status(
            QStringLiteral("Sin salida de sonido; reintentando…"),
            QStringLiteral("No se pudo abrir la salida de sonido o el servidor de sonido dejó de responder. "
                           "El programa vuelve a intentarlo cada segundo y el sonido regresa solo.\n\nDetalle: %1")
                .arg(QString::fromStdString(engine.audio_error())));
        std::cerr << "tonvela: sin salida de sonido (" << engine.audio_error() << "); reintentando\n";
    } else {
        _top_bar->show_audio_status(QString(), QString());
        std::cerr << "tonvela: la salida de sonido volvió\n";
    }
}

// Remembers the geometry, stops both timers, ends MIDI, the transport and the recorder, and only
// then closes the engine, before Qt handles the close.
void MainWindow::closeEvent(QCloseEvent* event) {
    _remember_geometry();
    _audio_watchdog->stop();
    if (_midi_port_timer != nullptr) _midi_port_timer->stop();
    _midi_input.reset();
    _midi_output.reset();
    _transport->stop();
    _oscilloscope->stop_recorder();
    _session->engine().close();
    QMainWindow::closeEvent(event);
}

}  // namespace tonvela::gui
