#pragma once
// The "Comparar:" bar over the chart: one check box per tuning, the tunings
// shown by default first and ticked, the others after them, unticked and in
// smaller type. It reports the ticked set; the chart shows it.

#include <QWidget>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tuning_engine/base.h"

class QCheckBox;

namespace tonvela::gui {

class ComparisonBar : public QWidget {
    Q_OBJECT

public:
    // One box per tuning, named by its display name with its description as tooltip.
    explicit ComparisonBar(const std::vector<const tuning::ChromaticTuning*>& tunings, QWidget* parent = nullptr);

    // Ids of the ticked tunings.
    std::set<std::string> selected_ids() const;
    // The box of a tuning id; nullptr for an unknown id.
    QCheckBox* check_box(const std::string& tuning_id) const;

    // Shown in the bar but not in the chart until the user ticks them:
    // "meantone" and "werckmeister3".
    static bool hidden_by_default(const std::string& tuning_id);

signals:
    void selection_changed(const std::set<std::string>& tuning_ids);

private:
    std::map<std::string, QCheckBox*> _boxes;  // by tuning id
};

}  // namespace tonvela::gui
