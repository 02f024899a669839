#pragma once
// A MIDI input service with no MIDI system behind it, for the tests of what
// uses one: the test sets the port list and the availability, makes the next
// open fail, and sends messages as if they came from the opened port or the
// own port (from any thread, as a MIDI system's thread would).

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "midi_input/midi_input_service.h"

namespace tonvela::midi_input {

class FakeMidiInputService : public MidiInputService {
public:
    explicit FakeMidiInputService(std::vector<MidiPort> ports = {},
                                  std::size_t queue_capacity = MidiEventQueue::DEFAULT_CAPACITY);

    // What the MIDI system lists from now on; check() reports the difference,
    // and the opened port as vanished when it is no longer there.
    void set_ports(std::vector<MidiPort> ports);
    // No MIDI system from now on (with this reason), or one again (nullopt).
    // Going away ends the opened port and the own port at the next check().
    void set_unavailable(std::optional<std::string> reason);
    // The next open() or open_own_port() throws this, once.
    void fail_next_open(MidiErrorKind kind, std::string message);

    // Queues a message from the opened port / the own port, stamped now;
    // false (and nothing queued) when that port is not open. Any thread.
    bool send_from_opened(std::initializer_list<std::uint8_t> message);
    bool send_from_own(std::initializer_list<std::uint8_t> message);

    std::optional<std::string> unavailable_reason() const override;
    std::vector<MidiPort> ports() override;
    OpenedPort open(const std::string& port_id) override;
    std::optional<SourceId> close() override;
    std::optional<OpenedPort> opened() const override;
    void open_own_port() override;
    std::vector<SourceId> close_own_port() override;
    bool own_port_open() const override;
    PortCheck check() override;
    std::vector<MidiEvent> take_events(std::size_t max = DEFAULT_TAKE) override;
    bool has_events() const override;
    QueueStats stats() const override;
    void set_events_ready(std::function<void()> ready) override;

private:
    bool send(const std::atomic<SourceId>& from, std::initializer_list<std::uint8_t> message);
    void throw_if_told();

    MidiEventQueue _queue;
    std::vector<MidiPort> _ports;
    std::vector<MidiPort> _last_ports;
    std::optional<std::string> _unavailable;
    bool _was_unavailable = false;
    std::optional<MidiInputError> _next_failure;
    std::optional<OpenedPort> _opened;
    SourceId _next_source = 1;
    // Read by the sending threads: 0 while the port is closed.
    std::atomic<SourceId> _opened_source{0};
    std::atomic<SourceId> _own_source{0};
};

}  // namespace tonvela::midi_input
