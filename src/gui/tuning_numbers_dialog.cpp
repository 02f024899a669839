/*
 * Shows the playing tuning as numbers in a non-modal dialog with three tabs: a drawn circle of
 * fifths (twelve-tone tunings only), a table of its degrees and a matrix of the intervals between
 * them. set_playing_tuning builds a snapshot of the tuning, asks the tuning library for the degree
 * table, the interval matrix and, for twelve notes, the circle. It then rewrites the heading and
 * note, enables or disables the circle tab and refills both tables. The comparison box, filled by
 * set_comparison_tunings, adds a difference column to the degree table. "Copiar" puts the current
 * tab on the clipboard as tab-separated text, and "Exportar CSV…" saves the library's CSV for it
 * through the injectable file chooser. Cells show a real minus sign; copied text uses the ASCII
 * one, kept in the item's user data when the shown text is not simply the number.
 */
#include "gui/tuning_numbers_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSignalBlocker>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "gui/intonation_view.h"
#include "music_theory/intervals.h"
#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"

namespace tonvela::gui {
namespace {

using tuning::CircleFifth;
using tuning::CircleThird;

// Twelve places around the circle, 30 degrees apart (12 × 30 = 360), one per fifth and one per
// note name.
constexpr int PLACES = 12;
constexpr double PLACE_DEGREES = 30.0;
// The typographic minus sign shown in the tables; copied_number turns it back into "-" for
// spreadsheets.
const QString MINUS = QStringLiteral("\u2212");
// Shown in a cell whose value does not exist, such as a degree with no just ratio or no frequency.
const QString DASH = QStringLiteral("—");

// The circle's drawing, in pixels at the default font.
constexpr double LABEL_WIDTH = 84.0;      // a fifth's "−5.38 c" / "−1/12 c.p."
constexpr double LABEL_HEIGHT = 32.0;     // two lines
constexpr double LABEL_GAP = 12.0;        // between the arc and its label
// Kept between the outermost label and the widget's edge when radius() sizes the circle.
constexpr double EDGE_MARGIN = 6.0;
// radius() never goes below this, even in a widget too small for it; minimumSizeHint is derived
// from it.
constexpr double MIN_RADIUS = 60.0;
constexpr double NAME_RADIUS = 17.0;      // the disc behind each note name
constexpr double ARC_WIDTH = 9.0;
constexpr double WOLF_ARC_WIDTH = 13.0;
constexpr double THIRD_RING = 0.60;       // of the radius
constexpr double THIRD_TEXT_WIDTH = 58.0;
// Tempering from which a fifth's colour is at its darkest: a little more
// than a quarter comma, the most any usable fifth of the literature has.
constexpr double FULL_TEMPERING_CENTS = 6.0;
// A third this far from 5/4, about a syntonic comma, is at its reddest.
constexpr double FULL_THIRD_CENTS = 22.0;

// Colours as 0xRRGGBB; QColor(QRgb) makes them opaque, so no alpha byte is needed.
constexpr QRgb BACKGROUND = 0xffffff;
constexpr QRgb BASE_CIRCLE = 0xe0e0e0;
constexpr QRgb TEXT_COLOUR = 0x212121;
constexpr QRgb QUIET_TEXT = 0x616161;
constexpr QRgb PURE_COLOUR = 0x2e7d32;
constexpr QRgb WOLF_COLOUR = 0xd32f2f;
// Light and dark ends of the two scales fifth_colour blends along: blue for fifths narrower than
// 3/2, orange for wider ones.
constexpr QRgb NARROW_LIGHT = 0x90caf9;
constexpr QRgb NARROW_DARK = 0x0d47a1;
constexpr QRgb WIDE_LIGHT = 0xffcc80;
constexpr QRgb WIDE_DARK = 0xe65100;
// The background of the interval matrix's cells from a degree to itself, which have nothing to
// colour by deviation.
constexpr QRgb DIAGONAL_COLOUR = 0xeeeeee;

// The dialog's first size, shrunk in the constructor to the screen's available area.
constexpr int DEFAULT_WIDTH = 780;
constexpr int DEFAULT_HEIGHT = 640;

QString from_utf8(const std::string& text) { return QString::fromStdString(text); }

// A number with a real minus sign and a decimal point whatever the locale;
// no sign for one that rounds to zero.
QString signed_number(double value, int decimals, bool plus = true) {
    // Formats the absolute value, so the sign is chosen separately and the digits can be tested
    // for zero. Example: −0.004 with 2 decimals gives "0.00", returned unsigned; 5.376 gives
    // "+5.38", or "5.38" with plus false; −1.5 with 1 decimal gives "−1.5".
    const QString digits = QString::number(std::abs(value), 'f', decimals);
    // The digits carry no sign here, so a string of only zeros and the point means the value
    // rounds to zero.
    const bool zero = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c == u'0' || c == u'.'; });
    if (zero) return digits;
    return (value < 0.0 ? MINUS : plus ? QStringLiteral("+") : QString()) + digits;
}

// The same for copied text, which a spreadsheet must read as a number.
QString copied_number(const QString& shown) {
    // replace works in place, so the const argument is copied first.
    QString text = shown;
    return text.replace(MINUS, QStringLiteral("-"));
}

QString ratio_text(const std::optional<tuning::JustRatio>& ratio) {
    return ratio ? QStringLiteral("%1/%2").arg(ratio->p).arg(ratio->q) : DASH;
}

QString fraction_text(const std::optional<tuning::CommaFraction>& fraction) {
    return fraction ? from_utf8(tuning::comma_fraction_text(*fraction)) : QString();
}

