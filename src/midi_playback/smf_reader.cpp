/*
 * Reads a Standard MIDI File in two passes over its bytes. check() validates the whole file first:
 * read_layout() parses the header and finds each MTrk chunk, TrackCursor decodes every event with
 * bounds checks, and the Plan gathers tempo changes, end ticks, counts and the total length. Only
 * then does the receiver get begin() and the messages. Format 2 tracks are played one after
 * another, each on its own tempo map; formats 0 and 1 are merged through a priority queue on one
 * shared map. A malformed file therefore throws SmfError before the receiver sees any message.
 */
#include "midi_playback/smf_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <queue>
#include <system_error>
#include <utility>

namespace tonvela::midi_playback {

namespace {

// A chunk header is a 4-byte type followed by a 4-byte big-endian length.
constexpr std::size_t CHUNK_HEADER_BYTES = 8;
constexpr std::size_t MIN_HEADER_LENGTH = 6;
// Four bytes of 7 bits each allow at most 28 bits, so the value fits in uint32_t.
constexpr int MAX_VLQ_BYTES = 4;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
constexpr std::uint8_t META_TEMPO = 0x51;

// For example: "song.mid: byte 14: truncated: expected an 8-byte chunk header".
std::string describe(SmfErrorKind kind, const std::string& file, std::size_t offset,
                     const std::string& expected) {
    return file + ": byte " + std::to_string(offset) + ": " + to_string(kind) + ": expected " +
           expected;
}

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint16_t read_be16(const std::uint8_t* p) {
    // p[0] is promoted to int before the shift, so no bits are lost before the cast.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Both members are non-owning: the bytes and the file name must outlive every Source and
// TrackCursor built on them.
struct Source {
    std::span<const std::uint8_t> bytes;
    const std::string& file;

    [[noreturn]] void fail(SmfErrorKind kind, std::size_t offset, std::string expected) const {
        throw SmfError(kind, file, offset, std::move(expected));
    }
};

// Time per tick, either from the tempo (ticks per quarter note) or fixed
// (SMPTE frames).
struct Division {
    bool smpte = false;
    std::uint16_t ticks_per_quarter = 0;
    double smpte_seconds_per_tick = 0.0;

    // With a tempo of 500000 µs per quarter and 480 ticks per quarter, a tick lasts 500000 / 480e6
    // ≈ 0.00104 s. SMPTE time ignores the tempo.
    double seconds_per_tick(std::uint32_t tempo_us) const {
        if (smpte) return smpte_seconds_per_tick;
        return static_cast<double>(tempo_us) / (1e6 * ticks_per_quarter);
    }
};

// One Event is reused for every call to next(), so next() resets every field it does not always
// set.
struct Event {
    std::uint64_t tick = 0;
    MessageKind kind = MessageKind::other;
    std::uint8_t status = 0;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    bool has_tempo = false;
    std::uint32_t tempo_us = 0;
};

// Decodes the events of one track chunk, one at a time, checking every byte
// against the chunk's end.
class TrackCursor {
public:
    // `begin` and `end` are byte offsets into source.bytes, with `end` exclusive.
    TrackCursor(const Source& source, std::size_t begin, std::size_t end)
        : _source(&source), _data(source.bytes.data()), _pos(begin), _end(end) {}

    // Decodes the next event into `event`; false once the track has ended
    // (end-of-track event read, or chunk exhausted between events).
    bool next(Event& event) {
        // A chunk that runs out between events ends the track even without an end-of-track event.
        if (_ended || _pos >= _end) return false;
        _event_offset = _pos;
        // Deltas add up into a 64-bit absolute tick, which the merge and the tempo maps use.
        _tick += read_vlq("the rest of the delta time");
        event.tick = _tick;
        event.kind = MessageKind::other;
        event.note = 0;
        event.velocity = 0;
        event.has_tempo = false;

        if (_pos >= _end) missing("a status byte or running-status data byte");
        std::uint8_t status = _data[_pos];
        // Under running status, a byte below 0x80 is the first data byte of a repeated channel
        // message, so _pos stays on it.
        if (status & 0x80) {
            ++_pos;
        } else if (_running_status != 0) {
            status = _running_status;
        } else {
            _source->fail(SmfErrorKind::running_status_without_status, _pos,
                          "a status byte (no running status is in force)");
        }
        event.status = status;

        // Only channel messages set running status; meta and sysex events leave it as it was.
        if (status < 0xF0) {
            _running_status = status;
            const std::uint8_t first = data_byte();
            const std::uint8_t type = status & 0xF0;
            // Program change (0xC0) and channel pressure (0xD0) carry a single data byte.
            const std::uint8_t second = (type == 0xC0 || type == 0xD0) ? 0 : data_byte();
            // A note-on with velocity 0 is classed as a note-off, with velocity 0.
            if (type == 0x90 && second > 0) {
                event.kind = MessageKind::note_on;
            } else if (type == 0x80 || type == 0x90) {
                event.kind = MessageKind::note_off;
            }
            if (event.kind != MessageKind::other) {
                event.note = first;
                event.velocity = second;
            }
        } else if (status == 0xFF) {
            if (_pos >= _end) missing("a meta event type");
            const std::uint8_t type = _data[_pos++];
            const std::size_t length_offset = _pos;
            const std::uint32_t length = read_vlq("the rest of the meta event length");
            // The length is compared with the bytes left rather than by adding it to _pos, so a
            // huge length cannot overflow.
            if (length > _end - _pos) {
                _source->fail(SmfErrorKind::event_past_chunk_end, length_offset,
                              "a meta event length within the track chunk");
            }
            if (type == META_TEMPO) {
                if (length != 3) {
                    _source->fail(SmfErrorKind::bad_tempo, length_offset,
                                  "a tempo event of 3 bytes");
                }
                event.has_tempo = true;
                // Three big-endian bytes in microseconds per quarter note; the check above ensures
                // all three lie inside the chunk.
                event.tempo_us = (std::uint32_t{_data[_pos]} << 16) |
                                 (std::uint32_t{_data[_pos + 1]} << 8) | _data[_pos + 2];
            } else if (type == META_END_OF_TRACK) {
                // The end-of-track event itself is returned; the next call returns false, and any
                // bytes after it in the chunk are ignored.
                _ended = true;
            }
            _pos += length;
        } else if (status == 0xF0 || status == 0xF7) {
            const std::size_t length_offset = _pos;
            const std::uint32_t length = read_vlq("the rest of the sysex event length");
            if (length > _end - _pos) {
                _source->fail(SmfErrorKind::event_past_chunk_end, length_offset,
                              "a sysex event length within the track chunk");
            }
            _pos += length;
        } else {
            // The status byte was already consumed, so _pos - 1 points at it; this catches
            // 0xF1-0xF6 and 0xF8-0xFE.
            _source->fail(SmfErrorKind::bad_status, _pos - 1,
                          "a channel, sysex (0xF0, 0xF7) or meta (0xFF) status byte");
        }
        return true;
    }

    std::uint64_t tick() const { return _tick; }
    std::size_t event_offset() const { return _event_offset; }

private:
    [[noreturn]] void missing(const char* expected) const {
        _source->fail(SmfErrorKind::event_past_chunk_end, _pos,
                      std::string(expected) + " before the end of the track chunk");
    }

    std::uint32_t read_vlq(const char* expected) {
        const std::size_t start = _pos;
        std::uint32_t value = 0;
        // Bytes 0x81 0x00 give (1 << 7) | 0 = 128; four bytes that all have the top bit set fail
        // as bad_vlq.
        for (int i = 0; i < MAX_VLQ_BYTES; ++i) {
            if (_pos >= _end) missing(expected);
            const std::uint8_t byte = _data[_pos++];
            value = (value << 7) | (byte & 0x7Fu);
            if ((byte & 0x80) == 0) return value;
        }
        // fail() does not return, so the function needs no return after the loop.
        _source->fail(SmfErrorKind::bad_vlq, start, "a variable-length quantity of at most 4 bytes");
    }

    std::uint8_t data_byte() {
        if (_pos >= _end) missing("a data byte of a channel message");
        const std::uint8_t byte = _data[_pos];
        // The byte is not consumed, so the reported offset points at it.
        if (byte & 0x80) {
            _source->fail(SmfErrorKind::bad_data_byte, _pos,
                          "a data byte below 0x80 in a channel message");
        }
        ++_pos;
        return byte;
    }

    const Source* _source;
    const std::uint8_t* _data;
    std::size_t _pos;
    std::size_t _end;
    std::size_t _event_offset = 0;
    std::uint64_t _tick = 0;
    // 0 means no running status is in force, since every valid status is 0x80 or above.
    std::uint8_t _running_status = 0;
    bool _ended = false;
};

struct TempoChange {
    std::uint64_t tick;
    std::uint32_t tempo_us;
};

// Converts ticks to seconds through piecewise-constant tempo. Queries with
// non-decreasing ticks cost O(1) each.
class TempoMap {
public:
    // `changes` must be sorted by tick, in reading order at equal ticks.
    TempoMap(const Division& division, const std::vector<TempoChange>& changes) {
        // The first segment starts at tick 0 with the default tempo. For SMPTE time it is the only
        // segment, and tempo changes are ignored.
        _segments.push_back({0, 0.0, division.seconds_per_tick(DEFAULT_TEMPO_US)});
        if (division.smpte) return;
        for (const TempoChange& change : changes) {
            const double spt = division.seconds_per_tick(change.tempo_us);
            // Changes at the same tick overwrite one another, so the last one in reading order
            // wins.
            if (change.tick == _segments.back().tick) {
                _segments.back().seconds_per_tick = spt;
            } else {
                // seconds_at() runs on the segments built so far, and because changes are sorted,
                // each new segment starts where the previous one reaches its tick.
                _segments.push_back({change.tick, seconds_at(change.tick), spt});
            }
        }
        // The cursor was moved while the segments were built, so it is put back for the caller's
        // queries.
        _cursor = 0;
    }

    double seconds_at(std::uint64_t tick) {
        // A query that goes back in time restarts the scan from the first segment, costing
        // O(segments) once.
        if (tick < _segments[_cursor].tick) _cursor = 0;
        while (_cursor + 1 < _segments.size() && _segments[_cursor + 1].tick <= tick) ++_cursor;
        const Segment& s = _segments[_cursor];
        // A segment at tick 960, 1.0 s, 0.0005 s per tick gives tick 1160 the time 1.0 + 200 ×
        // 0.0005 = 1.1 s.
        return s.seconds + static_cast<double>(tick - s.tick) * s.seconds_per_tick;
    }

private:
    struct Segment {
        std::uint64_t tick;
        double seconds;
        double seconds_per_tick;
    };
    std::vector<Segment> _segments;
    std::size_t _cursor = 0;
};

struct Layout {
    int format = 0;
    Division division;
    std::vector<std::pair<std::size_t, std::size_t>> tracks;  // [begin, end) of each MTrk's data
};

Layout read_layout(const Source& src) {
    const std::span<const std::uint8_t> bytes = src.bytes;
    const std::size_t size = bytes.size();
    static constexpr char MTHD[] = {'M', 'T', 'h', 'd'};
    // Only as many bytes as the file has are compared, so a file shorter than 8 bytes that matches
    // so far is reported as truncated just below.
    if (std::memcmp(bytes.data(), MTHD, std::min<std::size_t>(size, 4)) != 0) {
        src.fail(SmfErrorKind::not_smf, 0, "the \"MThd\" header chunk");
    }
    if (size < CHUNK_HEADER_BYTES) {
        src.fail(SmfErrorKind::truncated, 0, "the 8-byte header of the \"MThd\" chunk");
    }
    const std::uint32_t header_length = read_be32(bytes.data() + 4);
    if (header_length < MIN_HEADER_LENGTH) {
        src.fail(SmfErrorKind::bad_header, 4, "a header chunk length of at least 6");
    }
    // size is at least 8 here, so the subtraction cannot wrap.
    if (header_length > size - CHUNK_HEADER_BYTES) {
        src.fail(SmfErrorKind::chunk_past_end, 4, "a header chunk length within the file");
    }

    Layout layout;
    const std::uint16_t format = read_be16(bytes.data() + 8);
    const std::uint16_t declared_tracks = read_be16(bytes.data() + 10);
    const std::uint16_t division = read_be16(bytes.data() + 12);
    if (format > 2) src.fail(SmfErrorKind::unsupported_format, 8, "format 0, 1 or 2");
    if (format == 0 && declared_tracks != 1) {
        src.fail(SmfErrorKind::bad_header, 10, "exactly one track in a format 0 file");
    }
    layout.format = format;
    if (division & 0x8000) {
        // The high byte is a negative frame count in two's complement: −24 as int8 gives fps 24.
        const int fps = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        const int ticks_per_frame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticks_per_frame == 0) {
            src.fail(SmfErrorKind::bad_division, 12,
                     "SMPTE division of -24, -25, -29 or -30 frames and 1-255 ticks per frame");
        }
        // -29 is the drop-frame rate of NTSC video, 29.97 frames per second.
        const double frames_per_second = fps == 29 ? 30000.0 / 1001.0 : fps;
        layout.division.smpte = true;
        // At 25 fps and 40 ticks per frame, a tick lasts 1 / 1000 s.
        layout.division.smpte_seconds_per_tick = 1.0 / (frames_per_second * ticks_per_frame);
    } else {
        if (division == 0) src.fail(SmfErrorKind::bad_division, 12, "1 or more ticks per quarter note");
        layout.division.ticks_per_quarter = division;
    }

    // A header longer than 6 bytes has its extra bytes skipped.
    std::size_t pos = CHUNK_HEADER_BYTES + header_length;
    layout.tracks.reserve(declared_tracks);
    // Only MTrk chunks count toward the declared number. Other chunks are stepped over, and bytes
    // after the last declared track are never read.
    while (layout.tracks.size() < declared_tracks) {
        // Exactly at the end means the file stopped cleanly between chunks, so a whole track is
        // missing.
        if (pos == size) {
            src.fail(SmfErrorKind::missing_track, pos,
                     "track chunk " + std::to_string(layout.tracks.size() + 1) + " of " +
                         std::to_string(declared_tracks) + " announced by the header");
        }
        if (size - pos < CHUNK_HEADER_BYTES) {
            src.fail(SmfErrorKind::truncated, pos, "an 8-byte chunk header");
        }
        const std::uint32_t length = read_be32(bytes.data() + pos + 4);
        // The check above guarantees size - pos ≥ 8, so this cannot wrap.
        if (length > size - pos - CHUNK_HEADER_BYTES) {
            src.fail(SmfErrorKind::chunk_past_end, pos + 4, "a chunk length within the file");
        }
        const std::size_t begin = pos + CHUNK_HEADER_BYTES;
        if (std::memcmp(bytes.data() + pos, "MTrk", 4) == 0) layout.tracks.emplace_back(begin, begin + length);
        pos = begin + length;
    }
    return layout;
}

// A pending event of one track in the merge. Smaller goes first.
struct MergeHead {
    std::uint64_t tick;
    bool not_note_off;
    std::uint16_t track;

