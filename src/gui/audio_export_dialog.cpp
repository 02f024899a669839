/*
 * Lets the user render one MIDI piece to audio files, one per ticked tuning, in a chosen format
 * and folder. The constructor builds the form and restores earlier choices from the program's
 * settings file, and each tick, edit or folder choice keeps the Exportar button's enablement
 * current. _start_export checks the folder, reads the MIDI, asks before overwriting, saves the
 * choices and hands a RenderBatch to background workers. A timer then drives _poll, which shows
 * progress until _finish reports the outcome and closes the dialog. While _batch exists, the
 * inputs stay disabled and closing means cancelling.
 */
#include "gui/audio_export_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include "gui/file_paths.h"
#include "gui/midi_transport.h"
#include "gui/program_settings.h"
#include "midi_playback/smf_reader.h"
#include "render/file_names.h"
#include "render/renderer.h"

namespace tonvela::gui {
namespace {

const QString TITLE = QStringLiteral("Exportar audio");
// Often enough for a smooth percentage, rarely enough to cost nothing.
constexpr int POLL_MS = 50;
// The bar runs from 0 to 100: a fraction_done of 0.437 shows floor(43.7) = 43, so 100 appears only
// when the batch reports everything done.
constexpr int PERCENT = 100;
constexpr int MIN_WIDTH = 480;
// A longer list of files would make the question taller than the screen.
constexpr int MAX_NAMED_FILES = 5;

// Keys in the program's settings file, written by _remember_choices and read back by
// _restore_choices on the next run.
const QString FOLDER_KEY = QStringLiteral("exportar/carpeta");
const QString FORMAT_KEY = QStringLiteral("exportar/formato");
const QString TUNINGS_KEY = QStringLiteral("exportar/afinaciones");

// One entry of the format selector; the combo stores the AudioFormat as an int item, which
// show_names and _start_export cast back.
struct FormatChoice {
    const char* label;
    // Stored in the settings; never changes, so that a later version still reads it.
    const char* key;
    render::AudioFormat format;
};
// The first is the default: lossless and a third of a WAV's size.
constexpr FormatChoice FORMATS[] = {
    {"FLAC, 24 bits", "flac24", render::AudioFormat::flac24},
    {"WAV, 24 bits", "wav24", render::AudioFormat::wav24},
    {"WAV, 32 bits en coma flotante", "wav_float", render::AudioFormat::wav_float},
};

QString quoted(const QString& text) { return QStringLiteral("«%1»").arg(text); }

// Where a user most likely keeps audio; the home folder where there is no such folder.
QString default_folder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Falls back to home both when no music location is known (empty string) and when the one
    // named is not on disk.
    return !music.isEmpty() && QDir(music).exists() ? music : QDir::homePath();
}

// A clause of the renderer's ("la carpeta «x» no existe") as a sentence of its own.
QString as_sentence(const std::string& clause) {
    QString text = QString::fromStdString(clause);
    // Capitalises the first letter and closes with a full stop, so "la carpeta «x» no existe"
    // becomes "La carpeta «x» no existe.".
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}

QString bullet_list(const QStringList& lines) {
    QString text;
    // Every line gets its own leading newline and bullet, so the result is meant to follow a
    // heading line directly.
    for (const QString& line : lines) text += QStringLiteral("\n• ") + line;
    return text;
}

// Why a folder could not be created, as the end of a Spanish sentence.
QString describe_creation_error(std::error_code error) {
    // A file where the path needs a folder: the system's own words for it
    // ("file exists", "not a directory") would not tell the user which.
    if (error == std::errc::file_exists || error == std::errc::not_a_directory) {
        return QStringLiteral("una parte de la ruta es un archivo, no una carpeta");
    }
    return QString::fromStdString(render::describe_system_error(error.value()));
}

// Whether writing `path` would replace something a user may want to keep. A
// folder of that name is left to the render, which says it cannot write there.
bool would_replace(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status looks at a link itself, so a dangling symbolic link still counts as something
    // to replace; a status error leaves an unknown status, which exists() reports as absent.
    const auto status = std::filesystem::symlink_status(path, error);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

QString choose_folder_with_dialog(QWidget* parent, const QString& title, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, title, folder);
}

AudioExportDialog::AudioExportDialog(AudioExportRequest request, QWidget* parent)
    : QDialog(parent), _request(std::move(request)), _choose_folder(choose_folder_with_dialog) {
    setWindowTitle(TITLE);
    setModal(true);
    // Room for a folder path of ordinary length.
    setMinimumWidth(MIN_WIDTH);
    const QString piece = QFileInfo(_request.midi_path).fileName();
    const QString tonic = QString::fromStdString(render::tonic_name(_request.tonic_note));
    auto* intro = new QLabel(QStringLiteral("Un archivo de audio de %1 por cada afinación elegida, con el instrumento "
                                            "de la ventana y la tónica %2 a %3 Hz.")
                                 .arg(quoted(piece), tonic, QString::number(_request.reference_hz, 'f', 3)),
                             this);
    intro->setWordWrap(true);

    auto* tunings = new QGroupBox(QStringLiteral("Afinaciones"), this);
    auto* tuning_list = new QVBoxLayout(tunings);
    // One checkbox per offered tuning in request order, so _tuning_boxes[i] matches
    // _request.tunings[i]; _restore_choices, _remember_choices and _start_export all index by that
    // pairing.
    for (const AudioExportRequest::Tuning& tuning : _request.tunings) {
        auto* box = new QCheckBox(QString::fromStdString(tuning.system->display_name()), tunings);
        tuning_list->addWidget(box);
        _tuning_boxes.push_back(box);
    }

    _format_box = new QComboBox(this);
    for (const FormatChoice& choice : FORMATS) {
        _format_box->addItem(QString::fromUtf8(choice.label), static_cast<int>(choice.format));
    }
    _folder_edit = new QLineEdit(this);
    _choose_button = new QPushButton(QStringLiteral("Elegir…"), this);
    auto* folder_row = new QHBoxLayout;
    folder_row->addWidget(_folder_edit);
    folder_row->addWidget(_choose_button);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Formato:"), _format_box);
    form->addRow(QStringLiteral("Carpeta:"), folder_row);

    const QString stem = QFileInfo(_request.midi_path).completeBaseName();
    _names_label = new QLabel(this);
    _names_label->setWordWrap(true);
    // Captures stem and tonic by value and reads the combo each time, so the extension shown
    // follows whatever format is selected.
    auto show_names = [this, stem, tonic] {
        const auto format = static_cast<render::AudioFormat>(_format_box->currentData().toInt());
        _names_label->setText(QStringLiteral("Nombres: %1-<afinación>-%2.%3; si alguno ya existe, se pregunta antes de reemplazarlo.")
                                  .arg(stem, tonic, QString::fromLatin1(render::file_extension(format).data())));
    };
    // Must run before show_names and before the connect below: the restored format index is set
    // without firing show_names, so the explicit call then shows the remembered format's
    // extension.
    _restore_choices();
    show_names();
    connect(_format_box, &QComboBox::currentIndexChanged, this, show_names);

    _problem_label = new QLabel(this);
    _problem_label->setWordWrap(true);
    _problem_label->setVisible(false);

    auto* buttons = new QDialogButtonBox(this);
    _export_button = buttons->addButton(QStringLiteral("Exportar"), QDialogButtonBox::ActionRole);
    _export_button->setDefault(true);
    _close_button = buttons->addButton(QStringLiteral("Cerrar"), QDialogButtonBox::RejectRole);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(tunings);
    layout->addLayout(form);
    layout->addWidget(_names_label);
    layout->addWidget(_problem_label);
    layout->addWidget(buttons);

    // Started only by _start_export and stopped in _finish, so _poll fires only while a batch is
    // alive.
    _poll_timer = new QTimer(this);
    _poll_timer->setInterval(POLL_MS);

    for (QCheckBox* box : _tuning_boxes) connect(box, &QCheckBox::toggled, this, &AudioExportDialog::_update_export_button);
    connect(_folder_edit, &QLineEdit::textChanged, this, &AudioExportDialog::_update_export_button);
    connect(_choose_button, &QPushButton::clicked, this, &AudioExportDialog::_on_choose_folder);
    connect(_export_button, &QPushButton::clicked, this, &AudioExportDialog::_start_export);
    connect(_close_button, &QPushButton::clicked, this, &AudioExportDialog::reject);
    connect(_poll_timer, &QTimer::timeout, this, &AudioExportDialog::_poll);
    // The restored ticks and folder were set before the toggled and textChanged connections, so
    // the initial enablement has to be computed here.
    _update_export_button();
}

AudioExportDialog::~AudioExportDialog() {
    // Cancelling before the reset lets destruction in the middle of an export finish promptly.
    if (_batch) _batch->cancel();
    _batch.reset();  // joins the workers, which stop at their next slice
}

// Escape, Cerrar and the progress dialog's Cancelar all arrive here; during an export they only
// request cancellation, and the dialog stays open until _finish's message is dismissed.
void AudioExportDialog::reject() {
    if (_batch) {
        // The workers clean up and _poll reports; the dialog closes after the message.
        _batch->cancel();
        if (_progress != nullptr) _progress->setLabelText(QStringLiteral("Cancelando…"));
        return;
    }
    QDialog::reject();
}

void AudioExportDialog::_update_export_button() {
    bool any = false;
    for (const QCheckBox* box : _tuning_boxes) any = any || box->isChecked();
    // Needs at least one tick, a folder that is not blank after trimming (matching the trim in
    // _start_export), and no running batch.
    _export_button->setEnabled(any && !_folder_edit->text().trimmed().isEmpty() && !_batch);
}

void AudioExportDialog::_on_choose_folder() {
    const QString folder = _choose_folder(this, QStringLiteral("Carpeta para los archivos de audio"), _folder_edit->text());
    // An empty result means the picker was dismissed, so the folder already typed is kept.
    if (!folder.isEmpty()) _folder_edit->setText(folder);
}

// A remembered value that no longer applies (a folder since removed, a format
// or a tuning this version does not offer) gives way to the default quietly:
// the user sees the dialog as it was, minus what is gone.
void AudioExportDialog::_restore_choices() {
    const auto settings = open_program_settings(_request.settings_file);

    const QString folder = settings->value(FOLDER_KEY).toString();
    _folder_edit->setText(!folder.isEmpty() && QFileInfo(folder).isDir() ? folder : default_folder());

    const QString format = settings->value(FORMAT_KEY).toString();
    // A missing or unknown key matches no entry, leaving the combo on index 0, the FLAC default.
    for (std::size_t i = 0; i < std::size(FORMATS); ++i) {
        if (format == QLatin1String(FORMATS[i].key)) _format_box->setCurrentIndex(static_cast<int>(i));
    }

    const QStringList ticked = settings->value(TUNINGS_KEY).toStringList();
    // When none of the remembered ids is offered now (first run, or every saved tuning gone), the
    // ticks follow shown_in_chart instead, so stale ids alone do not leave every box unticked.
    const bool any_offered = std::any_of(_request.tunings.begin(), _request.tunings.end(), [&](const auto& tuning) {
        return ticked.contains(QString::fromStdString(tuning.system->id()));
    });
    for (std::size_t i = 0; i < _tuning_boxes.size(); ++i) {
        const AudioExportRequest::Tuning& tuning = _request.tunings[i];
        _tuning_boxes[i]->setChecked(any_offered ? ticked.contains(QString::fromStdString(tuning.system->id()))
                                                 : tuning.shown_in_chart);
    }
}

void AudioExportDialog::_remember_choices() const {
    const auto settings = open_program_settings(_request.settings_file);
    // Absolute, since the next run may start from another working folder.
    settings->setValue(FOLDER_KEY, QFileInfo(_folder_edit->text().trimmed()).absoluteFilePath());
    // Saves the stable key rather than the index or label, so a reordered FORMATS list still
    // restores the same format.
    settings->setValue(FORMAT_KEY, QLatin1String(FORMATS[static_cast<std::size_t>(_format_box->currentIndex())].key));
    QStringList ticked;
    for (std::size_t i = 0; i < _tuning_boxes.size(); ++i) {
        if (_tuning_boxes[i]->isChecked()) ticked << QString::fromStdString(_request.tunings[i].system->id());
    }
    settings->setValue(TUNINGS_KEY, ticked);
}

bool AudioExportDialog::_ensure_folder_exists(const QString& folder) {
    std::error_code error;
    // A status error such as a permission failure also counts as not existing, which leads to the
    // creation question; create_directories then reports the real error.
    if (std::filesystem::exists(std::filesystem::status(to_path(folder), error))) return true;
    QMessageBox ask(QMessageBox::Question, TITLE, QStringLiteral("La carpeta %1 no existe. ¿Querés crearla?").arg(quoted(folder)),
                    QMessageBox::NoButton, this);
    QPushButton* yes = ask.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
    QPushButton* no = ask.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    ask.setDefaultButton(yes);
    ask.setEscapeButton(no);
    ask.exec();
    // Any answer other than Sí, including Escape, which is mapped to No, leaves the export
    // unstarted.
    if (ask.clickedButton() != yes) return false;
    // Creates every missing parent too: with only /a present, "/a/b/c" creates both b and c.
    std::filesystem::create_directories(to_path(folder), error);
    if (error) {
        _problem_label->setText(
            QStringLiteral("No se pudo crear la carpeta %1: %2.").arg(quoted(folder), describe_creation_error(error)));
        _problem_label->setVisible(true);
        return false;
    }
    return true;
}

// Asks once for the whole batch and returns true without asking when nothing would be overwritten.
bool AudioExportDialog::_confirm_replacing(const QString& folder, const std::vector<std::filesystem::path>& outputs) {
    QStringList existing;
    for (const std::filesystem::path& output : outputs) {
        if (would_replace(output)) existing << file_name_of(output);
    }
    if (existing.isEmpty()) return true;
    const bool one = existing.size() == 1;
    QString text = one ? QStringLiteral("Ya existe este archivo en %1:").arg(quoted(folder))
                       : QStringLiteral("Ya existen estos archivos en %1:").arg(quoted(folder));
    text += bullet_list(existing.mid(0, MAX_NAMED_FILES));
    // With 8 existing files, the first 5 names are listed, then "y 3 más".
    if (existing.size() > MAX_NAMED_FILES) text += QStringLiteral("\ny %1 más").arg(existing.size() - MAX_NAMED_FILES);
    text += one ? QStringLiteral("\n\n¿Querés reemplazarlo?") : QStringLiteral("\n\n¿Querés reemplazarlos?");
    QMessageBox ask(QMessageBox::Warning, TITLE, text, QMessageBox::NoButton, this);
    QPushButton* replace = ask.addButton(QStringLiteral("Reemplazar"), QMessageBox::AcceptRole);
    QPushButton* cancel = ask.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // Replacing loses the old files for good; a stray Enter must not do it.
    ask.setDefaultButton(cancel);
    ask.setEscapeButton(cancel);
    ask.exec();
    return ask.clickedButton() == replace;
}

void AudioExportDialog::_start_export() {
    // A second click while a batch runs is ignored.
    if (_batch) return;
    auto refuse = [this](const QString& why) {
        _problem_label->setText(why);
        _problem_label->setVisible(true);
    };
    const QString folder = _folder_edit->text().trimmed();
    // Every refusal below returns with the dialog open and its inputs editable; nothing has been
    // written yet.
    if (!_ensure_folder_exists(folder)) return;
    // Checked here so that a folder that cannot take files is said at once,
    // in the dialog, rather than once per tuning after the work has started.
    if (const auto problem = render::check_output_folder(to_path(folder))) {
        refuse(as_sentence(*problem));
        return;
    }
    render::Performance performance;
    try {
        performance = render::read_performance(to_path(_request.midi_path));
    } catch (const midi_playback::SmfError& error) {
        refuse(QStringLiteral("No se pudo leer el archivo MIDI %1: %2")
                   .arg(quoted(QFileInfo(_request.midi_path).fileName()), describe_midi_error(error)));
        return;
    }
    // Clears an earlier refusal once every check that can show one has passed.
    _problem_label->clear();
    _problem_label->setVisible(false);

    const auto format = static_cast<render::AudioFormat>(_format_box->currentData().toInt());
    std::vector<const tuning::TuningSystem*> chosen;
    std::vector<std::string> slugs;
    // chosen and slugs grow together in box order, so slugs[i] names chosen[i].
    for (std::size_t i = 0; i < _tuning_boxes.size(); ++i) {
        if (!_tuning_boxes[i]->isChecked()) continue;
        chosen.push_back(_request.tunings[i].system);
        slugs.push_back(render::tuning_slug(*chosen.back()));
    }
    const std::vector<std::filesystem::path> outputs =
        render::output_paths(to_path(folder), to_path(_request.midi_path), slugs, _request.tonic_note, format);
    if (!_confirm_replacing(folder, outputs)) return;
    // Choices are saved only once the user has committed, not when a check refuses or replacing is
    // declined.
    _remember_choices();
    std::vector<render::RenderJob> jobs;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        jobs.push_back({chosen[i]->key_frequencies(_request.tonic_note, _request.reference_hz), chosen[i]->id(), outputs[i]});
    }
    // _finish names this folder in its result message.
    _folder = folder;
    _batch = std::make_unique<render::RenderBatch>(
        std::move(performance), render::SoundSource{_request.soundfont_path, _request.bank, _request.program, _request.intonation}, format,
        std::move(jobs));

