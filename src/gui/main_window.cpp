#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <iostream>
#include <vector>

#include "config/settings.h"
#include "gui/computer_keys.h"
#include "gui/info_panel.h"
#include "gui/piano_keyboard.h"
#include "gui/tuning_comparison.h"
#include "music_theory/notes.h"
#include "tuning_engine/registry.h"

namespace tonvela::gui {
namespace {

QString to_qstring(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QString file_name_of(const std::filesystem::path& path) { return QString::fromStdString(path.filename().string()); }

QString open_file_dialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

// Long enough to read a sentence, short enough not to hide the next one.
constexpr int FAILURE_MESSAGE_MS = 8000;

}  // namespace

MainWindow::MainWindow() : MainWindow(Options{}) {}

MainWindow::MainWindow(const Options& options, QWidget* parent) : QMainWindow(parent), _choose_file(open_file_dialog) {
    // 1. Title and icon.
    setWindowTitle(QStringLiteral("Tonvela"));
    const QIcon icon(to_qstring(settings::APP_ICON_PATH));
    if (!icon.isNull()) setWindowIcon(icon);

    // 2. The synthesizer first, so the audio output runs before any content exists.
    synth = std::make_unique<synth::SynthEngine>(options.soundfont_path, options.engine);

    // 3. The loopback recorder, not started.
    _create_waveform_recorder();

    // 4. The state fields start empty (member initialisers).

    // 5. Drawn keyboard and info panel.
    keyboard = new PianoKeyboardWidget(settings::KEYBOARD_FIRST_NOTE, settings::KEYBOARD_LAST_NOTE, this);
    info_panel = new InfoPanel(this);

    // 6. The oscilloscope and its zoom and gain controls.
    _create_waveform_widgets();

    // 7. Computer keyboard and its octave controls.
    computer_keys = std::make_unique<ComputerKeyboardInput>(
        settings::COMPUTER_KEYS_BASE_NOTE, settings::COMPUTER_KEYS_MIN_BASE, settings::COMPUTER_KEYS_MAX_BASE);
    // The computer keyboard's notes carry no velocity: they take the handler's default.
    connect(computer_keys.get(), &ComputerKeyboardInput::note_on, this, [this](int note) { _on_external_note_on(note); });
    connect(computer_keys.get(), &ComputerKeyboardInput::note_off, this, &MainWindow::_on_external_note_off);
    connect(computer_keys.get(), &ComputerKeyboardInput::base_note_changed, this, &MainWindow::_on_computer_base_changed);
    octave_slider = new QSlider(Qt::Horizontal, this);
    octave_slider->setRange(music_theory::midi_to_octave(settings::COMPUTER_KEYS_MIN_BASE),
                            music_theory::midi_to_octave(settings::COMPUTER_KEYS_MAX_BASE));
    octave_slider->setValue(music_theory::midi_to_octave(settings::COMPUTER_KEYS_BASE_NOTE));
    octave_slider->setTickPosition(QSlider::TicksBelow);
    octave_slider->setTickInterval(1);
    octave_slider->setMaximumWidth(160);
    connect(octave_slider, &QSlider::valueChanged, this, &MainWindow::_on_octave_slider_changed);
    octave_label = new QLabel(this);
    auto* octave_bar = new QHBoxLayout;
    octave_bar->addWidget(new QLabel(QStringLiteral("Octava del teclado de compu (Z/X):"), this));
    octave_bar->addWidget(octave_slider);
    octave_bar->addWidget(octave_label);
    auto* octave_hint = new QLabel(QStringLiteral("Mayús = octava más aguda · Ctrl = octava más grave"), this);
    octave_hint->setStyleSheet(QStringLiteral("color: #757575;"));
    octave_bar->addWidget(octave_hint);
    octave_bar->addStretch();

    // 8. Instrument selector: entries and the default first, then the connection,
    //    so construction sends no instrument change (the engine chose it already).
    instrument_combo = new QComboBox(this);
    int default_instrument = 0;
    for (std::size_t i = 0; i < settings::INSTRUMENTS.size(); ++i) {
        const auto& instrument = settings::INSTRUMENTS[i];
        instrument_combo->addItem(QString::fromUtf8(instrument.label), QVariant::fromValue(QPoint(instrument.bank, instrument.program)));
        if (default_instrument == 0 && instrument.bank == settings::DEFAULT_INSTRUMENT_BANK &&
            instrument.program == settings::DEFAULT_INSTRUMENT_PROGRAM) {
            default_instrument = static_cast<int>(i);
        }
    }
    instrument_combo->setCurrentIndex(default_instrument);
    connect(instrument_combo, &QComboBox::currentIndexChanged, this, &MainWindow::_on_instrument_changed);

    // 9. The first registered tuning plays.
    _current_tuning_id = tuning::AVAILABLE_TUNINGS.front()->id();

    // 10. Tonic, reference frequency and SoundFont controls.
    tonic_combo = new QComboBox(this);
    for (int index = 0; index < 12; ++index) {
        const QString text = QString::fromStdString(std::string(music_theory::CONVENTIONAL_TONIC_NAMES[index])) +
                             QStringLiteral(" (") +
                             QString::fromStdString(music_theory::tonic_key_signature_label(index)) + QStringLiteral(")");
        tonic_combo->addItem(text, 60 + index);
    }
    connect(tonic_combo, &QComboBox::currentIndexChanged, this, &MainWindow::_on_tonic_changed);
    root_freq_spin = new QDoubleSpinBox(this);
    root_freq_spin->setRange(20.0, 20000.0);
    root_freq_spin->setDecimals(3);
    root_freq_spin->setSuffix(QStringLiteral(" Hz"));
    root_freq_spin->setValue(settings::DEFAULT_ROOT_FREQ);
    connect(root_freq_spin, &QDoubleSpinBox::valueChanged, this, &MainWindow::_recompute_tuning);
    // While the box has the focus its keys are its own; once a value is
    // entered, the keys play again.
    connect(root_freq_spin, &QDoubleSpinBox::editingFinished, root_freq_spin, [this] {
        if (root_freq_spin->hasFocus()) root_freq_spin->clearFocus();
    });
    soundfont_label = new QLabel(file_name_of(options.soundfont_path), this);
    if (!synth->has_soundfont()) {
        // Nothing is playing: say so rather than name a file that did not load.
        soundfont_label->setText(QStringLiteral("Sin SoundFont"));
        soundfont_label->setToolTip(QString::fromStdString(synth->startup_error()));
        std::cerr << "tonvela: " << synth->startup_error() << '\n';
    }
    soundfont_button = new QPushButton(QStringLiteral("Cargar SoundFont..."), this);
    connect(soundfont_button, &QPushButton::clicked, this, &MainWindow::_on_choose_soundfont);
    _audio_status_label = new QLabel(this);
    _audio_status_label->setStyleSheet(QStringLiteral("color: #c62828; font-weight: bold;"));
    _audio_status_label->hide();
    _audio_watchdog = new QTimer(this);
    _audio_watchdog->setInterval(AUDIO_CHECK_INTERVAL_MS);
    connect(_audio_watchdog, &QTimer::timeout, this, &MainWindow::_check_audio_output);

    // 11. The comparison chart and its "Comparar:" bar.
    QLayout* compare_bar = _create_comparison_chart();

    // 12. The help menu.
    _build_menu();
    _connect_help_actions();

    // 13. Top-bar logo.
    QLabel* logo = _make_logo(settings::APP_ICON_PATH, 73);

    // 14. MIDI transport buttons and file label.
    _create_midi_transport();

    // 15. Top bar: logo, spacing, and the right column (selectors row over MIDI row).
    auto* selectors_row = new QHBoxLayout;
    selectors_row->addWidget(new QLabel(QStringLiteral("Instrumento:"), this));
    selectors_row->addWidget(instrument_combo);
    selectors_row->addWidget(new QLabel(QStringLiteral("Tónica:"), this));
    selectors_row->addWidget(tonic_combo);
    selectors_row->addWidget(new QLabel(QStringLiteral("Frec. de referencia:"), this));
    selectors_row->addWidget(root_freq_spin);
    selectors_row->addStretch();
    auto* midi_group_row = new QHBoxLayout;
    _add_midi_transport(midi_group_row);
    midi_group_row->addSpacing(20);
    midi_group_row->addWidget(soundfont_button);
    midi_group_row->addWidget(soundfont_label);
    midi_group_row->addWidget(_audio_status_label);
    midi_group_row->addStretch();
    auto* right_of_logo = new QVBoxLayout;
    right_of_logo->setSpacing(2);
    right_of_logo->addLayout(selectors_row);
    right_of_logo->addLayout(midi_group_row);
    auto* top_bar = new QHBoxLayout;
    top_bar->addWidget(logo);
    top_bar->addSpacing(12);
    top_bar->addLayout(right_of_logo);

    // 16. Seek bar.
    QLayout* seek_bar = _create_seek_bar();

    // 17. Keyboard row.
    auto* keyboard_row = new QHBoxLayout;
    keyboard_row->addWidget(keyboard);
    keyboard_row->addSpacing(24);
    keyboard_row->addWidget(info_panel);
    keyboard_row->addStretch();

    // 18. Footer: logo and version button.
    QLayout* footer = _build_footer();

    // 19. The oscilloscope column.
    QLayout* oscilloscope_column = _build_oscilloscope_column();

    // 20. Central column, rows top to bottom.
    auto* central = new QWidget(this);
    auto* main_layout = new QVBoxLayout(central);
    main_layout->addLayout(top_bar);
    if (seek_bar != nullptr) main_layout->addLayout(seek_bar);
    if (oscilloscope_column != nullptr) main_layout->addLayout(oscilloscope_column);
    main_layout->addLayout(keyboard_row);
    main_layout->addLayout(octave_bar);
    main_layout->addLayout(compare_bar);
    main_layout->addWidget(comparison_widget);
    main_layout->addStretch();
    if (footer != nullptr) main_layout->addLayout(footer);
    setCentralWidget(central);

    // 21. Mouse notes.
    connect(keyboard, &PianoKeyboardWidget::note_on, this, &MainWindow::_play_note);
    connect(keyboard, &PianoKeyboardWidget::note_off, this, &MainWindow::_stop_note);

    // 22. Application-wide key filters: the one installed last is asked first,
    //     so the window's arrow keys come before the note keys.
    qApp->installEventFilter(computer_keys.get());
    qApp->installEventFilter(this);

    // 23. Octave label, drawn keyboard range and letters, slider.
    keyboard->set_computer_key_labels(computer_keys->key_labels());
    connect(computer_keys.get(), &ComputerKeyboardInput::key_labels_changed, keyboard,
            &PianoKeyboardWidget::set_computer_key_labels);
    _on_computer_base_changed(computer_keys->base_note());

    // 24. The first tuning table.
    _recompute_tuning();

    // 25. The chart's header follows the tonic.
    comparison_widget->set_base_pitch_class(tonic_note());

    // A missing sound output is said at once, then watched.
    _check_audio_output();
    _audio_watchdog->start();
}

MainWindow::~MainWindow() {
    // The filters must not outlive the window's state they route into.
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
        if (computer_keys) qApp->removeEventFilter(computer_keys.get());
    }
}

void MainWindow::_build_menu() {
    QMenu* help_menu = menuBar()->addMenu(QStringLiteral("Ayuda"));
    usage_help_action = help_menu->addAction(QStringLiteral("Cómo usar la aplicación"));
    tuning_logic_action = help_menu->addAction(QStringLiteral("Cómo se construye cada afinación"));
    help_menu->addSeparator();
    changelog_action = help_menu->addAction(QStringLiteral("Historial de versiones"));
    about_action = help_menu->addAction(QStringLiteral("Acerca de"));
}

QLabel* MainWindow::_make_logo(const std::filesystem::path& image, int height) {
    auto* label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    const QPixmap pixmap(to_qstring(image));
    if (!pixmap.isNull()) label->setPixmap(pixmap.scaledToHeight(height, Qt::SmoothTransformation));
    return label;
}

int MainWindow::tonic_note() const { return tonic_combo->currentData().toInt(); }

double MainWindow::reference_frequency() const { return root_freq_spin->value(); }

// --- Failures inside slots -------------------------------------------------------

void MainWindow::_report_slot_failure(const char* action, const char* detail) {
    const QString what = QString::fromUtf8(action);
    statusBar()->showMessage(QStringLiteral("No se pudo %1; todo sigue como estaba.").arg(what), FAILURE_MESSAGE_MS);
    // The engine's own words are for whoever reads the terminal, not for the status bar.
    std::string line = "tonvela: no se pudo " + std::string(action);
    if (detail != nullptr && *detail != '\0') line += std::string(": ") + detail;
    if (line == _last_reported_failure) return;
    _last_reported_failure = line;
    std::cerr << line << std::endl;
}

// --- Tuning ------------------------------------------------------------------

void MainWindow::_apply_tuning(const std::string& tuning_id) {
    const tuning::ChromaticTuning& system = tuning::get_tuning(tuning_id);
    const tuning::FrequencyTable freqs = system.key_frequencies(tonic_note(), reference_frequency());
    tuning::FrequencyTable cents{};
    std::transform(freqs.begin(), freqs.end(), cents.begin(), tuning::freq_to_cents);
    synth->apply_tuning(cents, system.id());
    _freq_table = freqs;
    _current_tuning_id = system.id();
    _applied_tonic_index = tonic_combo->currentIndex();
    _applied_reference = reference_frequency();
    comparison_widget->set_playing_tuning_id(system.id());
    comparison_widget->set_root_freq(reference_frequency());
    // Held notes slide to the new pitches at once; the panel says what sounds.
    _show_info();
}

void MainWindow::_restore_tuning_controls() {
    const QSignalBlocker block_tonic(tonic_combo);
    const QSignalBlocker block_reference(root_freq_spin);
    tonic_combo->setCurrentIndex(_applied_tonic_index);
    root_freq_spin->setValue(_applied_reference);
}

void MainWindow::_recompute_tuning() {
    if (!_guarded("aplicar la afinación", [this] { _apply_tuning(_current_tuning_id); })) _restore_tuning_controls();
}

void MainWindow::_on_tuning_selected(const QString& tuning_id) {
    _guarded("cambiar de afinación", [&] { _apply_tuning(tuning_id.toStdString()); });
}

// --- Note routing --------------------------------------------------------------

void MainWindow::_play_note(int note) {
    _guarded("tocar la nota", [&] {
        synth->note_on(note);
        _active_notes.insert(note);
        _update_comparison_highlight();
        _show_info();
    });
}

void MainWindow::_stop_note(int note) {
    _guarded("soltar la nota", [&] {
        synth->note_off(note);
        _active_notes.erase(note);
        _update_comparison_highlight();
        _show_info();
    });
}

void MainWindow::_on_external_note_on(int note, int velocity) {
    _guarded("tocar la nota", [&] {
        synth->note_on(note, velocity);
        keyboard->set_external_active(note, true);
        _external_active_notes.insert(note);
        _active_notes.insert(note);
        _update_comparison_highlight();
        _show_info();
    });
}

void MainWindow::_on_external_note_off(int note) {
    _guarded("soltar la nota", [&] {
        synth->note_off(note);
        keyboard->set_external_active(note, false);
        _external_active_notes.erase(note);
        _active_notes.erase(note);
        _update_comparison_highlight();
        _show_info();
    });
}

void MainWindow::_show_info() {
    std::vector<int> notes(_active_notes.begin(), _active_notes.end());  // a std::set is already ascending
    std::vector<double> freqs;
    freqs.reserve(notes.size());
    for (int note : notes) freqs.push_back(_freq_table ? (*_freq_table)[note] : 0.0);
    info_panel->show_notes(notes, freqs, tonic_note() % 12);
}

// --- Top-bar controls ----------------------------------------------------------

void MainWindow::_on_instrument_changed(int /*index*/) {
    _guarded("cambiar de instrumento", [this] {
        const QPoint bank_program = instrument_combo->currentData().toPoint();
        synth->select_instrument(bank_program.x(), bank_program.y());
    });
}

void MainWindow::_on_tonic_changed(int /*index*/) {
    const bool applied = _guarded("cambiar la tónica", [this] {
        const int tonic = tonic_note();
        {
            const QSignalBlocker block(root_freq_spin);
            root_freq_spin->setValue(music_theory::equal_tempered_freq(tonic));
        }
        _apply_tuning(_current_tuning_id);
        comparison_widget->set_base_pitch_class(tonic);
        _update_comparison_highlight();
        _show_info();
    });
    if (!applied) _restore_tuning_controls();
}

void MainWindow::_on_choose_soundfont() {
    const QString path = _choose_file(this, QStringLiteral("Cargar SoundFont"), to_qstring(settings::SOUNDFONT_PATH.parent_path()),
                                      QStringLiteral("SoundFont (*.sf2)"));
    if (path.isEmpty()) return;
    _load_soundfont_file(path);
}

bool MainWindow::_load_soundfont_file(const QString& path) {
    bool loaded = false;
    _guarded("cargar el SoundFont", [&] {
        const std::filesystem::path file = path.toStdString();
        try {
            synth->load_soundfont(file);
        } catch (const synth::SoundFontLoadError& error) {
            QString text = QStringLiteral("No se pudo cargar el SoundFont «%1».").arg(file_name_of(file));
            if (!error.reason().empty()) {
                text += QStringLiteral("\n\nMotivo: %1").arg(QString::fromStdString(error.reason()));
            }
            text += QStringLiteral("\n\nSigue sonando el SoundFont anterior.");
            QMessageBox::warning(this, QStringLiteral("Cargar SoundFont"), text);
            return;
        }
        soundfont_label->setText(file_name_of(file));
        soundfont_label->setToolTip(QString());
        loaded = true;
    });
    return loaded;
}

// --- Computer keyboard octave ----------------------------------------------------

void MainWindow::_on_octave_slider_changed(int octave_index) { computer_keys->set_base_note((octave_index + 1) * 12); }

void MainWindow::_on_computer_base_changed(int base_note) {
    octave_label->setText(QStringLiteral("Octava activa: ") + QString::fromStdString(music_theory::midi_to_name(base_note)));
    const int first_note = std::max(0, std::min(127 - KEYBOARD_SPAN_SEMITONES, base_note - 12));
    keyboard->set_range(first_note, first_note + KEYBOARD_SPAN_SEMITONES);
    keyboard->set_computer_key_base(base_note);
    const int octave_index = music_theory::midi_to_octave(base_note);
    if (octave_slider->value() != octave_index) {
        const QSignalBlocker block(octave_slider);
        octave_slider->setValue(octave_index);
    }
}

// --- Events ---------------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (_handle_arrow_key(event)) return true;
    return QMainWindow::eventFilter(watched, event);
}

