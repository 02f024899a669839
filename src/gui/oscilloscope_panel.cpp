#include "gui/oscilloscope_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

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

int default_zoom_index() {
    int index = 0;
    while (ZOOM_STEPS_SECONDS[static_cast<std::size_t>(index)] != DEFAULT_WINDOW_SECONDS) ++index;
    return index;
}

int gain_to_slider(double gain) { return static_cast<int>(std::lround(gain * GAIN_STEPS_PER_UNIT)); }

// A label drawn like a key of a computer keyboard; it reacts to nothing.
QLabel* make_key_cap(const QString& symbol, QWidget* parent) {
    auto* cap = new QLabel(symbol, parent);
    cap->setAlignment(Qt::AlignCenter);
    cap->setFixedSize(KEY_CAP_SIZE, KEY_CAP_SIZE);
    cap->setStyleSheet(KEY_CAP_STYLE);
    return cap;
}

bool is_arrow(int key) { return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down; }

}  // namespace

OscilloscopePanel::OscilloscopePanel(QWidget* parent)
    : QWidget(parent), _recorder(std::make_unique<audio_capture::LoopbackRecorder>()) {
    _waveform = new WaveformWidget(*_recorder, this);

    _zoom_label = new QLabel(this);
    _zoom_slider = new QSlider(Qt::Horizontal, this);
    _zoom_slider->setRange(0, static_cast<int>(ZOOM_STEPS_SECONDS.size()) - 1);
    _zoom_slider->setValue(default_zoom_index());
    _zoom_slider->setTickPosition(QSlider::TicksBelow);
    _zoom_slider->setTickInterval(1);
    _zoom_slider->setFixedWidth(ZOOM_SLIDER_WIDTH);
    connect(_zoom_slider, &QSlider::valueChanged, this, &OscilloscopePanel::_on_zoom_slider_changed);
    _on_zoom_slider_changed(_zoom_slider->value());

    _gain_label = new QLabel(this);
    _gain_slider = new QSlider(Qt::Vertical, this);
    _gain_slider->setRange(gain_to_slider(MIN_VERTICAL_GAIN), gain_to_slider(MAX_VERTICAL_GAIN));
    _gain_slider->setValue(gain_to_slider(DEFAULT_VERTICAL_GAIN));
    _gain_slider->setTickPosition(QSlider::TicksRight);
    _gain_slider->setTickInterval(2);
    _gain_slider->setFixedHeight(GAIN_SLIDER_HEIGHT);
    connect(_gain_slider, &QSlider::valueChanged, this, &OscilloscopePanel::_on_gain_slider_changed);
    _on_gain_slider_changed(_gain_slider->value());

    _enabled_check = new QCheckBox(QStringLiteral("Onda real (loopback):"), this);
    _enabled_check->setChecked(false);
    connect(_enabled_check, &QCheckBox::toggled, this, &OscilloscopePanel::_on_enabled_toggled);
    QLabel* left_cap = make_key_cap(QStringLiteral("←"), this);
    QLabel* right_cap = make_key_cap(QStringLiteral("→"), this);
    QLabel* up_cap = make_key_cap(QStringLiteral("↑"), this);
    QLabel* down_cap = make_key_cap(QStringLiteral("↓"), this);

    auto* controls_row = new QHBoxLayout;
    controls_row->addWidget(_enabled_check);
    controls_row->addWidget(_zoom_label);
    controls_row->addWidget(left_cap);
    controls_row->addWidget(_zoom_slider);
    controls_row->addWidget(right_cap);
    controls_row->addStretch();

    // The key caps stand beside the gain slider's ends rather than above and
    // below it, so that the panel fits a laptop's screen with the rest of the window.
    auto* caps_column = new QVBoxLayout;
    caps_column->setSpacing(0);
    caps_column->addWidget(up_cap);
    caps_column->addStretch();
    caps_column->addWidget(down_cap);
    auto* gain_row = new QHBoxLayout;
    gain_row->addLayout(caps_column);
    gain_row->addWidget(_gain_slider);
    gain_row->addStretch();
    auto* gain_column = new QVBoxLayout;
    gain_column->addWidget(_gain_label);
    gain_column->addLayout(gain_row);
    gain_column->addStretch();
    auto* canvas_row = new QHBoxLayout;
    canvas_row->addWidget(_waveform, 1);
    canvas_row->addLayout(gain_column);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(controls_row);
    column->addLayout(canvas_row);

    _dependent_widgets = {_zoom_label, left_cap, _zoom_slider, right_cap, _waveform,
                          _gain_label, up_cap,   _gain_slider, down_cap};
    _on_enabled_toggled(_enabled_check->isChecked());
}