    // The inputs are never re-enabled: once the batch ends, the result message leads to accept and
    // the dialog closes.
    for (QWidget* input : std::initializer_list<QWidget*>{_format_box, _folder_edit, _choose_button, _export_button}) {
        input->setEnabled(false);
    }
    for (QCheckBox* box : _tuning_boxes) box->setEnabled(false);
    _progress = new QProgressDialog(outputs.size() == 1
                                        ? QStringLiteral("Generando 1 archivo de audio…")
                                        : QStringLiteral("Generando %1 archivos de audio…").arg(outputs.size()),
                                    QStringLiteral("Cancelar"), 0, PERCENT, this);
    _progress->setWindowTitle(TITLE);
    // Blocks only this dialog; with auto close and auto reset off, reaching 100 neither hides nor
    // resets the progress dialog before _finish does.
    _progress->setWindowModality(Qt::WindowModal);
    _progress->setAutoClose(false);
    _progress->setAutoReset(false);
    _progress->setMinimumDuration(0);
    _progress->setValue(0);
    // Cancelar on the progress dialog goes through reject, so it cancels the batch the same way
    // Escape does.
    connect(_progress, &QProgressDialog::canceled, this, &AudioExportDialog::reject);
    _progress->show();
    _poll_timer->start();
}

void AudioExportDialog::_poll() {
    if (!_batch) return;
    // After a cancel request the bar stays where it was while the workers clean up, beside the
    // Cancelando… label set in reject.
    if (_progress != nullptr && !_batch->cancel_requested()) {
        _progress->setValue(static_cast<int>(std::floor(_batch->fraction_done() * PERCENT)));
    }
    if (_batch->finished()) _finish();
}

