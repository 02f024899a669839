#pragma once
// What the program needs to send MIDI out: the notes it plays and its MIDI
// Tuning Standard messages go to one destination the user picks ("Salida
// MIDI:") and to the program's own output port, which other programs connect
// to. Linux serves it through RtMidi on the ALSA sequencer and JACK
// (rtmidi_output_service.h).
//
// Threads: send() is for one sending thread; every other member function is
// for the GUI thread. send() may run while the GUI thread opens, closes or
// checks: the service makes that safe (see send()).
//
// Failures: open() and open_own_port() throw MidiInputError with a Spanish
// message for the user; nothing else throws, and a missing MIDI system is a
// state (unavailable_reason()), not an error.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "midi_input/midi_input_service.h"

namespace tonvela::midi_input {

// What check() found since the previous check().
struct OutputCheck {
    // The destinations there are now: other programs' MIDI inputs, the
    // program's own ports left out.
    std::vector<MidiPort> ports;
    bool ports_changed = false;  // `ports` differs from what the previous check() or ports() returned
    // The opened destination went away (its program ended, its MIDI system
    // stopped); it has been closed.
    std::optional<MidiPort> vanished;
    // Since the previous check some program connected (newly) to the own
    // output port: it has missed what was sent before, so the caller sends
    // the tuning again.
    bool own_port_connected = false;
    // A MIDI system went away or came (unavailable_reason() tells the state).
    bool availability_changed = false;
};

// Whether `message` is one complete MIDI message that send() passes on: a
// channel message with its data bytes (0x90 60 100; 0xC0 5), a system common
// or real-time message (0xF8), or a whole system exclusive from 0xF0 to 0xF7
// with 7-bit data between. Running status, lone data bytes and cut or
// unterminated SysEx are not: a receiver would join them to what follows.
bool is_complete_midi_message(std::span<const std::uint8_t> message);

class MidiOutputService {
public:
    virtual ~MidiOutputService() = default;

    // Why there is no MIDI output at all, in Spanish (as the input service
    // says it); no value while at least one MIDI system works.
    virtual std::optional<std::string> unavailable_reason() const = 0;

    // The destinations of every MIDI system there is (ALSA first, then JACK),
    // the program's own ports left out.
    virtual std::vector<MidiPort> ports() = 0;

    // Connects the program's output to the destination with this id, after
    // closing the one opened before (as close() does; so also when this one
    // then fails). Throws MidiInputError.
    virtual MidiPort open(const std::string& port_id) = 0;
    virtual void close() = 0;
    virtual std::optional<MidiPort> opened() const = 0;

    // Opens the program's own output port on every MIDI system there is, and
    // again on a system that comes back later (check()). Throws
    // MidiInputError when it could be opened on none.
    virtual void open_own_port() = 0;
    virtual void close_own_port() = 0;
    virtual bool own_port_open() const = 0;

    // Looks at the MIDI systems, the destinations and the own port's
    // connections again: for a timer on the GUI thread, about once a second.
    virtual OutputCheck check() = 0;

    // Sends one complete message (is_complete_midi_message) to the opened
    // destination and to the own port; true when at least one of them took
    // it. Never throws. Messages sent one after another arrive in that order.
    // For one sending thread (not the audio thread: it may wait briefly for a
    // lock the GUI thread holds while it opens, closes or checks, and for a
    // JACK port to make room).
    virtual bool send(std::span<const std::uint8_t> message) = 0;
};

}  // namespace tonvela::midi_input
