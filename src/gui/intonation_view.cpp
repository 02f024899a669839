/*
 * Charts an instrument's measured pitch deviation for each of the MIDI keys. It also produces the
 * text that sums it up, all from one optional InstrumentIntonation, where no value means the
 * measurement is still running. Each measured key gets a dot at its offset in cents and a vertical
 * bar for its vibrato. A key that sounds but has no usable offset gets a grey tick under the
 * frame. axis_for sizes the cents axis to the data, and the pixel mappings x_for_key and
 * y_for_cents both depend on it. IntonationDialog hands each new value first to intonation_summary
 * for its labels, then moves it into the view.
 */
#include "gui/intonation_view.h"

#include <QColor>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include "config/settings.h"
#include "music_theory/notes.h"

namespace tonvela::gui {
namespace {

// One horizontal slot per key, so key k always sits at the same x.
constexpr int NUM_KEYS = settings::NUM_MIDI_KEYS;

// Even an instrument measured as perfectly in tune shows an axis of at least ±10 c.
constexpr double MIN_RANGE_CENTS = 10.0;
// Caps the axis so the step search in axis_for always ends.
constexpr double MAX_RANGE_CENTS = 1.0e6;
// At most four grid steps above zero, and the same below.
constexpr int MAX_GRID_LINES_PER_HALF = 4;
// Half-height of the green band marking the goal after correction, ±1 c.
constexpr double TARGET_CENTS = 1.0;
// Vibrato wider than this on a key in the middle of the range earns the warning.
constexpr double VIBRATO_WARNING_CENTS = 5.0;
// Inclusive key range checked for the vibrato warning; vibrato outside it still counts in the
// summary's widest figure.
constexpr int VIBRATO_WARNING_FIRST_KEY = 36;
constexpr int VIBRATO_WARNING_LAST_KEY = 96;

// Leaves room for the cents labels, which are right-aligned 5 px short of the plot.
constexpr double MARGIN_LEFT = 50.0;
constexpr double MARGIN_RIGHT = 12.0;
constexpr double MARGIN_TOP = 12.0;
// Between the data area and the frame, so that a dot or a bar at the very end
// of the range is drawn whole.
constexpr double FRAME_PADDING = 6.0;
constexpr double TICK_LENGTH = 6.0;
constexpr double KEY_LABEL_HEIGHT = 16.0;
constexpr double LEGEND_HEIGHT = 20.0;
// 6 + 6 + 2 + 16 + 20 = 50 px: padding, ticks for unmeasured keys, a gap, C labels and the legend
// row.
constexpr double MARGIN_BOTTOM = FRAME_PADDING + TICK_LENGTH + 2.0 + KEY_LABEL_HEIGHT + LEGEND_HEIGHT;
constexpr double DOT_RADIUS = 2.4;
constexpr double VIBRATO_BAR_WIDTH = 2.0;

constexpr QRgb PLOT_BG = 0xffffff;
constexpr QRgb FRAME_COLOR = 0x9e9e9e;
constexpr QRgb GRID_COLOR = 0xe3e3e3;
constexpr QRgb ZERO_COLOR = 0x616161;
constexpr QRgb LABEL_COLOR = 0x424242;
constexpr QRgb KEYBOARD_SHADE = 0xfff3e0;
constexpr QRgb TARGET_COLOR = 0x66bb6a;
// The legend swatch uses twice this alpha so its small square stays visible.
constexpr int TARGET_ALPHA = 70;
constexpr QRgb DOT_COLOR = 0x1565c0;
constexpr int VIBRATO_ALPHA = 100;
constexpr QRgb UNMEASURED_COLOR = 0x9e9e9e;
constexpr QRgb MESSAGE_COLOR = 0x616161;

// Unicode minus sign, so negative labels line up with "+" labels.
const QString MINUS = QStringLiteral("\u2212");

// A key's offset if it was measured and is a number; nothing else is drawn or
// counted as measured.
std::optional<double> measured_offset(const synth::KeyIntonation& key) {
    // Missing, NaN and infinite offsets all count as unmeasured: no dot and no part in the
    // extremes.
    if (!key.offset_cents || !std::isfinite(*key.offset_cents)) return std::nullopt;
    return key.offset_cents;
}

double vibrato_of(const synth::KeyIntonation& key) {
    // Non-finite vibrato counts as none, and a negative one is clamped to zero.
    return std::isfinite(key.vibrato_cents) ? std::max(0.0, key.vibrato_cents) : 0.0;
}

// range is the cents from zero to the top edge (the axis runs ±range); step is the spacing of grid
// lines.
struct Axis {
    double range = MIN_RANGE_CENTS;
    double step = 5.0;
};

// Steps tried in order are 5, 10, 20, 50, 100, 200 and so on, taking the first one that covers the
// need in at most four steps. Example: extent 37 c. Step 5 needs 8 steps, step 10 needs 4, so the
// result is {40, 10}. With no data the need is 10, giving {10, 5}.
Axis axis_for(const std::optional<synth::InstrumentIntonation>& intonation) {
    double extent = 0.0;
    if (intonation) {
        for (const auto& key : intonation->keys) {
            // A key's extent includes its vibrato, so the whole bar fits on the axis.
            if (const auto offset = measured_offset(key)) extent = std::max(extent, std::abs(*offset) + vibrato_of(key));
        }
    }
    // Past any pitch a SoundFont could mean (and never infinite, so the steps end).
    const double need = std::clamp(extent, MIN_RANGE_CENTS, MAX_RANGE_CENTS);
    for (double decade = 1.0;; decade *= 10.0) {
        for (const double mantissa : {5.0, 10.0, 20.0}) {
            const double step = mantissa * decade;
            const double range = step * std::ceil(need / step);
            if (range / step <= MAX_GRID_LINES_PER_HALF) return {range, step};
        }
    }
}

QColor with_alpha(QRgb rgb, int alpha) {
    QColor color(rgb);
    color.setAlpha(alpha);
    return color;
}

// Names without tonic-dependent spelling, unlike the info panel.
QString key_name(int key) { return QString::fromStdString(music_theory::midi_to_name(key)); }

QString unsigned_cents(double cents) { return QString::number(cents, 'f', 1) + QStringLiteral(" c"); }

}  // namespace

// The sign is chosen after rounding, so -0.04 at one decimal prints "0.0 c" with no sign.
// Examples: 12.34 with 1 decimal gives "+12.3 c", and -5 with 0 decimals gives "−5 c".
QString signed_cents_text(double cents, int decimals) {
    const QString digits = QString::number(std::abs(cents), 'f', decimals);
    const bool zero = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c == u'0' || c == u'.'; });
    const QString sign = zero ? QString() : cents > 0.0 ? QStringLiteral("+") : MINUS;
    return sign + digits + QStringLiteral(" c");
}

