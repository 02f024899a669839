#pragma once
// The player's view of a MIDI file: its note-ons and note-offs with their
// times, in playback order. Plain C++, so it can be measured without Qt.

#include "midi_playback/smf_reader.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tonvela::midi_playback {

// A note-on or note-off of the file. `kind` is never MessageKind::other.
struct NoteMessage {
    MessageKind kind = MessageKind::note_off;
    std::uint8_t note = 0;      // 0-127
    std::uint8_t velocity = 0;  // 0-127; a note_off read from a velocity-0 note-on has 0
};

struct NoteEvent {
    double time = 0.0;  // seconds from the beginning of the file
    NoteMessage message;
};

// The note events of all tracks of the file at `path`, in the order of the
// reader's merged sequence; each time is the running sum of the delta times
// of every message up to it, notes or not. Throws SmfError.
std::vector<NoteEvent> read_note_events(const std::filesystem::path& path);

// A file as playback needs it, from one reading: its note events and its
// total length in seconds (the time of its last event, end-of-track included).
struct MidiFileNotes {
    std::vector<NoteEvent> events;
    double length_seconds = 0.0;
};
// Any thread. Throws SmfError.
MidiFileNotes read_midi_file_notes(const std::filesystem::path& path);

}  // namespace tonvela::midi_playback
