/*
 * Stands in for a MIDI input service: the test steers the port list, availability and one-shot
 * open failures, and injects messages into the event queue that the code under test drains. Source
 * ids come from a counter that starts at 1, and each opening gets a new id, so 0 always means
 * closed. Sending threads read the two atomic ids and nothing else. check() compares the ports now
 * listed with the previous listing, closes an opened port that has vanished, and ends the own port
 * when the system is unavailable.
 */
#include "support/fake_midi_input_service.h"

#include <algorithm>
#include <utility>

namespace tonvela::midi_input {

// `_last_ports` starts equal to the initial list, so the first check() reports no change unless
// set_ports() was called.
FakeMidiInputService::FakeMidiInputService(std::vector<MidiPort> ports, std::size_t queue_capacity)
    : _queue(queue_capacity), _ports(std::move(ports)), _last_ports(_ports) {}

void FakeMidiInputService::set_ports(std::vector<MidiPort> ports) { _ports = std::move(ports); }

void FakeMidiInputService::set_unavailable(std::optional<std::string> reason) { _unavailable = std::move(reason); }

void FakeMidiInputService::fail_next_open(MidiErrorKind kind, std::string message) {
    _next_failure.emplace(kind, message);
}

void FakeMidiInputService::throw_if_told() {
    if (!_next_failure) return;
    const MidiInputError failure = *_next_failure;
    // The failure is reset before it is thrown, so only one open fails and the next one proceeds.
    _next_failure.reset();
    throw failure;
}

bool FakeMidiInputService::send(const std::atomic<SourceId>& from, std::initializer_list<std::uint8_t> message) {
    const SourceId source = from.load();
    // 0 means that port is closed; nothing is queued and the caller sees false.
    if (source == 0) return false;
    _queue.push(MidiEvent::from_bytes(std::span<const std::uint8_t>(message.begin(), message.size()), source));
    return true;
}

bool FakeMidiInputService::send_from_opened(std::initializer_list<std::uint8_t> message) {
    return send(_opened_source, message);
}

bool FakeMidiInputService::send_from_own(std::initializer_list<std::uint8_t> message) {
    return send(_own_source, message);
}

std::optional<std::string> FakeMidiInputService::unavailable_reason() const { return _unavailable; }

std::vector<MidiPort> FakeMidiInputService::ports() {
    // Updating `_last_ports` here means a check() after this call reports no change from what this
    // call already returned.
    _last_ports = _unavailable ? std::vector<MidiPort>{} : _ports;
    return _last_ports;
}

OpenedPort FakeMidiInputService::open(const std::string& port_id) {
    // Any open port is closed first, even if this open then throws, so a failed open leaves
    // nothing opened.
    close();
    throw_if_told();
    if (_unavailable) throw MidiInputError(MidiErrorKind::no_midi_system, *_unavailable);
    const auto found = std::find_if(_ports.begin(), _ports.end(), [&](const MidiPort& p) { return p.id == port_id; });
    if (found == _ports.end()) {
        throw MidiInputError(MidiErrorKind::port_not_found, "El puerto MIDI «" + port_id + "» ya no está disponible.");
    }
    // A fresh id per opening lets events from an earlier opening be told apart from later ones.
    _opened = OpenedPort{*found, _next_source++};
    _opened_source = _opened->source;
    return *_opened;
}

std::optional<SourceId> FakeMidiInputService::close() {
    if (!_opened) return std::nullopt;
    const SourceId source = _opened->source;
    _opened.reset();
    _opened_source = 0;
    return source;
}

std::optional<OpenedPort> FakeMidiInputService::opened() const { return _opened; }

void FakeMidiInputService::open_own_port() {
    throw_if_told();
    if (_unavailable) throw MidiInputError(MidiErrorKind::no_midi_system, *_unavailable);
    // Opening again while already open keeps the existing id.
    if (_own_source == 0) _own_source = _next_source++;
}

std::vector<SourceId> FakeMidiInputService::close_own_port() {
    // exchange makes the id come out only once; a second close returns an empty list.
    const SourceId source = _own_source.exchange(0);
    if (source == 0) return {};
    return {source};
}

bool FakeMidiInputService::own_port_open() const { return _own_source != 0; }

PortCheck FakeMidiInputService::check() {
    PortCheck result;
    result.ports = _unavailable ? std::vector<MidiPort>{} : _ports;
    // A vanished port is reported, its source is listed as ended, and it is closed.
    if (_opened && std::find(result.ports.begin(), result.ports.end(), _opened->port) == result.ports.end()) {
        result.vanished = _opened;
        result.ended.push_back(_opened->source);
        close();
    }
    // The own port is ended only when the system goes away; port-list changes leave it alone.
    if (_unavailable) {
        for (const SourceId source : close_own_port()) result.ended.push_back(source);
    }
    result.ports_changed = result.ports != _last_ports;
    _last_ports = result.ports;
    // Compared with the previous check(), so only the first check after a change reports it.
    result.availability_changed = _unavailable.has_value() != _was_unavailable;
    _was_unavailable = _unavailable.has_value();
    return result;
}

std::vector<MidiEvent> FakeMidiInputService::take_events(std::size_t max) { return _queue.take(max); }

bool FakeMidiInputService::has_events() const { return !_queue.empty(); }

QueueStats FakeMidiInputService::stats() const { return _queue.stats(); }

void FakeMidiInputService::set_events_ready(std::function<void()> ready) { _queue.set_ready_callback(std::move(ready)); }

}  // namespace tonvela::midi_input
