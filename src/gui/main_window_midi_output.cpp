// The window's way out to other programs: "Salida MIDI:" with its options,
// and "Exportar afinación…".

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

#include "gui/main_window.h"
#include "gui/midi_input_panel.h"
#include "gui/midi_output_dialog.h"
#include "gui/program_settings.h"
#include "midi_input/rtmidi_output_service.h"
#include "scala/tuning_export.h"

namespace tonvela::gui {
namespace {

// Holds the panel's selected port id; the part after its first ':' is what the user sees as the
// port's name.
const QString MIDI_OUTPUT_KEY = QStringLiteral("salida_midi/puerto");
const QString OUTPUT_FORM_KEY = QStringLiteral("salida_midi/forma");
const QString OUTPUT_DEVICE_KEY = QStringLiteral("salida_midi/dispositivo");
const QString OUTPUT_PROGRAM_KEY = QStringLiteral("salida_midi/programa");
// Status bar durations in milliseconds: failures stay longer than export notices.
constexpr int FAILURE_MS = 8000;
constexpr int NOTICE_MS = 6000;

// The forms as the settings file keeps them: words, not enum values.
const std::pair<session::TuningForm, QString> FORM_WORDS[] = {
    {session::TuningForm::single_note, QStringLiteral("nota")},
    {session::TuningForm::scale_octave, QStringLiteral("escala_octava")},
    {session::TuningForm::bulk_dump, QStringLiteral("volcado")},
    {session::TuningForm::pitch_bend, QStringLiteral("pitch_bend")},
};

// Starts from a default OutputOptions and replaces only the fields whose stored values are usable.
// A form word that is not in FORM_WORDS keeps the default form. A device or program that is not an
// integer from 0 to 127, the range of a MIDI data byte, keeps its default.
session::OutputOptions remembered_options(const QString& settings_file) {
    const auto settings = open_program_settings(settings_file);
    session::OutputOptions options;
    const QString form = settings->value(OUTPUT_FORM_KEY).toString();
    for (const auto& [value, word] : FORM_WORDS) {
        if (word == form) options.form = value;
    }
    // The same ok flag serves both reads, because each toInt call sets it afresh.
    bool ok = false;
    const int device = settings->value(OUTPUT_DEVICE_KEY).toInt(&ok);
    if (ok && device >= 0 && device <= 127) options.device_id = device;
    const int program = settings->value(OUTPUT_PROGRAM_KEY).toInt(&ok);
    if (ok && program >= 0 && program <= 127) options.tuning_program = program;
    return options;
}

}  // namespace

void MainWindow::_start_midi_output(const Options& options) {
    // A factory passed in Options is used instead of the default output service.
    auto make_service = options.midi_output ? options.midi_output : [] { return midi_input::default_midi_output_service(); };
    const auto settings = open_program_settings(_settings_file);
    const std::string remembered = settings->value(MIDI_OUTPUT_KEY).toString().toStdString();
    // The player is given the remembered port id and options when it is built, so it can open that
    // port itself.
    _midi_output = std::make_unique<session::MidiOutputPlayer>(*_session, std::move(make_service), remembered,
                                                               remembered_options(_settings_file));
    connect(_midi_output.get(), &session::MidiOutputPlayer::ports_changed, this, &MainWindow::_show_midi_output_ports);
    connect(_midi_output.get(), &session::MidiOutputPlayer::availability_changed, this, &MainWindow::_show_midi_output_ports);
    connect(_midi_output.get(), &session::MidiOutputPlayer::message, this,
            [this](const QString& text) { statusBar()->showMessage(text, FAILURE_MS); });
    _show_midi_output_ports();
    // The port counts as vanished only when one was remembered, none is open, and MIDI output as a
    // whole is available. The name is taken after the first ':': "x:Piano" gives "Piano", and an
    // id with no ':' is shown whole, because npos + 1 wraps to 0.
    if (!remembered.empty() && _midi_output->opened_id().empty() && !_midi_output->unavailable()) {
        const QString name = QString::fromStdString(remembered.substr(remembered.find(':') + 1));
        _midi_output_panel->show_vanished(name);
        _startup_notes << QStringLiteral("La salida MIDI «%1» que se usó la última vez no está conectada; "
                                         "se eligió «Ninguna».")
                              .arg(name);
    }
    // Port checks ride on the existing timer; without one, check is not called from here.
    if (_midi_port_timer != nullptr) {
        connect(_midi_port_timer, &QTimer::timeout, this, [this] {
            if (_midi_output) _midi_output->check();
        });
    }
}

// While output is unavailable, the panel shows only the reason and its port list is left as it
// was.
void MainWindow::_show_midi_output_ports() {
    if (!_midi_output) return;
    const auto reason = _midi_output->unavailable();
    _midi_output_panel->show_unavailable(reason);
    if (!reason) _midi_output_panel->show_ports(_midi_output->ports(), _midi_output->opened_id());
}

void MainWindow::_on_midi_output_chosen(const std::string& port_id) {
    if (!_midi_output) return;
    // What is stored is the panel's current selection, not port_id, and it is stored even when
    // choose reports a failure.
    if (const auto failure = _midi_output->choose(port_id)) statusBar()->showMessage(*failure, FAILURE_MS);
    open_program_settings(_settings_file)->setValue(MIDI_OUTPUT_KEY, QString::fromStdString(_midi_output_panel->selected_id()));
}

// The options are saved even when no player exists yet, so they are in place when output starts.
// The form is written only if it has a word in FORM_WORDS.
void MainWindow::set_midi_output_options(const session::OutputOptions& options) {
    if (_midi_output) _midi_output->set_options(options);
    const auto settings = open_program_settings(_settings_file);
    for (const auto& [value, word] : FORM_WORDS) {
        if (value == options.form) settings->setValue(OUTPUT_FORM_KEY, word);
    }
    settings->setValue(OUTPUT_DEVICE_KEY, options.device_id);
    settings->setValue(OUTPUT_PROGRAM_KEY, options.tuning_program);
}

void MainWindow::_on_midi_output_options() {
    // The dialog starts from the running player's options or, when there is no player, from the
    // stored ones.
    MidiOutputDialog dialog(_midi_output ? _midi_output->options() : remembered_options(_settings_file), this);
    if (dialog.exec() == QDialog::Accepted) set_midi_output_options(dialog.options());
}

// --- Export -----------------------------------------------------------------------

QString MainWindow::export_tuning(const QString& given_path) {
    // A name typed without an extension gets the first format's.
    const QString path = QFileInfo(given_path).suffix().isEmpty() ? given_path + QStringLiteral(".scl") : given_path;
    // The suffix is lowercased, so "Tono.SCL" picks the same format as ".scl".
    const QString suffix = QFileInfo(path).suffix().toLower();
    const auto format = scala::export_format_named(suffix.toStdString());
    // Shows the reason in a dialog and also returns it, so the caller always gets a text to
    // display.
    const auto warn = [&](const QString& reason) {
        QMessageBox::warning(this, QStringLiteral("Exportar afinación"), reason);
        return reason;
    };
    if (!format) {
        return warn(QStringLiteral("No se sabe en qué formato escribir «%1»: la extensión debe ser .scl, .kbm, .tun o .syx.")
                        .arg(QFileInfo(path).fileName()));
    }
    const tuning::TuningSystem& system = _find_tuning(_current_tuning_id);
    // Exports the table currently in use if there is one; otherwise the tuning's own key
    // frequencies for the current tonic and reference.
    const scala::TuningExport exported = scala::tuning_export_of(
        system, frequency_table().value_or(system.key_frequencies(tonic_note(), reference_frequency())), tonic_note());
    try {
        write_file_safely(to_path(path), scala::export_bytes(exported, *format));
        // A scale alone does not say where its degree 0 sits or at what
        // pitch: the mapping of the same name beside it does, and is read
        // with it when the scale is loaded.
        if (*format == scala::ExportFormat::scl) {
            // chop removes only the suffix letters and keeps the dot: "a.scl" becomes "a." and
            // then "a.kbm".
            QString mapping = path;
            mapping.chop(suffix.size());
            mapping += QStringLiteral("kbm");
            write_file_safely(to_path(mapping), scala::export_bytes(exported, scala::ExportFormat::kbm));
            return QStringLiteral("Se exportó la afinación como «%1» y su mapa de teclado «%2» (tónica y referencia).")
                .arg(QFileInfo(path).fileName(), QFileInfo(mapping).fileName());
        }
    } catch (const std::exception& error) {
        // Catches a failure of either write, including one of the .kbm after the .scl was already
        // written.
        return warn(QStringLiteral("No se pudo exportar la afinación: %1.").arg(QString::fromUtf8(error.what())));
    }
    return QStringLiteral("Se exportó la afinación como «%1».").arg(QFileInfo(path).fileName());
}

void MainWindow::_on_export_tuning() {
    // The suggested name is the part of the id after its last ':'; an id with no ':' is used
    // whole.
    const QString name = QString::fromStdString(_find_tuning(_current_tuning_id).id()).section(QLatin1Char(':'), -1);
    const QString path = _choose_save_file(
        this, QStringLiteral("Exportar afinación"), QDir::home().filePath(name + QStringLiteral(".scl")),
        QStringLiteral("Escala de Scala con su mapa de teclado (*.scl);;Mapa de teclado de Scala (*.kbm);;"
                       "AnaMark, 128 teclas exactas (*.tun);;Volcado MTS de 128 teclas (*.syx)"));
    // An empty path means the user cancelled the dialog.
    if (path.isEmpty()) return;
    // Success or failure, the text returned by export_tuning is shown for NOTICE_MS.
    statusBar()->showMessage(export_tuning(path), NOTICE_MS);
}

}  // namespace tonvela::gui
