#pragma once
// The oscilloscope panel: the check box "Onda real (loopback):" that shows the
// oscilloscope and runs its recorder, the zoom and gain sliders with their
// labels and key caps, and the arrow keys that move those sliders from
// anywhere in the program. It owns the loopback recorder and outlives nothing
// it draws from: the waveform widget goes before the recorder. GUI thread only.

#include <QWidget>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "audio_capture/loopback.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace tonvela::gui {

class WaveformWidget;

class OscilloscopePanel : public QWidget {
    Q_OBJECT

public:
    explicit OscilloscopePanel(QWidget* parent = nullptr);
    // Deletes the waveform widget, then stops the recorder (up to 2 s for its thread).
    ~OscilloscopePanel() override;

    // Install on the application: the first press of an arrow key moves the
    // zoom (left, right) or gain (down, up) slider, in any widget or dialog
    // but a text field, and is consumed also at the ends of their ranges. A
    // held key moves its slider once: repeats pass on, also where the window
    // system reports a repeat as a plain release and press (X11 does, with
    // both at the same timestamp).
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Stops the recorder (up to 2 s for its thread); the check box stays as it is.
    void stop_recorder();

    audio_capture::LoopbackRecorder& recorder() const { return *_recorder; }
    QCheckBox* enabled_check() const { return _enabled_check; }
    WaveformWidget* waveform() const { return _waveform; }
    QLabel* zoom_label() const { return _zoom_label; }
    QSlider* zoom_slider() const { return _zoom_slider; }  // index into ZOOM_STEPS_SECONDS
    QLabel* gain_label() const { return _gain_label; }
    QSlider* gain_slider() const { return _gain_slider; }  // twice the gain, 1-40
    // Shown and hidden with the check box, in this order: zoom label, "←",
    // zoom slider, "→", oscilloscope, gain label, "↑", gain slider, "↓".
    const std::vector<QWidget*>& dependent_widgets() const { return _dependent_widgets; }

signals:
    // After the widgets were shown or hidden and the recorder started or stopped.
    void enabled_changed(bool enabled);

private:
    void _on_zoom_slider_changed(int index);
    void _on_gain_slider_changed(int raw_value);
    void _on_enabled_toggled(bool enabled);
    bool _handle_arrow_press(const class QKeyEvent* event);

    // Created first and destroyed last: the waveform widget reads it.
    std::unique_ptr<audio_capture::LoopbackRecorder> _recorder;
    QCheckBox* _enabled_check = nullptr;
    WaveformWidget* _waveform = nullptr;
    QLabel* _zoom_label = nullptr;
    QSlider* _zoom_slider = nullptr;
    QLabel* _gain_label = nullptr;
    QSlider* _gain_slider = nullptr;
    std::vector<QWidget*> _dependent_widgets;

    // Arrow keys down now, and the timestamp of each one's last release.
    std::set<int> _held;
    std::map<int, unsigned long> _released_at;
};

}  // namespace tonvela::gui