IntonationSummary intonation_summary(const std::optional<synth::InstrumentIntonation>& intonation) {
    // Still measuring: the summary line only, with no warning.
    if (!intonation) return {QStringLiteral("Midiendo la entonación…"), {}};
    if (!intonation->pitched) {
        return {QStringLiteral("Instrumento sin altura definida (percusión o ruido): no se corrige."), {}};
    }
    std::optional<int> first_key;
    int last_key = 0;
    double lowest = 0.0;
    double highest = 0.0;
    double widest_vibrato = 0.0;
    double widest_middle_vibrato = 0.0;
    int unmeasured = 0;
    for (int key = 0; key < NUM_KEYS; ++key) {
        const auto& measured = intonation->keys[static_cast<std::size_t>(key)];
        const auto offset = measured_offset(measured);
        if (!offset) {
            // Keys that sound without a usable offset are counted; silent keys are not.
            if (measured.sounds) ++unmeasured;
            continue;
        }
        // The first measured key seeds both extremes. Otherwise the initial zeros would win
        // whenever every offset has the same sign.
        if (!first_key) {
            first_key = key;
            lowest = highest = *offset;
        }
        // Ends as the highest measured key. The reported key range can span unmeasured keys in
        // between.
        last_key = key;
        lowest = std::min(lowest, *offset);
        highest = std::max(highest, *offset);
        widest_vibrato = std::max(widest_vibrato, vibrato_of(measured));
        // Only this middle range decides the warning, while widest_vibrato covers all keys.
        if (key >= VIBRATO_WARNING_FIRST_KEY && key <= VIBRATO_WARNING_LAST_KEY) {
            widest_middle_vibrato = std::max(widest_middle_vibrato, vibrato_of(measured));
        }
    }
    if (!first_key) return {QStringLiteral("No se pudo medir la altura de ninguna tecla: no se corrige."), {}};

    const QString low_text = signed_cents_text(lowest, 1);
    const QString high_text = signed_cents_text(highest, 1);
    // When both extremes print the same, one value stands for both.
    const QString offsets =
        low_text == high_text ? low_text : QStringLiteral("de %1 a %2").arg(low_text, high_text);
    const QString keys = *first_key == last_key
                             ? QStringLiteral("tecla %1, %2").arg(*first_key).arg(key_name(*first_key))
                             : QStringLiteral("teclas %1–%2, %3–%4")
                                   .arg(*first_key)
                                   .arg(last_key)
                                   .arg(key_name(*first_key), key_name(last_key));
    // Compared after rounding to one decimal, so vibrato under 0.05 c reads "sin vibrato" rather
    // than "±0.0 c".
    const QString vibrato = QString::number(widest_vibrato, 'f', 1) == QStringLiteral("0.0")
                                ? QStringLiteral("sin vibrato")
                                : QStringLiteral("vibrato hasta ±") + unsigned_cents(widest_vibrato);
    IntonationSummary summary;
    summary.line = QStringLiteral("Desvío del SoundFont antes de corregir: %1 (%2); %3.").arg(offsets, keys, vibrato);
    if (unmeasured == 1) {
        summary.line += QStringLiteral(" 1 tecla suena sin altura medible: no se corrige.");
    } else if (unmeasured > 1) {
        summary.line += QStringLiteral(" %1 teclas suenan sin altura medible: no se corrigen.").arg(unmeasured);
    }
    // Strictly wider than 5 c; exactly 5 c gives no warning.
    if (widest_middle_vibrato > VIBRATO_WARNING_CENTS) {
        summary.warning = QStringLiteral("Este instrumento tiene vibrato (hasta ±%1): su altura oscila y sus batimentos "
                                         "se mezclan con ella. Para comparar afinaciones conviene «Seno exacto» o "
                                         "«Armónicos exactos».")
                              .arg(unsigned_cents(widest_middle_vibrato));
    }
    return summary;
}

