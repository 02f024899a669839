#pragma once
// The oscilloscope: draws what the loopback recorder captured as a filled band
// between the highest and lowest sample of each pixel column, so beats between
// close notes show in its outline. Each frame starts on a trigger (a rise
// through +threshold that a dip below -threshold has armed), which holds the
// wave still; the frame shown is never more than a quarter of a second old.
// What a frame shows is computed by audio_capture::WaveformTrace; this widget
// paints it. GUI thread only; the recorder is read through its snapshot and
// error text.

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <array>
#include <vector>

#include "audio_capture/waveform_trace.h"

class QTimer;

namespace tonvela::audio_capture {
class LoopbackRecorder;
}

namespace tonvela::gui {

// Window lengths (seconds) offered by the zoom slider, in slider order.
inline constexpr std::array<double, 7> ZOOM_STEPS_SECONDS{0.01, 0.02, 0.05, 0.1, 0.5, 1.0, 2.0};
inline constexpr double DEFAULT_WINDOW_SECONDS = 0.02;
inline constexpr double MIN_WINDOW_SECONDS = ZOOM_STEPS_SECONDS.front();
inline constexpr double MAX_WINDOW_SECONDS = ZOOM_STEPS_SECONDS.back();
inline constexpr double DEFAULT_VERTICAL_GAIN = 8.0;
inline constexpr double MIN_VERTICAL_GAIN = 0.5;
inline constexpr double MAX_VERTICAL_GAIN = 20.0;

class WaveformWidget : public QWidget {
    Q_OBJECT

public:
    // The widget reads `recorder` at every frame and never owns it: the owner
    // must keep the recorder alive as long as this widget. Starts the 33 ms
    // repaint timer, which runs for the widget's whole life.
    explicit WaveformWidget(audio_capture::LoopbackRecorder& recorder, QWidget* parent = nullptr);

    // Window length in seconds, kept within MIN/MAX_WINDOW_SECONDS.
    void set_window_seconds(double seconds);
    // Scales the drawing only, kept within MIN/MAX_VERTICAL_GAIN.
    void set_vertical_gain(double gain);
    double window_seconds() const { return _window_seconds; }
    double vertical_gain() const { return _vertical_gain; }
    // The smoothed peak that sets the trigger threshold (see WaveformTrace);
    // it moves only while frames are painted.
    double trigger_peak_ema() const { return _trace.trigger_peak_ema(); }

    // The label of a grid level (in units of the drawing scale) at a gain: the
    // signal value it stands for, sign always shown, two decimals, ties to even,
    // always with a decimal point: +0.12 for level 1 at gain 8; "0" for level 0.
    static QString grid_label(double level, double gain);
    // The widget's font, made small enough for the widest label ("+0.00") to
    // fit the 30-pixel label box: wide fonts would otherwise clip the sign.
    QFont label_font() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Background, grid lines and their labels, at the current size and gain.
    void _render_grid(qreal device_pixel_ratio);

    audio_capture::LoopbackRecorder& _recorder;
    double _window_seconds = DEFAULT_WINDOW_SECONDS;
    double _vertical_gain = DEFAULT_VERTICAL_GAIN;
    audio_capture::WaveformTrace _trace;
    QTimer* _timer = nullptr;
    // Kept between frames so painting allocates nothing.
    std::vector<float> _window;
    QList<QRect> _band_columns;  // the band's interior, one rectangle per pixel column
    QPixmap _grid;
    bool _grid_stale = true;
};

}  // namespace tonvela::gui