// On the circle a pure interval says so, rather than "0" under "0.00 c".
QString circle_fraction_text(const std::optional<tuning::CommaFraction>& fraction) {
    // A fraction with numerator 0 means the interval is pure; any other, or none, falls back to
    // fraction_text (empty when there is none).
    return fraction && fraction->numerator == 0 ? QStringLiteral("pura") : fraction_text(fraction);
}

QColor blend(QRgb from, QRgb to, double t) {
    // Linear blend per channel; t is clamped, so anything past 1 gives `to` exactly and anything
    // below 0 gives `from`.
    t = std::clamp(t, 0.0, 1.0);
    const QColor a(from);
    const QColor b(to);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Degrees clockwise from the top, as the circle is read.
QPointF on_circle(QPointF centre, double radius, double degrees) {
    // Screen y grows downward, hence the minus on cos: 0 degrees is straight above the centre, 90
    // degrees to its right.
    const double radians = degrees * std::numbers::pi / 180.0;
    return {centre.x() + radius * std::sin(radians), centre.y() - radius * std::cos(radians)};
}

// Copies the four fields the tuning library's table and matrix functions read.
tuning::TuningSnapshot snapshot_of(const PlayingTuning& tuning) {
    return {tuning.degree_cents, tuning.period_cents, tuning.tonic_note, tuning.key_frequencies};
}

// Spells the tonic as in its own key, the tonic note serving as both the note and the key.
QString tonic_text(const PlayingTuning& tuning) {
    return from_utf8(music_theory::midi_to_name_for_tonic(tuning.tonic_note, tuning.tonic_note));
}

// The text a table cell contributes to copied text: what it shows, with the
// ASCII minus sign (kept in the item's user data when it differs).
QString copy_text_of(const QTableWidgetItem* item) {
    // An empty cell (no item) contributes an empty field, keeping the columns aligned.
    if (item == nullptr) return {};
    const QVariant copied = item->data(Qt::UserRole);
    // User data holds the copy text when the cell shows more than the number (the matrix's three
    // lines, a scale's interval name).
    return copied.isValid() ? copied.toString() : copied_number(item->text());
}

// The selected block of a table as tab-separated lines: its bounding
// rectangle, with cells left out of a ragged selection empty.
QString selection_text(const QTableWidget& table) {
    // Only the selected indexes are known, so their bounding rectangle is found first.
    const QModelIndexList selected = table.selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return {};
    int top = selected.front().row(), bottom = top, left = selected.front().column(), right = left;
    for (const QModelIndex& index : selected) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }
    QStringList lines;
    // Every cell of the rectangle yields a field, empty when not selected. Example: selecting
    // (0,0) and (1,2) gives two lines of three fields, four of them empty.
    for (int row = top; row <= bottom; ++row) {
        QStringList cells;
        for (int column = left; column <= right; ++column) {
            const QTableWidgetItem* item = table.item(row, column);
            cells << (item != nullptr && item->isSelected() ? copy_text_of(item) : QString());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    // Every line, the last included, ends in a newline.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The whole table: the column headers first (after an empty corner when the
// rows have headers of their own), then each row.
QString whole_table_text(const QTableWidget& table, bool row_headers) {
    QStringList lines;
    QStringList header;
    // An empty corner field so the column headers sit over their columns, not over the row
    // headers.
    if (row_headers) header << QString();
    for (int column = 0; column < table.columnCount(); ++column) {
        const QTableWidgetItem* item = table.horizontalHeaderItem(column);
        // Two-line headers have their line break turned into a space, so each header stays one
        // field of one line.
        header << (item != nullptr ? item->text().replace(QLatin1Char('\n'), QLatin1Char(' ')) : QString());
    }
    lines << header.join(QLatin1Char('\t'));
    for (int row = 0; row < table.rowCount(); ++row) {
        QStringList cells;
        if (row_headers) {
            const QTableWidgetItem* item = table.verticalHeaderItem(row);
            cells << (item != nullptr ? item->text() : QString());
        }
        // Cells go through copy_text_of, so copied numbers carry ASCII minus signs and matrix
        // cells become one line.
        for (int column = 0; column < table.columnCount(); ++column) cells << copy_text_of(table.item(row, column));
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A table whose Ctrl+C copies the whole selection as tab-separated text
// (Qt's own copies the current cell alone).
class NumbersTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Matches the platform's copy shortcut; the event is accepted and Qt's own handler
        // skipped, so the clipboard holds the whole selection.
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(selection_text(*this));
            event->accept();
            return;
        }
        QTableWidget::keyPressEvent(event);
    }
};

// Every table of the dialog is read-only, allows an extended selection of single cells and does
// not wrap text.
NumbersTable* new_table(QWidget* parent, const QString& name) {
    auto* table = new NumbersTable(parent);
    table->setObjectName(name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setAlternatingRowColors(false);
    table->setWordWrap(false);
    return table;
}

// Numbers are right-aligned so their decimal points line up; the table takes ownership once
// setItem is called.
QTableWidgetItem* number_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The circle's rows for "Copiar", with Spanish headers as the tab shows them.
QString circle_table_text(const tuning::CircleOfFifths& circle) {
    // Built from the circle's data, not from the drawing: seven fields per line, matching these
    // headers.
    QStringList lines{QStringLiteral("Intervalo\tDe\tA\tCents\tDesvío (c)\tFracción de coma\tLobo")};
    // One line per fifth; its plain cents unsigned, the deviation signed, the fraction if any, and
    // "sí" in the last field for a wolf.
    for (const CircleFifth& fifth : circle.fifths) {
        lines << QStringList{QStringLiteral("Quinta (3/2)"), from_utf8(fifth.low_name), from_utf8(fifth.high_name),
                             QString::number(fifth.cents, 'f', 2),
                             copied_number(signed_number(fifth.deviation_cents, 2)),
                             copied_number(fraction_text(fifth.fraction)),
                             fifth.wolf ? QStringLiteral("sí") : QString()}
                     .join(QLatin1Char('\t'));
    }
    // Thirds follow the fifths, with the wolf field always empty.
    for (const CircleThird& third : circle.thirds) {
        lines << QStringList{QStringLiteral("Tercera mayor (5/4)"), from_utf8(third.low_name),
                             from_utf8(third.high_name), QString::number(third.cents, 'f', 2),
                             copied_number(signed_number(third.deviation_cents, 2)),
                             copied_number(fraction_text(third.fraction)), QString()}
                     .join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString legend_html() {
    // Masks off the alpha byte and pads to six hex digits: NARROW_DARK 0x0d47a1 formats as "d47a1"
    // and is padded to "0d47a1".
    const auto swatch = [](QRgb colour, const QString& what) {
        return QStringLiteral("<span style=\"color:#%1\">■</span>&nbsp;%2")
            .arg(QString::number(colour & 0xffffff, 16).rightJustified(6, QLatin1Char('0')), what);
    };
    return QStringLiteral("<b>c.s.</b> = coma sintónica (81/80, 21.51 c) · <b>c.p.</b> = coma pitagórica (23.46 c) · "
                          "<b>esquisma</b> = 1.95 c<br>") +
           QStringLiteral("Quintas, desvío de 3/2: ") + swatch(PURE_COLOUR, QStringLiteral("pura")) + QStringLiteral(" ") +
           swatch(NARROW_DARK, QStringLiteral("más estrecha")) + QStringLiteral(" ") +
           swatch(WIDE_DARK, QStringLiteral("más ancha")) + QStringLiteral(" ") +
           swatch(WOLF_COLOUR, QStringLiteral("lobo")) +
           QStringLiteral(". Anillo interior: la tercera mayor sobre cada nota y su desvío de 5/4.");
}

}  // namespace

// Colours an arc by its deviation from 3/2. A wolf is red at once, a deviation within the
// library's tolerance green.
QColor fifth_colour(const CircleFifth& fifth) {
    if (fifth.wolf) return QColor(WOLF_COLOUR);
    const double tempering = std::abs(fifth.deviation_cents);
    if (tempering <= tuning::COMMA_FRACTION_TOLERANCE_CENTS) return QColor(PURE_COLOUR);
    // Darkness grows linearly up to 6 c and stays darkest beyond (blend clamps). Example: a fifth
    // 5.38 c narrow gives t ≈ 0.90, almost NARROW_DARK.
    const double t = tempering / FULL_TEMPERING_CENTS;
    return fifth.deviation_cents < 0.0 ? blend(NARROW_LIGHT, NARROW_DARK, t) : blend(WIDE_LIGHT, WIDE_DARK, t);
}

QColor deviation_colour(double deviation_cents, bool pale) {
    // Hue from green (120) to red (0) as the interval leaves the ratio.
    const double t = std::clamp(std::abs(deviation_cents) / FULL_THIRD_CENTS, 0.0, 1.0);
    // Hue 120 is green and 0 red. Example: 13.69 c gives t ≈ 0.622 and hue round(45.3) = 45, an
    // orange.
    const int hue = static_cast<int>(std::lround(120.0 * (1.0 - t)));
    // The pale variant (low saturation, full value) serves as a cell background under black text;
    // the other is for text on white.
    return pale ? QColor::fromHsv(hue, 60, 255) : QColor::fromHsv(hue, 230, 170);
}

CircleOfFifthsView::CircleOfFifthsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("circle_of_fifths"));
}

// Stores the circle and schedules a repaint; nullopt makes paintEvent show the no-circle message
// instead.
void CircleOfFifthsView::set_circle(std::optional<tuning::CircleOfFifths> circle) {
    _circle = std::move(circle);
    update();
}

double CircleOfFifthsView::radius() const {
    // Room for a label, its gap and the edge margin on each side, across and down; the circle
    // takes the smaller.
    const double across = width() / 2.0 - LABEL_WIDTH - LABEL_GAP - EDGE_MARGIN;
    const double down = height() / 2.0 - LABEL_HEIGHT - LABEL_GAP - EDGE_MARGIN;
    // Example at the 600 × 440 size hint: across 300 − 84 − 12 − 6 = 198, down 220 − 32 − 12 − 6 =
    // 170, so the radius is 170.
    return std::max(MIN_RADIUS, std::min(across, down));
}

QPointF CircleOfFifthsView::centre() const { return {width() / 2.0, height() / 2.0}; }

QPointF CircleOfFifthsView::name_position(int place) const {
    // floor_mod folds any place into 0-11, so −1 and 11 land at the same spot; place 3 sits at 90
    // degrees, the right edge.
    return on_circle(centre(), radius(), PLACE_DEGREES * music_theory::floor_mod(place, PLACES));
}

QPointF CircleOfFifthsView::fifth_arc_middle(int place) const {
    // Halfway between a name and the next one: place 0's arc middle is at 15 degrees.
    return on_circle(centre(), radius(), PLACE_DEGREES * (music_theory::floor_mod(place, PLACES) + 0.5));
}

QRectF CircleOfFifthsView::fifth_label_rect(int place) const {
    // The label goes along the normal through the arc's middle, the angle kept in radians for the
    // sine and cosine below.
    const double angle = PLACE_DEGREES * (music_theory::floor_mod(place, PLACES) + 0.5) * std::numbers::pi / 180.0;
    // Far enough along the arc's normal that the box's nearest corner clears it.
    const double distance = radius() + ARC_WIDTH / 2.0 + LABEL_GAP / 2.0 +
                            LABEL_WIDTH / 2.0 * std::abs(std::sin(angle)) + LABEL_HEIGHT / 2.0 * std::abs(std::cos(angle));
    const QPointF middle = on_circle(centre(), distance, angle * 180.0 / std::numbers::pi);
    return {middle.x() - LABEL_WIDTH / 2.0, middle.y() - LABEL_HEIGHT / 2.0, LABEL_WIDTH, LABEL_HEIGHT};
}

QPointF CircleOfFifthsView::third_position(int place) const {
    // Thirds sit on an inner ring at 60 % of the radius, on the same angles as the names they
    // start from.
    return on_circle(centre(), radius() * THIRD_RING, PLACE_DEGREES * music_theory::floor_mod(place, PLACES));
}

QSize CircleOfFifthsView::minimumSizeHint() const {
    // The size at which radius() just reaches MIN_RADIUS: 2 × (60 + 84 + 12 + 6) = 324 wide, 2 ×
    // (60 + 32 + 12 + 6) = 220 high.
    return {static_cast<int>(2.0 * (MIN_RADIUS + LABEL_WIDTH + LABEL_GAP + EDGE_MARGIN)),
            static_cast<int>(2.0 * (MIN_RADIUS + LABEL_HEIGHT + LABEL_GAP + EDGE_MARGIN))};
}

QSize CircleOfFifthsView::sizeHint() const { return {600, 440}; }

void CircleOfFifthsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(BACKGROUND));
    // Without a circle only the message is drawn.
    if (!_circle) {
        painter.setPen(QColor(QUIET_TEXT));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("Sin círculo de quintas: la afinación no tiene doce notas por octava."));
        return;
    }
    const QPointF middle = centre();
    const double r = radius();
    const QRectF circle_box(middle.x() - r, middle.y() - r, 2.0 * r, 2.0 * r);

    // A thin grey circle under the arcs.
    painter.setPen(QPen(QColor(BASE_CIRCLE), 1.0));
    painter.drawEllipse(circle_box);

    const QFont base = font();
    QFont bold = base;
    bold.setBold(true);
    QFont small = base;
    // The small font is one point smaller than the widget's, never below 6 points.
    small.setPointSizeF(std::max(6.0, base.pointSizeF() - 1.0));

    for (int place = 0; place < PLACES; ++place) {
        const CircleFifth& fifth = _circle->fifths[static_cast<std::size_t>(place)];
        const QColor colour = fifth_colour(fifth);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three
        // o'clock; the circle runs clockwise from twelve.
        const int start = static_cast<int>(std::lround((90.0 - PLACE_DEGREES * place) * 16.0));
        // A negative span runs clockwise, so each arc ends where the next name sits.
        const int span = static_cast<int>(std::lround(-PLACE_DEGREES * 16.0));
        // Flat caps let neighbouring arcs meet without overlapping; a wolf's arc is drawn thicker.
        painter.setPen(QPen(colour, fifth.wolf ? WOLF_ARC_WIDTH : ARC_WIDTH, Qt::SolidLine, Qt::FlatCap));
        painter.drawArc(circle_box, start, span);

        const QRectF label = fifth_label_rect(place);
        const QString cents = signed_cents_text(fifth.deviation_cents, 2);
        QString second = circle_fraction_text(fifth.fraction);
        // A wolf's second line always says "lobo", after its fraction when it has one.
        if (fifth.wolf) second = second.isEmpty() ? QStringLiteral("lobo") : second + QStringLiteral(" lobo");
        painter.setFont(fifth.wolf ? bold : base);
        painter.setPen(fifth.wolf ? QColor(WOLF_COLOUR) : QColor(TEXT_COLOUR));
        // The text box is 20 pixels wider on each side than the label, so a slightly wider line
        // still centres on it.
        painter.drawText(QRectF(label.left() - 20.0, label.top(), label.width() + 40.0, label.height() / 2.0),
                         Qt::AlignCenter, cents);
        // The fraction line is drawn in the arc's own colour, darkened, or in red for a wolf.
        painter.setPen(fifth.wolf ? QColor(WOLF_COLOUR) : colour.darker(120));
        painter.drawText(QRectF(label.left() - 20.0, label.center().y(), label.width() + 40.0, label.height() / 2.0),
                         Qt::AlignCenter, second);
    }

    // The major third on each name, inside the circle.
    const QFontMetricsF small_metrics(small);
    // One line of the small font, the step between stacked lines here and at the centre.
    const double line = small_metrics.height();
    for (int place = 0; place < PLACES; ++place) {
        const CircleThird& third = _circle->thirds[static_cast<std::size_t>(place)];
        const QPointF at = third_position(place);
        const QString fraction = circle_fraction_text(third.fraction);
        // Two lines (target name, deviation), or three when there is a fraction; the block is
        // centred vertically on the third's position.
        const int lines = fraction.isEmpty() ? 2 : 3;
        QRectF row(at.x() - THIRD_TEXT_WIDTH / 2.0, at.y() - lines * line / 2.0, THIRD_TEXT_WIDTH, line);
        painter.setFont(small);
        painter.setPen(QColor(QUIET_TEXT));
        painter.drawText(row, Qt::AlignCenter, QStringLiteral("→") + from_utf8(third.high_name));
        row.translate(0.0, line);
        painter.setFont(bold);
        painter.setPen(deviation_colour(third.deviation_cents));
        // The deviation line is widened by 10 pixels each side, since the bold font is wider than
        // the small one.
        painter.drawText(row.adjusted(-10.0, 0.0, 10.0, 0.0), Qt::AlignCenter, signed_number(third.deviation_cents, 1));
        if (!fraction.isEmpty()) {
            row.translate(0.0, line);
            painter.setFont(small);
            painter.drawText(row.adjusted(-10.0, 0.0, 10.0, 0.0), Qt::AlignCenter, fraction);
        }
    }

    // The names, over the ends of the arcs.
    painter.setFont(bold);
    // Names are drawn last, so their background-filled discs cover the ends of the arcs beneath
    // them.
    for (int place = 0; place < PLACES; ++place) {
        const QPointF at = name_position(place);
        painter.setPen(QPen(QColor(QUIET_TEXT), 1.2));
        painter.setBrush(QColor(BACKGROUND));
        painter.drawEllipse(at, NAME_RADIUS, NAME_RADIUS);
        painter.setPen(QColor(TEXT_COLOUR));
        // Place p is named by the low note of fifth p; the text box is twice the disc's width so
        // longer names stay centred.
        painter.drawText(QRectF(at.x() - NAME_RADIUS * 2.0, at.y() - NAME_RADIUS, NAME_RADIUS * 4.0, NAME_RADIUS * 2.0),
                         Qt::AlignCenter, from_utf8(_circle->fifths[static_cast<std::size_t>(place)].low_name));
    }
    // Resets the brush so the text below is not drawn over a fill.
    painter.setBrush(Qt::NoBrush);

    // The sum at the centre: a closed circle always gives away a Pythagorean comma.
    const QRectF centre_box(middle.x() - r * 0.45, middle.y() - line * 1.5, r * 0.9, line * 3.0);
    painter.setFont(small);
    painter.setPen(QColor(QUIET_TEXT));
    painter.drawText(QRectF(centre_box.left(), centre_box.top(), centre_box.width(), line), Qt::AlignCenter,
                     QStringLiteral("Suma de las 12 quintas"));
    painter.setFont(bold);
    painter.setPen(QColor(TEXT_COLOUR));
    painter.drawText(QRectF(centre_box.left(), centre_box.top() + line, centre_box.width(), line), Qt::AlignCenter,
                     signed_cents_text(_circle->deviation_sum_cents, 2));
    painter.setFont(small);
    painter.setPen(QColor(QUIET_TEXT));
    // The third line shows only when the library finds a comma fraction for the sum.
    if (const auto fraction = tuning::fifth_comma_fraction(_circle->deviation_sum_cents)) {
        painter.drawText(QRectF(centre_box.left(), centre_box.top() + 2.0 * line, centre_box.width(), line),
                         Qt::AlignCenter, QStringLiteral("= ") + fraction_text(fraction));
    }
}

