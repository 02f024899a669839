#pragma once
// "Exportar audio": renders the open MIDI file to audio files, one per chosen
// tuning, as it sounds in the window (render/renderer.h). The dialog asks for
// the tunings, the format and the folder, then renders on worker threads of
// its own while a progress dialog with "Cancelar" shows the percentage; the
// window stays responsive, since progress is polled by a timer and nothing
// waits on the GUI thread. At the end a message names the files written, or
// says what failed. Before anything is written it offers to create a folder
// that does not exist and asks before replacing files already there. The
// folder, the format and the ticked tunings of the last export are what the
// next opening shows, in this run or a later one. GUI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "synth_engine/intonation.h"
#include "config/settings.h"
#include "tuning_engine/base.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressDialog;
class QPushButton;
class QTimer;

namespace tonvela::render {
class RenderBatch;
}

namespace tonvela::gui {

// What the window hands over: what plays now and the tunings it knows.
struct AudioExportRequest {
    QString midi_path;
    std::filesystem::path soundfont_path;
    int bank = settings::DEFAULT_INSTRUMENT_BANK;
    int program = settings::DEFAULT_INSTRUMENT_PROGRAM;
    // The instrument's measured intonation while the window corrects it.
    std::optional<synth::InstrumentIntonation> intonation;
    int tonic_note = 60;                              // 60-71, the window's tonic
    double reference_hz = settings::DEFAULT_ROOT_FREQ;  // the tonic's frequency
    struct Tuning {
        // Must outlive the dialog; every tuning the window offers, in its order.
        const tuning::TuningSystem* system = nullptr;
        bool shown_in_chart = false;  // preselected
    };
    std::vector<Tuning> tunings;
    // Where the dialog remembers its choices (see open_program_settings):
    // empty means the user's own settings of the program.
    QString settings_file;
};

// Asks the user for a folder: (parent, title, start folder) -> the chosen
// folder, empty when cancelled. Tests answer without a modal loop.
using FolderChooser = std::function<QString(QWidget*, const QString&, const QString&)>;

// Qt's own folder dialog.
QString choose_folder_with_dialog(QWidget* parent, const QString& title, const QString& folder);

class AudioExportDialog : public QDialog {
    Q_OBJECT

public:
    explicit AudioExportDialog(AudioExportRequest request, QWidget* parent = nullptr);
    // Cancels an export still running and waits for its workers (each stops
    // within a few milliseconds of audio, or once its SoundFont has loaded).
    ~AudioExportDialog() override;

    void set_folder_chooser(FolderChooser chooser) { _choose_folder = std::move(chooser); }

    // One box per tuning of the request, in its order.
    const std::vector<QCheckBox*>& tuning_boxes() const { return _tuning_boxes; }
    QComboBox* format_box() const { return _format_box; }
    QLineEdit* folder_edit() const { return _folder_edit; }
    QPushButton* choose_folder_button() const { return _choose_button; }
    QPushButton* export_button() const { return _export_button; }
    // Why the export could not start (a folder that could not be created or
    // cannot take files, a MIDI file that no longer reads); empty otherwise.
    QLabel* problem_label() const { return _problem_label; }
    // While an export runs; null otherwise.
    QProgressDialog* progress_dialog() const { return _progress; }
    // The closing message, once an export has finished; closing it closes the dialog.
    QMessageBox* result_box() const { return _result_box; }
    bool is_exporting() const { return _batch != nullptr; }

    // Asks a running export to stop, as its "Cancelar" does; otherwise closes.
    void reject() override;

signals:
    // Once per export, when every file has its outcome: the files written,
    // one Spanish line per file that failed, and whether it was cancelled.
    void export_finished(const QStringList& written, const QStringList& errors, bool cancelled);

private:
    void _update_export_button();
    void _on_choose_folder();
    void _restore_choices();
    void _remember_choices() const;
    // Each asks the user modally; false sends them back to the dialog.
    bool _ensure_folder_exists(const QString& folder);
    bool _confirm_replacing(const QString& folder, const std::vector<std::filesystem::path>& outputs);
    void _start_export();
    void _poll();
    void _finish();

    AudioExportRequest _request;
    FolderChooser _choose_folder;
    std::vector<QCheckBox*> _tuning_boxes;
    QComboBox* _format_box = nullptr;
    QLineEdit* _folder_edit = nullptr;
    QPushButton* _choose_button = nullptr;
    QLabel* _names_label = nullptr;
    QLabel* _problem_label = nullptr;
    QPushButton* _export_button = nullptr;
    QPushButton* _close_button = nullptr;
    QProgressDialog* _progress = nullptr;
    QMessageBox* _result_box = nullptr;
    QTimer* _poll_timer = nullptr;
    std::unique_ptr<render::RenderBatch> _batch;
    QString _folder;  // of the running export
};

// Shows the dialog for `request` modally over `parent` and returns when it
// closes: after the closing message, or at once when the user does not export.
void export_audio(QWidget* parent, const AudioExportRequest& request);

}  // namespace tonvela::gui
