#pragma once
// A small, hardened reader of Standard MIDI Files (formats 0, 1 and 2), in
// plain C++ so that it can be fuzzed and benchmarked without Qt.
//
// What it gives: every event of every track merged into one sequence in
// playback order, each with its delta time in seconds since the previous
// message of that sequence, and the file's total length in seconds.
//
// Choices that are not dictated by the file format:
//  - Formats 0 and 1 share one time line. One tempo map, built from the tempo
//    events of every track, applies to all tracks; until the first tempo event
//    the tempo is 120 bpm. Two tempo events at the same tick: the one read
//    last (higher track, or later in the same track) wins.
//  - Format 2 tracks are independent pieces: they are played one after
//    another, in file order, each starting when the previous one has ended
//    (at its end-of-track event) and each with its own tempo map that starts
//    at 120 bpm.
//  - Merge order: by tick. At the same tick, a track whose next event is a
//    note-off (or a note-on with velocity 0) goes before the others, so that a
//    note that one track ends and another starts at the same instant is
//    released before it is struck again; otherwise the lower track index goes
//    first. The events of one track always keep their order in the file.
//  - Total length: the time of the last event of any track, its end-of-track
//    event included, so the silence a track declares at its end counts. In
//    format 2 it is the sum of the tracks' lengths. It equals the sum of the
//    delta times of all messages.
//  - A track chunk may end without an end-of-track event; bytes that follow
//    an end-of-track event inside its chunk are ignored. Chunks of unknown
//    type are skipped by their length, and so is anything after the last
//    track that the header announces.
//  - Running status is kept across meta and sysex events (as lenient readers
//    do: some writers rely on it) and is cleared at the start of each track.
//  - SMPTE division: a negative frames-per-second byte of -24, -25, -29 (which
//    stands for 29.97 drop-frame) or -30, and a positive count of ticks per
//    frame; tempo events are then ignored for timing.
//
// Limits, so that hostile input cannot exhaust memory or time:
//  - MAX_FILE_BYTES: larger files are refused before they are read.
//  - MAX_MESSAGES: the merged sequence holds at most this many messages; it
//    is checked before anything is allocated for them.
//  - Variable-length quantities have at most 4 bytes (up to 0x0FFFFFFF).
//  - At most 65535 tracks, as the header's field allows.
// Reading is linear in the file's size; the merge adds a log(track count)
// factor. A file is read whole into memory and decoded twice: a first pass
// checks everything and counts, so that a broken file is refused before any
// message is delivered and the second pass allocates once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tonvela::midi_playback {

inline constexpr std::size_t MAX_FILE_BYTES = 64u * 1024u * 1024u;
inline constexpr std::size_t MAX_MESSAGES = 8u * 1024u * 1024u;

// Microseconds per quarter note before the first tempo event (120 bpm).
inline constexpr std::uint32_t DEFAULT_TEMPO_US = 500000;

enum class MessageKind : std::uint8_t {
    note_on,   // a note-on with velocity 1-127
    note_off,  // a note-off, or a note-on with velocity 0 (then velocity is 0)
    other,     // every other channel message, meta event or sysex event
};

struct MidiMessage {
    double delta_seconds = 0.0;  // since the previous message of the merged sequence
    MessageKind kind = MessageKind::other;
    // The event's status byte: 0x80-0xEF for channel messages (also when the
    // file used running status), 0xF0 or 0xF7 for sysex, 0xFF for meta events.
    std::uint8_t status = 0;
    std::uint8_t note = 0;      // 0-127 for note_on and note_off, else 0
    std::uint8_t velocity = 0;  // 0-127 for note_on and note_off, else 0
    std::uint16_t track = 0;    // index of the track chunk it came from, from 0
};

// What is known of a file once all of it has been checked.
struct SmfInfo {
    int format = 0;                 // 0, 1 or 2
    int track_count = 0;            // track chunks read (the header's count)
    std::size_t message_count = 0;  // messages of the merged sequence
    std::size_t note_count = 0;     // of them, note_on and note_off
    double length_seconds = 0.0;    // the time of the last message
};

// The whole file in memory.
struct MidiFile {
    int format = 0;
    int track_count = 0;
    std::vector<MidiMessage> messages;  // in playback order
    double length_seconds = 0.0;
};

// Receives the merged sequence one message at a time, so that a caller that
// keeps only part of it (the player keeps the notes) never holds all of it.
class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    // Called once, after the whole file has been checked and before the first
    // message: a file that fails delivers no message at all.
    virtual void begin(const SmfInfo& /*info*/) {}
    virtual void message(const MidiMessage& message) = 0;
};

enum class SmfErrorKind {
    cannot_open,        // not a readable regular file (offset 0)
    too_large,          // larger than MAX_FILE_BYTES (offset: MAX_FILE_BYTES)
    not_smf,            // does not start with an "MThd" chunk (offset 0)
    truncated,          // the file ends inside a chunk header (offset: that header)
    chunk_past_end,     // a chunk's length runs past the end of the file (offset: its length field)
    bad_header,         // header shorter than 6 bytes, or format 0 without exactly one track
    unsupported_format, // a format other than 0, 1 and 2 (offset: the format field)
    bad_division,       // zero ticks per quarter note or an invalid SMPTE division
    missing_track,      // fewer track chunks than the header announces (offset: end of file)
    event_past_chunk_end, // an event, or the length it declares, runs past its track chunk
    bad_vlq,            // a variable-length quantity longer than 4 bytes (offset: its first byte)
    running_status_without_status, // a data byte where a status byte is needed
    bad_status,         // a status byte that cannot stand in a file (0xF1-0xF6, 0xF8-0xFE)
    bad_data_byte,      // a channel message's data byte of 0x80 or more
    bad_tempo,          // a tempo event whose length is not 3 (offset: its length)
    too_many_events,    // more than MAX_MESSAGES events (offset: the first one too many)
};

// Short English name of the kind, e.g. "chunk_past_end", for messages and tests.
const char* to_string(SmfErrorKind kind);

// Why a file could not be read. The offset is the byte at which reading had to
// stop: the first byte of the field that could not be accepted, or the place
// where a byte was missing. what() is an English message for developers:
// "<file>: byte <offset>: <kind>: expected <expected>".
class SmfError : public std::runtime_error {
public:
    SmfError(SmfErrorKind kind, std::string file, std::size_t offset, std::string expected);

    SmfErrorKind kind() const noexcept { return _kind; }
    const std::string& file() const noexcept { return _file; }
    std::size_t offset() const noexcept { return _offset; }
    const std::string& expected() const noexcept { return _expected; }

private:
    SmfErrorKind _kind;
    std::string _file;
    std::size_t _offset;
    std::string _expected;
};

// Reads and decodes the file at `path`. Each function throws SmfError, and
// nothing else but std::bad_alloc, on any failure; any thread may call them.
MidiFile read_smf(const std::filesystem::path& path);
SmfInfo read_smf(const std::filesystem::path& path, MessageReceiver& receiver);

// Checks the whole file but delivers no message: enough for its length.
SmfInfo read_smf_info(const std::filesystem::path& path);

// The same for a file already in memory; `file_name` only labels errors.
MidiFile parse_smf(std::span<const std::uint8_t> bytes, const std::string& file_name = "<memory>");
SmfInfo parse_smf(std::span<const std::uint8_t> bytes, MessageReceiver& receiver,
                  const std::string& file_name = "<memory>");

}  // namespace tonvela::midi_playback