// The file chooser is held as a callable, defaulting to a dialog; exports start in the home
// folder.
TuningNumbersDialog::TuningNumbersDialog(QWidget* parent)
    : QDialog(parent), _choose_file(choose_save_file_with_dialog), _last_folder(QDir::homePath()) {
    setWindowTitle(QStringLiteral("La afinación en números"));
    setModal(false);

    _heading = new QLabel(this);
    _heading->setObjectName(QStringLiteral("heading"));
    // Plain text, so a tuning's name is never read as markup.
    _heading->setTextFormat(Qt::PlainText);
    QFont heading_font = _heading->font();
    heading_font.setBold(true);
    _heading->setFont(heading_font);

    _note = new QLabel(this);
    _note->setObjectName(QStringLiteral("note"));
    _note->setWordWrap(true);
    _note->setTextFormat(Qt::PlainText);
    // Hidden until a tuning without twelve notes per octave plays.
    _note->hide();

    _tabs = new QTabWidget(this);
    _tabs->setObjectName(QStringLiteral("tabs"));

    // The circle view takes all spare height, the legend below it.
    auto* circle_page = new QWidget(_tabs);
    _circle_view = new CircleOfFifthsView(circle_page);
    _circle_legend = new QLabel(legend_html(), circle_page);
    _circle_legend->setObjectName(QStringLiteral("circle_legend"));
    _circle_legend->setTextFormat(Qt::RichText);
    _circle_legend->setWordWrap(true);
    auto* circle_layout = new QVBoxLayout(circle_page);
    circle_layout->setContentsMargins(4, 4, 4, 4);
    circle_layout->addWidget(_circle_view, 1);
    circle_layout->addWidget(_circle_legend);
    // Tabs are added in the order circle, degrees, intervals, the order Tab's casts and the export
    // suffixes rely on.
    _tabs->addTab(circle_page, QStringLiteral("Círculo de quintas"));

    auto* degree_page = new QWidget(_tabs);
    _comparison_box = new QComboBox(degree_page);
    _comparison_box->setObjectName(QStringLiteral("comparison"));
    // "Ninguna" carries an empty id, which _comparison reads as no comparison.
    _comparison_box->addItem(QStringLiteral("Ninguna"), QString());
    _comparison_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* comparison_row = new QHBoxLayout;
    comparison_row->addWidget(new QLabel(QStringLiteral("Comparar con:"), degree_page));
    comparison_row->addWidget(_comparison_box);
    comparison_row->addStretch(1);
    _degree_table = new_table(degree_page, QStringLiteral("degree_table"));
    // The "Grado" column already numbers the rows, so table_text copies this table without row
    // headers.
    _degree_table->verticalHeader()->hide();
    auto* degree_layout = new QVBoxLayout(degree_page);
    degree_layout->setContentsMargins(4, 4, 4, 4);
    degree_layout->addLayout(comparison_row);
    degree_layout->addWidget(_degree_table, 1);
    _tabs->addTab(degree_page, QStringLiteral("Grados"));

    auto* interval_page = new QWidget(_tabs);
    auto* interval_hint = new QLabel(
        QStringLiteral("Cada celda: el intervalo ascendente de la nota de la fila a la de la columna, dentro del "
                       "período: cents / razón justa más cercana / desvío en cents."),
        interval_page);
    interval_hint->setWordWrap(true);
    _interval_table = new_table(interval_page, QStringLiteral("interval_table"));
    QFont matrix_font = _interval_table->font();
    // The matrix's cells hold three lines each, so its font is a point smaller, not below 6.
    matrix_font.setPointSizeF(std::max(6.0, matrix_font.pointSizeF() - 1.0));
    _interval_table->setFont(matrix_font);
    auto* interval_layout = new QVBoxLayout(interval_page);
    interval_layout->setContentsMargins(4, 4, 4, 4);
    interval_layout->addWidget(interval_hint);
    interval_layout->addWidget(_interval_table, 1);
    _tabs->addTab(interval_page, QStringLiteral("Intervalos"));

    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("status"));
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    _copy_button = new QPushButton(QStringLiteral("Copiar"), this);
    _copy_button->setObjectName(QStringLiteral("copy"));
    _copy_button->setToolTip(QStringLiteral("Copia la tabla entera de esta pestaña, separada por tabuladores."));
    _export_button = new QPushButton(QStringLiteral("Exportar CSV…"), this);
    _export_button->setObjectName(QStringLiteral("export_csv"));
    _export_button->setToolTip(QStringLiteral("Guarda los números de esta pestaña en un archivo CSV."));
    auto* close_button = new QPushButton(QStringLiteral("Cerrar"), this);
    close_button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(_status, 1);
    buttons->addWidget(_copy_button);
    buttons->addWidget(_export_button);
    buttons->addWidget(close_button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_heading);
    layout->addWidget(_note);
    layout->addWidget(_tabs, 1);
    layout->addLayout(buttons);

    connect(_copy_button, &QPushButton::clicked, this, &TuningNumbersDialog::_copy_whole_table);
    connect(_export_button, &QPushButton::clicked, this, &TuningNumbersDialog::_export_csv);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    connect(_comparison_box, &QComboBox::currentIndexChanged, this, &TuningNumbersDialog::_on_comparison_chosen);
    // Clears any copy or save message when the tab changes, since it spoke of the previous tab.
    connect(_tabs, &QTabWidget::currentChanged, this, [this] { _status->clear(); });

    // The default size is cut down to the available area of the parent's screen, or of the primary
    // screen without a parent.
    QSize size(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    if (const QScreen* screen = (parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen())) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    resize(size);
    // Runs with the empty tuning after every widget exists, since set_playing_tuning writes to
    // them; the heading then says nothing plays yet.
    set_playing_tuning(_tuning);
}

