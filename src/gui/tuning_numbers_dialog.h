#pragma once
// "La afinación en números": the tuning that plays as a teacher explains it.
// Three tabs: the circle of fifths, painted, with how much each fifth is
// tempered (cents and comma fraction) and the major thirds inside it; the
// table of degrees against equal temperament and 5-limit just intonation;
// and the matrix of every interval between two degrees against its nearest
// just ratio. The tables copy as tab-separated text and every tab exports
// its CSV (tuning_engine/tuning_numbers.h). GUI thread only.

#include <QColor>
#include <QDialog>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

#include "gui/file_paths.h"
#include "gui/playing_tuning.h"
#include "tuning_engine/tuning_numbers.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace tonvela::gui {

// The colour of a fifth on the circle: red for a wolf, green for a pure one
// (within COMMA_FRACTION_TOLERANCE_CENTS of 3/2), blue for a narrowed one and
// orange for a widened one, darker the more it is tempered (darkest from
// 6 c, a little more than a quarter comma).
QColor fifth_colour(const tuning::CircleFifth& fifth);
// The colour of a deviation from a just interval, from green (pure) through
// amber (about 11 c) to red (a syntonic comma or more): the thirds' text on
// the circle. `pale` gives the light version behind a matrix cell's text.
QColor deviation_colour(double deviation_cents, bool pale = false);

// The painted circle: the twelve pitch classes clockwise from C at the top
// (C, G, D, ... F), each fifth an arc between two names in fifth_colour
// with its deviation in cents and its comma fraction outside the circle,
// and on a ring inside it the major third on each name (its upper note and
// its deviation from 5/4). The sum of the deviations is written at the
// centre. Without a circle it says why in its middle.
class CircleOfFifthsView : public QWidget {
    Q_OBJECT

public:
    explicit CircleOfFifthsView(QWidget* parent = nullptr);

    void set_circle(std::optional<tuning::CircleOfFifths> circle);
    const std::optional<tuning::CircleOfFifths>& circle() const { return _circle; }

    // Geometry at the current size, in widget pixels. The circle's centre
    // and radius: as large as the fifths' labels outside it allow.
    QPointF centre() const;
    double radius() const;
    // The name of the place-th pitch class of the circle (0 = C at the top,
    // 1 = G, ... 11 = F), on the circle.
    QPointF name_position(int place) const;
    // The middle of the arc of fifth `place` (from name place to place + 1).
    QPointF fifth_arc_middle(int place) const;
    // The box of that fifth's two lines of text, outside the circle.
    QRectF fifth_label_rect(int place) const;
    // The centre of the major third's text on the inner ring, below name `place`.
    QPointF third_position(int place) const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<tuning::CircleOfFifths> _circle;
};

// Non-modal: show() it and feed it while it is open; closing only hides it.
// Opens at 780 x 640 px, never larger than the screen it is on.
class TuningNumbersDialog : public QDialog {
    Q_OBJECT

public:
    enum class Tab { circle = 0, degrees = 1, intervals = 2 };

    explicit TuningNumbersDialog(QWidget* parent = nullptr);

    // Recomputes every tab at once from `tuning`. A tuning that is not twelve
    // notes to the octave disables the circle's tab (showing the degrees
    // instead when it was showing) and says why above the tabs; its table
    // and matrix have as many degrees as it has.
    void set_playing_tuning(const PlayingTuning& tuning);
    const PlayingTuning& playing_tuning() const { return _tuning; }

    // The tunings offered by "Comparar con:", in their order; the one chosen
    // stays chosen while its id is among them. Choosing one adds a column to
    // the degrees: how many cents each degree lies above the same degree of
    // the other ("—" when the two have different numbers of degrees).
    void set_comparison_tunings(std::vector<PlayingTuning> tunings);

    // Asks where to save a CSV: (parent, title, suggested file, filter) ->
    // the chosen file, empty when cancelled. Qt's save dialog by default;
    // tests answer without a modal loop.
    void set_file_chooser(FileChooser chooser) { _choose_file = std::move(chooser); }

    Tab current_tab() const;
    void show_tab(Tab tab);
    bool circle_available() const;

    // What "Exportar CSV…" writes for a tab: circle_of_fifths_csv,
    // degree_table_csv or interval_matrix_csv of the tuning shown; empty for
    // the circle of a tuning that has none.
    QString csv_text(Tab tab) const;
    // What "Copiar" puts on the clipboard for a tab: the whole table, its
    // headers first, tab-separated, one line per row, as shown but with the
    // ASCII minus sign, which a spreadsheet reads as a number's sign (Ctrl+C
    // in a table copies its selected cells the same way). For the circle,
    // its twelve fifths and twelve thirds.
    QString table_text(Tab tab) const;

    const CircleOfFifthsView& circle_view() const { return *_circle_view; }
    // The heading ("«Mesotónico (1/4 de coma)» sobre C4, 261.626 Hz"), the
    // note on a missing circle (empty when there is one) and the outcome of
    // the last copy or export.
    QString heading_text() const;
    QString note_text() const;
    QString status_text() const;

private:
    void _fill_degree_table();
    void _fill_interval_table();
    void _copy_whole_table();
    void _export_csv();
    void _on_comparison_chosen();
    const PlayingTuning* _comparison() const;

    PlayingTuning _tuning;
    tuning::TuningSnapshot _snapshot;
    std::vector<tuning::DegreeNumbers> _degrees;
    tuning::IntervalMatrix _intervals;
    std::optional<tuning::CircleOfFifths> _circle;
    std::vector<PlayingTuning> _comparisons;
    FileChooser _choose_file;
    QString _last_folder;

    QLabel* _heading = nullptr;
    QLabel* _note = nullptr;
    QTabWidget* _tabs = nullptr;
    CircleOfFifthsView* _circle_view = nullptr;
    QLabel* _circle_legend = nullptr;
    QTableWidget* _degree_table = nullptr;
    QComboBox* _comparison_box = nullptr;
    QTableWidget* _interval_table = nullptr;
    QPushButton* _copy_button = nullptr;
    QPushButton* _export_button = nullptr;
    QLabel* _status = nullptr;
};

}  // namespace tonvela::gui