// --- Sound output --------------------------------------------------------------

QString MainWindow::audio_status_text() const { return _audio_status_label->isHidden() ? QString() : _audio_status_label->text(); }

void MainWindow::_check_audio_output() {
    if (synth->is_closed()) return;
    const auto state = synth->check_audio_output();
    const bool missing = state == synth::SynthEngine::AudioState::unavailable;
    if (missing == !_audio_status_label->isHidden()) return;
    if (missing) {
        _audio_status_label->setText(QStringLiteral("Sin salida de sonido; reintentando…"));
        _audio_status_label->setToolTip(
            QStringLiteral("No se pudo abrir la salida de sonido o el servidor de sonido dejó de responder. "
                           "El programa vuelve a intentarlo cada segundo y el sonido regresa solo.\n\nDetalle: %1")
                .arg(QString::fromStdString(synth->audio_error())));
        std::cerr << "tonvela: sin salida de sonido (" << synth->audio_error() << "); reintentando\n";
    } else {
        _audio_status_label->clear();
        _audio_status_label->setToolTip(QString());
        std::cerr << "tonvela: la salida de sonido volvió\n";
    }
    _audio_status_label->setHidden(!missing);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    _audio_watchdog->stop();
    _close_midi_transport();
    _stop_waveform_recorder();
    synth->close();
    QMainWindow::closeEvent(event);
}

}  // namespace tonvela::gui
