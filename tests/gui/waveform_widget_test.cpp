// The oscilloscope widget: its settings, grid labels and what a frame paints,
// on synthetic signals pushed into a recorder. What a frame shows (trigger,
// window, column extremes) is tested with the trace in tests/audio_capture.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_capture/loopback.h"
#include "gui/waveform_widget.h"

using namespace tonvela;
using audio_capture::LoopbackRecorder;
using gui::WaveformWidget;

namespace {

constexpr double RATE = 44100.0;
constexpr double PI = std::numbers::pi;

// A recorder that never captures: the tests fill its ring by hand.
struct Scope {
    LoopbackRecorder recorder;
    WaveformWidget widget{recorder};

    // Fills the whole ring with signal(n), n = 0 for the oldest sample.
    void fill(const std::function<double(std::size_t)>& signal) {
        std::vector<float> ring(recorder.capacity());
        for (std::size_t n = 0; n < ring.size(); ++n) ring[n] = static_cast<float>(signal(n));
        recorder.push(ring);
    }
    // What a frame shows without a trigger: the W newest samples but the last.
    std::vector<float> untriggered(std::size_t window) const {
        const auto ring = recorder.snapshot();
        return {ring.end() - 1 - static_cast<std::ptrdiff_t>(window), ring.end() - 1};
    }
};

}  // namespace

// --- Settings and labels -------------------------------------------------------------

TEST(WaveformSettings, SettersKeepTheirRanges) {
    Scope scope;
    scope.widget.set_window_seconds(0.001);
    EXPECT_EQ(scope.widget.window_seconds(), 0.01);
    scope.widget.set_window_seconds(5.0);
    EXPECT_EQ(scope.widget.window_seconds(), 2.0);
    scope.widget.set_vertical_gain(0.1);
    EXPECT_EQ(scope.widget.vertical_gain(), 0.5);
    scope.widget.set_vertical_gain(50.0);
    EXPECT_EQ(scope.widget.vertical_gain(), 20.0);
}

TEST(WaveformLabels, SignedTwoDecimalsTiesToEvenWithADecimalPointInAnyLocale) {
    struct Case {
        double gain;
        QStringList labels;  // levels 1, 0.5, 0, -0.5, -1
    };
    const Case cases[] = {
        {0.5, {"+2.00", "+1.00", "0", "-1.00", "-2.00"}},
        {8.0, {"+0.12", "+0.06", "0", "-0.06", "-0.12"}},  // 0.125 and 0.0625 are exact ties
        {20.0, {"+0.05", "+0.03", "0", "-0.03", "-0.05"}},
        {2.5, {"+0.40", "+0.20", "0", "-0.20", "-0.40"}},
    };
    const char* old_c_locale = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old_c_locale != nullptr ? old_c_locale : "C";
    const QLocale saved_qt;
    for (const bool spanish : {false, true}) {
        if (spanish) {
            std::setlocale(LC_ALL, "es_ES.UTF-8");  // may be missing; Qt's default changes all the same
            QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "gain " << c.gain << (spanish ? " (es_ES)" : ""));
            const double levels[] = {1.0, 0.5, 0.0, -0.5, -1.0};
            for (int i = 0; i < 5; ++i) EXPECT_EQ(WaveformWidget::grid_label(levels[i], c.gain), c.labels[i]);
        }
    }
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(saved_qt);
}

// --- Painting -------------------------------------------------------------------------

namespace {

const QColor BG(0x0d, 0x1b, 0x2a);
const QColor WAVE(0x4f, 0xc3, 0xf7);
const QColor CENTER_LINE(0x37, 0x47, 0x4f);
const QColor GRID_LINE(0x22, 0x30, 0x3c);
const QColor LABEL(0x60, 0x7d, 0x8b);
const QColor ERROR_TEXT(0x90, 0xa4, 0xae);

QImage grab(WaveformWidget& widget, int width = 800, int height = 150) {
    widget.resize(width, height);
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Rows of a column in the given colour: {first, last}, or {-1, -1}.
std::pair<int, int> rows_of(const QImage& image, int x, const QColor& colour) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y) == colour) {
            if (first < 0) first = y;
            last = y;
        }
    }
    return {first, last};
}

