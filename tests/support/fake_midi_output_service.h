#pragma once
// A MIDI output service with no MIDI system behind it, for the tests of what
// uses one: the test sets the ports there are, says when a program connects
// to the own port, and reads every message sent (from the sending thread).

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi_input/midi_output_service.h"

namespace tonvela::midi_input {

class FakeMidiOutputService : public MidiOutputService {
public:
    using Message = std::vector<std::uint8_t>;

    explicit FakeMidiOutputService(std::vector<MidiPort> ports = {}) : _ports(std::move(ports)), _listed(_ports) {}

    // What the MIDI system lists from now on; check() reports the difference,
    // and the opened port as vanished when it is gone.
    void set_ports(std::vector<MidiPort> ports) {
        const std::lock_guard guard(_lock);
        _ports = std::move(ports);
    }
    // A program connected to the own port: the next check() says so.
    void connect_to_own_port() {
        const std::lock_guard guard(_lock);
        _connected = true;
    }
    // Everything sent to the opened port since the last call.
    std::vector<Message> take_sent() {
        const std::lock_guard guard(_lock);
        return std::exchange(_sent, {});
    }
    // Waits (up to 5 s) for at least `count` messages, and takes them all.
    std::vector<Message> wait_for_sent(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                const std::lock_guard guard(_lock);
                if (_sent.size() >= count) return std::exchange(_sent, {});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return take_sent();
    }

    std::optional<std::string> unavailable_reason() const override { return std::nullopt; }
    std::vector<MidiPort> ports() override {
        const std::lock_guard guard(_lock);
        return _listed = _ports;
    }
    MidiPort open(const std::string& port_id) override {
        const std::lock_guard guard(_lock);
        for (const MidiPort& port : _ports) {
            if (port.id == port_id) return *(_opened = port);
        }
        throw MidiInputError(MidiErrorKind::port_not_found, "no existe el puerto «" + port_id + "»");
    }
    void close() override {
        const std::lock_guard guard(_lock);
        _opened.reset();
    }
    std::optional<MidiPort> opened() const override {
        const std::lock_guard guard(_lock);
        return _opened;
    }
    void open_own_port() override { _own = true; }
    void close_own_port() override { _own = false; }
    bool own_port_open() const override { return _own; }
    OutputCheck check() override {
        const std::lock_guard guard(_lock);
        OutputCheck found;
        found.ports = _ports;
        found.ports_changed = _ports != _listed;
        _listed = _ports;
        if (_opened && std::find(_ports.begin(), _ports.end(), *_opened) == _ports.end()) {
            found.vanished = std::exchange(_opened, std::nullopt);
        }
        found.own_port_connected = std::exchange(_connected, false);
        return found;
    }
    bool send(std::span<const std::uint8_t> message) override {
        const std::lock_guard guard(_lock);
        if (!_opened) return false;
        _sent.emplace_back(message.begin(), message.end());
        return true;
    }

private:
    mutable std::mutex _lock;
    std::vector<MidiPort> _ports;
    std::vector<MidiPort> _listed;
    std::optional<MidiPort> _opened;
    std::vector<Message> _sent;
    bool _connected = false;
    bool _own = false;
};

}  // namespace tonvela::midi_input
