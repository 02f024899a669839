#pragma once
// The MIDI input service on RtMidi, with both of its Linux back-ends:
//   - the ALSA sequencer, where /dev/snd/seq exists and opens (hardware
//     keyboards, and programs speaking ALSA MIDI);
//   - JACK, where a JACK server runs (the server is never started by us).
// Both are used at once when both are there: ports() lists ALSA's then
// JACK's, each port marked with its system, and the own port "Tonvela" opens
// on each. (Where PipeWire bridges ALSA ports into JACK, a keyboard shows on
// both; either works.) A system that is missing is looked for again at every
// check(), so a JACK server started after the program is found within a
// check, and one that stops is noticed: its ports vanish and the sources on
// it end.
//
// RtMidi reports problems by exception or through its error callback; both
// are caught here and become MidiInputError (open, open_own_port) or the
// unavailable reason, never a crash: constructing the service with no MIDI
// system at all works and says why in unavailable_reason().
//
// In the MIDI systems' graphs the program shows as the clients "Tonvela" (the
// own port, "Tonvela:Tonvela"), "Tonvela-entrada" (the port "entrada",
// connected to the opened port) and "Tonvela-lista" (no ports; it lists
// them); on JACK also "Tonvela-vigia" (no ports; told when the server stops,
// and shared with the output service, see jack_link.h). The program's own
// ports, those of "Tonvela" and of every "Tonvela-..." client (the output
// service's among them), are never offered by ports(): reading back what the
// program sends would play every note again, without end.
//
// libjack's own messages (e.g. "Cannot connect to server socket" every time
// a missing server is looked for) are silenced for the whole process once a
// service using JACK exists.

#include <memory>

#include "midi_input/midi_input_service.h"

namespace tonvela::midi_input {

class RtMidiInputService : public MidiInputService {
public:
    struct Options {
        bool use_alsa = true;
        bool use_jack = true;
        // The own port's name, and its client's; the other clients are named after it.
        std::string client_name = "Tonvela";
        std::size_t queue_capacity = MidiEventQueue::DEFAULT_CAPACITY;
    };

    // Looks for the MIDI systems; opens no port. Never throws for want of one.
    explicit RtMidiInputService(Options options);
    RtMidiInputService();
    ~RtMidiInputService() override;
    RtMidiInputService(const RtMidiInputService&) = delete;
    RtMidiInputService& operator=(const RtMidiInputService&) = delete;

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
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// The platform's service: RtMidiInputService with both systems.
std::unique_ptr<MidiInputService> default_midi_input_service();

}  // namespace tonvela::midi_input
