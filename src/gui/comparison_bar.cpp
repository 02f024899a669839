#include "gui/comparison_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

namespace tonvela::gui {

bool ComparisonBar::hidden_by_default(const std::string& tuning_id) {
    return tuning_id == "werckmeister3" || tuning_id == "meantone";
}

ComparisonBar::ComparisonBar(const std::vector<const tuning::ChromaticTuning*>& tunings, QWidget* parent)
    : QWidget(parent) {
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(new QLabel(QStringLiteral("Comparar:"), this));
    for (const bool hidden_group : {false, true}) {
        for (const tuning::ChromaticTuning* system : tunings) {
            if (hidden_by_default(system->id()) != hidden_group) continue;
            auto* box = new QCheckBox(QString::fromStdString(system->display_name()), this);
            box->setToolTip(QString::fromStdString(system->description()));
            box->setChecked(!hidden_group);
            if (hidden_group) {
                QFont smaller = box->font();
                if (smaller.pointSizeF() > 0) smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
                box->setFont(smaller);
            }
            connect(box, &QCheckBox::stateChanged, this, [this] { emit selection_changed(selected_ids()); });
            bar->addWidget(box);
            _boxes[system->id()] = box;
        }
    }
    bar->addStretch();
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