void AudioExportDialog::_finish() {
    _poll_timer->stop();
    _batch->wait();  // every worker is done; this only joins them
    QStringList written;
    QStringList errors;
    bool cancelled = false;
    // One batch can mix outcomes, for example some files written before a cancel or beside a
    // failure, so all three kinds are gathered and reported together.
    for (const render::RenderResult& result : _batch->results()) {
        switch (result.status) {
            case render::RenderStatus::written: written << file_name_of(result.output); break;
            case render::RenderStatus::failed: errors << QString::fromStdString(result.error); break;
            case render::RenderStatus::cancelled: cancelled = true; break;
        }
    }
    // With the batch gone, a later reject closes the dialog instead of cancelling again.
    _batch.reset();
    if (_progress != nullptr) {
        _progress->hide();
        _progress->deleteLater();
        _progress = nullptr;
    }

    QString text;
    if (cancelled) text = QStringLiteral("Se canceló la exportación; los archivos sin terminar se borraron.");
    if (!written.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += written.size() == 1
                    ? QStringLiteral("Se escribió en %1:").arg(quoted(_folder))
                    : QStringLiteral("Se escribieron %1 archivos en %2:").arg(written.size()).arg(quoted(_folder));
        text += bullet_list(written);
    }
    if (!errors.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += QStringLiteral("No se pudo terminar:") + bullet_list(errors);
    }
    // The information icon only when everything was written; any failure or cancellation shows a
    // warning.
    const bool clean = errors.isEmpty() && !cancelled;
    _result_box = new QMessageBox(clean ? QMessageBox::Information : QMessageBox::Warning, TITLE, text, QMessageBox::Ok, this);
    // open() does not block; dismissing the message accepts and closes this dialog, which ends the
    // exec in export_audio.
    connect(_result_box, &QMessageBox::finished, this, &QDialog::accept);
    emit export_finished(written, errors, cancelled);
    _result_box->open();
}

// Runs the dialog modally and returns once it closes; the dialog, and any batch it still holds, is
// destroyed on return.
void export_audio(QWidget* parent, const AudioExportRequest& request) {
    AudioExportDialog dialog(request, parent);
    dialog.exec();
}

}  // namespace tonvela::gui