int count_colour(const QImage& image, const QRect& area, const QColor& colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return n;
}

}  // namespace

TEST(WaveformPainting, GridLabelsSitInTheMarginBesideTheirLines) {
    struct Case {
        double gain;
        QStringList labels;
    };
    const Case cases[] = {
        {0.5, {"+2.00", "+1.00", "0", "-1.00", "-2.00"}},
        {8.0, {"+0.12", "+0.06", "0", "-0.06", "-0.12"}},
        {20.0, {"+0.05", "+0.03", "0", "-0.03", "-0.05"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        Scope scope;  // silent ring: the wave is a flat line through the middle
        scope.widget.set_vertical_gain(c.gain);
        const QImage shot = grab(scope.widget);

        // The margin as it should look: the labels, right-aligned in 30 pixels,
        // centred on their levels (height 150: middle 75, scale 63.65).
        QImage expected(34, 150, QImage::Format_RGB32);
        expected.fill(BG);
        QPainter painter(&expected);
        painter.setFont(scope.widget.label_font());
        painter.setPen(LABEL);
        const double levels[] = {1.0, 0.5, 0.0, -0.5, -1.0};
        for (int i = 0; i < 5; ++i) {
            const double y = 75.0 - levels[i] * 63.65;
            painter.drawText(QRectF(0.0, y - 7.0, 30.0, 14.0), Qt::AlignRight | Qt::AlignVCenter, c.labels[i]);
        }
        painter.end();
        EXPECT_EQ(shot.copy(0, 0, 34, 150), expected);
        for (const auto& label : c.labels) {
            EXPECT_LE(QFontMetrics(scope.widget.label_font()).horizontalAdvance(label), 30) << "clipped: " << label.toStdString();
        }

        // Grid lines from the margin to the right edge, the zero line solid.
        EXPECT_EQ(rows_of(shot, 799, CENTER_LINE), (std::pair{-1, -1})) << "the flat wave covers the zero line";
        EXPECT_EQ(rows_of(shot, 400, WAVE), (std::pair{75, 75}));
        int dashed_pixels = 0;
        for (int x = 34; x < 800; ++x) dashed_pixels += shot.pixelColor(x, 11) == GRID_LINE ? 1 : 0;  // y = 11.35
        EXPECT_GT(dashed_pixels, 200);
        EXPECT_LT(dashed_pixels, 766) << "dashed";
        EXPECT_EQ(count_colour(shot, QRect(0, 0, 34, 150), GRID_LINE), 0) << "lines start right of the margin";
    }
}

TEST(WaveformPainting, TheBandSpansEachColumnsExtremes) {
    Scope scope;
    // Never below zero, so never armed: the frame is the newest samples. A slow
    // envelope with a fast alternation gives a band about ten pixels thick.
    scope.fill([](std::size_t n) {
        const double envelope = 0.06 + 0.04 * std::sin(2.0 * PI * double(n) / 4410.0);
        return envelope + ((n % 2 == 0) ? 0.01 : -0.01);
    });
    scope.widget.set_window_seconds(0.1);
    const QImage shot = grab(scope.widget);
    const std::vector<float> window = scope.untriggered(4410);

    const int columns = 800 - 34;
    const double wave_scale = 63.65 * 8.0;
    int checked = 0;
    for (int c = 0; c < columns; ++c) {
        const auto from = static_cast<std::size_t>(double(c) * 4410.0 / columns);
        const auto to = c + 1 == columns ? window.size() : static_cast<std::size_t>(double(c + 1) * 4410.0 / columns);
        float high = window[from];
        float low = window[from];
        for (std::size_t n = from; n < to; ++n) {
            high = std::max(high, window[n]);
            low = std::min(low, window[n]);
        }
        const auto [top, bottom] = rows_of(shot, 34 + c, WAVE);
        ASSERT_GE(top, 0) << "column " << c;
        EXPECT_NEAR(top, 75.0 - high * wave_scale, 1.0) << "column " << c;
        EXPECT_NEAR(bottom, 75.0 - low * wave_scale, 1.0) << "column " << c;
        ++checked;
    }
    EXPECT_EQ(checked, columns);
    EXPECT_EQ(count_colour(shot, QRect(0, 0, 34, 150), WAVE), 0) << "the band starts at the margin";
}

TEST(WaveformPainting, TheBandHasThePixelsOfTheFilledAndOutlinedPath) {
    // The band as a path through the column maxima and back along the minima,
    // filled and outlined by Qt: the widget must light exactly these pixels.
    // A rectified pair of beating sines never dips below zero, so it never arms
    // the trigger and the frame is the newest samples.
    Scope scope;
    scope.fill([](std::size_t n) {
        const double t = double(n) / RATE;
        return std::abs(0.2 * std::sin(2.0 * PI * 440.0 * t) + 0.2 * std::sin(2.0 * PI * 442.0 * t));
    });
    for (const double seconds : {0.01, 0.05, 0.5, 2.0}) {
        for (const double gain : {1.0, 8.0, 20.0}) {
            SCOPED_TRACE(testing::Message() << seconds << " s, gain " << gain);
            scope.widget.set_window_seconds(seconds);
            scope.widget.set_vertical_gain(gain);
            const QImage shot = grab(scope.widget);
            const std::vector<float> window = scope.untriggered(static_cast<std::size_t>(RATE * seconds));
            const auto extremes = audio_capture::column_extremes(window, 766);

            QImage expected(800, 150, QImage::Format_RGB32);
            expected.fill(BG);
            QPainter painter(&expected);
            const double wave_scale = 63.65 * gain;
            QPainterPath band;
            band.moveTo(34, 75.0 - extremes.max[0] * wave_scale);
            for (int c = 1; c < 766; ++c) band.lineTo(34 + c, 75.0 - extremes.max[std::size_t(c)] * wave_scale);
            for (int c = 765; c >= 0; --c) band.lineTo(34 + c, 75.0 - extremes.min[std::size_t(c)] * wave_scale);
            band.closeSubpath();
            painter.setPen(QPen(WAVE, 1));
            painter.setBrush(WAVE);
            painter.drawPath(band);
            painter.end();

            int differing = 0;
            for (int y = 0; y < 150; ++y) {
                for (int x = 0; x < 800; ++x) differing += (shot.pixelColor(x, y) == WAVE) != (expected.pixelColor(x, y) == WAVE);
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

namespace {

class UnreachableServer : public audio_capture::CaptureService {
public:
    audio_capture::Speaker default_speaker() override {
        throw audio_capture::CaptureError("no hay un servidor de sonido en marcha", "Connection refused");
    }
    audio_capture::LoopbackDevice loopback_of(const audio_capture::Speaker&) override { return {}; }
    std::unique_ptr<audio_capture::CaptureStream> open(const audio_capture::LoopbackDevice&, int, int, int) override {
        return nullptr;
    }
};

}  // namespace

TEST(WaveformPainting, ARecorderErrorShowsItsTextOverTheGridAndNoWave) {
    LoopbackRecorder recorder(44100, 3.5, 1024, std::make_shared<UnreachableServer>());
    recorder.push(std::vector<float>(recorder.capacity(), 0.5F));
    recorder.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!recorder.error() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(recorder.error(), "No se pudo abrir el loopback de audio: no hay un servidor de sonido en marcha; reintentando…");
    WaveformWidget widget(recorder);
    const QImage shot = grab(widget);

    EXPECT_EQ(count_colour(shot, shot.rect(), WAVE), 0);
    EXPECT_EQ(widget.trigger_peak_ema(), 0.0) << "no window is read while there is an error";
    EXPECT_EQ(rows_of(shot, 799, CENTER_LINE), (std::pair{75, 75}));
    EXPECT_GT(count_colour(shot, QRect(0, 0, 34, 150), LABEL), 0);
    // The text, centred: its pixels lie in a box around the middle, on both sides of it.
    const int left_half = count_colour(shot, QRect(34, 60, 366, 30), ERROR_TEXT);
    const int right_half = count_colour(shot, QRect(400, 60, 366, 30), ERROR_TEXT);
    EXPECT_GT(left_half, 20);
    EXPECT_GT(right_half, 20);
    EXPECT_EQ(count_colour(shot, QRect(0, 0, 800, 50), ERROR_TEXT), 0);
    EXPECT_EQ(count_colour(shot, QRect(0, 100, 800, 50), ERROR_TEXT), 0);
    recorder.stop();
}
