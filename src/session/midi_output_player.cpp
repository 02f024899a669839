/*
 * Sends the session to MIDI output. The constructor builds the service, opens the own port and the
 * remembered one, then creates a TuningTransmitter that reads the engine's note tap and sends
 * bytes through the service. The tuning goes out at start and on every Session::tuning_changed,
 * and it is resent when a port is chosen or a program connects to the own port. check polls the
 * service, reports a vanished port, reopens the own port when the system returns and refreshes the
 * list.
 */
#include "session/midi_output_player.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "session/session.h"
#include "tuning_engine/base.h"

namespace tonvela::session {

MidiOutputPlayer::MidiOutputPlayer(Session& session,
                                   std::function<std::unique_ptr<midi_input::MidiOutputService>()> make_service,
                                   const std::string& remembered, OutputOptions options, QObject* parent)
    : QObject(parent), _session(session) {
    try {
        _service = make_service();
    } catch (const std::exception& error) {
        _start_failure = QStringLiteral("No se pudo iniciar la salida MIDI: %1").arg(QString::fromUtf8(error.what()));
        return;
    }
    // An unavailable system skips only opening ports; the transmitter and the tuning connection
    // are still set up.
    if (!_service->unavailable_reason()) {
        try {
            _service->open_own_port();
        } catch (const midi_input::MidiInputError& error) {
            std::fprintf(stderr, "tonvela: %s\n", error.what());
        }
        _ports = _service->ports();
        const bool present = std::any_of(_ports.begin(), _ports.end(), [&](const auto& port) { return port.id == remembered; });
        if (!remembered.empty() && present) {
            try {
                _service->open(remembered);
            } catch (const midi_input::MidiInputError& error) {
                std::fprintf(stderr, "tonvela: %s\n", error.what());
            }
        }
    }
    // The lambda keeps a raw pointer, which stays valid because the destructor resets _transmitter
    // before _service.
    midi_input::MidiOutputService* service = _service.get();
    _transmitter = std::make_unique<TuningTransmitter>(
        _session.engine().note_tap(), [service](std::span<const std::uint8_t> bytes) { return service->send(bytes); },
        options);
    connect(&_session, &Session::tuning_changed, this, &MidiOutputPlayer::_send_tuning);
    _send_tuning();
}

MidiOutputPlayer::~MidiOutputPlayer() {
    // The transmitter's thread sends through the service: it ends first.
    _transmitter.reset();
    _service.reset();
}

// Keys at 0 Hz, which the tuning leaves silent, keep their value-initialised entry; every other
// key becomes absolute cents through freq_to_cents.
scala::KeyCents MidiOutputPlayer::key_cents(const Session& session) {
    scala::KeyCents keys{};
    const auto& hz = session.tuning().hz;
    for (std::size_t key = 0; key < hz.size(); ++key) {
        if (hz[key] > 0.0) keys[key] = tuning::freq_to_cents(hz[key]);
    }
    return keys;
}

void MidiOutputPlayer::_send_tuning() {
    // Before the first apply_tuning there is no system, so the constructor's call sends nothing
    // and the first tuning_changed does.
    if (!_transmitter || _session.tuning().system == nullptr) return;
    _transmitter->set_tuning(key_cents(_session), _session.tuning().system->display_name());
}

std::optional<QString> MidiOutputPlayer::unavailable() const {
    if (_start_failure) return _start_failure;
    if (!_service) return QStringLiteral("No hay salida MIDI.");
    if (auto reason = _service->unavailable_reason()) return QString::fromStdString(*reason);
    return std::nullopt;
}

std::string MidiOutputPlayer::opened_id() const {
    if (!_service) return {};
    const auto opened = _service->opened();
    return opened ? opened->id : std::string();
}

std::optional<QString> MidiOutputPlayer::choose(const std::string& port_id) {
    // Without a service this returns the start failure or the no-output message instead of no
    // value.
    if (!_service) return unavailable();
    if (port_id.empty()) {
        // Closing sends no tuning; ports_changed tells the view the choice is now none.
        _service->close();
        emit ports_changed();
        return std::nullopt;
    }
    try {
        _service->open(port_id);
    } catch (const midi_input::MidiInputError& error) {
        // ports_changed comes on failure too, so the view re-reads opened_id().
        emit ports_changed();
        return QString::fromStdString(error.what());
    }
    // A receiver starts from its own tuning: it gets ours before the next note.
    if (_transmitter) _transmitter->resend();
    emit ports_changed();
    return std::nullopt;
}

void MidiOutputPlayer::set_options(const OutputOptions& options) {
    if (_transmitter) _transmitter->set_options(options);
}

// Defaults are returned only when the factory threw and no transmitter exists.
OutputOptions MidiOutputPlayer::options() const { return _transmitter ? _transmitter->options() : OutputOptions{}; }

TransmitterStats MidiOutputPlayer::stats() const { return _transmitter ? _transmitter->stats() : TransmitterStats{}; }

void MidiOutputPlayer::check() {
    if (!_service) return;
    const midi_input::OutputCheck found = _service->check();
    if (found.vanished) {
        emit message(QStringLiteral("Se desconectó la salida MIDI «%1».").arg(QString::fromStdString(found.vanished->name)));
    }
    if (found.availability_changed) {
        if (!_service->unavailable_reason() && !_service->own_port_open()) {
            try {
                _service->open_own_port();
            } catch (const midi_input::MidiInputError&) {
            }
        }
        emit availability_changed();
    }
    // A program that connected to the own port starts from its own tuning.
    if (found.own_port_connected && _transmitter) _transmitter->resend();
    if (found.ports_changed || found.vanished || found.availability_changed) {
        _ports = found.ports;
        // _ports is updated even while unavailable, but the view is only told when the system is
        // there.
        if (!_service->unavailable_reason()) emit ports_changed();
    }
}

}  // namespace tonvela::session