void TuningNumbersDialog::set_playing_tuning(const PlayingTuning& tuning) {
    _tuning = tuning;
    // The snapshot is kept for is_twelve_tone in the fill methods, and the tables are rebuilt from
    // it here.
    _snapshot = snapshot_of(tuning);
    const bool twelve = tuning::is_twelve_tone(_snapshot);
    _degrees = tuning::degree_table(_snapshot);
    _intervals = tuning::interval_matrix(_snapshot);
    // Only a twelve-tone tuning gets a circle; otherwise nullopt, which empties the circle's CSV
    // and copy text.
    _circle = twelve ? std::optional(tuning::circle_of_fifths(tuning.degree_cents, tuning.tonic_note)) : std::nullopt;

    _heading->setText(tuning.degree_cents.empty()
                          ? QStringLiteral("Todavía no suena ninguna afinación.")
                          : QStringLiteral("«%1» sobre %2, %3 Hz")
                                .arg(tuning.name, tonic_text(tuning), QString::number(tuning.reference_hz, 'f', 3)));
    // For twelve notes or no tuning the note is hidden and the circle tab's tooltip cleared.
    if (twelve || tuning.degree_cents.empty()) {
        _note->clear();
        _note->hide();
        _tabs->setTabToolTip(static_cast<int>(Tab::circle), QString());
    } else {
        _note->setText(QStringLiteral("Sin círculo de quintas: «%1» tiene %2 grados en un período de %3 c, no doce "
                                      "por octava. Las tablas muestran sus propios grados.")
                           .arg(tuning.name)
                           .arg(tuning.degree_cents.size())
                           .arg(QString::number(tuning.period_cents, 'f', 1)));
        _note->show();
        _tabs->setTabToolTip(static_cast<int>(Tab::circle),
                             QStringLiteral("Solo para afinaciones de doce notas por octava."));
        // Leaves the circle tab before it is disabled, so the degrees tab is the one shown.
        if (current_tab() == Tab::circle) show_tab(Tab::degrees);
    }
    // Before any tuning the circle's tab stays the one the dialog opens on.
    _tabs->setTabEnabled(static_cast<int>(Tab::circle), twelve || tuning.degree_cents.empty());
    // The view, both tables and the status all follow the new tuning.
    _circle_view->set_circle(_circle);
    _fill_degree_table();
    _fill_interval_table();
    _status->clear();
}