// --- IntonationView ---------------------------------------------------------------

IntonationView::IntonationView(QWidget* parent) : QWidget(parent) {}

void IntonationView::set_intonation(std::optional<synth::InstrumentIntonation> intonation) {
    _intonation = std::move(intonation);
    // Only schedules a repaint; the axis is worked out again from the stored data when painting.
    update();
}

double IntonationView::cents_range() const { return axis_for(_intonation).range; }

double IntonationView::grid_step_cents() const { return axis_for(_intonation).step; }

// The data area sits FRAME_PADDING inside the frame at top and bottom. Width and height never go
// below zero on a tiny widget.
QRectF IntonationView::plot_rect() const {
    const double top = MARGIN_TOP + FRAME_PADDING;
    const double bottom = height() - MARGIN_BOTTOM;
    return {MARGIN_LEFT, top, std::max(0.0, width() - MARGIN_LEFT - MARGIN_RIGHT), std::max(0.0, bottom - top)};
}

// Key k is centred in its 1/128 slot: key 0 at half a slot from the left, key 127 at half a slot
// from the right.
double IntonationView::x_for_key(int key) const {
    const QRectF plot = plot_rect();
    return plot.left() + (key + 0.5) * plot.width() / NUM_KEYS;
}

double IntonationView::y_for_cents(double cents) const {
    const QRectF plot = plot_rect();
    // Zero sits at the vertical centre and positive cents go up. Example: range 40 and +20 c lands
    // a quarter of the plot height above centre.
    return plot.center().y() - cents / cents_range() * plot.height() / 2.0;
}

