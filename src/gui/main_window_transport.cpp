// The MIDI transport of the main window: open, replay and stop a MIDI file,
// follow it and seek in it with the position slider. Each start makes a new
// MidiPlayer whose queued signals are routed into the external note handlers.
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QProxyStyle>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "config/settings.h"
#include "gui/main_window.h"
#include "gui/piano_keyboard.h"
#include "midi_playback/smf_reader.h"

namespace tonvela::gui {
namespace {

// Left-button presses on a slider's groove jump to the pressed value instead
// of paging towards it.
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

}  // namespace

namespace {

using midi_playback::MidiPlayer;
using midi_playback::SmfError;
using midi_playback::SmfErrorKind;

// The longest the window waits for a stopping player; it notices a stop
// within 0.05 s, so this is only reached if something is badly wrong.
constexpr unsigned long PLAYER_STOP_WAIT_MS = 2000;

}  // namespace

// The byte offset is kept for whoever has to look at the file.
QString describe_midi_error(const SmfError& error) {
    QString reason;
    switch (error.kind()) {
        case SmfErrorKind::cannot_open: return QStringLiteral("no se puede leer el archivo.");
        case SmfErrorKind::too_large: return QStringLiteral("el archivo es demasiado grande (más de 64 MiB).");
        case SmfErrorKind::not_smf: return QStringLiteral("no es un archivo MIDI estándar (no empieza por «MThd»).");
        case SmfErrorKind::truncated: reason = QStringLiteral("el archivo está cortado"); break;
        case SmfErrorKind::chunk_past_end: reason = QStringLiteral("un bloque dice ser más largo que el archivo"); break;
        case SmfErrorKind::bad_header: reason = QStringLiteral("la cabecera MIDI no es válida"); break;
        case SmfErrorKind::unsupported_format: reason = QStringLiteral("formato MIDI no admitido (solo 0, 1 y 2)"); break;
        case SmfErrorKind::bad_division: reason = QStringLiteral("la división de tiempo de la cabecera no es válida"); break;
        case SmfErrorKind::missing_track: reason = QStringLiteral("faltan pistas que la cabecera anuncia"); break;
        case SmfErrorKind::event_past_chunk_end: reason = QStringLiteral("un evento se sale de su pista"); break;
        case SmfErrorKind::bad_vlq: reason = QStringLiteral("una cantidad de longitud variable es demasiado larga"); break;
        case SmfErrorKind::running_status_without_status: reason = QStringLiteral("hay datos sin byte de estado"); break;
        case SmfErrorKind::bad_status: reason = QStringLiteral("hay un byte de estado no válido"); break;
        case SmfErrorKind::bad_data_byte: reason = QStringLiteral("hay un byte de datos no válido"); break;
        case SmfErrorKind::bad_tempo: reason = QStringLiteral("un evento de tempo no tiene 3 bytes"); break;
        case SmfErrorKind::too_many_events: reason = QStringLiteral("el archivo tiene demasiados eventos"); break;
    }
    if (reason.isEmpty()) reason = QString::fromStdString(error.what());
    return reason + QStringLiteral(" (byte %1).").arg(static_cast<qulonglong>(error.offset()));
}

// --- Construction and close ---------------------------------------------------------

void MainWindow::_create_midi_transport() {
    open_midi_button = new QPushButton(QStringLiteral("Abrir MIDI..."), this);
    replay_midi_button = new QPushButton(QStringLiteral("Reproducir de nuevo"), this);
    replay_midi_button->setEnabled(false);
    stop_midi_button = new QPushButton(QStringLiteral("Detener"), this);
    stop_midi_button->setEnabled(false);
    midi_file_label = new QLabel(QStringLiteral("Sin archivo MIDI"), this);
    connect(open_midi_button, &QPushButton::clicked, this, &MainWindow::_on_open_midi);
    connect(replay_midi_button, &QPushButton::clicked, this, &MainWindow::_on_replay_midi);
    connect(stop_midi_button, &QPushButton::clicked, this, &MainWindow::_stop_midi_playback);
}

void MainWindow::_add_midi_transport(QHBoxLayout* row) {
    row->addWidget(open_midi_button);
    row->addWidget(replay_midi_button);
    row->addWidget(stop_midi_button);
    row->addWidget(midi_file_label);
}

QLayout* MainWindow::_create_seek_bar() {
    position_slider = new QSlider(Qt::Horizontal, this);
    // A click on the groove puts the handle there, as in media players, and
    // the seek happens when the button is let go.
    auto* jump_style = new JumpClickSliderStyle;
    jump_style->setParent(position_slider);
    position_slider->setStyle(jump_style);
    position_slider->setRange(0, SLIDER_RESOLUTION);
    position_slider->setEnabled(false);
    position_label = new QLabel(QStringLiteral("0:00 / 0:00"), this);
    // Only the handle seeks: valueChanged stays unconnected, so a value set
    // any other way is simply overwritten by the next position.
    connect(position_slider, &QSlider::sliderPressed, this, &MainWindow::_on_slider_pressed);
    connect(position_slider, &QSlider::sliderReleased, this, &MainWindow::_on_slider_released);
    auto* seek_bar = new QHBoxLayout;
    seek_bar->addWidget(position_slider);
    seek_bar->addWidget(position_label);
    return seek_bar;
}

void MainWindow::_close_midi_transport() { _stop_midi_playback(); }

MainWindow::MidiPlayerKeeper::~MidiPlayerKeeper() {
    for (const QPointer<MidiPlayer>& player : players) {
        if (player.isNull()) continue;
        // The window is half destroyed: nothing the player still sends may reach it.
        player->disconnect();
        player->stop();
        if (player->isRunning() && !player->wait(PLAYER_STOP_WAIT_MS)) {
            // Destroying a running thread would abort the program; it goes
            // when it finishes, if an event loop is left to run deleteLater.
            QObject::connect(player, &QThread::finished, player, &QObject::deleteLater);
            continue;
        }
        delete player.data();
    }
}

// --- Transport actions ---------------------------------------------------------------

QString MainWindow::_format_seconds(double seconds) {
    // Beyond any real file; keeps the conversion to an integer defined.
    constexpr double LONGEST = 1e12;
    const double whole = std::isnan(seconds) ? 0.0 : std::clamp(std::trunc(seconds), 0.0, LONGEST);
    const auto total = static_cast<long long>(whole);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

void MainWindow::_on_open_midi() {
    const QString path = _choose_file(this, QStringLiteral("Abrir archivo MIDI"),
                                      QString::fromStdString(settings::MIDI_DIR.string()),
                                      QStringLiteral("Archivos MIDI (*.mid *.midi)"));
    if (path.isEmpty()) return;
    open_midi_file(path);
}

bool MainWindow::open_midi_file(const QString& path) {
    bool opened = false;
    _guarded("abrir el archivo MIDI", [&] {
        double duration = 0.0;
        try {
            duration = midi_playback::get_duration_seconds(path);
        } catch (const SmfError& error) {
            QMessageBox::warning(this, QStringLiteral("Abrir archivo MIDI"),
                                 QStringLiteral("No se pudo abrir el archivo MIDI «%1».\n\nMotivo: %2")
                                     .arg(QFileInfo(path).fileName(), describe_midi_error(error)));
            return;
        }
        _current_midi_path = path;
        _current_duration = duration;
        midi_file_label->setText(QFileInfo(path).fileName());
        replay_midi_button->setEnabled(true);
        position_slider->setEnabled(true);
        opened = true;
        _start_midi_playback(0.0);
    });
    return opened;
}

void MainWindow::_on_replay_midi() { _start_midi_playback(0.0); }

void MainWindow::_start_midi_playback(double start_offset) {
    if (!_current_midi_path) return;
    _stop_midi_playback();

    _guarded("reproducir el archivo MIDI", [&] {
        MidiPlayer* player = nullptr;
        try {
            player = new MidiPlayer(*_current_midi_path, start_offset);
        } catch (const SmfError&) {
            return;  // the stop above left the transport ready
        }
        std::erase_if(_midi_players.players, [](const QPointer<MidiPlayer>& p) { return p.isNull(); });
        _midi_players.players.emplace_back(player);
        // Queued after everything the thread emitted, so by the time the player
        // is deleted no signal of it is left to be mistaken for another's.
        connect(player, &QThread::finished, player, &QObject::deleteLater);
        midi_player = player;
        connect(player, &MidiPlayer::note_on, this, &MainWindow::_on_midi_note_on);
        connect(player, &MidiPlayer::note_off, this, &MainWindow::_on_midi_note_off);
        connect(player, &MidiPlayer::position_changed, this, &MainWindow::_on_midi_position_changed);
        connect(player, &MidiPlayer::playback_finished, this, &MainWindow::_on_midi_playback_finished);

        open_midi_button->setEnabled(false);
        replay_midi_button->setEnabled(false);
        stop_midi_button->setEnabled(true);
        _update_position_display(start_offset);
        player->start();
    });
}

void MainWindow::_stop_midi_playback() {
    if (midi_player != nullptr && midi_player->isRunning()) {
        midi_player->stop();
        midi_player->wait(PLAYER_STOP_WAIT_MS);
    }
    // Whatever the stopped player queued before it saw the request must not
    // start a note that nothing would end: it is no longer followed.
    midi_player = nullptr;

    // The transport below becomes ready even when silencing failed, so the
    // user can try again.
    _guarded("detener el sonido", [this] {
        synth->all_notes_off();
        for (int note : _external_active_notes) {
            keyboard->set_external_active(note, false);
            _active_notes.erase(note);
        }
        _external_active_notes.clear();
        _update_comparison_highlight();
        _show_info();
    });

    open_midi_button->setEnabled(true);
    replay_midi_button->setEnabled(_current_midi_path.has_value());
    stop_midi_button->setEnabled(false);
}

// --- The current player's signals ---------------------------------------------------

bool MainWindow::_is_current_player() const {
    const QObject* source = sender();
    return source != nullptr && source == midi_player.data();
}

void MainWindow::_on_midi_note_on(int note, int velocity) {
    if (_is_current_player()) _on_external_note_on(note, velocity);
}

void MainWindow::_on_midi_note_off(int note) {
    if (_is_current_player()) _on_external_note_off(note);
}

void MainWindow::_on_midi_position_changed(double seconds) {
    if (!_is_current_player() || _seeking) return;
    _update_position_display(seconds);
}

void MainWindow::_on_midi_playback_finished() {
    if (!_is_current_player()) return;
    open_midi_button->setEnabled(true);
    replay_midi_button->setEnabled(_current_midi_path.has_value());
    stop_midi_button->setEnabled(false);
}

// --- Position display and seeking ---------------------------------------------------

void MainWindow::_update_position_display(double seconds) {
    if (_current_duration > 0.0) {
        // nearbyint rounds an exact half to the even neighbour (the default
        // rounding mode), as every displayed rounding in the program does.
        const double steps = std::nearbyint(seconds / _current_duration * SLIDER_RESOLUTION);
        const QSignalBlocker block(position_slider);
        position_slider->setValue(static_cast<int>(std::clamp(steps, 0.0, double{SLIDER_RESOLUTION})));
    }
    position_label->setText(_format_seconds(seconds) + QStringLiteral(" / ") + _format_seconds(_current_duration));
}

void MainWindow::_on_slider_pressed() { _seeking = true; }

void MainWindow::_on_slider_released() {
    _seeking = false;
    const double offset = position_slider->value() / double{SLIDER_RESOLUTION} * _current_duration;
    _start_midi_playback(offset);
}

}  // namespace tonvela::gui
