// What the window remembers between runs besides the loaded tunings and the
// MIDI input: the instrument, whether its intonation is corrected, the tuning
// that plays with its tonic and reference, the "Comparar" boxes, the
// oscilloscope switch, and the window's size and place.

#include "gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPoint>
#include <QMenu>
#include <QSignalBlocker>

#include "gui/comparison_bar.h"
#include "gui/oscilloscope_panel.h"
#include "gui/program_settings.h"
#include "gui/top_bar.h"
#include "gui/tuning_comparison.h"
#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"
#include "scala/scala_error.h"
#include "tuning_engine/registry.h"

namespace tonvela::gui {

namespace {

// Each key names one entry in the settings file from open_program_settings; the restore functions
// below read them back and the handlers and _remember_tuning_state write them, so a renamed key
// leaves the value stored under the old name unread on the next start.
const QString INSTRUMENT_BANK_KEY = QStringLiteral("instrumento/banco");
const QString INSTRUMENT_PROGRAM_KEY = QStringLiteral("instrumento/programa");
const QString CORRECT_INTONATION_KEY = QStringLiteral("instrumento/corregir_entonacion");
const QString OSCILLOSCOPE_KEY = QStringLiteral("osciloscopio/activo");
const QString GEOMETRY_KEY = QStringLiteral("ventana/geometria");
const QString TUNING_KEY = QStringLiteral("afinacion/sonando");
const QString TONIC_KEY = QStringLiteral("afinacion/tonica");
const QString REFERENCE_KEY = QStringLiteral("afinacion/referencia");
const QString SHOWN_KEY = QStringLiteral("comparar/visibles");
const QString HIDDEN_KEY = QStringLiteral("comparar/ocultas");
const QString HISTORICAL_KEYS_KEY = QStringLiteral("afinacion/teclas_historicas");
const QString WOLF_KEY = QStringLiteral("afinacion/lobo");

}  // namespace

// Puts back the remembered state before connecting the handlers that write it, so setting the
// combo and switches here does not pass back through the lambdas connected below.
void MainWindow::_restore_remembered(const Options& options) {
    // Each item that cannot be put back adds one phrase here; all of them are joined with "; "
    // into a single startup note at the end.
    QStringList skipped;
    _restore_tuning_state(options, skipped);
    const auto settings = open_program_settings(_settings_file);
    if (settings->contains(GEOMETRY_KEY)) {
        // Qt keeps a restored window on a screen that exists now.
        _geometry_restored = restoreGeometry(settings->value(GEOMETRY_KEY).toByteArray());
    }
    // Bank and program are stored separately and are both needed; the combo is searched for a
    // QPoint(bank, program) in its item data.
    if (settings->contains(INSTRUMENT_BANK_KEY) && settings->contains(INSTRUMENT_PROGRAM_KEY)) {
        const QPoint instrument(settings->value(INSTRUMENT_BANK_KEY).toInt(), settings->value(INSTRUMENT_PROGRAM_KEY).toInt());
        QComboBox* combo = _top_bar->instrument_combo();
        // An instrument the selector no longer offers (the reference tones
        // missing) leaves the default.
        const int index = combo->findData(QVariant::fromValue(instrument));
        if (index >= 0) combo->setCurrentIndex(index);
    }
    // Correction defaults to on and the oscilloscope to off, so only a stored value that differs
    // from the built state touches the controls.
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
    // Queued: each handler of these signals has finished its change first.
    connect(_top_bar, &TopBar::tonic_chosen, this, &MainWindow::_remember_tuning_state, Qt::QueuedConnection);
    connect(_top_bar, &TopBar::reference_changed, this, &MainWindow::_remember_tuning_state, Qt::QueuedConnection);
    connect(_chart, &TuningComparisonWidget::tuning_selected, this, &MainWindow::_remember_tuning_state,
            Qt::QueuedConnection);
    connect(_comparison_bar, &ComparisonBar::selection_changed, this, &MainWindow::_remember_tuning_state,
            Qt::QueuedConnection);

    if (!skipped.isEmpty()) {
        _startup_notes << QStringLiteral("No se pudo volver a poner %1.").arg(skipped.join(QStringLiteral("; ")));
    }
}

// The order is: comparison boxes, then the remembered tonic, reference and tuning, then the
// command line's overrides, then historical keys and wolf, then one recomputation if anything
// differs, and last a save.
void MainWindow::_restore_tuning_state(const Options& options, QStringList& skipped) {
    const auto settings = open_program_settings(_settings_file);
    // Scans _all_tunings on each call, so ids loaded by this function are seen by later calls.
    const auto known = [this](const std::string& tuning_id) {
        const auto all = _all_tunings();
        return std::any_of(all.begin(), all.end(), [&](const auto* system) { return system->id() == tuning_id; });
    };

    // The "Comparar" boxes: those named are set, the others keep their default.
    const QStringList shown = settings->value(SHOWN_KEY).toStringList();
    const QStringList hidden = settings->value(HIDDEN_KEY).toStringList();
    for (const auto& [ids, checked] : {std::pair{shown, true}, std::pair{hidden, false}}) {
        for (const QString& id : ids) {
            // Ids whose box is missing or disabled are passed over; an id in both lists ends
            // unchecked, because the hidden list is applied second.
            if (QCheckBox* box = _comparison_bar->check_box(id.toStdString()); box != nullptr && box->isEnabled()) {
                box->setChecked(checked);
            }
        }
    }

    // An absent tonic reads as -1 and an absent reference as 0.0; both mean "not remembered" in
    // the checks below.
    int tonic_index = settings->value(TONIC_KEY, -1).toInt();
    double reference = settings->value(REFERENCE_KEY, 0.0).toDouble();
    std::string tuning_id = settings->value(TUNING_KEY).toString().toStdString();
    if (!tuning_id.empty() && !known(tuning_id)) {
        skipped << QStringLiteral("la afinación que sonaba («%1»), que ya no está cargada").arg(QString::fromStdString(tuning_id));
        tuning_id.clear();
    }
    if (tonic_index < 0 || tonic_index > 11) tonic_index = -1;

    // The command line's choices win over what was remembered.
    if (options.start_tuning_file) {
        // A tuning file named on the command line replaces any loaded tuning with the same id; if
        // loading throws, the remembered tuning id stays in force and the reason goes into
        // skipped.
        try {
            const auto& system = _loaded_tunings.load(*options.start_tuning_file, options.start_kbm);
            _comparison_bar->remove_loaded_tuning(system.id());
            _comparison_bar->add_loaded_tuning(system);
            _chart->set_tunings(_all_tunings());
            _chart->set_selected_ids(_comparison_bar->selected_ids());
            tuning_id = system.id();
        } catch (const scala::ScalaError& error) {
            skipped << QStringLiteral("«%1» (%2)").arg(file_name_of(*options.start_tuning_file),
                                                       QString::fromStdString(scala::describe_error(error)));
        } catch (const std::length_error&) {
            skipped << QStringLiteral("«%1» (ya hay %2 afinaciones cargadas)")
                           .arg(file_name_of(*options.start_tuning_file))
                           .arg(LoadedTunings::MAX_LOADED);
        }
    } else if (options.start_tuning) {
        tuning_id = *options.start_tuning;
    }
    if (options.start_tonic) {
        // A tonic given on the command line drops the remembered reference, so the frequency is
        // worked out from the tonic below unless a reference is also given.
        tonic_index = music_theory::pitch_class(*options.start_tonic);
        reference = 0.0;
    }
    if (options.start_reference) reference = *options.start_reference;

    bool changed = false;
    // The historical keys before the table is computed: they change it.
    bool historical_keys = options.start_historical_keys.value_or(settings->value(HISTORICAL_KEYS_KEY, false).toBool());
    const auto remembered_wolf = tuning::wolf_position_named(settings->value(WOLF_KEY).toString().toStdString());
    // Command line first, then the stored name, then the current _wolf; a stored name that
    // wolf_position_named does not know counts as not stored.
    const tuning::WolfPosition wolf = options.start_wolf.value_or(remembered_wolf.value_or(_wolf));
    if (historical_keys != _historical_keys || wolf != _wolf) {
        _historical_keys = historical_keys;
        _wolf = wolf;
        // The menu shows it without running its handlers.
        const QSignalBlocker quiet(_historical_keys_action);
        _historical_keys_action->setChecked(historical_keys);
        wolf_action(wolf)->setChecked(true);
        _show_wolf_enabled(historical_keys);
        changed = true;
    }
    if (tonic_index >= 0 || reference > 0.0) {
        const int index = tonic_index >= 0 ? tonic_index : _top_bar->tonic_index();
        // A reference outside 20–20000 Hz, including the 0.0 of "not remembered", is replaced by
        // the equal-tempered frequency of MIDI key 60 + index: for example, tonic index 9 gives
        // key 69.
        const double hz = reference >= 20.0 && reference <= 20000.0 ? reference
                                                                     : music_theory::equal_tempered_freq(60 + index);
        changed = index != _top_bar->tonic_index() || hz != reference_frequency();
        _top_bar->show_tuning_controls(index, hz);
    }
    if (!tuning_id.empty() && tuning_id != _current_tuning_id) {
        _current_tuning_id = tuning_id;
        changed = true;
    }
    // The default start applies its table once, as ever.
    if (changed) {
        _recompute_tuning();
        _chart->set_tunings(_all_tunings());
        _chart->set_base_pitch_class(tonic_note());
        _update_comparison_highlight();
    }
    // Saved even when nothing changed, so a dropped id or an out-of-range tonic is overwritten in
    // the file by what is now shown.
    _remember_tuning_state();
}

// Every tuning in _all_tunings lands in either the shown or the hidden list. On restore, each of
// them gets an explicit box state, while tunings loaded later keep their default.
void MainWindow::_remember_tuning_state() {
    const auto settings = open_program_settings(_settings_file);
    settings->setValue(TUNING_KEY, QString::fromStdString(_current_tuning_id));
    settings->setValue(TONIC_KEY, _top_bar->tonic_index());
    settings->setValue(REFERENCE_KEY, reference_frequency());
    settings->setValue(HISTORICAL_KEYS_KEY, _historical_keys);
    settings->setValue(WOLF_KEY, QString::fromLatin1(tuning::name_of(_wolf)));
    QStringList shown;
    QStringList hidden;
    const std::set<std::string> selected = _comparison_bar->selected_ids();
    for (const tuning::TuningSystem* system : _all_tunings()) {
        (selected.contains(system->id()) ? shown : hidden) << QString::fromStdString(system->id());
    }
    settings->setValue(SHOWN_KEY, shown);
    settings->setValue(HIDDEN_KEY, hidden);
}

// restoreGeometry in _restore_remembered reads these bytes back.
void MainWindow::_remember_geometry() { open_program_settings(_settings_file)->setValue(GEOMETRY_KEY, saveGeometry()); }

}  // namespace tonvela::gui