QSize IntonationView::minimumSizeHint() const { return {640, 260}; }

QSize IntonationView::sizeHint() const { return {780, 320}; }

// Background, keyboard band, grid, C guides, target band, zero line and frame come first, then the
// legend. Next comes either the "measuring" box or the data, in layers so that later layers sit on
// top.
void IntonationView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plot_rect();
    // The frame adds the padding back above and below the data area.
    const QRectF frame = plot.adjusted(0.0, -FRAME_PADDING, 0.0, FRAME_PADDING);
    const double key_width = plot.width() / NUM_KEYS;
    const Axis axis = axis_for(_intonation);
    QFont small_font = font();
    // One point smaller with a 6-point floor; a font set in pixels reports no point size and is
    // left as it is.
    if (small_font.pointSizeF() > 0) small_font.setPointSizeF(std::max(6.0, small_font.pointSizeF() - 1.0));
    const QFontMetricsF small_metrics(small_font);
    painter.setFont(small_font);

    painter.fillRect(frame, QColor(PLOT_BG));
    // The band runs from the left edge of the keyboard's first key slot to the right edge of its
    // last.
    const double keyboard_left = x_for_key(settings::KEYBOARD_FIRST_NOTE) - key_width / 2.0;
    const double keyboard_right = x_for_key(settings::KEYBOARD_LAST_NOTE) + key_width / 2.0;
    const QRectF keyboard(keyboard_left, frame.top(), keyboard_right - keyboard_left, frame.height());
    painter.fillRect(keyboard, QColor(KEYBOARD_SHADE));

    // Cents grid and its labels; the zero line comes later, over the band.
    const int lines = static_cast<int>(std::lround(axis.range / axis.step));
    for (int k = -lines; k <= lines; ++k) {
        const double cents = k * axis.step;
        const double y = y_for_cents(cents);
        // The label for zero is still drawn as "0 c" (no sign for zero); its line is drawn later.
        if (k != 0) {
            painter.setPen(QPen(QColor(GRID_COLOR), 1.0));
            painter.drawLine(QLineF(frame.left(), y, frame.right(), y));
        }
        painter.setPen(QColor(LABEL_COLOR));
        painter.drawText(QRectF(0.0, y - 8.0, MARGIN_LEFT - 5.0, 16.0), Qt::AlignRight | Qt::AlignVCenter,
                         signed_cents_text(cents, 0));
    }
    // Each C: a faint guide and its name under the axis.
    const double labels_top = frame.bottom() + TICK_LENGTH + 2.0;
    for (int key = 0; key < NUM_KEYS; key += 12) {
        const double x = x_for_key(key);
        painter.setPen(QPen(QColor(GRID_COLOR), 1.0));
        painter.drawLine(QLineF(x, frame.top(), x, frame.bottom()));
        painter.setPen(QColor(LABEL_COLOR));
        painter.drawText(QRectF(x - 20.0, labels_top, 40.0, KEY_LABEL_HEIGHT), Qt::AlignHCenter | Qt::AlignTop,
                         key_name(key));
    }
    // Height is positive because y decreases as cents increase.
    painter.fillRect(QRectF(frame.left(), y_for_cents(TARGET_CENTS), frame.width(),
                            y_for_cents(-TARGET_CENTS) - y_for_cents(TARGET_CENTS)),
                     with_alpha(TARGET_COLOR, TARGET_ALPHA));
    painter.setPen(QPen(QColor(ZERO_COLOR), 1.0));
    painter.drawLine(QLineF(frame.left(), y_for_cents(0.0), frame.right(), y_for_cents(0.0)));
    painter.setPen(QPen(QColor(FRAME_COLOR), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);

    // Legend, one row at the bottom.
    {
        // The legend sits centred in the last LEGEND_HEIGHT pixels of the widget.
        const double y = height() - LEGEND_HEIGHT / 2.0;
        double x = MARGIN_LEFT;
        auto caption = [&](const QString& text) {
            painter.setPen(QColor(LABEL_COLOR));
            const double w = small_metrics.horizontalAdvance(text);
            painter.drawText(QRectF(x, y - 8.0, w + 2.0, 16.0), Qt::AlignLeft | Qt::AlignVCenter, text);
            // Each caption moves x past its text plus an 18 px gap before the next swatch.
            x += w + 18.0;
        };
        // The swatch repeats the data's own style: a translucent bar with a dot on it.
        painter.setPen(QPen(with_alpha(DOT_COLOR, VIBRATO_ALPHA), VIBRATO_BAR_WIDTH, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QLineF(x + 4.0, y - 7.0, x + 4.0, y + 7.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(DOT_COLOR));
        painter.drawEllipse(QPointF(x + 4.0, y), DOT_RADIUS, DOT_RADIUS);
        x += 12.0;
        caption(QStringLiteral("desvío medido ± vibrato"));
        painter.setPen(QPen(QColor(UNMEASURED_COLOR), 1.5));
        painter.drawLine(QLineF(x + 3.0, y - 3.0, x + 3.0, y + 3.0));
        x += 10.0;
        caption(QStringLiteral("suena, sin medir"));
        painter.fillRect(QRectF(x, y - 6.0, 14.0, 12.0), QColor(KEYBOARD_SHADE));
        painter.setPen(QPen(QColor(FRAME_COLOR), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(x, y - 6.0, 14.0, 12.0));
        x += 20.0;
        caption(QStringLiteral("teclado (%1–%2)")
                    .arg(key_name(settings::KEYBOARD_FIRST_NOTE), key_name(settings::KEYBOARD_LAST_NOTE)));
        painter.fillRect(QRectF(x, y - 3.0, 14.0, 6.0), with_alpha(TARGET_COLOR, TARGET_ALPHA * 2));
        x += 20.0;
        caption(QStringLiteral("objetivo tras corregir: ±1 c"));
    }

    // The grid and legend stay drawn behind the message while there is no data.
    if (!_intonation) {
        // On a white box, so the zero line does not run through the words.
        const QString text = QStringLiteral("Midiendo…");
        painter.setFont(font());
        const QFontMetricsF metrics(font());
        const QRectF box(frame.center().x() - metrics.horizontalAdvance(text) / 2.0 - 10.0,
                         frame.center().y() - metrics.height() / 2.0 - 6.0, metrics.horizontalAdvance(text) + 20.0,
                         metrics.height() + 12.0);
        painter.setPen(QPen(QColor(FRAME_COLOR), 1.0));
        painter.setBrush(QColor(PLOT_BG));
        painter.drawRoundedRect(box, 4.0, 4.0);
        painter.setPen(QColor(MESSAGE_COLOR));
        painter.drawText(box, Qt::AlignCenter, text);
        return;
    }

    // Keys that sound unmeasured: a grey tick hanging under the frame.
    painter.setPen(QPen(QColor(UNMEASURED_COLOR), 1.5));
    // A tick marks a key only when it sounds and has no usable offset.
    for (int key = 0; key < NUM_KEYS; ++key) {
        const auto& measured = _intonation->keys[static_cast<std::size_t>(key)];
        if (!measured.sounds || measured_offset(measured)) continue;
        const double x = x_for_key(key);
        painter.drawLine(QLineF(x, frame.bottom() + 1.0, x, frame.bottom() + TICK_LENGTH));
    }

    painter.save();
    // Clipping to the frame keeps any bar or dot past the axis inside it. The restore removes the
    // clip before the text that follows.
    painter.setClipRect(frame);
    painter.setPen(QPen(with_alpha(DOT_COLOR, VIBRATO_ALPHA), VIBRATO_BAR_WIDTH, Qt::SolidLine, Qt::FlatCap));
    for (int key = 0; key < NUM_KEYS; ++key) {
        const auto& measured = _intonation->keys[static_cast<std::size_t>(key)];
        const auto offset = measured_offset(measured);
        const double vibrato = vibrato_of(measured);
        // Keys with no vibrato get a dot only.
        if (!offset || vibrato <= 0.0) continue;
        const double x = x_for_key(key);
        painter.drawLine(QLineF(x, y_for_cents(*offset + vibrato), x, y_for_cents(*offset - vibrato)));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(DOT_COLOR));
    // Dots come after all bars so each dot sits on top of its bar.
    for (int key = 0; key < NUM_KEYS; ++key) {
        if (const auto offset = measured_offset(_intonation->keys[static_cast<std::size_t>(key)])) {
            painter.drawEllipse(QPointF(x_for_key(key), y_for_cents(*offset)), DOT_RADIUS, DOT_RADIUS);
        }
    }
    painter.restore();

    // Unpitched data still shows any dots it has; this notice sits at the top of the frame.
    if (!_intonation->pitched) {
        painter.setFont(font());
        painter.setPen(QColor(MESSAGE_COLOR));
        painter.drawText(frame.adjusted(0.0, 8.0, 0.0, 0.0), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("Sin altura definida: no se corrige"));
    }
}

// --- IntonationDialog -------------------------------------------------------------

IntonationDialog::IntonationDialog(QWidget* parent)
    : QDialog(parent),
      _heading(new QLabel(this)),
      _view(new IntonationView(this)),
      _summary(new QLabel(this)),
      _warning(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Entonación del instrumento"));
    QFont heading_font = _heading->font();
    heading_font.setBold(true);
    // Two points larger when the font is sized in points; pixel-sized fonts stay as they are.
    if (heading_font.pointSizeF() > 0) heading_font.setPointSizeF(heading_font.pointSizeF() + 2.0);
    _heading->setFont(heading_font);
    for (QLabel* label : {_heading, _summary, _warning}) {
        // Plain text keeps instrument names with < or & literal. The labels can be selected with
        // the mouse for copying.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    _warning->setStyleSheet(QStringLiteral("QLabel { background: #fff8e1; border: 1px solid #ffcc80; "
                                           "border-radius: 3px; padding: 6px; color: #5d4037; }"));

    auto* buttons = new QDialogButtonBox(this);
    // The only button, in the reject role, so Enter and Escape both close the dialog.
    QPushButton* close = buttons->addButton(QStringLiteral("Cerrar"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_heading);
    // The chart takes all extra height; the labels keep their natural heights.
    layout->addWidget(_view, 1);
    layout->addWidget(_summary);
    layout->addWidget(_warning);
    layout->addWidget(buttons);
    // Starts in the measuring state, with its summary shown and the warning hidden.
    set_intonation(std::nullopt);
    // At least 820 x 460, larger if the layout asks for it.
    resize(sizeHint().expandedTo(QSize(820, 460)));
}

void IntonationDialog::set_instrument(const QString& label) { _heading->setText(label); }

void IntonationDialog::set_intonation(std::optional<synth::InstrumentIntonation> intonation) {
    // The summary is built before the value is moved into the view; in the other order it would
    // read a moved-from value.
    const IntonationSummary summary = intonation_summary(intonation);
    _summary->setText(summary.line);
    _warning->setText(summary.warning);
    // The warning box only takes space when there is a warning.
    _warning->setVisible(!summary.warning.isEmpty());
    _view->set_intonation(std::move(intonation));
}

QString IntonationDialog::heading_text() const { return _heading->text(); }

QString IntonationDialog::summary_text() const { return _summary->text(); }

QString IntonationDialog::warning_text() const { return _warning->text(); }

}  // namespace tonvela::gui
