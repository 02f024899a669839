#include "gui/midi_transport.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <utility>

#include "config/settings.h"

namespace tonvela::gui {
namespace {

using midi_playback::MidiPlayer;
using midi_playback::SmfError;

// How often the window looks whether a file being opened has been read.
constexpr int READ_POLL_MS = 10;

// Left-button presses on a slider's groove jump to the pressed value instead
// of paging towards it, as in media players.
class JumpClickSliderStyle : public QProxyStyle {
public:
    // No base given: QProxyStyle makes its own instance of the application's
    // style (handing it the application's would transfer its ownership).
    JumpClickSliderStyle() = default;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* result) const override {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, result);
    }
};

QHBoxLayout* bare_row(QWidget* owner) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

}  // namespace

QString format_seconds(double seconds) {
    // Beyond any real file; keeps the conversion to an integer defined.
    constexpr double LONGEST = 1e12;
    const double whole = std::isnan(seconds) ? 0.0 : std::clamp(std::trunc(seconds), 0.0, LONGEST);
    const auto total = static_cast<long long>(whole);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

MidiTransport::MidiTransport(QWidget* window, synth::SynthEngine& engine)
    : QObject(window), _window(window), _engine(engine), _choose_file(choose_file_with_dialog) {
    _controls = new QWidget(window);
    _open_button = new QPushButton(QStringLiteral("Abrir MIDI..."), _controls);
    _replay_button = new QPushButton(QStringLiteral("Reproducir de nuevo"), _controls);
    _replay_button->setEnabled(false);
    _stop_button = new QPushButton(QStringLiteral("Detener"), _controls);
    _stop_button->setToolTip(QStringLiteral("Detiene el archivo MIDI y silencia todas las notas, vengan de donde vengan."));
    _file_label = new QLabel(QStringLiteral("Sin archivo MIDI"), _controls);
    _export_button = new QPushButton(QStringLiteral("Exportar audio…"), _controls);
    _export_button->setEnabled(false);
    QHBoxLayout* buttons = bare_row(_controls);
    buttons->addWidget(_open_button);
    buttons->addWidget(_replay_button);
    buttons->addWidget(_stop_button);
    buttons->addWidget(_file_label);
    buttons->addWidget(_export_button);
    connect(_open_button, &QPushButton::clicked, this, &MidiTransport::_on_open_clicked);
    connect(_replay_button, &QPushButton::clicked, this, [this] { _start(0.0); });
    connect(_stop_button, &QPushButton::clicked, this, &MidiTransport::stop);
    connect(_export_button, &QPushButton::clicked, this, &MidiTransport::export_requested);

    _seek_bar = new QWidget(window);
    _position_slider = new QSlider(Qt::Horizontal, _seek_bar);
    auto* jump_style = new JumpClickSliderStyle;
    jump_style->setParent(_position_slider);
    _position_slider->setStyle(jump_style);
    _position_slider->setRange(0, SLIDER_RESOLUTION);
    _position_slider->setEnabled(false);
    _position_label = new QLabel(QStringLiteral("0:00 / 0:00"), _seek_bar);
    QHBoxLayout* seek_row = bare_row(_seek_bar);
    seek_row->addWidget(_position_slider);
    seek_row->addWidget(_position_label);
    // Only the handle seeks, when it is let go: valueChanged stays
    // unconnected, so a value set any other way is overwritten by the next position.
    connect(_position_slider, &QSlider::sliderPressed, this, [this] { _seeking = true; });
    connect(_position_slider, &QSlider::sliderReleased, this, &MidiTransport::_on_slider_released);
}

MidiTransport::~MidiTransport() {
    // Nothing the player still does may reach a transport being destroyed.
    if (_player != nullptr) {
        _player->disconnect(this);
        _player->stop();
    }
}

void MidiTransport::_on_open_clicked() {
    const QString path = _choose_file(_window, QStringLiteral("Abrir archivo MIDI"), to_qstring(settings::MIDI_DIR),
                                      QStringLiteral("Archivos MIDI (*.mid *.midi)"));
    if (path.isEmpty()) return;
    open_file(path);
}

bool MidiTransport::open_file(const QString& path) {
    // Read on a thread of its own: a large file takes a moment, and the window
    // goes on painting meanwhile (the oscilloscope, the keys of what sounds).
    // User input waits, so nothing can start or open meanwhile.
    auto reading = std::async(std::launch::async, [path] { return midi_playback::read_midi_file(path); });
    if (reading.wait_for(std::chrono::milliseconds(READ_POLL_MS)) != std::future_status::ready) {
        const bool open_enabled = _open_button->isEnabled();
        _open_button->setEnabled(false);
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready) loop.quit();
        });
        poll.start(READ_POLL_MS);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        _open_button->setEnabled(open_enabled);
    }
    midi_playback::MidiFileNotes notes;
    try {
        notes = reading.get();
    } catch (const SmfError& error) {
        QMessageBox::warning(_window, QStringLiteral("Abrir archivo MIDI"),
                             QStringLiteral("No se pudo abrir el archivo MIDI «%1».\n\nMotivo: %2")
                                 .arg(QFileInfo(path).fileName(), describe_midi_error(error)));
        return false;
    }
    const double duration = notes.length_seconds;
    _events = std::make_shared<const std::vector<midi_playback::NoteEvent>>(std::move(notes.events));
    _current_file = path;
    _duration = duration;
    // A long name ends in "…" (whole in the tooltip): the row, and so the
    // window, keeps its width whatever file is open.
    const QString name = QFileInfo(path).fileName();
    const QString shown = _file_label->fontMetrics().elidedText(name, Qt::ElideMiddle, FILE_LABEL_WIDTH);
    _file_label->setText(shown);
    _file_label->setToolTip(shown == name ? QString() : name);
    _replay_button->setEnabled(true);
    _export_button->setEnabled(true);
    _position_slider->setEnabled(true);
    _start(0.0);
    return true;
}

