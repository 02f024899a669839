#pragma once
// What the synthesizer plays for a MIDI file, in frames of the rendered audio:
// the notes live playback plays, in the same order and with the same
// velocities, placed where FluidSynth can place them.
//
// FluidSynth renders in blocks of BLOCK_FRAMES and starts or releases a note
// only where a block begins: a note-on handed to it between two calls that
// split a block sounds from the next block on, up to 63 frames late (measured
// on FluidSynth 2.3.1: no setting or call places a voice inside a block). The
// renderer therefore moves each event to the block start nearest its exact
// frame, round(time * SAMPLE_RATE): at most BLOCK_FRAMES / 2 frames (0.73 ms)
// early or late, never drifting, and the same for every tuning.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "midi_playback/note_events.h"

namespace tonvela::render {

inline constexpr int SAMPLE_RATE = 44100;  // Hz, the synthesizer's own rate
inline constexpr std::uint64_t BLOCK_FRAMES = 64;

// One note-on or note-off for the synthesizer's main channel, at the frame
// of the rendered audio where it takes effect.
struct NoteEventAtFrame {
    std::uint64_t frame = 0;  // a multiple of BLOCK_FRAMES
    bool on = false;
    std::uint8_t note = 0;      // 0-127
    std::uint8_t velocity = 0;  // 1-127 for a note-on, 0 for a note-off
};

struct Performance {
    // In playing order; frames never decrease.
    std::vector<NoteEventAtFrame> actions;
    // The frame of the last action: rendering goes on from here until the
    // release tails have died away. 0 for a file without notes.
    std::uint64_t end_frame = 0;
};

// The exact frame of a time in seconds from the start of the file:
// round(seconds * SAMPLE_RATE); 1.0 -> 44100. Negative times give 0.
std::uint64_t exact_frame(double seconds);

// The block start nearest `frame` (a frame exactly between two goes to the
// later one): 31 -> 0, 32 -> 64, 100 -> 128.
std::uint64_t nearest_block_start(std::uint64_t frame);

// The file's note events as live playback plays them: each note-on with its
// velocity (a note-on on a key the tuning leaves silent is dropped later, by
// the renderer, as the window drops it), each note-off, every channel of the
// file on the one main channel; and, at the time of the last event, a note-off
// for every note the file left sounding, as the transport sends when a file
// ends.
Performance performance_of(std::span<const midi_playback::NoteEvent> events);

// performance_of the events of the file at `midi_path`. Throws
// midi_playback::SmfError when the reader refuses the file.
Performance read_performance(const std::filesystem::path& midi_path);

}  // namespace tonvela::render