void TuningNumbersDialog::set_comparison_tunings(std::vector<PlayingTuning> tunings) {
    // The comparison's id is remembered so it can be chosen again once the list is rebuilt.
    const QString chosen = _comparison_box->currentData().toString();
    _comparisons = std::move(tunings);
    {
        // Signals are blocked while the box is cleared and refilled, so _on_comparison_chosen does
        // not refill the table on every change.
        const QSignalBlocker blocker(_comparison_box);
        _comparison_box->clear();
        _comparison_box->addItem(QStringLiteral("Ninguna"), QString());
        for (const PlayingTuning& other : _comparisons) {
            _comparison_box->addItem(other.name, QString::fromStdString(other.id));
        }
        // findData gives −1 when the chosen tuning is no longer offered; max falls back to
        // "Ninguna".
        const int index = chosen.isEmpty() ? 0 : _comparison_box->findData(chosen);
        _comparison_box->setCurrentIndex(std::max(0, index));
    }
    // Filled once, after the box holds its final choice.
    _fill_degree_table();
}

const PlayingTuning* TuningNumbersDialog::_comparison() const {
    // Looks the comparison up by id in _comparisons; nullptr for "Ninguna" or an id not found.
    const std::string id = _comparison_box->currentData().toString().toStdString();
    if (id.empty()) return nullptr;
    const auto found = std::find_if(_comparisons.begin(), _comparisons.end(),
                                    [&id](const PlayingTuning& other) { return other.id == id; });
    return found == _comparisons.end() ? nullptr : &*found;
}

