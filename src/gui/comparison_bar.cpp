/*
 * Builds the "Comparar:" bar: one pass lays out the tunings shown by default, ticked, and a second
 * the hidden ones, unticked and smaller, then a hidden tool button whose popup menu hosts one row
 * per loaded tuning. Every box, in the bar or in the menu, is kept by tuning id in _boxes, so
 * selected_ids, check_box and the selection signal treat both kinds alike, while _loaded maps only
 * loaded ids to their row widgets. _playing_id and _playing_box lock the playing tuning's box, and
 * add_loaded_tuning locks it again when a loaded tuning under that id comes back.
 */
#include "gui/comparison_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace tonvela::gui {

const QString ComparisonBar::PLAYING_TOOLTIP =
    QStringLiteral("Es la afinación que suena: elegí otra para poder ocultarla.");

bool ComparisonBar::hidden_by_default(const std::string& tuning_id) {
    return tuning_id == "werckmeister3" || tuning_id == "meantone";
}

ComparisonBar::ComparisonBar(const std::vector<const tuning::ChromaticTuning*>& tunings, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* bar = new QHBoxLayout;
    column->addLayout(bar);
    bar->addWidget(new QLabel(QStringLiteral("Comparar:"), this));
    // The false pass runs before the true pass, so default tunings come first and each group keeps
    // the order of `tunings`.
    for (const bool hidden_group : {false, true}) {
        for (const tuning::ChromaticTuning* system : tunings) {
            if (hidden_by_default(system->id()) != hidden_group) continue;
            QCheckBox* box = _add_box(*system, !hidden_group);
            if (hidden_group) {
                QFont smaller = box->font();
                // pointSizeF() is -1 for a font sized in pixels; the guard leaves such a font
                // alone instead of making it negative. A 10 pt font becomes 8.5 pt.
                if (smaller.pointSizeF() > 0) smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
                box->setFont(smaller);
            }
            bar->addWidget(box);
        }
    }
    bar->addStretch();

    // The menu holds the boxes themselves, so ticking one leaves it open for the next.
    _loaded_button = new QToolButton(this);
    _loaded_button->setPopupMode(QToolButton::InstantPopup);
    _loaded_button->setToolTip(QStringLiteral("Las afinaciones cargadas: mostralas u ocultalas en el gráfico, o quitalas"));
    _loaded_menu = new QMenu(_loaded_button);
    _loaded_list = new QWidget(_loaded_menu);
    _loaded_layout = new QVBoxLayout(_loaded_list);
    _loaded_layout->setContentsMargins(8, 4, 8, 4);
    _loaded_layout->setSpacing(2);
    auto* list_action = new QWidgetAction(_loaded_menu);
    list_action->setDefaultWidget(_loaded_list);
    _loaded_menu->addAction(list_action);
    _loaded_button->setMenu(_loaded_menu);
    _loaded_button->hide();
}

void ComparisonBar::_show_loaded_count() {
    _loaded_button->setText(QStringLiteral("Cargadas (%1)").arg(_loaded.size()));
    _loaded_button->setVisible(!_loaded.empty());
    // After the last loaded tuning is removed the popup is closed, so an empty menu does not stay
    // on screen.
    if (_loaded.empty()) _loaded_menu->hide();
    // The open menu follows its list as rows come and go.
    _loaded_list->adjustSize();
    _loaded_menu->adjustSize();
}

QCheckBox* ComparisonBar::_add_box(const tuning::TuningSystem& tuning, bool checked) {
    auto* box = new QCheckBox(QString::fromStdString(tuning.display_name()), this);
    box->setToolTip(QString::fromStdString(tuning.description()));
    box->setChecked(checked);
    // stateChanged also fires for setChecked from code, so _lock_playing_box ticking a clear box
    // emits selection_changed; the whole ticked set is recomputed each time.
    connect(box, &QCheckBox::stateChanged, this, [this] { emit selection_changed(selected_ids()); });
    // A later box under the same id takes this id's place in the map.
    _boxes[tuning.id()] = box;
    return box;
}

void ComparisonBar::add_loaded_tuning(const tuning::TuningSystem& tuning) {
    auto* item = new QWidget(_loaded_list);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QCheckBox* box = _add_box(tuning, true);
    // Reparented into the row so that deleting the row in remove_loaded_tuning deletes the box
    // with it.
    box->setParent(item);
    auto* remove = new QPushButton(QStringLiteral("✕"), item);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setFlat(true);
    // The button is as wide as the glyph plus 10 px.
    remove->setFixedWidth(remove->fontMetrics().horizontalAdvance(QStringLiteral("✕")) + 10);
    remove->setToolTip(QStringLiteral("Quitar «%1»").arg(QString::fromStdString(tuning.display_name())));
    // Copied so the lambda does not depend on `tuning` outliving this call.
    const std::string id = tuning.id();
    connect(remove, &QPushButton::clicked, this, [this, id] { emit removal_requested(id); });
    row->addWidget(box, 1);
    row->addWidget(remove);
    _loaded_layout->addWidget(item);
    _loaded[id] = item;
    _show_loaded_count();
    // A reloaded file that plays gets a new box: it must not be untickable either.
    if (id == _playing_id) _lock_playing_box();
}

void ComparisonBar::set_playing_tuning(const std::string& tuning_id) {
    // _playing_box is a QPointer: if that box was deleted with its loaded row, it reads null and
    // there is nothing to restore.
    if (_playing_box) {
        _playing_box->setEnabled(true);
        _playing_box->setToolTip(_playing_box_tooltip);
        _playing_box = nullptr;
    }
    _playing_id = tuning_id;
    _lock_playing_box();
}

void ComparisonBar::_lock_playing_box() {
    QCheckBox* box = check_box(_playing_id);
    // Returning when the box is already locked keeps _playing_box_tooltip from being overwritten
    // with the text that already carries PLAYING_TOOLTIP.
    if (box == nullptr || box == _playing_box) return;
    // A tuning that comes to play unticked (equal temperament, after the
    // playing file was removed while its box was clear) shows its row again.
    box->setChecked(true);
    box->setEnabled(false);
    _playing_box = box;
    _playing_box_tooltip = box->toolTip();
    box->setToolTip(_playing_box_tooltip.isEmpty() ? PLAYING_TOOLTIP
                                                   : _playing_box_tooltip + QStringLiteral("\n\n") + PLAYING_TOOLTIP);
}

void ComparisonBar::remove_loaded_tuning(const std::string& tuning_id) {
    const auto found = _loaded.find(tuning_id);
    if (found == _loaded.end()) return;
    // Dropped from _boxes before the row is deleted, so selected_ids never reaches a deleted box.
    _boxes.erase(tuning_id);
    delete found->second;
    _loaded.erase(found);
    _show_loaded_count();
}

QPushButton* ComparisonBar::remove_button(const std::string& tuning_id) const {
    const auto found = _loaded.find(tuning_id);
    // Found by the object name add_loaded_tuning gave the button.
    return found == _loaded.end() ? nullptr : found->second->findChild<QPushButton*>(QStringLiteral("remove"));
}

std::set<std::string> ComparisonBar::selected_ids() const {
    std::set<std::string> selected;
    for (const auto& [tuning_id, box] : _boxes) {
        if (box->isChecked()) selected.insert(tuning_id);
    }
    return selected;
}

QCheckBox* ComparisonBar::check_box(const std::string& tuning_id) const {
    const auto found = _boxes.find(tuning_id);
    return found == _boxes.end() ? nullptr : found->second;
}

}  // namespace tonvela::gui
