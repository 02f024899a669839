// The window's SoundFont reads and the intonation of its instrument: both run
// on worker threads (session/soundfont_tasks.h) and are shown here.

#include "gui/main_window.h"

#include <QComboBox>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "config/path_text.h"
#include "gui/intonation_view.h"
#include "gui/top_bar.h"

namespace tonvela::gui {

namespace {

// The keys the residual after correction is reported for: a piano's.
constexpr int FIRST_REPORTED_KEY = 21;
// Both bounds are inclusive, so the residual loop visits 88 keys.
constexpr int LAST_REPORTED_KEY = 108;

// Used for the dialog's title line when the combo shows no text.
QString instrument_label(const QString& combo_text) { return combo_text.isEmpty() ? QStringLiteral("Instrumento") : combo_text; }

}  // namespace

void MainWindow::_start_soundfont_tasks(const Options& options, bool read_in_background) {
    // Set first, because _measure_intonation returns at once while this is false.
    _measure_intonation_enabled = options.measure_intonation;
    // Both workers are parented to the window, which owns and deletes them.
    _soundfont_loader = new session::SoundFontLoader(_session->engine(), this);
    _intonation_measurer = new session::IntonationMeasurer(*_session, options.intonation_cache_dir, this);
    connect(_soundfont_loader, &session::SoundFontLoader::progress, this, &MainWindow::_on_soundfont_progress);
    connect(_soundfont_loader, &session::SoundFontLoader::loaded, this, &MainWindow::_on_soundfont_loaded);
    connect(_soundfont_loader, &session::SoundFontLoader::failed, this, &MainWindow::_on_soundfont_failed);
    connect(_intonation_measurer, &session::IntonationMeasurer::measured, this, [this] {
        _show_intonation_status();
        // The sounding pitches the panels show include the correction.
        _show_info();
    });
    connect(_intonation_measurer, &session::IntonationMeasurer::unavailable, this, &MainWindow::_show_intonation_status);
    // The residual depends on the playing tuning, so a tuning change refreshes the status.
    connect(_session.get(), &session::Session::tuning_changed, this, &MainWindow::_show_intonation_status);
    connect(_top_bar, &TopBar::intonation_correction_toggled, this, &MainWindow::_on_intonation_correction_toggled);
    connect(_top_bar, &TopBar::intonation_view_requested, this, &MainWindow::_on_show_intonation);

    // When reading in the background, measuring waits for the loaded signal; otherwise measuring
    // starts at once.
    if (read_in_background) {
        _soundfont_loader->load(options.soundfont_path);
        _show_intonation_status();
    } else {
        _measure_intonation();
    }
}

void MainWindow::_on_soundfont_progress(double fraction) {
    _top_bar->show_soundfont_loading(file_name_of(_soundfont_loader->loading_path()), fraction);
}

void MainWindow::_on_soundfont_loaded(const QString& path) {
    // Cleared before measuring, so the status stops showing the "waiting for the SoundFont" text.
    _first_soundfont_pending = false;
    _top_bar->show_soundfont(file_name_of(to_path(path)));
    _measure_intonation();
}

void MainWindow::_on_soundfont_failed(const QString& path, const QString& reason) {
    const QString name = file_name_of(to_path(path));
    const bool has_soundfont = _session->engine().has_soundfont();
    QString text = QStringLiteral("No se pudo cargar el SoundFont «%1»: %2.").arg(name, reason);
    std::cerr << "tonvela: el SoundFont «" << path.toStdString() << "» " << reason.toStdString() << '\n';
    if (has_soundfont) {
        text += QStringLiteral("\n\nSigue sonando el SoundFont anterior.");
        // The engine still holds its earlier SoundFont, so the top bar goes back to that file's
        // name.
        _top_bar->show_soundfont(file_name_of(_session->engine().soundfont_path()));
    } else {
        _top_bar->show_no_soundfont(text);
    }
    // Reads the flag and clears it in one step, so only the first failure counts as happening at
    // start.
    const bool at_start = std::exchange(_first_soundfont_pending, false);
    _show_intonation_status();
    // At start the window shows the reason beside the button; later a
    // choice of the user's is answered at once.
    if (at_start) {
        // 3 × 8000 gives 24000 ms, so the note stays long enough to be read.
        statusBar()->showMessage(text, 3 * 8000);
        return;
    }
    QMessageBox::warning(this, QStringLiteral("Cargar SoundFont"), text);
}

void MainWindow::_measure_intonation() {
    if (!_measure_intonation_enabled) return;
    _intonation_measurer->measure_current();
    _show_intonation_status();
}

// The checks run in order: loading, measuring, no measurement, unpitched or correction off, and
// only then the residual. The dialog is updated before all of them, and gets no intonation while a
// measurement is running.
void MainWindow::_show_intonation_status() {
    if (_intonation_measurer == nullptr) return;
    const synth::SynthEngine& engine = _session->engine();
    const std::optional<synth::InstrumentIntonation>& intonation = engine.intonation();
    if (_intonation_dialog != nullptr) {
        _intonation_dialog->set_instrument(instrument_label(_top_bar->instrument_combo()->currentText()));
        _intonation_dialog->set_intonation(_intonation_measurer->measuring() ? std::nullopt : intonation);
    }
    if (_first_soundfont_pending || _soundfont_loader->loading()) {
        _top_bar->show_intonation(QStringLiteral("Entonación: sin corregir"),
                                  QStringLiteral("Se mide en cuanto el SoundFont termine de cargarse."));
        return;
    }
    if (_intonation_measurer->measuring()) {
        _top_bar->show_intonation(QStringLiteral("Entonación: midiendo…"),
                                  QStringLiteral("Se mide la altura de cada tecla del instrumento para corregirla."));
        return;
    }
    const IntonationSummary summary = intonation_summary(intonation);
    QString tooltip = summary.line;
    if (!summary.warning.isEmpty()) tooltip += QStringLiteral("\n\n") + summary.warning;
    if (!intonation) {
        _top_bar->show_intonation(QStringLiteral("Entonación: sin corregir"),
                                  QStringLiteral("No se pudo medir la entonación de este instrumento: suena tal cual."));
        return;
    }
    if (!intonation->pitched || !engine.intonation_correction()) {
        if (intonation->pitched) tooltip = QStringLiteral("La corrección está apagada: suena el SoundFont tal cual.\n\n") + tooltip;
        _top_bar->show_intonation(QStringLiteral("Entonación: sin corregir"), tooltip);
        return;
    }
    // What is left after the correction: the rounding to whole cents.
    double residual = 0.0;
    const session::Session::PlayingTuning& playing = _session->tuning();
    // Keeps the largest absolute gap between the asked and the sounding cents, over keys with a
    // positive frequency and a measured offset: asked 6000.0 and sounding 6000.3 gives 0.3.
    for (int key = FIRST_REPORTED_KEY; key <= LAST_REPORTED_KEY; ++key) {
        const double hz = playing.hz[static_cast<std::size_t>(key)];
        if (hz <= 0.0 || !intonation->keys[static_cast<std::size_t>(key)].offset_cents) continue;
        const double cents = tuning::freq_to_cents(hz);
        residual = std::max(residual, std::abs(engine.sounding_cents(key, cents) - cents));
    }
    // Shown with one decimal, for example "±0.3 c".
    QString text = QStringLiteral("Entonación: corregida (±%1 c)").arg(QString::number(residual, 'f', 1));
    if (!summary.warning.isEmpty()) text += QStringLiteral(" ⚠");
    _top_bar->show_intonation(text, tooltip);
}

void MainWindow::_on_intonation_correction_toggled(bool correct) {
    // The engine changes first, so the status and info read the new setting.
    _session->engine().set_intonation_correction(correct);
    _show_intonation_status();
    _show_info();
}

void MainWindow::_on_show_intonation() {
    // Created once and reused; as a child of the window, it is deleted with it.
    if (_intonation_dialog == nullptr) _intonation_dialog = new IntonationDialog(this);
    _show_intonation_status();
    _intonation_dialog->show();
    _intonation_dialog->raise();
    _intonation_dialog->activateWindow();
}

}  // namespace tonvela::gui