void TuningNumbersDialog::_on_comparison_chosen() { _fill_degree_table(); }

void TuningNumbersDialog::_fill_degree_table() {
    const bool twelve = tuning::is_twelve_tone(_snapshot);
    const PlayingTuning* other = _comparison();
    // Headers in two lines, so that a scale's longer cells still leave room
    // for every column at the dialog's width.
    QStringList headers{QStringLiteral("Grado"),
                        twelve ? QStringLiteral("Nota") : QStringLiteral("Nombre"),
                        QStringLiteral("Cents"),
                        QStringLiteral("Igual"),
                        QStringLiteral("Desvío de\nigual (c)"),
                        twelve ? QStringLiteral("Justa\n(5-limit)") : QStringLiteral("Justa más\ncercana"),
                        QStringLiteral("Desvío de\njusta (c)"),
                        QStringLiteral("Frecuencia\n(Hz)")};
    // The ninth column exists only with a comparison; degree_differences may give none, and then
    // every cell of it shows the dash.
    std::optional<std::vector<double>> differences;
    if (other != nullptr) {
        headers << QStringLiteral("Diferencia con\n«%1» (c)").arg(other->name);
        differences = tuning::degree_differences(_snapshot, snapshot_of(*other));
    }

    // clear() drops the items and headers, so the column count is set again from the headers,
    // which may have eight or nine.
    _degree_table->clear();
    _degree_table->setColumnCount(static_cast<int>(headers.size()));
    _degree_table->setHorizontalHeaderLabels(headers);
    _degree_table->setRowCount(static_cast<int>(_degrees.size()));
    for (std::size_t i = 0; i < _degrees.size(); ++i) {
        const tuning::DegreeNumbers& row = _degrees[i];
        const int r = static_cast<int>(i);
        _degree_table->setItem(r, 0, number_item(QString::number(row.degree)));
        _degree_table->setItem(r, 1, new QTableWidgetItem(from_utf8(row.name)));
        _degree_table->setItem(r, 2, number_item(QString::number(row.cents, 'f', 2)));
        // Non-twelve scales name the equal-tempered interval they are nearest to.
        QString equal = QString::number(100 * row.equal_semitones);
        if (!twelve) {
            equal += QStringLiteral(" (%1)").arg(from_utf8(music_theory::interval_name(row.equal_semitones)));
        }
        auto* equal_pitch_item = number_item(equal);
        // The user data keeps the bare number ("700"), so copied text stays numeric whatever is
        // shown.
        equal_pitch_item->setData(Qt::UserRole, QString::number(100 * row.equal_semitones));
        _degree_table->setItem(r, 3, equal_pitch_item);
        auto* equal_item = number_item(signed_number(row.deviation_from_equal_cents, 2));
        equal_item->setBackground(deviation_colour(row.deviation_from_equal_cents, true));
        _degree_table->setItem(r, 4, equal_item);
        _degree_table->setItem(r, 5, number_item(ratio_text(row.just_ratio)));
        // No just ratio: a dash and no colour in the deviation column.
        auto* just_item = number_item(row.just_ratio ? signed_number(row.deviation_from_just_cents, 2) : DASH);
        if (row.just_ratio) just_item->setBackground(deviation_colour(row.deviation_from_just_cents, true));
        _degree_table->setItem(r, 6, just_item);
        // A degree without a frequency shows the dash.
        _degree_table->setItem(r, 7, number_item(row.frequency_hz ? QString::number(*row.frequency_hz, 'f', 3) : DASH));
        if (other != nullptr) {
            _degree_table->setItem(r, 8, number_item(differences ? signed_number((*differences)[i], 2) : DASH));
        }
    }
    _degree_table->resizeColumnsToContents();
}

