#pragma once
// The MIDI output service on RtMidi, with the same two Linux back-ends as the
// input service (rtmidi_service.h): the ALSA sequencer where /dev/snd/seq
// opens, and JACK where a JACK server runs; both at once when both are there.
//
// In the MIDI systems' graphs the program's output shows as the clients
// "Tonvela-salida" (the own output port, "Tonvela-salida:Tonvela": the port
// carries the program's name, which is what other programs show; the client
// is apart from the input's "Tonvela" because RtMidi gives each port a client
// of its own), "Tonvela-destino" (the port "salida", connected to the opened
// destination) and "Tonvela-lista-salida" (no ports; it lists them). On JACK
// the watch of the server, "Tonvela-vigia", is the one the input service
// uses, shared (jack_link.h); on ALSA a client "Tonvela-vigia-salida" asks the
// sequencer who reads from the own port. The program's own ports, those of
// "Tonvela" and every "Tonvela-..." client, are never offered as destinations.
//
// Sending on JACK: RtMidi hands each message to its JACK port through a ring
// buffer of 16 KiB, which the port's process callback empties once a period
// (5.8 ms at 256 frames and 44.1 kHz), writing every message in it at the
// period's first frame, in order. When the ring is full RtMidi waits without
// end for room, and the ring of a server that stopped or stalls is never
// emptied; so send() counts what it put into each ring against the server's
// cycles and waits itself, at most SEND_WAIT, for room: a burst larger than
// the ring goes through a few periods late, and nothing blocks on a dead
// server. Closing a JACK port of a server that stopped takes RtMidi a second
// (it waits for a last period that never comes): the ports of a stopped
// server are closed on a thread of their own, so check() does not wait.

#include <chrono>
#include <memory>

#include "midi_input/midi_output_service.h"

namespace tonvela::midi_input {

class RtMidiOutputService : public MidiOutputService {
public:
    struct Options {
        bool use_alsa = true;
        bool use_jack = true;
        // The own port's name; the clients are named after it.
        std::string client_name = "Tonvela";
    };

    // How long send() waits for a JACK port to make room before it leaves the
    // message out on that port.
    static constexpr std::chrono::milliseconds SEND_WAIT{250};

    // Looks for the MIDI systems; opens no port. Never throws for want of one.
    explicit RtMidiOutputService(Options options);
    RtMidiOutputService();
    ~RtMidiOutputService() override;
    RtMidiOutputService(const RtMidiOutputService&) = delete;
    RtMidiOutputService& operator=(const RtMidiOutputService&) = delete;

    std::optional<std::string> unavailable_reason() const override;
    std::vector<MidiPort> ports() override;
    MidiPort open(const std::string& port_id) override;
    void close() override;
    std::optional<MidiPort> opened() const override;
    void open_own_port() override;
    void close_own_port() override;
    bool own_port_open() const override;
    OutputCheck check() override;
    bool send(std::span<const std::uint8_t> message) override;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// The platform's service: RtMidiOutputService with both systems.
std::unique_ptr<MidiOutputService> default_midi_output_service();

}  // namespace tonvela::midi_input
