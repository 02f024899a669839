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
constexpr double TRIGGER_SEARCH_SECONDS = 0.25;
constexpr double TRIGGER_PEAK_EMA_ALPHA = 0.05;
constexpr double TRIGGER_LEVEL = 0.3;  // of the peak average
constexpr double SILENCE = 1e-6;
constexpr int MARGIN_LEFT = 34;
constexpr int LABEL_WIDTH = MARGIN_LEFT - 4;
constexpr int LABEL_HEIGHT = 14;
constexpr int MIN_LABEL_PIXELS = 6;
constexpr std::array<double, 5> AMPLITUDE_LEVELS{1.0, 0.5, 0.0, -0.5, -1.0};
constexpr int MIN_HEIGHT = 45;

// Qt's raster engine paints with AVX code that can leave the upper halves of
// the vector registers dirty; plain SSE code that runs next (the sample loops
// below, built for baseline x86-64) then pays for it on every instruction:
// measured 5x slower after a paint. Clearing that state first costs nothing.
void clear_upper_vector_state() {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__AVX__)
    static const bool has_avx = __builtin_cpu_supports("avx");
    if (has_avx) asm volatile("vzeroupper");
#endif
}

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

std::optional<WaveformWidget::Trigger> WaveformWidget::_last_rising_zero_crossing(std::span<const float> region,
                                                                                  double peak_reference) {
    if (region.size() < 2 || peak_reference <= SILENCE) return std::nullopt;
    const double threshold = TRIGGER_LEVEL * peak_reference;
    bool armed = false;
    std::optional<std::size_t> crossing;
    for (std::size_t i = 0; i + 1 < region.size(); ++i) {
        const double v = region[i];
        if (v < -threshold) {
            armed = true;
        } else if (armed && v < threshold && threshold <= region[i + 1]) {
            crossing = i;
            armed = false;
        }
    }
    if (!crossing) return std::nullopt;
    const double v = region[*crossing];
    const double next = region[*crossing + 1];
    return Trigger{*crossing, (threshold - v) / (next - v)};
}

std::vector<float> WaveformWidget::_read_window() {
    std::vector<float> samples;
    _read_window_into(samples);
    return samples;
}

void WaveformWidget::_read_window_into(std::vector<float>& samples) {
    clear_upper_vector_state();
    const double rate = _recorder.samplerate;
    const auto window = static_cast<std::size_t>(rate * _window_seconds);
    const auto search = static_cast<std::size_t>(rate * TRIGGER_SEARCH_SECONDS);
    // Only what this frame can use: the search region and the window after it.
    _recorder.snapshot_latest(window + search + 1, _ring_copy);
    const std::span<const float> tail(_ring_copy);
    const std::span<const float> region = tail.first(std::min(search, tail.size()));

    float peak = 0.0F;
    for (float v : region) peak = std::max(peak, std::abs(v));
    _trigger_peak_ema += TRIGGER_PEAK_EMA_ALPHA * (peak - _trigger_peak_ema);

    std::size_t start = search;
    double fraction = 0.0;
    if (const auto trigger = _last_rising_zero_crossing(region, _trigger_peak_ema)) {
        start = trigger->index;
        fraction = trigger->fraction;
    }
    // Only a ring shorter than a frame can leave fewer than `window` samples.
    const std::size_t count = start < tail.size() ? std::min(window, tail.size() - start) : 0;
    samples.resize(count);
    if (count == 0) return;
    // Every sample but possibly the last has its successor in the tail; keeping
    // the test out of the loop lets the compiler vectorise it.
    const std::size_t paired = start + count < tail.size() ? count : count - 1;
    const float* from = tail.data() + start;
    for (std::size_t k = 0; k < paired; ++k) {
        samples[k] = static_cast<float>(double(from[k]) * (1.0 - fraction) + double(from[k + 1]) * fraction);
    }
    if (paired < count) samples[paired] = from[paired];
}

WaveformWidget::ColumnExtremes WaveformWidget::column_extremes(std::span<const float> window, int columns) {
    ColumnExtremes result;
    if (columns <= 0 || window.empty()) return result;
    const auto width = static_cast<std::size_t>(columns);
    result.max.resize(width);
    result.min.resize(width);
    const double per_column = static_cast<double>(window.size()) / static_cast<double>(columns);
    auto edge = [&](std::size_t c) {
        return c == width ? window.size() : static_cast<std::size_t>(static_cast<double>(c) * per_column);
    };
    std::size_t begin = 0;
    for (std::size_t c = 0; c < width; ++c) {
        const std::size_t end = edge(c + 1);
        if (end <= begin) {
            result.max[c] = result.min[c] = window[begin];
        } else {
            const auto [low, high] = std::minmax_element(window.begin() + static_cast<std::ptrdiff_t>(begin),
                                                         window.begin() + static_cast<std::ptrdiff_t>(end));
            result.max[c] = *high;
            result.min[c] = *low;
        }
        begin = end;
    }
    return result;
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
        painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(*error));
        return;
    }
    if (columns <= 0) return;
    _read_window_into(_window);
    if (_window.empty()) return;

    const ColumnExtremes extremes = column_extremes(_window, columns);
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