void TuningNumbersDialog::_fill_interval_table() {
    // One row and one column per degree; the row headers are the degree names.
    const int n = _intervals.size();
    _interval_table->clear();
    _interval_table->setRowCount(n);
    _interval_table->setColumnCount(n);
    QStringList names;
    for (const std::string& name : _intervals.names) names << from_utf8(name);
    _interval_table->setVerticalHeaderLabels(names);
    // "grado 12" over every column would double the matrix' width: the
    // columns of a scale's degrees are headed by their numbers alone.
    QStringList column_names = names;
    // For a scale not of twelve notes the columns are numbered 0 to n − 1 instead.
    if (!tuning::is_twelve_tone(_snapshot)) {
        for (int degree = 0; degree < n; ++degree) column_names[degree] = QString::number(degree);
    }
    _interval_table->setHorizontalHeaderLabels(column_names);
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            const tuning::IntervalNumbers& cell = _intervals.at(from, to);
            const QString cents = QString::number(cell.cents, 'f', 2);
            const QString ratio = ratio_text(cell.just_ratio);
            const QString deviation = cell.just_ratio ? signed_number(cell.deviation_cents, 2) : DASH;
            // Three lines: cents, nearest just ratio, deviation (dash without a ratio).
            auto* item = new QTableWidgetItem(cents + QLatin1Char('\n') + ratio + QLatin1Char('\n') + deviation);
            item->setTextAlignment(Qt::AlignCenter);
            // The copy text puts the three parts on one line, joined by " / " with ASCII minus
            // signs, so each cell stays one spreadsheet cell.
            item->setData(Qt::UserRole, copied_number(cents + QStringLiteral(" / ") + ratio + QStringLiteral(" / ") +
                                                      deviation));
            // The tooltip gives the deviation to three decimals, one more than the cell.
            item->setToolTip(QStringLiteral("De %1 a %2: %3 c; %4 %5 c")
                                 .arg(names[from], names[to], cents, ratio,
                                      cell.just_ratio ? signed_number(cell.deviation_cents, 3) : QString()));
            // The diagonal, each degree to itself, is grey; every other cell is coloured by its
            // deviation.
            item->setBackground(from == to ? QColor(DIAGONAL_COLOUR) : deviation_colour(cell.deviation_cents, true));
            _interval_table->setItem(from, to, item);
        }
    }
    _interval_table->resizeColumnsToContents();
    _interval_table->resizeRowsToContents();
}

