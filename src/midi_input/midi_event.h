#pragma once
// One MIDI message as it arrived from an input port: its bytes, where it came
// from and when. Plain data, copied between threads by value.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tonvela::midi_input {

// Names one opened input (a port the user chose, or the program's own port on
// one MIDI system) for as long as the program runs: every opening gets a new
// number, never reused, starting from 1. 0 names no source.
using SourceId = std::uint32_t;

struct MidiEvent {
    // Channel and system-common messages are at most 3 bytes; longer ones
    // (system exclusive) are never queued.
    static constexpr std::size_t MAX_SIZE = 3;

    std::array<std::uint8_t, MAX_SIZE> bytes{};
    std::uint8_t size = 0;
    SourceId source = 0;
    // When the MIDI system's thread handed the message over, before it was queued.
    std::chrono::steady_clock::time_point arrival{};

    std::span<const std::uint8_t> message() const { return {bytes.data(), size}; }

    // A message of 1 to 3 bytes; a longer or empty one yields an event of size 0.
    static MidiEvent from_bytes(std::span<const std::uint8_t> message, SourceId source,
                                std::chrono::steady_clock::time_point arrival = std::chrono::steady_clock::now()) {
        MidiEvent event;
        if (message.empty() || message.size() > MAX_SIZE) return event;
        for (std::size_t i = 0; i < message.size(); ++i) event.bytes[i] = message[i];
        event.size = static_cast<std::uint8_t>(message.size());
        event.source = source;
        event.arrival = arrival;
        return event;
    }
};

// True for a message that can end a sounding note: a note-off, a note-on of
// velocity 0, or a control change 64 (sustain pedal), 120 (all sound off),
// 121 (reset all controllers, which lifts the pedal) or 123-127 (all notes
// off, and the mode changes that imply it). The event queue never drops
// these for room, so that an overflow cannot leave a note stuck.
constexpr bool can_release_notes(std::span<const std::uint8_t> message) {
    if (message.size() != 3) return false;
    const std::uint8_t kind = message[0] & 0xF0;
    if (kind == 0x80) return true;
    if (kind == 0x90) return message[2] == 0;
    if (kind == 0xB0) {
        const std::uint8_t controller = message[1];
        return controller == 64 || controller == 120 || controller == 121 || controller >= 123;
    }
    return false;
}

}  // namespace tonvela::midi_input
