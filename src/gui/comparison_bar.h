#pragma once
// The "Comparar:" bar over the chart: one check box per tuning, the tunings
// shown by default first and ticked, the others after them, unticked and in
// smaller type. Tunings the user loaded get their boxes, each with a button
// that removes it, in the menu of a button of their own ("Cargadas (3)"),
// which the window places where there is room (loaded_button): six long names
// in a column cost the window neither width nor height. It reports the ticked
// set and the removals; the chart and the window act on them.

#include <QCheckBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tuning_engine/base.h"

class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tonvela::gui {

class ComparisonBar : public QWidget {
    Q_OBJECT

public:
    // One box per tuning, named by its display name with its description as tooltip.
    explicit ComparisonBar(const std::vector<const tuning::ChromaticTuning*>& tunings, QWidget* parent = nullptr);

    // A ticked box for a loaded tuning, in the loaded button's menu, with a
    // "✕" button asking for its removal. The name is shown whole; the
    // tooltip has the description (which names its files).
    void add_loaded_tuning(const tuning::TuningSystem& tuning);

    // "Cargadas (n)", whose menu lists the loaded tunings; hidden while none
    // is loaded. The caller lays it out; the bar keeps filling it.
    QToolButton* loaded_button() const { return _loaded_button; }
    // Removes a loaded tuning's box (no signal); unknown ids are ignored.
    void remove_loaded_tuning(const std::string& tuning_id);

    // The tuning the keyboards play: its box is ticked (with a
    // selection_changed if it was not) and disabled while it plays, so its row
    // cannot be hidden; the tooltip gives the reason after the box's own text
    // (PLAYING_TOOLTIP). The box of the tuning that played before is enabled
    // again with its own tooltip. A loaded tuning added later under this id
    // gets the same treatment. An id without a box disables nothing.
    void set_playing_tuning(const std::string& tuning_id);
    static const QString PLAYING_TOOLTIP;

    // Ids of the ticked tunings.
    std::set<std::string> selected_ids() const;
    // The "✕" of a loaded tuning; nullptr for any other id.
    QPushButton* remove_button(const std::string& tuning_id) const;
    // The box of a tuning id; nullptr for an unknown id.
    QCheckBox* check_box(const std::string& tuning_id) const;

    // Shown in the bar but not in the chart until the user ticks them:
    // "meantone" and "werckmeister3".
    static bool hidden_by_default(const std::string& tuning_id);

signals:
    void selection_changed(const std::set<std::string>& tuning_ids);
    void removal_requested(const std::string& tuning_id);

private:
    QCheckBox* _add_box(const tuning::TuningSystem& tuning, bool checked);
    // Ticks, disables and explains the playing tuning's box, if it has one.
    void _lock_playing_box();

    // The playing tuning, its disabled box and that box's own tooltip, put
    // back when another plays.
    std::string _playing_id;
    QPointer<QCheckBox> _playing_box;
    QString _playing_box_tooltip;

    std::map<std::string, QCheckBox*> _boxes;  // by tuning id
    void _show_loaded_count();

    std::map<std::string, QWidget*> _loaded;   // a loaded tuning's box and button, by id
    QToolButton* _loaded_button = nullptr;
    QMenu* _loaded_menu = nullptr;
    QWidget* _loaded_list = nullptr;
    QVBoxLayout* _loaded_layout = nullptr;
};

}  // namespace tonvela::gui
