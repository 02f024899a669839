// What the window remembers between runs besides the loaded tunings and the
// MIDI input: the instrument, whether its intonation is corrected, the
// oscilloscope switch, and the window's size and place.

#include "gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPoint>

#include "gui/oscilloscope_panel.h"
#include "gui/program_settings.h"
#include "gui/top_bar.h"

namespace tonvela::gui {

namespace {

const QString INSTRUMENT_BANK_KEY = QStringLiteral("instrumento/banco");
const QString INSTRUMENT_PROGRAM_KEY = QStringLiteral("instrumento/programa");
const QString CORRECT_INTONATION_KEY = QStringLiteral("instrumento/corregir_entonacion");
const QString OSCILLOSCOPE_KEY = QStringLiteral("osciloscopio/activo");
const QString GEOMETRY_KEY = QStringLiteral("ventana/geometria");

}  // namespace

void MainWindow::_restore_remembered() {
    const auto settings = open_program_settings(_settings_file);
    if (settings->contains(GEOMETRY_KEY)) {
        // Qt keeps a restored window on a screen that exists now.
        _geometry_restored = restoreGeometry(settings->value(GEOMETRY_KEY).toByteArray());
    }
    if (settings->contains(INSTRUMENT_BANK_KEY) && settings->contains(INSTRUMENT_PROGRAM_KEY)) {
        const QPoint instrument(settings->value(INSTRUMENT_BANK_KEY).toInt(), settings->value(INSTRUMENT_PROGRAM_KEY).toInt());
        QComboBox* combo = _top_bar->instrument_combo();
        // An instrument the selector no longer offers (the reference tones
        // missing) leaves the default.
        const int index = combo->findData(QVariant::fromValue(instrument));
        if (index >= 0) combo->setCurrentIndex(index);
    }
    if (!settings->value(CORRECT_INTONATION_KEY, true).toBool()) _top_bar->intonation_correction_action()->setChecked(false);
    if (settings->value(OSCILLOSCOPE_KEY, false).toBool()) _oscilloscope->enabled_check()->setChecked(true);

    connect(_top_bar, &TopBar::instrument_chosen, this, [this](int bank, int program) {
        const auto remembered = open_program_settings(_settings_file);
        remembered->setValue(INSTRUMENT_BANK_KEY, bank);
        remembered->setValue(INSTRUMENT_PROGRAM_KEY, program);
    });
    connect(_top_bar, &TopBar::intonation_correction_toggled, this,
            [this](bool correct) { open_program_settings(_settings_file)->setValue(CORRECT_INTONATION_KEY, correct); });
    connect(_oscilloscope, &OscilloscopePanel::enabled_changed, this,
            [this](bool enabled) { open_program_settings(_settings_file)->setValue(OSCILLOSCOPE_KEY, enabled); });
}

void MainWindow::_remember_geometry() { open_program_settings(_settings_file)->setValue(GEOMETRY_KEY, saveGeometry()); }

}  // namespace tonvela::gui