OscilloscopePanel::~OscilloscopePanel() {
    // Child widgets would otherwise be deleted by QWidget's destructor, after
    // the recorder member they read from.
    delete _waveform;
    _waveform = nullptr;
    stop_recorder();
}

void OscilloscopePanel::stop_recorder() { _recorder->stop(); }

void OscilloscopePanel::_on_zoom_slider_changed(int index) {
    const double seconds = ZOOM_STEPS_SECONDS.at(static_cast<std::size_t>(index));
    _waveform->set_window_seconds(seconds);
    // 'g' with six digits: 0.02 stays 0.02 and 1.0 shows as 1, in any locale.
    _zoom_label->setText(QStringLiteral("Zoom: ") + QString::number(seconds, 'g', 6) + QStringLiteral(" s"));
}

void OscilloscopePanel::_on_gain_slider_changed(int raw_value) {
    const double gain = raw_value / GAIN_STEPS_PER_UNIT;
    _waveform->set_vertical_gain(gain);
    _gain_label->setText(QStringLiteral("Zoom vert.: ") + QString::number(gain, 'f', 1) + QStringLiteral("x"));
}

void OscilloscopePanel::_on_enabled_toggled(bool enabled) {
    for (QWidget* widget : _dependent_widgets) widget->setVisible(enabled);
    if (enabled) {
        _recorder->start();
    } else {
        _recorder->stop();
    }
    emit enabled_changed(enabled);
}

bool OscilloscopePanel::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: return _handle_arrow_press(static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease: {
            const auto* key_event = static_cast<QKeyEvent*>(event);
            if (is_arrow(key_event->key()) && !key_event->isAutoRepeat()) {
                _held.erase(key_event->key());
                _released_at[key_event->key()] = key_event->timestamp();
            }
            return false;
        }
        case QEvent::ApplicationDeactivate:
            // The release of a key held while the program loses the keyboard goes elsewhere.
            _held.clear();
            return false;
        default: return QWidget::eventFilter(watched, event);
    }
}

bool OscilloscopePanel::_handle_arrow_press(const QKeyEvent* key_event) {
    const int key = key_event->key();
    if (!is_arrow(key)) return false;
    // Arrows move the cursor of a text field that has the focus.
    if (focus_takes_text(QApplication::focusWidget())) return false;
    if (key_event->isAutoRepeat() || _held.contains(key)) return false;
    _held.insert(key);
    // A release and a press of the same key at the same instant are a repeat
    // that the window system did not mark as one; no hand is that fast.
    const auto released = _released_at.find(key);
    if (key_event->timestamp() != 0 && released != _released_at.end() && released->second == key_event->timestamp()) {
        return false;
    }
    // The sliders keep their values in range, so a key at an end changes
    // nothing but is consumed all the same.
    switch (key) {
        case Qt::Key_Right: _zoom_slider->setValue(_zoom_slider->value() + 1); return true;
        case Qt::Key_Left: _zoom_slider->setValue(_zoom_slider->value() - 1); return true;
        case Qt::Key_Up: _gain_slider->setValue(_gain_slider->value() + 1); return true;
        case Qt::Key_Down: _gain_slider->setValue(_gain_slider->value() - 1); return true;
        default: return false;
    }
}

}  // namespace tonvela::gui