// The index is cast straight to Tab, so Tab's values must follow the order the constructor adds
// the tabs.
TuningNumbersDialog::Tab TuningNumbersDialog::current_tab() const { return static_cast<Tab>(_tabs->currentIndex()); }

void TuningNumbersDialog::show_tab(Tab tab) { _tabs->setCurrentIndex(static_cast<int>(tab)); }

// The circle is available exactly when set_playing_tuning left its tab enabled.
bool TuningNumbersDialog::circle_available() const { return _tabs->isTabEnabled(static_cast<int>(Tab::circle)); }

QString TuningNumbersDialog::csv_text(Tab tab) const {
    switch (tab) {
        // Without a circle the text is empty, and _export_csv then does nothing.
        case Tab::circle: return _circle ? from_utf8(tuning::circle_of_fifths_csv(*_circle)) : QString();
        case Tab::degrees: return from_utf8(tuning::degree_table_csv(_degrees));
        case Tab::intervals: return from_utf8(tuning::interval_matrix_csv(_intervals));
    }
    return {};
}

QString TuningNumbersDialog::table_text(Tab tab) const {
    switch (tab) {
        // Degrees and intervals are copied from the tables' items, so the comparison column goes
        // with them; the circle is rebuilt from its data.
        case Tab::circle: return _circle ? circle_table_text(*_circle) : QString();
        case Tab::degrees: return whole_table_text(*_degree_table, false);
        case Tab::intervals: return whole_table_text(*_interval_table, true);
    }
    return {};
}

QString TuningNumbersDialog::heading_text() const { return _heading->text(); }
QString TuningNumbersDialog::note_text() const { return _note->text(); }
QString TuningNumbersDialog::status_text() const { return _status->text(); }

void TuningNumbersDialog::_copy_whole_table() {
    const QString text = table_text(current_tab());
    // Nothing to copy, as for the circle of a tuning without twelve notes: the clipboard and
    // status stay as they were.
    if (text.isEmpty()) return;
    QGuiApplication::clipboard()->setText(text);
    _status->setText(QStringLiteral("Tabla copiada: pegala en una planilla o un documento."));
}

void TuningNumbersDialog::_export_csv() {
    const Tab tab = current_tab();
    const QString csv = csv_text(tab);
    if (csv.isEmpty()) return;
    // Indexed by Tab, in the tabs' order: circle, degrees, intervals.
    static constexpr std::array<const char*, 3> SUFFIXES{"quintas", "grados", "intervalos"};
    // Scala ids hold ':' and '+', which some file systems refuse.
    QString stem = QString::fromStdString(_tuning.id);
    // Every character but letters, digits, '_', '.' and '-' becomes '_': an id "a:b+c" gives the
    // stem "a_b_c".
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    if (stem.isEmpty()) stem = QStringLiteral("afinacion");
    const QString suggested = QDir(_last_folder).filePath(
        stem + QLatin1Char('_') + QLatin1String(SUFFIXES[static_cast<std::size_t>(tab)]) + QStringLiteral(".csv"));
    // The chooser returns an empty path on cancel, which ends the export quietly.
    const QString path = _choose_file(this, QStringLiteral("Exportar CSV"), suggested,
                                      QStringLiteral("Archivos CSV (*.csv);;Todos los archivos (*)"));
    if (path.isEmpty()) return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file untouched.
    QSaveFile file(path);
    const QByteArray bytes = csv.toUtf8();
    // A short write counts as failure, like a failed open or commit; the status names the path and
    // Qt's error.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        _status->setText(QStringLiteral("No se pudo guardar «%1»: %2. Elegí otra carpeta o nombre.")
                             .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    // The folder is remembered only after a successful save, for the next export's suggestion.
    _last_folder = QFileInfo(path).absolutePath();
    _status->setText(QStringLiteral("Guardado en «%1».").arg(QDir::toNativeSeparators(path)));
}

}  // namespace tonvela::gui
