// The oscilloscope's side of the main window: its recorder, its zoom and gain
// controls, the check box that switches it on, and the arrow-key filter.
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "gui/main_window.h"

#include "gui/text_focus.h"
#include "gui/waveform_widget.h"

namespace tonvela::gui {

namespace {

constexpr int ZOOM_SLIDER_WIDTH = 140;
constexpr int GAIN_SLIDER_HEIGHT = 60;
// The gain slider counts half steps of gain.
constexpr double GAIN_STEPS_PER_UNIT = 2.0;
constexpr int KEY_CAP_SIZE = 20;

const QString KEY_CAP_STYLE = QStringLiteral(
    "QLabel { border: 1px solid #90a4ae; border-bottom: 2px solid #90a4ae; border-radius: 4px;"
    " background: #eceff1; color: #455a64; font-weight: bold; }");

// Scans ZOOM_STEPS_SECONDS for an entry exactly equal to DEFAULT_WINDOW_SECONDS and returns its
// index. The default must be one of the steps, since the loop only stops on a match.
int default_zoom_index() {
    int index = 0;
    while (ZOOM_STEPS_SECONDS[static_cast<std::size_t>(index)] != DEFAULT_WINDOW_SECONDS) ++index;
    return index;
}

int gain_to_slider(double gain) { return static_cast<int>(std::lround(gain * GAIN_STEPS_PER_UNIT)); }

}  // namespace

void MainWindow::_create_waveform_recorder() { waveform_recorder = std::make_unique<audio_capture::LoopbackRecorder>(); }

// waveform_recorder must already exist, because the widget is built on a reference to it.
void MainWindow::_create_waveform_widgets() {
    waveform_widget = new WaveformWidget(*waveform_recorder, this);

    waveform_zoom_label = new QLabel(this);
    waveform_zoom_slider = new QSlider(Qt::Horizontal, this);
    // The slider's values are indices into ZOOM_STEPS_SECONDS, with one tick per step.
    waveform_zoom_slider->setRange(0, static_cast<int>(ZOOM_STEPS_SECONDS.size()) - 1);
    waveform_zoom_slider->setValue(default_zoom_index());
    waveform_zoom_slider->setTickPosition(QSlider::TicksBelow);
    waveform_zoom_slider->setTickInterval(1);
    waveform_zoom_slider->setFixedWidth(ZOOM_SLIDER_WIDTH);
    connect(waveform_zoom_slider, &QSlider::valueChanged, this, &MainWindow::_on_waveform_zoom_slider_changed);
    // The value was set before the connect, so no handler ran for it. Calling the handler here
    // gives the widget and the label their first window length.
    _on_waveform_zoom_slider_changed(waveform_zoom_slider->value());

    waveform_gain_label = new QLabel(this);
    waveform_gain_slider = new QSlider(Qt::Vertical, this);
    // Both ends are in half steps of gain, so the slider moves by 0.5 of gain per step.
    waveform_gain_slider->setRange(gain_to_slider(MIN_VERTICAL_GAIN), gain_to_slider(MAX_VERTICAL_GAIN));
    waveform_gain_slider->setValue(gain_to_slider(DEFAULT_VERTICAL_GAIN));
    waveform_gain_slider->setTickPosition(QSlider::TicksRight);
    // Two half steps make one tick per whole unit of gain.
    waveform_gain_slider->setTickInterval(2);
    waveform_gain_slider->setFixedHeight(GAIN_SLIDER_HEIGHT);
    connect(waveform_gain_slider, &QSlider::valueChanged, this, &MainWindow::_on_waveform_gain_slider_changed);
    // As with the zoom, this applies the starting gain to the widget and the label.
    _on_waveform_gain_slider_changed(waveform_gain_slider->value());
}

QLayout* MainWindow::_build_oscilloscope_column() {
    waveform_enabled_check = new QCheckBox(QStringLiteral("Onda real (loopback):"), this);
    waveform_enabled_check->setChecked(false);
    connect(waveform_enabled_check, &QCheckBox::toggled, this, &MainWindow::_on_waveform_enabled_toggled);
    QLabel* left_cap = _make_key_cap(QStringLiteral("←"));
    QLabel* right_cap = _make_key_cap(QStringLiteral("→"));
    QLabel* up_cap = _make_key_cap(QStringLiteral("↑"));
    QLabel* down_cap = _make_key_cap(QStringLiteral("↓"));

    auto* controls_row = new QHBoxLayout;
    controls_row->addWidget(waveform_enabled_check);
    controls_row->addWidget(waveform_zoom_label);
    controls_row->addWidget(left_cap);
    controls_row->addWidget(waveform_zoom_slider);
    controls_row->addWidget(right_cap);
    controls_row->addStretch();

    auto* gain_column = new QVBoxLayout;
    gain_column->addWidget(waveform_gain_label);
    gain_column->addWidget(up_cap, 0, Qt::AlignHCenter);
    gain_column->addWidget(waveform_gain_slider, 0, Qt::AlignHCenter);
    gain_column->addWidget(down_cap, 0, Qt::AlignHCenter);
    gain_column->addStretch();
    auto* canvas_row = new QHBoxLayout;
    canvas_row->addWidget(waveform_widget, 1);
    canvas_row->addLayout(gain_column);

    // The toggle handler shows or hides these widgets. The check box is not among them, so it
    // stays visible and can switch the oscilloscope back on.
    _waveform_dependent_widgets = {waveform_zoom_label, left_cap, waveform_zoom_slider, right_cap, waveform_widget,
                                   waveform_gain_label, up_cap, waveform_gain_slider, down_cap};
    // The box starts unchecked, so this hides the oscilloscope's widgets and stops the recorder.
    _on_waveform_enabled_toggled(waveform_enabled_check->isChecked());

    auto* column = new QVBoxLayout;
    column->addLayout(controls_row);
    column->addLayout(canvas_row);
    return column;
}

QLabel* MainWindow::_make_key_cap(const QString& symbol) {
    auto* cap = new QLabel(symbol, this);
    cap->setAlignment(Qt::AlignCenter);
    cap->setFixedSize(KEY_CAP_SIZE, KEY_CAP_SIZE);
    cap->setStyleSheet(KEY_CAP_STYLE);
    return cap;
}

void MainWindow::_on_waveform_zoom_slider_changed(int index) {
    // at() throws on a bad index, but the slider's range keeps every value a valid index.
    const double seconds = ZOOM_STEPS_SECONDS.at(static_cast<std::size_t>(index));
    waveform_widget->set_window_seconds(seconds);
    // 'g' with six digits: 0.02 stays 0.02 and 1.0 shows as 1, in any locale.
    waveform_zoom_label->setText(QStringLiteral("Zoom: ") + QString::number(seconds, 'g', 6) + QStringLiteral(" s"));
}

void MainWindow::_on_waveform_gain_slider_changed(int raw_value) {
    // A raw value of 3 is a gain of 1.5, which the label shows as "1.5x".
    const double gain = raw_value / GAIN_STEPS_PER_UNIT;
    waveform_widget->set_vertical_gain(gain);
    waveform_gain_label->setText(QStringLiteral("Zoom vert.: ") + QString::number(gain, 'f', 1) + QStringLiteral("x"));
}

void MainWindow::_on_waveform_enabled_toggled(bool enabled) {
    // Only visibility changes here; whether sound is captured depends on the recorder call below.
    for (QWidget* widget : _waveform_dependent_widgets) widget->setVisible(enabled);
    if (enabled) {
        waveform_recorder->start();
    } else {
        waveform_recorder->stop();
    }
}

void MainWindow::_stop_waveform_recorder() {
    // The pointer is checked, so the call does nothing when there is no recorder.
    if (waveform_recorder) waveform_recorder->stop();
}

// Returns true when the key was used for the oscilloscope, and false to let the event go on.
bool MainWindow::_handle_arrow_key(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    // Arrows move the cursor of a text field that has the focus.
    if (focus_takes_text(QApplication::focusWidget())) return false;
    const auto* key_event = static_cast<QKeyEvent*>(event);
    // Holding a key down moves a slider by a single step, because the repeats are not consumed.
    if (key_event->isAutoRepeat()) return false;
    // The sliders keep their values in range, so a key at an end changes
    // nothing but is consumed all the same.
    switch (key_event->key()) {
        // setValue emits valueChanged, so the connected handlers update the widget and the labels
        // just as a drag would.
        case Qt::Key_Right: waveform_zoom_slider->setValue(waveform_zoom_slider->value() + 1); return true;
        case Qt::Key_Left: waveform_zoom_slider->setValue(waveform_zoom_slider->value() - 1); return true;
        case Qt::Key_Up: waveform_gain_slider->setValue(waveform_gain_slider->value() + 1); return true;
        case Qt::Key_Down: waveform_gain_slider->setValue(waveform_gain_slider->value() - 1); return true;
        default: return false;
    }
}

}  // namespace tonvela::gui
