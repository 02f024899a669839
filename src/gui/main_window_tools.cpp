// The "Afinación" menu: historical temperaments kept on their keys, the
// place of the chains' wolf, and the tools for tuning a real instrument.

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStatusBar>

#include "gui/bearing_plan_dialog.h"
#include "gui/main_window.h"
#include "gui/tuner_dialog.h"
#include "gui/tuning_comparison.h"
#include "gui/tuning_numbers_dialog.h"
#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"

namespace tonvela::gui {

namespace {

// Spells the given letter name in the current note naming.
QString named(const char* letters) { return QString::fromStdString(music_theory::in_note_naming(letters)); }

}  // namespace

// Returns the system itself unless historical keys are on and the system has them. Otherwise the
// rebuilt system is cached in _kept_tunings by id, tonic pitch class, wolf and degree cents, so a
// tuning whose degrees change under the same id gets a new entry.
const tuning::TuningSystem* MainWindow::_as_played(const tuning::TuningSystem* system) const {
    if (!_historical_keys || !tuning::has_historical_keys(*system)) return system;
    const int tonic = music_theory::pitch_class(tonic_note());
    // The wolf's place only changes the chains of fifths; one entry serves
    // every position for the others.
    const tuning::WolfPosition wolf = tuning::has_movable_wolf(*system) ? _wolf : tuning::WolfPosition::f_sharp_d_flat;
    const std::vector<double> cents = system->degree_cents();
    for (const KeptTuning& kept : _kept_tunings) {
        if (kept.id == system->id() && kept.tonic_pitch_class == tonic && kept.wolf == wolf &&
            kept.degree_cents == cents) {
            return kept.system.get();
        }
    }
    // The rebuilt system is held through a pointer, so later growth of the vector does not move it
    // and earlier returned pointers stay valid.
    _kept_tunings.push_back({system->id(), tonic, wolf, cents, tuning::on_historical_keys(*system, tonic, wolf)});
    return _kept_tunings.back().system.get();
}

QAction* MainWindow::wolf_action(tuning::WolfPosition wolf) const {
    // Any position other than G♯–E♭ maps to the F♯–D♭ action.
    return wolf == tuning::WolfPosition::g_sharp_e_flat ? _wolf_g_sharp_action : _wolf_f_sharp_action;
}

void MainWindow::_build_tuning_menu() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Afinación"));
    _historical_keys_action = menu->addAction(QStringLiteral("Temperamento fijo (teclas históricas)"));
    _historical_keys_action->setCheckable(true);
    _historical_keys_action->setToolTip(
        QStringLiteral("Los temperamentos históricos quedan construidos sobre C, como en el teclado de su época: "
                       "la tónica solo elige qué tecla afina la frecuencia de referencia"));
    connect(_historical_keys_action, &QAction::toggled, this, &MainWindow::_on_historical_keys_toggled);

    _wolf_menu = menu->addMenu(QStringLiteral("Quinta del lobo (pitagórica y mesotónico)"));
    auto* wolves = new QActionGroup(this);
    _wolf_f_sharp_action = new QAction(wolves);
    _wolf_g_sharp_action = new QAction(wolves);
    for (QAction* action : {_wolf_f_sharp_action, _wolf_g_sharp_action}) {
        action->setCheckable(true);
        _wolf_menu->addAction(action);
    }
    // Matches the initial _wolf position; the group keeps only one of the two actions checked.
    _wolf_f_sharp_action->setChecked(true);
    // triggered fires only on the user's choice, not on setChecked, so restoring and rolling back
    // the check does not call _on_wolf_chosen.
    connect(wolves, &QActionGroup::triggered, this, [this](QAction* chosen) {
        _on_wolf_chosen(chosen == _wolf_g_sharp_action ? tuning::WolfPosition::g_sharp_e_flat
                                                       : tuning::WolfPosition::f_sharp_d_flat);
    });
    // The wolf's place is a place on the keys: it means nothing while the
    // chain is built on the tonic.
    _show_wolf_enabled(false);
    // Connected after the handler above, so the wolf menu follows the switch whenever it is
    // toggled with signals on.
    connect(_historical_keys_action, &QAction::toggled, this, &MainWindow::_show_wolf_enabled);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Afinador…")), &QAction::triggered, this, &MainWindow::_on_show_tuner);
    connect(menu->addAction(QStringLiteral("Plan de afinación…")), &QAction::triggered, this,
            &MainWindow::_on_show_bearing_plan);
    connect(menu->addAction(QStringLiteral("La afinación en números…")), &QAction::triggered, this,
            &MainWindow::_on_show_tuning_numbers);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Opciones de la salida MIDI…")), &QAction::triggered, this,
            &MainWindow::_on_midi_output_options);

    // Starts hidden; _show_historical_keys_state shows it while historical keys are on.
    _historical_keys_label = new QLabel(this);
    _historical_keys_label->setToolTip(_historical_keys_action->toolTip());
    _historical_keys_label->hide();
    statusBar()->addPermanentWidget(_historical_keys_label);
    // Called last, because it returns early while the wolf actions do not exist yet.
    _show_wolf_names();
}

void MainWindow::_show_wolf_enabled(bool enabled) {
    _wolf_menu->setEnabled(enabled);
    _wolf_f_sharp_action->setEnabled(enabled);
    _wolf_g_sharp_action->setEnabled(enabled);
}

