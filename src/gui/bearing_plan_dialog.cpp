/*
 * Shows how to tune a twelve-note temperament by ear from the tuning the window is playing: the
 * order in which to tune each note of a chosen octave from one already tuned, with the intervals
 * to check at each step, the major thirds and the circle of fifths. set_playing_tuning stores the
 * tuning and calls _recompute, which asks tuning::bearing_plan for a plan over the octave picked
 * in the two range boxes and then fills the three tables (_show_plan) or shows the reason there is
 * none (_show_problem). Printing, PDF and the clipboard all read back the texts the tables show
 * through table_text, so they match the screen; the CSV comes from tuning::bearing_plan_csv
 * instead. The action buttons are enabled only while a plan is shown, and each handler also
 * returns at once when there is no plan.
 */
#include "gui/bearing_plan_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "gui/intonation_view.h"
#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"

namespace tonvela::gui {
namespace {

using tuning::BearingCheck;
using tuning::BearingInterval;
using tuning::BearingStep;

const QString TITLE = QStringLiteral("Plan de afinación");
// The start of the octave is offered from this key up to LAST_FROM_KEY, thirteen choices.
constexpr int FIRST_FROM_KEY = 48;  // C3
constexpr int LAST_FROM_KEY = 60;   // C4
constexpr int OCTAVE = 12;
// Room for the order's seven columns beside the checks' six; a 1280 x 800
// screen leaves about 1240 x 740 to a dialog.
constexpr int START_WIDTH = 1180;
constexpr int START_HEIGHT = 700;
constexpr int SCREEN_MARGIN = 40;
// Shared by every table's "Desvío" header; _on constructor attaches it by header text, not by
// column.
const QString DEVIATION_TIP = QStringLiteral(
    "Cuántos cents se aparta del intervalo puro (8.ª 2/1, 5.ª 3/2, 4.ª 4/3, 3.ª mayor 5/4, 3.ª menor 6/5, 6.ª mayor "
    "5/3): ancha si es más grande, estrecha si es más chica");
const QString BEATS_TIP = QStringLiteral(
    "Los batimentos por segundo de los armónicos que casi coinciden: los que se cuentan al afinar");

// Column indices in the same order as the header labels given to new_table, so each enum value
// names the column it indexes.
enum OrderColumn { ORDER_NUMBER, ORDER_NOTE, ORDER_FROM, ORDER_INTERVAL, ORDER_SIZE, ORDER_DEVIATION, ORDER_BEATS };
enum ThirdColumn { THIRD_NAME, THIRD_SIZE, THIRD_DEVIATION, THIRD_BEATS, THIRD_FASTER };
enum FifthColumn { FIFTH_NAME, FIFTH_KEYS, FIFTH_SIZE, FIFTH_DEVIATION, FIFTH_BEATS, FIFTH_WOLF };

// Wraps a file or printer name in guillemets for the status line.
QString quoted(const QString& text) { return QStringLiteral("«%1»").arg(text); }

QString size_text(const BearingInterval& interval) { return QString::number(interval.cents, 'f', 2) + QStringLiteral(" c"); }

// "pura", or "−1.96 c, estrecha".
QString deviation_text(const BearingInterval& interval) {
    const QString character = QString::fromStdString(tuning::character_name(interval.character));
    if (interval.character == tuning::IntervalCharacter::pure) return character;
    return signed_cents_text(interval.deviation_cents, 2) + QStringLiteral(", ") + character;
}

QString beats_text(const BearingInterval& interval) { return QString::number(interval.beats_per_second, 'f', 2); }

// Only the first character is raised, so the reference line, which begins "diapasón", can open a
// sentence in the printed and copied plan.
QString sentence_case(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

QString interval_text(const BearingInterval& interval) {
    return QString::fromStdString(tuning::interval_name(interval));
}

// A flat, read-only table: no tree decoration, no selection and no keyboard focus; the last column
// does not stretch so fit_columns decides every column's width.
QTreeWidget* new_table(const QStringList& headers, QWidget* parent) {
    auto* table = new QTreeWidget(parent);
    table->setHeaderLabels(headers);
    table->setRootIsDecorated(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setUniformRowHeights(true);
    table->header()->setStretchLastSection(false);
    return table;
}

void fit_columns(QTreeWidget* table) {
    for (int column = 0; column < table->columnCount(); ++column) table->resizeColumnToContents(column);
}

// Numbers line up on the decimal point when right-aligned.
void align_numbers(QTreeWidgetItem* item, std::initializer_list<int> columns) {
    for (const int column : columns) item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
}

// Every visible row of a table, top-level rows and their children in order,
// as its cells' texts; headers first.
struct TableText {
    QString title;
    QStringList headers;
    std::vector<bool> right_aligned;
    struct Row {
        QStringList cells;
        bool child = false;
    };
    std::vector<Row> rows;
};

// A column with neither header nor text (the wolf's, when there is none) is left out.
TableText table_text(const QString& title, const QTreeWidget* table) {
    TableText text{title, {}, {}, {}};
    std::vector<const QTreeWidgetItem*> items;
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = table->topLevelItem(i);
        items.push_back(item);
        for (int c = 0; c < item->childCount(); ++c) items.push_back(item->child(c));
    }
    std::vector<int> columns;
    const QTreeWidgetItem* header = table->headerItem();
    for (int column = 0; column < table->columnCount(); ++column) {
        // A column is kept when its header has text or any row has text in it; the fifths' last
        // column has no header, so it survives only when some row names a wolf.
        const bool used = !header->text(column).isEmpty() ||
                          std::any_of(items.begin(), items.end(), [&](auto* item) { return !item->text(column).isEmpty(); });
        if (!used) continue;
        columns.push_back(column);
        text.headers << header->text(column);
        text.right_aligned.push_back(!items.empty() && (items.front()->textAlignment(column) & Qt::AlignRight) != 0);
    }
    for (const QTreeWidgetItem* item : items) {
        QStringList cells;
        for (const int column : columns) cells << item->text(column);
        text.rows.push_back({cells, item->parent() != nullptr});
    }
    return text;
}

// A file name that any file system takes: "Mesotónico (1/4 de coma)" gives "Mesotonico-1-4-de-coma".
QString file_name_part(const QString& text) {
    QString plain = text.normalized(QString::NormalizationForm_D);
    plain.remove(QRegularExpression(QStringLiteral("[\\x{0300}-\\x{036f}]")));
    plain.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9#_]+")), QStringLiteral("-"));
    return plain.remove(QRegularExpression(QStringLiteral("^-+|-+$")));
}

}  // namespace

// Modal print setup; the printer is used only when the user accepts, so Cancel prints nothing.
bool set_up_printer_with_dialog(QWidget* parent, QPrinter* printer) {
    QPrintDialog dialog(printer, parent);
    dialog.setWindowTitle(QStringLiteral("Imprimir el plan de afinación"));
    return dialog.exec() == QDialog::Accepted;
}

// The two choosers default to the real dialogs and can be replaced before use; the dialog is not
// modal, so the window can keep playing and send new tunings while it is open.
BearingPlanDialog::BearingPlanDialog(QWidget* parent)
    : QDialog(parent),
      _last_folder(QDir::homePath()),
      _choose_save_file(choose_save_file_with_dialog),
      _set_up_printer(set_up_printer_with_dialog) {
    setWindowTitle(TITLE);
    setModal(false);

    _heading = new QLabel(this);
    _heading->setTextFormat(Qt::RichText);
    _heading->setWordWrap(true);
    _advice = new QLabel(this);
    _advice->setWordWrap(true);

    _from_box = new QComboBox(this);
    _to_box = new QComboBox(this);
    auto* range_row = new QHBoxLayout;
    range_row->addWidget(new QLabel(QStringLiteral("Octava de temperar: desde"), this));
    range_row->addWidget(_from_box);
    range_row->addWidget(new QLabel(QStringLiteral("hasta"), this));
    range_row->addWidget(_to_box);
    range_row->addStretch(1);
    _from_box->setToolTip(QStringLiteral("La nota más grave de la octava que se afina de oído; el resto del teclado se "
                                         "afina después por octavas desde ella"));
    _to_box->setToolTip(QStringLiteral("La nota más aguda: de una a dos octavas por encima"));

    _order = new_table({QStringLiteral("N.º"), QStringLiteral("Afinar"), QStringLiteral("desde"),
                        QStringLiteral("Intervalo"), QStringLiteral("Tamaño"), QStringLiteral("Desvío"), QStringLiteral("Batimentos/s")},
                       this);
    _thirds = new_table({QStringLiteral("3.ª mayor"), QStringLiteral("Tamaño"), QStringLiteral("Desvío"),
                         QStringLiteral("Batimentos/s"), QStringLiteral("¿Más rápida?")},
                        this);
    _thirds->headerItem()->setToolTip(THIRD_FASTER,
                                      QStringLiteral("Si bate más rápido que la tercera un semitono más abajo"));
    _fifths = new_table({QStringLiteral("Quinta"), QStringLiteral("Teclas"), QStringLiteral("Tamaño"),
                         QStringLiteral("Desvío"), QStringLiteral("Batimentos/s"), QString()},
                        this);
    // Tooltips are matched by header text so every table that has a deviation or beats column gets
    // the same explanation wherever the column sits.
    for (QTreeWidget* table : {_order, _thirds, _fifths}) {
        QTreeWidgetItem* header = table->headerItem();
        for (int column = 0; column < table->columnCount(); ++column) {
            if (header->text(column) == QStringLiteral("Desvío")) header->setToolTip(column, DEVIATION_TIP);
            if (header->text(column) == QStringLiteral("Batimentos/s")) header->setToolTip(column, BEATS_TIP);
        }
    }

    auto* order_box = new QWidget(this);
    auto* order_layout = new QVBoxLayout(order_box);
    order_layout->setContentsMargins(0, 0, 0, 0);
    order_layout->addWidget(new QLabel(QStringLiteral("<b>Orden</b>"), order_box));
    order_layout->addWidget(_order);
    auto* checks_box = new QWidget(this);
    auto* checks_layout = new QVBoxLayout(checks_box);
    checks_layout->setContentsMargins(0, 0, 0, 0);
    checks_layout->addWidget(new QLabel(QStringLiteral("<b>Comprobaciones:</b> terceras mayores"), checks_box));
    checks_layout->addWidget(_thirds, 9);
    checks_layout->addWidget(new QLabel(QStringLiteral("<b>Quintas del círculo</b>"), checks_box));
    checks_layout->addWidget(_fifths, 12);
    _splitter = new QSplitter(Qt::Horizontal, this);
    _splitter->addWidget(order_box);
    _splitter->addWidget(checks_box);
    _splitter->setChildrenCollapsible(false);

    _problem = new QLabel(this);
    _problem->setWordWrap(true);
    _problem->setAlignment(Qt::AlignCenter);
    _pages = new QStackedWidget(this);
    _pages->addWidget(_splitter);
    _pages->addWidget(_problem);

    _print_button = new QPushButton(QStringLiteral("Imprimir…"), this);
    _pdf_button = new QPushButton(QStringLiteral("Guardar PDF…"), this);
    _copy_button = new QPushButton(QStringLiteral("Copiar"), this);
    _csv_button = new QPushButton(QStringLiteral("Exportar CSV…"), this);
    _copy_button->setToolTip(QStringLiteral("Copia las tablas como texto separado por tabuladores, para pegarlas en "
                                            "una planilla"));
    _csv_button->setToolTip(QStringLiteral("Las mismas columnas que «tonvela --print-bearing-plan»"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(new QPushButton(QStringLiteral("Cerrar"), this), QDialogButtonBox::RejectRole);
    // None of the action buttons becomes the default button, so pressing Enter neither prints nor
    // writes a file.
    for (QPushButton* button : {_print_button, _pdf_button, _copy_button, _csv_button}) {
        button->setAutoDefault(false);
        buttons->addButton(button, QDialogButtonBox::ActionRole);
    }
    _status = new QLabel(this);
    _status->setWordWrap(true);
    _status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_heading);
    layout->addLayout(range_row);
    layout->addWidget(_advice);
    layout->addWidget(_pages, 1);
    layout->addWidget(_status);
    layout->addWidget(buttons);

    // "Cerrar" has the reject role, so it closes the dialog through QDialog::reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(_from_box, &QComboBox::currentIndexChanged, this, &BearingPlanDialog::_on_range_changed);
    connect(_to_box, &QComboBox::currentIndexChanged, this, &BearingPlanDialog::_on_range_changed);
    connect(_print_button, &QPushButton::clicked, this, &BearingPlanDialog::_on_print);
    connect(_pdf_button, &QPushButton::clicked, this, &BearingPlanDialog::_on_save_pdf);
    connect(_copy_button, &QPushButton::clicked, this, &BearingPlanDialog::_on_copy);
    connect(_csv_button, &QPushButton::clicked, this, &BearingPlanDialog::_on_export_csv);

    // Before any tuning arrives the range boxes are spelled for the tonic LAST_FROM_KEY and the
    // problem page says nothing is playing yet.
    _fill_range_boxes();
    _show_problem(QStringLiteral("Ninguna afinación suena todavía."));

    // The starting size is cut to the screen's free room less the margin: with 1024 x 728 free it
    // becomes 984 x 688, and with 1240 x 740 free the full 1180 x 700 fits.
    QSize size(START_WIDTH, START_HEIGHT);
    if (const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableSize() - QSize(SCREEN_MARGIN, SCREEN_MARGIN);
        size = size.boundedTo(room);
    }
    resize(size);
}

// The range boxes are refilled before the plan because their note names are spelled for the new
// tonic.
void BearingPlanDialog::set_playing_tuning(const PlayingTuning& tuning) {
    _tuning = tuning;
    _told = true;
    _fill_range_boxes();
    _recompute();
}

// Before a tuning is told, names are spelled as for a tonic on LAST_FROM_KEY; afterwards the
// playing tuning's tonic decides the spelling.
QString BearingPlanDialog::_key_name(int key) const {
    const int tonic = _told ? _tuning.tonic_note : LAST_FROM_KEY;
    return QString::fromStdString(music_theory::midi_to_name_for_tonic(key, music_theory::pitch_class(tonic)));
}

void BearingPlanDialog::_fill_range_boxes() {
    // Blocking both boxes keeps clear and addItem from emitting currentIndexChanged, which would
    // re-enter _on_range_changed while a box is half filled.
    const QSignalBlocker block_from(_from_box);
    const QSignalBlocker block_to(_to_box);
    _from_box->clear();
    for (int key = FIRST_FROM_KEY; key <= LAST_FROM_KEY; ++key) _from_box->addItem(_key_name(key), key);
    _from_box->setCurrentIndex(_from_box->findData(_from_key));
    // The end box offers from_key plus each allowed span, so it must be rebuilt whenever the start
    // changes.
    _to_box->clear();
    for (int span = tuning::BEARING_MIN_SPAN; span <= tuning::BEARING_MAX_SPAN; ++span) {
        _to_box->addItem(_key_name(_from_key + span), _from_key + span);
    }
    _to_box->setCurrentIndex(_to_box->findData(_to_key));
}

// Reads both boxes back into _from_key and _to_key; with a start of 48 and an end of 60 (span 12),
// choosing start 50 gives the end 62, while choosing end 67 with start 48 gives a span of 19.
void BearingPlanDialog::_on_range_changed() {
    const int from = _from_box->currentData().toInt();
    // A new start keeps the span; a new end is taken as it is.
    const int span = sender() == _from_box ? _to_key - _from_key : _to_box->currentData().toInt() - _from_key;
    _from_key = from;
    _to_key = from + span;
    _fill_range_boxes();
    _recompute();
}

// The status line is cleared so a message about an earlier plan, such as where it was saved, does
// not stay under a new one.
void BearingPlanDialog::_recompute() {
    _status->clear();
    if (!_told) return;
    // No octave to choose where no plan can be made; a silent key may lie
    // outside another octave, though.
    _from_box->setEnabled(_tuning.twelve_tone);
    _to_box->setEnabled(_tuning.twelve_tone);
    // A tuning that is not twelve-tone gets the tuning module's explanation of its degree count
    // and period, and no plan.
    if (!_tuning.twelve_tone) {
        _plan.reset();
        _show_problem(QString::fromStdString(tuning::not_twelve_tone_message(
                          _tuning.name.toStdString(), static_cast<int>(_tuning.degree_cents.size()),
                          _tuning.period_cents)) +
                      QStringLiteral(" Elegí una afinación de doce notas para ver su plan."));
        return;
    }
    // bearing_plan reports a plan it cannot make by throwing BearingPlanError; its message is
    // shown in place of the tables and the old plan is dropped.
    try {
        _plan = tuning::bearing_plan(_tuning.key_frequencies, tuning::BEARING_REFERENCE_KEY, _from_key, _to_key);
    } catch (const tuning::BearingPlanError& error) {
        _plan.reset();
        _show_problem(QString::fromStdString(error.what()));
        return;
    }
    _show_plan();
}

// Clears the tables and disables every action so nothing stale can be printed, saved or copied;
// the heading keeps the tuning's name only once a tuning has been told.
void BearingPlanDialog::_show_problem(const QString& problem) {
    _problem->setText(problem);
    _pages->setCurrentWidget(_problem);
    _problem->show();
    _advice->clear();
    if (_told) {
        _heading->setText(QStringLiteral("<b>%1</b>").arg(_tuning.name.toHtmlEscaped()));
    }
    _order->clear();
    _thirds->clear();
    _fifths->clear();
    for (QPushButton* button : {_print_button, _pdf_button, _copy_button, _csv_button}) button->setEnabled(false);
}

void BearingPlanDialog::_show_plan() {
    const tuning::BearingPlan& plan = *_plan;
    const int tonic = _tuning.tonic_note;
    const auto pair_name = [&](const BearingInterval& interval) {
        return _key_name(interval.from_key) + QStringLiteral("–") + _key_name(interval.to_key);
    };

    _heading->setText(QStringLiteral("<b>%1</b> — %2").arg(_tuning.name.toHtmlEscaped(), _reference_line().toHtmlEscaped()));
    // The first step decides the opening advice: when its target is the fork's own key it is tuned
    // with the fork, otherwise by octaves from the fork's key.
    const BearingInterval& first = plan.steps.front().interval;
    const QString fork = first.to_key == plan.reference_key
                             ? QStringLiteral("Afiná %1 con el diapasón").arg(_key_name(first.to_key))
                             : QStringLiteral("Afiná %1 por octavas desde el diapasón (%2)")
                                   .arg(_key_name(first.to_key), _key_name(plan.reference_key));
    _advice->setText(fork +
                     QStringLiteral(" y después cada nota desde la ya afinada que indica «desde», contando los "
                                    "batimentos del intervalo; en cada paso escuchá las terceras y sextas que se "
                                    "forman con las notas ya afinadas. Las comprobaciones confirman el temperamento; "
                                    "el resto del teclado se afina por octavas desde %1–%2.")
                         .arg(_key_name(plan.from_key), _key_name(plan.to_key)));

    _order->clear();
    int number = 0;
    // Steps are numbered from 1 in plan order; only the first step's source is marked as the fork.
    for (const BearingStep& step : plan.steps) {
        const BearingInterval& set = step.interval;
        ++number;
        const QString from = number == 1 ? _key_name(set.from_key) + QStringLiteral(" (diapasón)") : _key_name(set.from_key);
        auto* item = new QTreeWidgetItem(_order, {QString::number(number), _key_name(set.to_key), from,
                                                  interval_text(set), size_text(set), deviation_text(set),
                                                  beats_text(set)});
        QFont bold = item->font(ORDER_NOTE);
        bold.setBold(true);
        item->setFont(ORDER_NOTE, bold);
        align_numbers(item, {ORDER_NUMBER, ORDER_SIZE, ORDER_BEATS});
        // Each step's checks become greyed child rows under it, with the check's interval and the
        // pair of keys in the interval column.
        for (const BearingInterval& check : step.checks) {
            auto* child = new QTreeWidgetItem(item, {QString(), QString(), QStringLiteral("comprobá"),
                                                     interval_text(check) + QStringLiteral(" ") + pair_name(check),
                                                     size_text(check), deviation_text(check), beats_text(check)});
            align_numbers(child, {ORDER_SIZE, ORDER_BEATS});
            for (int column = 0; column < _order->columnCount(); ++column) {
                child->setForeground(column, palette().brush(QPalette::PlaceholderText));
            }
        }
    }
    _order->expandAll();
    fit_columns(_order);

    _thirds->clear();
    // Starts at zero so the first third has a value to compare with; faster_than_previous is empty
    // for a third with nothing to compare to, which shows "—".
    double previous_beats = 0.0;
    for (const BearingCheck& third : plan.major_thirds) {
        // "igual" where the two beat alike to the hundredth shown (two pure thirds).
        const bool alike = std::abs(third.interval.beats_per_second - previous_beats) < 0.005;
        previous_beats = third.interval.beats_per_second;
        const QString faster = !third.faster_than_previous   ? QStringLiteral("—")
                               : *third.faster_than_previous ? QStringLiteral("sí ↑")
                               : alike                       ? QStringLiteral("igual")
                                                             : QStringLiteral("no");
        auto* item = new QTreeWidgetItem(_thirds, {pair_name(third.interval), size_text(third.interval),
                                                   deviation_text(third.interval), beats_text(third.interval), faster});
        align_numbers(item, {THIRD_SIZE, THIRD_BEATS});
        // The explaining tip goes only on a third that is really slower, not on one that merely
        // shows the same rounded rate.
        if (third.faster_than_previous && !*third.faster_than_previous && !alike) {
            item->setToolTip(THIRD_FASTER, QStringLiteral("Bate más despacio que la tercera anterior: en un temperamento "
                                                          "igual las terceras aceleran de a poco al subir"));
        }
    }
    fit_columns(_thirds);

    _fifths->clear();
    for (const BearingCheck& fifth : plan.fifths) {
        const BearingInterval& interval = fifth.interval;
        // The fifth's own notes, lower first on the circle, whichever way the keys lie.
        const bool inverted = interval.kind == tuning::BearingIntervalKind::fourth;
        const int low = inverted ? interval.to_key : interval.from_key;
        const int high = inverted ? interval.from_key : interval.to_key;
        const QString name = QString::fromStdString(music_theory::note_name_for_tonic(low, tonic)) + QStringLiteral("–") +
                             QString::fromStdString(music_theory::note_name_for_tonic(high, tonic));
        auto* item = new QTreeWidgetItem(_fifths, {name,
                                                   QStringLiteral("%1 (%2)").arg(pair_name(interval), inverted ? QStringLiteral("4.ª") : QStringLiteral("5.ª")),
                                                   size_text(interval), deviation_text(interval), beats_text(interval),
                                                   fifth.wolf ? QStringLiteral("quinta del lobo") : QString()});
        align_numbers(item, {FIFTH_SIZE, FIFTH_BEATS});
        if (fifth.wolf) {
            QFont bold = item->font(FIFTH_WOLF);
            bold.setBold(true);
            item->setFont(FIFTH_WOLF, bold);
        }
    }
    fit_columns(_fifths);

    _pages->setCurrentIndex(0);
    // The split is set only the first time a plan is shown; later plans keep whatever split the
    // user dragged.
    if (!_split_done) {
        // The order as wide as its columns, the checks the rest; the user's
        // own split is kept from then on.
        _split_done = true;
        const int order_width = _order->header()->length() + 2 * _order->frameWidth() +
                                _order->verticalScrollBar()->sizeHint().width();
        // The order's share is capped at three fifths of the room: with 1140 pixels to share it
        // gets at most 684, and the checks get the rest.
        const int total = std::max(_splitter->width(), width() - 2 * SCREEN_MARGIN / 2);
        _splitter->setSizes({std::min(order_width, total * 3 / 5), total - std::min(order_width, total * 3 / 5)});
    }
    for (QPushButton* button : {_print_button, _pdf_button, _copy_button, _csv_button}) button->setEnabled(true);
}

// Names the fork's key and frequency, and adds the tonic's key and frequency from the tuning only
// when the tonic is a different key.
QString BearingPlanDialog::_reference_line() const {
    const int tonic = _tuning.tonic_note;
    const QString fork = QStringLiteral("diapasón %1 = %2 Hz")
                             .arg(_key_name(_plan->reference_key), QString::number(_plan->reference_hz, 'f', 3));
    if (tonic == _plan->reference_key) return fork;
    return fork + QStringLiteral(" (tónica %1 = %2 Hz)")
                      .arg(_key_name(tonic), QString::number(_tuning.key_frequencies[static_cast<std::size_t>(tonic)], 'f', 3));
}

// Built from the texts the tables show, so the printout matches the screen; child rows come out
// grey and italic, and an empty string means no plan.
QString BearingPlanDialog::plan_html() const {
    if (!_plan) return {};
    QString html = QStringLiteral("<html><body style=\"font-size: 9pt\"><h2>%1: %2</h2><p>%3</p><p>%4</p>")
                       .arg(TITLE, _tuning.name.toHtmlEscaped(), sentence_case(_reference_line()).toHtmlEscaped(),
                            _advice->text().toHtmlEscaped());
    html += QStringLiteral("<p>Octava de temperar: desde %1 hasta %2.</p>").arg(_key_name(_from_key), _key_name(_to_key));
    // The three tables in the order they appear on screen, each as an HTML table with one header
    // row.
    for (const TableText& table : {table_text(QStringLiteral("Orden"), _order),
                                   table_text(QStringLiteral("Comprobaciones: terceras mayores"), _thirds),
                                   table_text(QStringLiteral("Quintas del círculo"), _fifths)}) {
        html += QStringLiteral("<h3>%1</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr>").arg(table.title);
        for (const QString& header : table.headers) html += QStringLiteral("<th>%1</th>").arg(header.toHtmlEscaped());
        html += QStringLiteral("</tr>");
        for (const TableText::Row& row : table.rows) {
            html += row.child ? QStringLiteral("<tr style=\"color: #555555\">") : QStringLiteral("<tr>");
            for (qsizetype column = 0; column < row.cells.size(); ++column) {
                const QString align = table.right_aligned[static_cast<std::size_t>(column)] ? QStringLiteral(" align=\"right\"")
                                                                                           : QString();
                const QString text = row.cells[column].toHtmlEscaped();
                html += QStringLiteral("<td%1>%2</td>").arg(align, row.child ? QStringLiteral("<i>%1</i>").arg(text) : text);
            }
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
    }
    return html + QStringLiteral("</body></html>");
}

// Tab-separated text for a spreadsheet: a title line, the reference and the octave, then each
// table's title, headers and rows; check rows are listed in place with no marker.
QString BearingPlanDialog::plan_text() const {
    if (!_plan) return {};
    QString text = TITLE + QLatin1Char('\t') + _tuning.name + QLatin1Char('\n');
    text += sentence_case(_reference_line()) + QLatin1Char('\n');
    text += QStringLiteral("Octava de temperar\t%1\t%2\n").arg(_key_name(_from_key), _key_name(_to_key));
    for (const TableText& table : {table_text(QStringLiteral("Orden"), _order),
                                   table_text(QStringLiteral("Comprobaciones: terceras mayores"), _thirds),
                                   table_text(QStringLiteral("Quintas del círculo"), _fifths)}) {
        text += QLatin1Char('\n') + table.title + QLatin1Char('\n') + table.headers.join(QLatin1Char('\t')) +
                QLatin1Char('\n');
        for (const TableText::Row& row : table.rows) text += row.cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

// Places the suggested name in _last_folder, which starts at the home folder and moves to the
// folder of the last PDF or CSV saved successfully.
QString BearingPlanDialog::_suggested_path(const QString& extension) const {
    const QString name = QStringLiteral("plan-de-afinacion-%1-%2-%3.%4")
                             .arg(file_name_part(_tuning.name),
                                  QString::fromStdString(tuning::plain_key_name(_from_key)),
                                  QString::fromStdString(tuning::plain_key_name(_to_key)), extension);
    return QDir(_last_folder).filePath(name);
}

// _set_up_printer can be replaced so the print dialog need not appear; printing always uses A4.
void BearingPlanDialog::_on_print() {
    if (!_plan) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(TITLE + QStringLiteral(" — ") + _tuning.name);
    if (!_set_up_printer(this, &printer)) return;
    QTextDocument document;
    document.setHtml(plan_html());
    document.print(&printer);
    // A non-empty output file name means the print dialog was set to print to a file, so the
    // status names that file instead of the printer.
    _status->setText(printer.outputFileName().isEmpty()
                         ? QStringLiteral("Plan enviado a la impresora %1.").arg(quoted(printer.printerName()))
                         : QStringLiteral("Plan guardado en %1.").arg(quoted(printer.outputFileName())));
}

void BearingPlanDialog::_on_save_pdf() {
    if (!_plan) return;
    const QString path = _choose_save_file(this, QStringLiteral("Guardar el plan como PDF"), _suggested_path(QStringLiteral("pdf")),
                                           QStringLiteral("Documentos PDF (*.pdf)"));
    if (path.isEmpty()) return;
    // A PDF printer reports no failure of its own: the file tells.
    QFile::remove(path);
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setDocName(TITLE + QStringLiteral(" — ") + _tuning.name);
        printer.setOutputFileName(path);
        QTextDocument document;
        document.setHtml(plan_html());
        document.print(&printer);
    }
    // A file of at least one byte counts as written; only then does the folder become the start of
    // the next save.
    if (QFileInfo(path).size() > 0) {
        _status->setText(QStringLiteral("Plan guardado en %1.").arg(quoted(path)));
        _last_folder = QFileInfo(path).absolutePath();
    } else {
        _status->setText(QStringLiteral("No se pudo escribir %1: revisá que la carpeta exista y admita archivos.")
                             .arg(quoted(path)));
    }
}

void BearingPlanDialog::_on_copy() {
    if (!_plan) return;
    QGuiApplication::clipboard()->setText(plan_text());
    _status->setText(QStringLiteral("Plan copiado: pegalo en una planilla o un texto."));
}

void BearingPlanDialog::_on_export_csv() {
    if (!_plan) return;
    const QString path = _choose_save_file(this, QStringLiteral("Exportar el plan como CSV"), _suggested_path(QStringLiteral("csv")),
                                           QStringLiteral("Valores separados por comas (*.csv)"));
    if (path.isEmpty()) return;
    // The CSV comes straight from the plan, not from the tables, so its columns do not depend on
    // what the screen shows.
    const std::string csv = tuning::bearing_plan_csv(*_plan);
    QFile file(path);
    // Success needs all three: the file opened for writing with its old content truncated, every
    // byte written, and the flush; any failure gives the same message.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) &&
                         file.flush();
    if (written) {
        _status->setText(QStringLiteral("Plan exportado a %1.").arg(quoted(path)));
        _last_folder = QFileInfo(path).absolutePath();
    } else {
        _status->setText(QStringLiteral("No se pudo escribir %1: revisá que la carpeta exista y admita archivos.")
                             .arg(quoted(path)));
    }
}

}  // namespace tonvela::gui
