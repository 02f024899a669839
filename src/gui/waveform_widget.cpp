#include "gui/waveform_widget.h"

#include <QColor>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "audio_capture/loopback.h"

namespace tonvela::gui {

namespace {

const QColor BG_COLOR(QStringLiteral("#0d1b2a"));
const QColor WAVE_COLOR(QStringLiteral("#4fc3f7"));
const QColor CENTER_LINE_COLOR(QStringLiteral("#37474f"));
const QColor GRID_LINE_COLOR(QStringLiteral("#22303c"));
const QColor GRID_LABEL_COLOR(QStringLiteral("#607d8b"));
const QColor ERROR_COLOR(QStringLiteral("#90a4ae"));

constexpr int REFRESH_MS = 33;
constexpr int MARGIN_LEFT = 34;
constexpr int LABEL_WIDTH = MARGIN_LEFT - 4;
constexpr int LABEL_HEIGHT = 14;
constexpr int MIN_LABEL_PIXELS = 6;
constexpr std::array<double, 5> AMPLITUDE_LEVELS{1.0, 0.5, 0.0, -0.5, -1.0};
constexpr int MIN_HEIGHT = 45;

}  // namespace

WaveformWidget::WaveformWidget(audio_capture::LoopbackRecorder& recorder, QWidget* parent)
    : QWidget(parent), _recorder(recorder), _timer(new QTimer(this)) {
    setMinimumHeight(MIN_HEIGHT);
    // Every frame fills the whole widget, so Qt need not paint what lies beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _timer->setInterval(REFRESH_MS);
    connect(_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    _timer->start();
}

void WaveformWidget::set_window_seconds(double seconds) {
    _window_seconds = std::clamp(seconds, MIN_WINDOW_SECONDS, MAX_WINDOW_SECONDS);
    update();
}

void WaveformWidget::set_vertical_gain(double gain) {
    _vertical_gain = std::clamp(gain, MIN_VERTICAL_GAIN, MAX_VERTICAL_GAIN);
    _grid_stale = true;  // the labels show the gain
    update();
}

QString WaveformWidget::grid_label(double level, double gain) {
    if (level == 0.0) return QStringLiteral("0");
    const double value = level / gain;
    // to_chars: C-locale digits whatever the user's locale, exact ties to even.
    std::array<char, 32> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 2);
    const QString text = QString::fromLatin1(digits.data(), written.ptr - digits.data());
    return value > 0.0 ? QStringLiteral("+") + text : text;
}

QFont WaveformWidget::label_font() const {
    QFont label = font();
    const QString widest = QStringLiteral("+0.00");
    int pixels = QFontInfo(label).pixelSize();
    while (pixels > MIN_LABEL_PIXELS && QFontMetrics(label).horizontalAdvance(widest) > LABEL_WIDTH) {
        label.setPixelSize(--pixels);
    }
    return label;
}

void WaveformWidget::_render_grid(qreal device_pixel_ratio) {
    _grid = QPixmap(size() * device_pixel_ratio);
    _grid.setDevicePixelRatio(device_pixel_ratio);
    _grid.fill(BG_COLOR);
    QPainter painter(&_grid);
    painter.setLayoutDirection(layoutDirection());

    const double mid = height() / 2.0;
    const double scale = (height() / 2.0 - 8.0) * 0.95;
    const QFont grid_font = label_font();
    for (double level : AMPLITUDE_LEVELS) {
        const double y = mid - level * scale;
        const int line_y = static_cast<int>(y);
        painter.setPen(level == 0.0 ? QPen(CENTER_LINE_COLOR, 1, Qt::SolidLine)
                                    : QPen(GRID_LINE_COLOR, 1, Qt::DashLine));
        painter.drawLine(MARGIN_LEFT, line_y, width(), line_y);
        painter.setPen(GRID_LABEL_COLOR);
        painter.setFont(grid_font);
        painter.drawText(QRectF(0.0, y - LABEL_HEIGHT / 2.0, LABEL_WIDTH, LABEL_HEIGHT),
                         Qt::AlignRight | Qt::AlignVCenter, grid_label(level, _vertical_gain));
    }
    _grid_stale = false;
}

void WaveformWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) _grid_stale = true;
    QWidget::changeEvent(event);
}

void WaveformWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The background, grid and labels change only with the size, the gain and
    // the font: drawn once into a pixmap at the target's pixel ratio, then
    // copied at each frame.
    const qreal ratio = painter.device()->devicePixelRatio();
    if (_grid_stale || _grid.devicePixelRatio() != ratio || _grid.size() != size() * ratio) _render_grid(ratio);
    painter.drawPixmap(0, 0, _grid);

    const int columns = width() - MARGIN_LEFT;
    const double mid = height() / 2.0;
    const double scale = (height() / 2.0 - 8.0) * 0.95;

    if (const auto error = _recorder.error()) {
        painter.setPen(ERROR_COLOR);
        // Wrapped: the message names its reason and that it is retrying, longer
        // than a narrow window's oscilloscope.
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(*error));
        return;
    }
    if (columns <= 0) return;
    _trace.read_window_into(_recorder, _window_seconds, _window);
    if (_window.empty()) return;

    const audio_capture::ColumnExtremes extremes = audio_capture::column_extremes(_window, columns);
    const double wave_scale = scale * _vertical_gain;
    // The band is the closed path through the column maxima and back along the
    // minima, filled and outlined in the wave colour. Qt fills such a path
    // slowly once it is jagged (tens of ms a frame at the longer windows, as
    // every scanline crosses hundreds of its edges), so the interior is filled
    // here one pixel column at a time: at the column's centre it runs between
    // the midpoints of the two edges that cross it, and a pixel is inside when
    // its centre is. Then Qt draws the outline. The pixels are those of the path.
    auto point = [&](int c, const std::vector<float>& extreme) {
        return QPointF(MARGIN_LEFT + c, mid - extreme[static_cast<std::size_t>(c)] * wave_scale);
    };
    QPolygonF outline;
    outline.reserve(2 * columns);
    for (int c = 0; c < columns; ++c) outline.append(point(c, extremes.max));
    for (int c = columns - 1; c >= 0; --c) outline.append(point(c, extremes.min));
    const int last_point = 2 * columns - 1;
    _band_columns.clear();
    for (int c = 0; c + 1 < columns; ++c) {
        const double top = (outline[c].y() + outline[c + 1].y()) / 2.0;
        const double bottom = (outline[last_point - c].y() + outline[last_point - c - 1].y()) / 2.0;
        const double first_row = std::max(std::ceil(top - 0.5), 0.0);
        const double last_row = std::min(std::ceil(bottom - 0.5) - 1.0, static_cast<double>(height() - 1));
        if (last_row >= first_row) {
            const int rows = static_cast<int>(last_row - first_row) + 1;
            _band_columns.append(QRect(MARGIN_LEFT + c, static_cast<int>(first_row), 1, rows));
        }
    }
    // One call for all the columns: the same pixels as a fillRect each, at
    // less than half the cost.
    painter.setPen(Qt::NoPen);
    painter.setBrush(WAVE_COLOR);
    painter.drawRects(_band_columns);
    painter.setPen(QPen(WAVE_COLOR, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(outline);
}

}  // namespace tonvela::gui