    // Order is by tick, then note-offs before other events at the same tick, then by lower track.
    // A note-off at tick 100 on track 2 goes before a note-on at tick 100 on track 0.
    bool operator>(const MergeHead& other) const {
        if (tick != other.tick) return tick > other.tick;
        if (not_note_off != other.not_note_off) return not_note_off;
        return track > other.track;
    }
};

// Turns absolute times into the delta times of the merged sequence.
class DeltaEmitter {
public:
    explicit DeltaEmitter(MessageReceiver& receiver) : _receiver(receiver) {}

    // The first message's delta is measured from 0, so it equals its own time.
    void add(const Event& event, std::uint16_t track, double seconds) {
        _receiver.message({seconds - _previous, event.kind, event.status, event.note, event.velocity,
                           track});
        _previous = seconds;
    }

private:
    MessageReceiver& _receiver;
    double _previous = 0.0;
};

// What the first pass learns: the whole file is valid, how many messages it
// holds, its tempo maps and where each track ends.
struct Plan {
    Layout layout;
    SmfInfo info;
    std::vector<std::vector<TempoChange>> tempo_by_track;
    std::vector<std::uint64_t> end_ticks;
};

// stable_sort keeps track order among equal ticks, so at one tick the change from the
// highest-numbered track is the one TempoMap keeps.
std::vector<TempoChange> merged_tempo_changes(const Plan& plan) {
    std::vector<TempoChange> changes;
    for (const auto& track_changes : plan.tempo_by_track) {
        changes.insert(changes.end(), track_changes.begin(), track_changes.end());
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    return changes;
}

Plan check(const Source& src) {
    Plan plan;
    plan.layout = read_layout(src);
    const std::size_t track_count = plan.layout.tracks.size();
    plan.tempo_by_track.resize(track_count);
    plan.end_ticks.resize(track_count);

    std::size_t messages = 0;
    std::size_t notes = 0;
    Event event;
    for (std::size_t t = 0; t < track_count; ++t) {
        TrackCursor cursor(src, plan.layout.tracks[t].first, plan.layout.tracks[t].second);
        while (cursor.next(event)) {
            // The count runs over all tracks together, and the error points at the first event
            // past the limit.
            if (++messages > MAX_MESSAGES) {
                src.fail(SmfErrorKind::too_many_events, cursor.event_offset(),
                         "at most " + std::to_string(MAX_MESSAGES) + " events in the file");
            }
            if (event.kind != MessageKind::other) ++notes;
            if (event.has_tempo) plan.tempo_by_track[t].push_back({event.tick, event.tempo_us});
        }
        // The track's end is the tick of its last event read, end-of-track included.
        plan.end_ticks[t] = cursor.tick();
    }

    // Computed exactly as the second pass times the last message, so that the
    // length is that message's time.
    double length = 0.0;
    // Format 2 tracks play one after another, so their lengths add up.
    if (plan.layout.format == 2) {
        for (std::size_t t = 0; t < track_count; ++t) {
            TempoMap tempo(plan.layout.division, plan.tempo_by_track[t]);
            length += tempo.seconds_at(plan.end_ticks[t]);
        }
    } else if (track_count > 0) {
        TempoMap tempo(plan.layout.division, merged_tempo_changes(plan));
        length = tempo.seconds_at(*std::max_element(plan.end_ticks.begin(), plan.end_ticks.end()));
    }
    plan.info = {plan.layout.format, static_cast<int>(track_count), messages, notes, length};
    return plan;
}

// track_start adds up track lengths exactly as check() does, so the last message's time equals the
// reported length.
void emit_format2(const Source& src, const Plan& plan, DeltaEmitter& out) {
    double track_start = 0.0;
    Event event;
    for (std::size_t t = 0; t < plan.layout.tracks.size(); ++t) {
        // Each track uses only its own tempo changes; other tracks' tempos do not affect it.
        TempoMap tempo(plan.layout.division, plan.tempo_by_track[t]);
        TrackCursor cursor(src, plan.layout.tracks[t].first, plan.layout.tracks[t].second);
        while (cursor.next(event)) {
            out.add(event, static_cast<std::uint16_t>(t), track_start + tempo.seconds_at(event.tick));
        }
        track_start += tempo.seconds_at(plan.end_ticks[t]);
    }
}

void emit_merged(const Source& src, const Plan& plan, DeltaEmitter& out) {
    const std::size_t track_count = plan.layout.tracks.size();
    TempoMap tempo(plan.layout.division, merged_tempo_changes(plan));
    std::vector<TrackCursor> cursors;
    std::vector<Event> heads(track_count);
    cursors.reserve(track_count);
    // std::greater<> with MergeHead::operator> makes this a min-queue: the earliest head comes out
    // first.
    std::priority_queue<MergeHead, std::vector<MergeHead>, std::greater<>> queue;
    for (std::size_t t = 0; t < track_count; ++t) {
        cursors.emplace_back(src, plan.layout.tracks[t].first, plan.layout.tracks[t].second);
        // heads[t] holds track t's next event; a track with no events is never queued.
        if (cursors[t].next(heads[t])) {
            queue.push({heads[t].tick, heads[t].kind != MessageKind::note_off,
                        static_cast<std::uint16_t>(t)});
        }
    }
    while (!queue.empty()) {
        // The track is copied before pop(), which would invalidate the reference from top().
        const std::uint16_t t = queue.top().track;
        queue.pop();
        // The queue yields non-decreasing ticks, so seconds_at() keeps its O(1) forward path.
        out.add(heads[t], t, tempo.seconds_at(heads[t].tick));
        if (cursors[t].next(heads[t])) {
            queue.push({heads[t].tick, heads[t].kind != MessageKind::note_off, t});
        }
    }
}

class Collector : public MessageReceiver {
public:
    explicit Collector(MidiFile& file) : _file(file) {}
    void begin(const SmfInfo& info) override { _file.messages.reserve(info.message_count); }
    void message(const MidiMessage& m) override { _file.messages.push_back(m); }

private:
    MidiFile& _file;
};

MidiFile collect(const SmfInfo& info, MidiFile&& file) {
    file.format = info.format;
    file.track_count = info.track_count;
    file.length_seconds = info.length_seconds;
    // file is an rvalue reference and therefore a named lvalue, so std::move is needed to move it
    // into the result.
    return std::move(file);
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path, const std::string& name) {
    std::error_code ec;
    // Only regular files: a FIFO or a device would block or never end.
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw SmfError(SmfErrorKind::cannot_open, name, 0, "a readable regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SmfError(SmfErrorKind::cannot_open, name, 0, "a readable regular file");

    const auto too_large = [&name] {
        return SmfError(SmfErrorKind::too_large, name, MAX_FILE_BYTES,
                        "a file of at most " + std::to_string(MAX_FILE_BYTES) + " bytes");
    };
    // The size is only a hint (the file may change while it is read), so the
    // limit is enforced on what is actually read.
    const std::uintmax_t hinted = std::filesystem::file_size(path, ec);
    if (!ec && hinted > MAX_FILE_BYTES) throw too_large();
    // One byte more than the hint, so a file of exactly that size reaches end of file before the
    // buffer fills and is never resized. With no hint, the buffer starts empty and the first loop
    // grows it to 4096.
    std::vector<std::uint8_t> bytes(ec ? 0 : static_cast<std::size_t>(hinted) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > MAX_FILE_BYTES) throw too_large();
            // Doubling is capped at one byte past the limit, so a file over it fills that extra
            // byte and is refused.
            bytes.resize(std::min(MAX_FILE_BYTES + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const std::streamsize got = in.rdbuf()->sgetn(reinterpret_cast<char*>(bytes.data() + filled),
                                                      static_cast<std::streamsize>(bytes.size() - filled));
        // sgetn returns 0 at end of file.
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > MAX_FILE_BYTES) throw too_large();
    bytes.resize(filled);
    return bytes;
}

}  // namespace

// The names repeat the enumerators; a value outside them gives "unknown".
const char* to_string(SmfErrorKind kind) {
    switch (kind) {
        case SmfErrorKind::cannot_open: return "cannot_open";
        case SmfErrorKind::too_large: return "too_large";
        case SmfErrorKind::not_smf: return "not_smf";
        case SmfErrorKind::truncated: return "truncated";
        case SmfErrorKind::chunk_past_end: return "chunk_past_end";
        case SmfErrorKind::bad_header: return "bad_header";
        case SmfErrorKind::unsupported_format: return "unsupported_format";
        case SmfErrorKind::bad_division: return "bad_division";
        case SmfErrorKind::missing_track: return "missing_track";
        case SmfErrorKind::event_past_chunk_end: return "event_past_chunk_end";
        case SmfErrorKind::bad_vlq: return "bad_vlq";
        case SmfErrorKind::running_status_without_status: return "running_status_without_status";
        case SmfErrorKind::bad_status: return "bad_status";
        case SmfErrorKind::bad_data_byte: return "bad_data_byte";
        case SmfErrorKind::bad_tempo: return "bad_tempo";
        case SmfErrorKind::too_many_events: return "too_many_events";
    }
    return "unknown";
}

// The base class is built first, so describe() reads `file` and `expected` before the member
// initializers move them.
SmfError::SmfError(SmfErrorKind kind, std::string file, std::size_t offset, std::string expected)
    : std::runtime_error(describe(kind, file, offset, expected)),
      _kind(kind),
      _file(std::move(file)),
      _offset(offset),
      _expected(std::move(expected)) {}

SmfInfo parse_smf(std::span<const std::uint8_t> bytes, MessageReceiver& receiver,
                  const std::string& file_name) {
    const Source src{bytes, file_name};
    // check() walks and validates the whole file, throwing before the receiver is touched; the
    // bytes are then decoded a second time to emit the messages.
    const Plan plan = check(src);
    receiver.begin(plan.info);
    DeltaEmitter out(receiver);
    if (plan.layout.format == 2) {
        emit_format2(src, plan, out);
    } else {
        emit_merged(src, plan, out);
    }
    return plan.info;
}

MidiFile parse_smf(std::span<const std::uint8_t> bytes, const std::string& file_name) {
    MidiFile file;
    Collector collector(file);
    const SmfInfo info = parse_smf(bytes, collector, file_name);
    return collect(info, std::move(file));
}

SmfInfo read_smf(const std::filesystem::path& path, MessageReceiver& receiver) {
    const std::string name = path.string();
    return parse_smf(read_bytes(path, name), receiver, name);
}

MidiFile read_smf(const std::filesystem::path& path) {
    const std::string name = path.string();
    return parse_smf(read_bytes(path, name), name);
}

// Runs only the checking pass, so no message is decoded twice or delivered.
SmfInfo read_smf_info(const std::filesystem::path& path) {
    const std::string name = path.string();
    const std::vector<std::uint8_t> bytes = read_bytes(path, name);
    return check(Source{bytes, name}).info;
}

}  // namespace tonvela::midi_playback
