#pragma once
// "Plan de afinación": how to set the playing tuning by ear on a real
// harpsichord, organ or piano (tuning_engine/bearing_plan.h). Beside the
// tuning's name and its fork (A4 = 415.000 Hz), a chooser for the
// temperament octave; then, side by side, the order of the notes with each
// interval's size, deviation from pure and beats, with the thirds and sixths
// to hear on the way, and the checks: the rising major thirds and the fifths
// of the circle, a wolf marked. The same plan prints (Qt's print dialog, to
// paper or PDF), saves as PDF, copies as tab-separated text and exports as
// the command line's CSV. Names are spelled for the window's tonic in its
// note naming. Non-modal; the window tells it what plays. GUI thread only.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "gui/file_paths.h"
#include "gui/playing_tuning.h"
#include "tuning_engine/bearing_plan.h"

class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTreeWidget;

namespace tonvela::gui {

// Asks where to save a file: (parent, title, suggested path, filter) -> the
// chosen path, empty when cancelled. Tests answer without a modal loop.
using SaveFileChooser = FileChooser;

// Lets the user set up `printer` (which printer, or a PDF file); false when
// cancelled. Tests answer without a modal loop.
using PrinterSetup = std::function<bool(QWidget*, QPrinter*)>;
// Qt's QPrintDialog.
bool set_up_printer_with_dialog(QWidget* parent, QPrinter* printer);

class BearingPlanDialog : public QDialog {
    Q_OBJECT

public:
    explicit BearingPlanDialog(QWidget* parent = nullptr);

    // What plays now; the plan is computed again at once, also to spell the
    // names again after the window's note naming changed.
    void set_playing_tuning(const PlayingTuning& tuning);
    // The last tuning told; a default PlayingTuning (no key sounding) before.
    const PlayingTuning& playing_tuning() const { return _tuning; }

    void set_save_file_chooser(SaveFileChooser chooser) { _choose_save_file = std::move(chooser); }
    void set_printer_setup(PrinterSetup setup) { _set_up_printer = std::move(setup); }

    // The plan shown; none while the tuning cannot have one (not twelve notes
    // to the octave, a silent key in the range), when problem_label() says why.
    const std::optional<tuning::BearingPlan>& plan() const { return _plan; }
    // The temperament octave: "desde" lists C3-C4, "hasta" one to two
    // octaves above it; each item's data is its MIDI key.
    QComboBox* from_box() const { return _from_box; }
    QComboBox* to_box() const { return _to_box; }
    // The tuning's name and fork.
    QLabel* heading_label() const { return _heading; }
    // Why there is no plan; hidden while there is one.
    QLabel* problem_label() const { return _problem; }
    // One top-level row per note set (columns: number, note, from, interval,
    // size, deviation, beats per second), its checks as child rows.
    QTreeWidget* order_view() const { return _order; }
    // One row per major third (the last column says whether it beats faster
    // than the one before) and per fifth of the circle.
    QTreeWidget* thirds_view() const { return _thirds; }
    QTreeWidget* fifths_view() const { return _fifths; }
    QPushButton* print_button() const { return _print_button; }
    QPushButton* pdf_button() const { return _pdf_button; }
    QPushButton* copy_button() const { return _copy_button; }
    QPushButton* csv_button() const { return _csv_button; }
    // What the last save, export or copy did, or why it failed, in Spanish.
    QLabel* status_label() const { return _status; }

    // The printed document (HTML for a QTextDocument): heading, order and checks.
    QString plan_html() const;
    // What "Copiar" puts on the clipboard: the same tables, tab-separated.
    QString plan_text() const;

private:
    void _fill_range_boxes();
    void _on_range_changed();
    void _recompute();
    void _show_plan();
    void _show_problem(const QString& problem);
    void _on_print();
    void _on_save_pdf();
    void _on_copy();
    void _on_export_csv();
    QString _key_name(int key) const;
    // "diapasón A4 = 415.000 Hz (tónica C4 = 248.140 Hz)", while there is a plan.
    QString _reference_line() const;
    // The file name offered for a save: "plan-<tuning>-<from>-<to>.<ext>".
    QString _suggested_path(const QString& extension) const;

    PlayingTuning _tuning;
    bool _told = false;  // whether _tuning came from set_playing_tuning
    std::optional<tuning::BearingPlan> _plan;
    int _from_key = tuning::BEARING_FROM_KEY;
    int _to_key = tuning::BEARING_TO_KEY;
    QString _last_folder;
    SaveFileChooser _choose_save_file;
    PrinterSetup _set_up_printer;

    QLabel* _heading = nullptr;
    QLabel* _advice = nullptr;
    QComboBox* _from_box = nullptr;
    QComboBox* _to_box = nullptr;
    QStackedWidget* _pages = nullptr;
    QSplitter* _splitter = nullptr;
    bool _split_done = false;
    QLabel* _problem = nullptr;
    QTreeWidget* _order = nullptr;
    QTreeWidget* _thirds = nullptr;
    QTreeWidget* _fifths = nullptr;
    QPushButton* _print_button = nullptr;
    QPushButton* _pdf_button = nullptr;
    QPushButton* _copy_button = nullptr;
    QPushButton* _csv_button = nullptr;
    QLabel* _status = nullptr;
};

}  // namespace tonvela::gui