void MainWindow::_show_historical_keys_state() {
    // Returns before the menu is built, because the label does not exist yet.
    if (_historical_keys_label == nullptr) return;
    _historical_keys_label->setVisible(_historical_keys);
    if (!_historical_keys) return;
    QString text = QStringLiteral("Temperamento fijo sobre %1").arg(named("C"));
    if (tuning::has_movable_wolf(_find_tuning(_current_tuning_id))) {
        text += _wolf == tuning::WolfPosition::g_sharp_e_flat
                    ? QStringLiteral(", lobo %1–%2").arg(named("G#"), named("Eb"))
                    : QStringLiteral(", lobo %1–%2").arg(named("F#"), named("Db"));
    }
    _historical_keys_label->setText(text);
}

void MainWindow::_show_wolf_names() {
    if (_wolf_f_sharp_action == nullptr) return;
    _wolf_f_sharp_action->setText(QStringLiteral("Entre %1 y %2 (cadena %2…%1)").arg(named("F#"), named("Db")));
    _wolf_g_sharp_action->setText(
        QStringLiteral("Entre %1 y %2 (cadena %2…%1, la del teclado habitual)").arg(named("G#"), named("Eb")));
}

// Sets the flag and reapplies the tuning. If that throws, the flag is put back before rethrowing,
// so _guarded sees the failure and the window keeps its former state.
void MainWindow::_on_historical_keys_toggled(bool kept) {
    if (kept == _historical_keys) return;
    const bool applied = _guarded("cambiar el temperamento fijo", [&] {
        _historical_keys = kept;
        try {
            _apply_tuning(_current_tuning_id);
        } catch (...) {
            _historical_keys = !kept;
            throw;
        }
    });
    if (!applied) {
        // The blocker stops this handler from running again while the check is put back.
        const QSignalBlocker quiet(_historical_keys_action);
        _historical_keys_action->setChecked(_historical_keys);
        _show_wolf_enabled(_historical_keys);
        return;
    }
    // The chart gets the tunings again, because their rebuilt keys have changed.
    _chart->set_tunings(_all_tunings());
    _remember_tuning_state();
}

void MainWindow::_on_wolf_chosen(tuning::WolfPosition wolf) {
    if (wolf == _wolf) return;
    const tuning::WolfPosition before = _wolf;
    const bool applied = _guarded("mover la quinta del lobo", [&] {
        _wolf = wolf;
        try {
            _apply_tuning(_current_tuning_id);
        } catch (...) {
            _wolf = before;
            throw;
        }
    });
    if (!applied) {
        // Setting the check in the group does not emit triggered, so _on_wolf_chosen is not called
        // again.
        wolf_action(_wolf)->setChecked(true);
        return;
    }
    _chart->set_tunings(_all_tunings());
    _remember_tuning_state();
}

PlayingTuning MainWindow::_playing_tuning_of(const tuning::TuningSystem& system,
                                             const tuning::FrequencyTable& keys) const {
    PlayingTuning tuning;
    tuning.id = system.id();
    tuning.name = QString::fromStdString(system.display_name());
    tuning.key_frequencies = keys;
    tuning.tonic_note = tonic_note();
    tuning.reference_hz = reference_frequency();
    tuning.degree_cents = system.degree_cents();
    tuning.period_cents = system.period_cents();
    tuning.twelve_tone = system.is_twelve_tone_octave();
    return tuning;
}

PlayingTuning MainWindow::playing_tuning() const {
    const tuning::TuningSystem& system = _find_tuning(_current_tuning_id);
    // Uses the same table that export_tuning writes: the current one, or the tuning's own key
    // frequencies.
    return _playing_tuning_of(system, frequency_table().value_or(system.key_frequencies(tonic_note(), reference_frequency())));
}

void MainWindow::_tell_tool_dialogs() {
    // Nothing is computed while none of the tool dialogs has been opened.
    if (_tuner_dialog == nullptr && _bearing_plan_dialog == nullptr && _tuning_numbers_dialog == nullptr) return;
    const PlayingTuning playing = playing_tuning();
    if (_tuner_dialog != nullptr) _tuner_dialog->set_playing_tuning(playing);
    if (_bearing_plan_dialog != nullptr) _bearing_plan_dialog->set_playing_tuning(playing);
    if (_tuning_numbers_dialog != nullptr) {
        std::vector<PlayingTuning> others;
        for (const tuning::TuningSystem* system : _all_tunings()) {
            // The comparison tunings use their own key frequencies for the current tonic and
            // reference, not the playing table.
            others.push_back(_playing_tuning_of(*system, system->key_frequencies(tonic_note(), reference_frequency())));
        }
        _tuning_numbers_dialog->set_comparison_tunings(std::move(others));
        _tuning_numbers_dialog->set_playing_tuning(playing);
    }
}

namespace {

// A tool dialog comes up where it was, in front of the window.
void bring_up(QDialog* dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace

void MainWindow::_on_show_tuner() {
    // Each dialog is created on first use and reused afterwards; its state is refreshed before it
    // comes up.
    if (_tuner_dialog == nullptr) _tuner_dialog = new TunerDialog(this, audio_capture::default_capture_service(), _settings_file);
    _tell_tool_dialogs();
    bring_up(_tuner_dialog);
}

void MainWindow::_on_show_bearing_plan() {
    if (_bearing_plan_dialog == nullptr) _bearing_plan_dialog = new BearingPlanDialog(this);
    _tell_tool_dialogs();
    bring_up(_bearing_plan_dialog);
}

void MainWindow::_on_show_tuning_numbers() {
    if (_tuning_numbers_dialog == nullptr) _tuning_numbers_dialog = new TuningNumbersDialog(this);
    _tell_tool_dialogs();
    bring_up(_tuning_numbers_dialog);
}

}  // namespace tonvela::gui
