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

#include <cmath>
#include <string>
#include <utility>

#include "gui/file_paths.h"
#include "gui/midi_transport.h"
#include "midi_playback/smf_reader.h"
#include "render/file_names.h"
#include "render/renderer.h"

namespace tonvela::gui {
namespace {

const QString TITLE = QStringLiteral("Exportar audio");
// Often enough for a smooth percentage, rarely enough to cost nothing.
constexpr int POLL_MS = 50;
constexpr int PERCENT = 100;
constexpr int MIN_WIDTH = 480;

struct FormatChoice {
    const char* label;
    render::AudioFormat format;
};
// The first is the default: lossless and a third of a WAV's size.
constexpr FormatChoice FORMATS[] = {
    {"FLAC, 24 bits", render::AudioFormat::flac24},
    {"WAV, 24 bits", render::AudioFormat::wav24},
    {"WAV, 32 bits en coma flotante", render::AudioFormat::wav_float},
};

QString quoted(const QString& text) { return QStringLiteral("«%1»").arg(text); }

// Where a user most likely keeps audio; the home folder where there is no such folder.
QString default_folder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return !music.isEmpty() && QDir(music).exists() ? music : QDir::homePath();
}

// A clause of the renderer's ("la carpeta «x» no existe") as a sentence of its own.
QString as_sentence(const std::string& clause) {
    QString text = QString::fromStdString(clause);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}

QString bullet_list(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) text += QStringLiteral("\n• ") + line;
    return text;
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
    for (const AudioExportRequest::Tuning& tuning : _request.tunings) {
        auto* box = new QCheckBox(QString::fromStdString(tuning.system->display_name()), tunings);
        box->setChecked(tuning.shown_in_chart);
        tuning_list->addWidget(box);
        _tuning_boxes.push_back(box);
        connect(box, &QCheckBox::toggled, this, &AudioExportDialog::_update_export_button);
    }

    _format_box = new QComboBox(this);
    for (const FormatChoice& choice : FORMATS) {
        _format_box->addItem(QString::fromUtf8(choice.label), static_cast<int>(choice.format));
    }
    _folder_edit = new QLineEdit(default_folder(), this);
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
    auto show_names = [this, stem, tonic] {
        const auto format = static_cast<render::AudioFormat>(_format_box->currentData().toInt());
        _names_label->setText(QStringLiteral("Nombres: %1-<afinación>-%2.%3; un archivo que ya tenga ese nombre se reemplaza.")
                                  .arg(stem, tonic, QString::fromLatin1(render::file_extension(format).data())));
    };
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

    _poll_timer = new QTimer(this);
    _poll_timer->setInterval(POLL_MS);

    connect(_folder_edit, &QLineEdit::textChanged, this, &AudioExportDialog::_update_export_button);
    connect(_choose_button, &QPushButton::clicked, this, &AudioExportDialog::_on_choose_folder);
    connect(_export_button, &QPushButton::clicked, this, &AudioExportDialog::_start_export);
    connect(_close_button, &QPushButton::clicked, this, &AudioExportDialog::reject);
    connect(_poll_timer, &QTimer::timeout, this, &AudioExportDialog::_poll);
    _update_export_button();
}

AudioExportDialog::~AudioExportDialog() {
    if (_batch) _batch->cancel();
    _batch.reset();  // joins the workers, which stop at their next slice
}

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
    _export_button->setEnabled(any && !_folder_edit->text().trimmed().isEmpty() && !_batch);
}

void AudioExportDialog::_on_choose_folder() {
    const QString folder = _choose_folder(this, QStringLiteral("Carpeta para los archivos de audio"), _folder_edit->text());
    if (!folder.isEmpty()) _folder_edit->setText(folder);
}

void AudioExportDialog::_start_export() {
    if (_batch) return;
    auto refuse = [this](const QString& why) {
        _problem_label->setText(why);
        _problem_label->setVisible(true);
    };
    const QString folder = _folder_edit->text().trimmed();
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
    _problem_label->clear();
    _problem_label->setVisible(false);

    const auto format = static_cast<render::AudioFormat>(_format_box->currentData().toInt());
    std::vector<const tuning::TuningSystem*> chosen;
    std::vector<std::string> slugs;
    for (std::size_t i = 0; i < _tuning_boxes.size(); ++i) {
        if (!_tuning_boxes[i]->isChecked()) continue;
        chosen.push_back(_request.tunings[i].system);
        slugs.push_back(render::tuning_slug(*chosen.back()));
    }
    const std::vector<std::filesystem::path> outputs =
        render::output_paths(to_path(folder), to_path(_request.midi_path), slugs, _request.tonic_note, format);
    std::vector<render::RenderJob> jobs;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        jobs.push_back({chosen[i]->key_frequencies(_request.tonic_note, _request.reference_hz), chosen[i]->id(), outputs[i]});
    }
    _folder = folder;
    _batch = std::make_unique<render::RenderBatch>(
        std::move(performance), render::SoundSource{_request.soundfont_path, _request.bank, _request.program, _request.intonation}, format,
        std::move(jobs));

    for (QWidget* input : std::initializer_list<QWidget*>{_format_box, _folder_edit, _choose_button, _export_button}) {
        input->setEnabled(false);
    }
    for (QCheckBox* box : _tuning_boxes) box->setEnabled(false);
    _progress = new QProgressDialog(outputs.size() == 1
                                        ? QStringLiteral("Generando 1 archivo de audio…")
                                        : QStringLiteral("Generando %1 archivos de audio…").arg(outputs.size()),
                                    QStringLiteral("Cancelar"), 0, PERCENT, this);
    _progress->setWindowTitle(TITLE);
    _progress->setWindowModality(Qt::WindowModal);
    _progress->setAutoClose(false);
    _progress->setAutoReset(false);
    _progress->setMinimumDuration(0);
    _progress->setValue(0);
    connect(_progress, &QProgressDialog::canceled, this, &AudioExportDialog::reject);
    _progress->show();
    _poll_timer->start();
}

void AudioExportDialog::_poll() {
    if (!_batch) return;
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
    for (const render::RenderResult& result : _batch->results()) {
        switch (result.status) {
            case render::RenderStatus::written: written << file_name_of(result.output); break;
            case render::RenderStatus::failed: errors << QString::fromStdString(result.error); break;
            case render::RenderStatus::cancelled: cancelled = true; break;
        }
    }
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
    const bool clean = errors.isEmpty() && !cancelled;
    _result_box = new QMessageBox(clean ? QMessageBox::Information : QMessageBox::Warning, TITLE, text, QMessageBox::Ok, this);
    connect(_result_box, &QMessageBox::finished, this, &QDialog::accept);
    emit export_finished(written, errors, cancelled);
    _result_box->open();
}

void export_audio(QWidget* parent, const AudioExportRequest& request) {
    AudioExportDialog dialog(request, parent);
    dialog.exec();
}

}  // namespace tonvela::gui
