// The comparison chart's side of the main window: the "Comparar:" bar, the
// highlighted degrees, and the preview channel driven by dots and glissandos.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

#include "gui/main_window.h"
#include "gui/tuning_comparison.h"
#include "tuning_engine/registry.h"

namespace tonvela::gui {
namespace {

// Shown in the bar but not in the chart until the user ticks them.
bool hidden_by_default(const std::string& tuning_id) { return tuning_id == "werckmeister3" || tuning_id == "meantone"; }

}  // namespace

// Builds the chart over the registry's built-in tunings, plus the "Comparar:" bar with one check
// box per tuning, and returns the bar's layout for the caller to place. The boxes start ticked
// exactly where the chart starts showing a row: every tuning except those that hidden_by_default
// names.
QLayout* MainWindow::_create_comparison_chart() {
    comparison_widget = new TuningComparisonWidget(tuning::AVAILABLE_TUNINGS, this);
    std::set<std::string> shown;
    for (const tuning::ChromaticTuning* system : tuning::AVAILABLE_TUNINGS) {
        if (!hidden_by_default(system->id())) shown.insert(system->id());
    }
    comparison_widget->set_selected_ids(shown);

    auto* compare_bar = new QHBoxLayout;
    compare_bar->addWidget(new QLabel(QStringLiteral("Comparar:"), this));
    // The list is walked twice, first for the shown tunings and then for the hidden ones. The
    // unticked, smaller boxes therefore end at the bar's right, each group in the registry's
    // order.
    for (const bool hidden_group : {false, true}) {
        for (const tuning::ChromaticTuning* system : tuning::AVAILABLE_TUNINGS) {
            if (hidden_by_default(system->id()) != hidden_group) continue;
            auto* box = new QCheckBox(QString::fromStdString(system->display_name()), this);
            box->setToolTip(QString::fromStdString(system->description()));
            box->setChecked(!hidden_group);
            if (hidden_group) {
                QFont smaller = box->font();
                // pointSizeF is -1 when the font was set in pixels, so only a positive size is
                // scaled and a pixel font stays as it is; 10 pt becomes 8.5 pt.
                if (smaller.pointSizeF() > 0) smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
                box->setFont(smaller);
            }
            // The slot ignores the state that stateChanged carries and instead rereads every box.
            connect(box, &QCheckBox::stateChanged, this, &MainWindow::_on_comparison_selection_changed);
            compare_bar->addWidget(box);
            // The map keyed by id is what _on_comparison_selection_changed walks; a repeated id
            // would keep only its last box there.
            comparison_checks[system->id()] = box;
        }
    }
    compare_bar->addStretch();

    connect(comparison_widget, &TuningComparisonWidget::note_preview_on, this, &MainWindow::_on_preview_freq_on);
    connect(comparison_widget, &TuningComparisonWidget::note_preview_off, this, &MainWindow::_on_preview_freq_off);
    // A glissando starts and stops like a preview dot, on the same preview channel; only its moves
    // go through _on_glissando_changed.
    connect(comparison_widget, &TuningComparisonWidget::glissando_started, this, &MainWindow::_on_preview_freq_on);
    connect(comparison_widget, &TuningComparisonWidget::glissando_changed, this, &MainWindow::_on_glissando_changed);
    connect(comparison_widget, &TuningComparisonWidget::glissando_stopped, this, &MainWindow::_on_preview_freq_off);
    connect(comparison_widget, &TuningComparisonWidget::tuning_selected, this, &MainWindow::_on_tuning_selected);
    return compare_bar;
}

// The whole selection is rebuilt from the boxes' states, so the chart always shows exactly the
// ticked rows, whatever order the boxes changed in.
void MainWindow::_on_comparison_selection_changed() {
    std::set<std::string> selected;
    for (const auto& [tuning_id, box] : comparison_checks) {
        if (box->isChecked()) selected.insert(tuning_id);
    }
    comparison_widget->set_selected_ids(selected);
}

void MainWindow::_update_comparison_highlight() {
    const int tonic = tonic_note();
    std::set<int> degrees;
    // Folds each note to its degree above the tonic, 0-11, even below it: tonic 62 and note 59
    // give (-3 % 12 + 12) % 12 = 9. Notes an octave apart share one degree.
    for (int note : _active_notes) degrees.insert(((note - tonic) % 12 + 12) % 12);
    comparison_widget->set_active_degrees(degrees);
}

void MainWindow::_on_preview_freq_on(double freq_hz) {
    // The synthesizer takes the pitch in cents. If the call throws, _guarded reports it and no
    // preview sounds.
    _guarded("tocar la nota de prueba", [&] { synth->preview_note_on(tuning::freq_to_cents(freq_hz)); });
}

void MainWindow::_on_glissando_changed(double freq_hz) {
    _guarded("deslizar la nota de prueba", [&] { synth->preview_retune(tuning::freq_to_cents(freq_hz)); });
}

void MainWindow::_on_preview_freq_off() {
    _guarded("soltar la nota de prueba", [this] { synth->preview_note_off(); });
}

}  // namespace tonvela::gui