void MidiTransport::_start(double start_offset) {
    if (!_current_file || !_events) return;
    stop();

    auto* player = new MidiPlayer(_engine, _events, start_offset, this);
    _player = player;
    // Each connection checks that its player is still the one followed.
    connect(player, &MidiPlayer::note_on, this, [this, player](int note, int velocity) {
        if (player != _player) return;
        _sounding.insert(note);
        emit note_on(note, velocity);
    });
    connect(player, &MidiPlayer::note_off, this, [this, player](int note) {
        if (player != _player) return;
        _sounding.erase(note);
        emit note_off(note);
    });
    connect(player, &MidiPlayer::position_changed, this, [this, player](double seconds) {
        if (player != _player || _seeking) return;
        show_position(_position_slider, _position_label, seconds, _duration);
    });
    connect(player, &MidiPlayer::playback_finished, this, [this, player] {
        if (player == _player) _on_player_finished();
    });

    _open_button->setEnabled(false);
    _replay_button->setEnabled(false);
    show_position(_position_slider, _position_label, start_offset, _duration);
    player->start();
}

void MidiTransport::stop() {
    // No longer followed first: nothing the stopping player reports counts.
    if (MidiPlayer* player = std::exchange(_player, nullptr)) {
        player->stop();
        player->deleteLater();
    }
    _sounding.clear();
    emit stopped();
    _show_ready();
}

void MidiTransport::_on_player_finished() {
    // A file may end with notes it never released; they end with it.
    const std::set<int> left_sounding = std::exchange(_sounding, {});
    for (int note : left_sounding) emit note_off(note);
    _show_ready();
}

void MidiTransport::_show_ready() {
    _open_button->setEnabled(true);
    _replay_button->setEnabled(_current_file.has_value());
    _export_button->setEnabled(_current_file.has_value());
}

void MidiTransport::show_position(QSlider* slider, QLabel* label, double seconds, double duration) {
    if (duration > 0.0) {
        // nearbyint rounds an exact half to the even neighbour (the default
        // rounding mode), as every displayed rounding in the program does.
        const double steps = std::nearbyint(seconds / duration * SLIDER_RESOLUTION);
        const QSignalBlocker block(slider);
        slider->setValue(static_cast<int>(std::clamp(steps, 0.0, double{SLIDER_RESOLUTION})));
    }
    label->setText(format_seconds(seconds) + QStringLiteral(" / ") + format_seconds(duration));
}

void MidiTransport::_on_slider_released() {
    _seeking = false;
    _start(_position_slider->value() / double{SLIDER_RESOLUTION} * _duration);
}

}  // namespace tonvela::gui
