/*
 * Tests the standard MIDI file reader against fixture files and hand-built byte buffers. Good
 * fixtures must match a sidecar `.expected` listing in header fields, length and note events.
 * Broken fixtures must raise an SmfError with the right kind and byte offset before any receiver
 * callback runs. read_expected parses the sidecar, timed_notes turns per-message deltas into
 * absolute times, and sort_for_comparison puts both lists in the same order so they can be
 * compared index by index. Further tests probe the file size limit, the message count limit and
 * every truncated prefix of a good file.
 */
#include "midi_playback/smf_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace mp = tonvela::midi_playback;
namespace fs = std::filesystem;

namespace {

// Fixture directory, taken from the TONVELA_MIDI_TEST_DATA macro the build defines; every fixture
// path is joined onto it.
const fs::path DATA_DIR = TONVELA_MIDI_TEST_DATA;
// One microsecond; it is used both to compare times and, in sort_for_comparison, to decide when
// two events count as simultaneous.
constexpr double TIME_TOLERANCE = 1e-6;

// A note-on or note-off at its absolute time in seconds from the start of the file; both the
// reader's output and the sidecar listing are brought into this form.
struct TimedNote {
    double time;
    mp::MessageKind kind;
    int note;
    int velocity;
};

// The `<file>.expected` beside each good fixture: what another program
// reported for it (see data/make_fixtures.py).
struct Expected {
    // -1 means no length line was read; the test asserts a non-negative length, so a missing or
    // empty sidecar fails loudly instead of comparing against nothing.
    double length = -1.0;
    std::vector<TimedNote> notes;
};

// Opens the sidecar by appending ".expected" to the full name, so "x.mid" is paired with
// "x.mid.expected". Blank lines and lines starting with '#' are skipped. Any first word other than
// "length" or "on" is read as a note-off. If the file cannot be opened, getline fails at once and
// the default Expected, with length -1, comes back.
Expected read_expected(const fs::path& mid) {
    // mid is a const reference, so a copy is made before += appends the suffix.
    std::ifstream in(fs::path(mid) += ".expected");
    Expected expected;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "length") {
            fields >> expected.length;
        } else {
            TimedNote n{};
            n.kind = word == "on" ? mp::MessageKind::note_on : mp::MessageKind::note_off;
            fields >> n.time >> n.note >> n.velocity;
            expected.notes.push_back(n);
        }
    }
    return expected;
}

// Deltas of every message, `other` ones included, are added to the running time, so a note after a
// meta or sysex event still gets its true absolute time; only note-ons and note-offs are kept.
std::vector<TimedNote> timed_notes(const mp::MidiFile& file) {
    std::vector<TimedNote> notes;
    double time = 0.0;
    for (const mp::MidiMessage& m : file.messages) {
        time += m.delta_seconds;
        if (m.kind != mp::MessageKind::other) notes.push_back({time, m.kind, m.note, m.velocity});
    }
    return notes;
}

// Simultaneous events may be merged in another order by the other program,
// so notes are compared as a multiset ordered by time, then by content.
void sort_for_comparison(std::vector<TimedNote>& notes) {
    // Times more than TIME_TOLERANCE apart order by time; closer ones order by kind, note and
    // velocity. For example, 0.5 and 0.5000004 count as simultaneous, so content decides their
    // order.
    std::stable_sort(notes.begin(), notes.end(), [](const TimedNote& a, const TimedNote& b) {
        if (std::abs(a.time - b.time) > TIME_TOLERANCE) return a.time < b.time;
        return std::tie(a.kind, a.note, a.velocity) < std::tie(b.kind, b.note, b.velocity);
    });
}

// A good fixture with the format and track count its header must report.
struct GoodFile {
    const char* name;
    int format;
    int track_count;
};

// Made by abc2midi and python3-mido, or by hand and read by mido; together
// they cover format 0, format 1 with tempo changes in track 0, SMPTE
// division, format 2, running status (also across a meta event), velocity-0
// note-ons, sysex (F0 and F7), meta events and unknown chunks.
const GoodFile GOOD_FILES[] = {
    {"abc2midi_format0.mid", 0, 1},
    {"abc2midi_format1.mid", 1, 3},
    {"mido_format0.mid", 0, 1},
    {"mido_format1.mid", 1, 3},
    {"mido_smpte.mid", 1, 2},
    {"mido_format2.mid", 2, 2},
    {"hand_mixed.mid", 1, 1},
    {"hand_equal_ticks.mid", 1, 2},
    {"hand_after_end_of_track.mid", 0, 1},
    {"hand_no_tracks.mid", 1, 0},
};

// For each good fixture: header fields, length against the sidecar, non-negative deltas that add
// up to the length, read_smf_info agreeing with the full read, then every note event compared
// after both lists are sorted.
TEST(SmfReader, GoodFilesMatchWhatAnotherReaderReports) {
    for (const GoodFile& good : GOOD_FILES) {
        SCOPED_TRACE(good.name);
        const Expected expected = read_expected(DATA_DIR / good.name);
        // ASSERT returns from the whole test, so the first fixture without a sidecar stops the run
        // rather than only this file.
        ASSERT_GE(expected.length, 0.0) << "missing .expected file";

        const mp::MidiFile file = mp::read_smf(DATA_DIR / good.name);
        EXPECT_EQ(file.format, good.format);
        EXPECT_EQ(file.track_count, good.track_count);
        EXPECT_NEAR(file.length_seconds, expected.length, TIME_TOLERANCE);

        double sum = 0.0;
        for (const mp::MidiMessage& m : file.messages) {
            EXPECT_GE(m.delta_seconds, 0.0);
            sum += m.delta_seconds;
        }
        EXPECT_NEAR(sum, file.length_seconds, 1e-9) << "the length is the last message's time";

        const mp::SmfInfo info = mp::read_smf_info(DATA_DIR / good.name);
        // Exact equality, so the summary read and the full read must arrive at the same double.
        EXPECT_EQ(info.length_seconds, file.length_seconds);
        EXPECT_EQ(info.message_count, file.messages.size());

        std::vector<TimedNote> actual = timed_notes(file);
        std::vector<TimedNote> wanted = expected.notes;
        sort_for_comparison(actual);
        sort_for_comparison(wanted);
        // Asserted because the index-by-index loop below would read past the shorter vector
        // otherwise.
        ASSERT_EQ(actual.size(), wanted.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE("note event " + std::to_string(i));
            EXPECT_NEAR(actual[i].time, wanted[i].time, TIME_TOLERANCE);
            EXPECT_EQ(actual[i].kind, wanted[i].kind);
            EXPECT_EQ(actual[i].note, wanted[i].note);
            EXPECT_EQ(actual[i].velocity, wanted[i].velocity);
        }
    }
}

// Pins the exact merged order of the two tracks, not just the set of events; the `other` rows are
// the tracks' end-of-track meta events, reported with note 0.
TEST(SmfReader, SameTickEventsOfDifferentTracksPutNoteOffsFirstAndKeepEachTrackInOrder) {
    const mp::MidiFile file = mp::read_smf(DATA_DIR / "hand_equal_ticks.mid");
    using K = mp::MessageKind;
    struct Row {
        double time;
        K kind;
        int note;
        int track;
    };
    // Tick 96 (0.5 s): track 1 releases 62 before track 0 strikes it again.
    // Tick 192 (1.0 s): track 0's zero-length note 64 stays on-then-off, and
    // its note-offs go before track 1's note-on.
    const std::vector<Row> expected = {
        {0.0, K::note_on, 62, 1},  {0.5, K::note_off, 62, 1}, {0.5, K::note_on, 62, 0},
        {1.0, K::note_on, 64, 0},  {1.0, K::note_off, 64, 0}, {1.0, K::note_off, 62, 0},
        {1.0, K::other, 0, 0},     {1.0, K::note_on, 65, 1},  {1.25, K::note_off, 65, 1},
        {1.25, K::other, 0, 1},
    };
    // Every message is checked, `other` ones too, so the place of the end-of-track events is fixed
    // as well.
    ASSERT_EQ(file.messages.size(), expected.size());
    double time = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        const mp::MidiMessage& m = file.messages[i];
        time += m.delta_seconds;
        // Far tighter than TIME_TOLERANCE, since no other program's rounding is involved here.
        EXPECT_NEAR(time, expected[i].time, 1e-12);
        EXPECT_EQ(m.kind, expected[i].kind);
        EXPECT_EQ(m.note, expected[i].note);
        EXPECT_EQ(m.track, expected[i].track);
    }
}

// Each message keeps its own status byte. Sysex and meta events are skipped by their length
// fields, so the events after them are read from the right place.
TEST(SmfReader, ReportsStatusOfEveryMessageAndSkipsSysexAndMetaByLength) {
    // F7 escape, note-on, text meta, running-status note-on, velocity-0
    // note-on, F0 sysex, note-off, end of track.
    const mp::MidiFile file = mp::read_smf(DATA_DIR / "hand_mixed.mid");
    std::vector<int> statuses;
    std::vector<mp::MessageKind> kinds;
    for (const mp::MidiMessage& m : file.messages) {
        statuses.push_back(m.status);
        kinds.push_back(m.kind);
    }
    using K = mp::MessageKind;
    // The running-status note-on is reported as 0x90 like an explicit one. The velocity-0 note-on
    // keeps status 0x90 but has kind note_off.
    EXPECT_EQ(statuses, (std::vector<int>{0xF7, 0x90, 0xFF, 0x90, 0x90, 0xF0, 0x80, 0xFF}));
    EXPECT_EQ(kinds, (std::vector<K>{K::other, K::note_on, K::other, K::note_on, K::note_off,
                                     K::other, K::note_off, K::other}));
}

// A broken fixture with the error kind and byte offset the reader must report for it.
struct BrokenFile {
    const char* name;
    mp::SmfErrorKind kind;
    std::size_t offset;
};

using E = mp::SmfErrorKind;
// Header chunk: bytes 0-13; first chunk header at 14 (length field at 18),
// first track's data from 22. data/make_fixtures.py holds the bytes.
const BrokenFile BROKEN_FILES[] = {
    {"broken_empty.mid", E::truncated, 0},
    {"broken_not_smf.mid", E::not_smf, 0},
    {"broken_header_cut.mid", E::truncated, 0},
    {"broken_header_too_short.mid", E::bad_header, 4},
    {"broken_header_past_end.mid", E::chunk_past_end, 4},
    {"broken_format3.mid", E::unsupported_format, 8},
    {"broken_format0_two_tracks.mid", E::bad_header, 10},
    {"broken_division_zero.mid", E::bad_division, 12},
    {"broken_smpte_fps.mid", E::bad_division, 12},
    {"broken_smpte_ticks_zero.mid", E::bad_division, 12},
    {"broken_header_lies_tracks.mid", E::missing_track, 33},
    {"broken_chunk_header_cut.mid", E::truncated, 33},
    {"broken_track_past_end.mid", E::chunk_past_end, 18},
    {"broken_unknown_chunk_past_end.mid", E::chunk_past_end, 18},
    {"broken_truncated_mid_track.mid", E::chunk_past_end, 18},
    {"broken_meta_length_past_chunk.mid", E::event_past_chunk_end, 25},
    {"broken_sysex_length_past_chunk.mid", E::event_past_chunk_end, 24},
    {"broken_note_cut_at_chunk_end.mid", E::event_past_chunk_end, 25},
    {"broken_endless_vlq.mid", E::bad_vlq, 22},
    {"broken_vlq_cut_at_chunk_end.mid", E::event_past_chunk_end, 31},
    {"broken_running_status_without_status.mid", E::running_status_without_status, 23},
    {"broken_status_f3.mid", E::bad_status, 23},
    {"broken_data_byte.mid", E::bad_data_byte, 25},
    {"broken_tempo_length.mid", E::bad_tempo, 25},
};

// Counts every callback; the broken-file test requires zero, so errors must be found before begin
// or any message is delivered.
class CountingReceiver : public mp::MessageReceiver {
public:
    void begin(const mp::SmfInfo&) override { ++calls; }
    void message(const mp::MidiMessage&) override { ++calls; }
    int calls = 0;
};

// Besides kind and offset, the error must carry the path, a non-empty expected text, and a what()
// that holds both the path and "byte N:".
TEST(SmfReader, BrokenFilesRaiseTypedErrorWithOffsetBeforeDeliveringAnything) {
    for (const BrokenFile& broken : BROKEN_FILES) {
        SCOPED_TRACE(broken.name);
        const fs::path path = DATA_DIR / broken.name;
        CountingReceiver receiver;
        try {
            mp::read_smf(path, receiver);
            ADD_FAILURE() << "no error";
        } catch (const mp::SmfError& e) {
            EXPECT_EQ(receiver.calls, 0);
            // Compared through to_string so a mismatch prints readable names rather than enum
            // values.
            EXPECT_EQ(mp::to_string(e.kind()), std::string(mp::to_string(broken.kind)));
            EXPECT_EQ(e.offset(), broken.offset);
            EXPECT_EQ(e.file(), path.string());
            EXPECT_FALSE(e.expected().empty());
            const std::string what = e.what();
            EXPECT_NE(what.find(path.string()), std::string::npos) << what;
            EXPECT_NE(what.find("byte " + std::to_string(broken.offset) + ":"), std::string::npos)
                << what;
        }
    }
}

// Returns the kind of the SmfError that read_smf throws; if nothing is thrown it records a failure
// and returns not_smf so the caller still gets a value.
mp::SmfErrorKind error_kind_reading(const fs::path& path) {
    try {
        mp::read_smf(path);
    } catch (const mp::SmfError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no error for " << path;
    return mp::SmfErrorKind::not_smf;
}

TEST(SmfReader, UnreadablePathsAreCannotOpen) {
    EXPECT_EQ(error_kind_reading(DATA_DIR / "no_such_file.mid"), E::cannot_open);
    // A directory cannot be opened as a file either.
    EXPECT_EQ(error_kind_reading(DATA_DIR), E::cannot_open);
}

TEST(SmfReader, FilesAboveTheSizeLimitAreRefusedBeforeReading) {
    // The process id in the name keeps parallel test runs from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("tonvela_smf_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path big = dir / "big.mid";
    { std::ofstream(big, std::ios::binary).put('M'); }
    // The extra bytes resize_file adds read as zeros.
    fs::resize_file(big, mp::MAX_FILE_BYTES + 1);  // sparse: costs no disk
    EXPECT_EQ(error_kind_reading(big), E::too_large);
    fs::resize_file(big, mp::MAX_FILE_BYTES);
    // At exactly the limit the file is read, and the leading 'M' followed by zeros is then refused
    // as not_smf.
    EXPECT_EQ(error_kind_reading(big), E::not_smf) << "exactly the limit is read";
    fs::remove_all(dir);
}

TEST(SmfReader, EventCountAboveTheLimitIsRefused) {
    // One program change, then running-status repeats of 2 bytes each.
    const std::size_t events = mp::MAX_MESSAGES + 1;
    // 3 bytes for the first event (delta 0, C0, 05), 2 bytes for each later one (delta 0 and a
    // program byte under running status), and 4 for the end-of-track event 00 FF 2F 00.
    const std::size_t track_length = 3 + (events - 1) * 2 + 4;
    // MThd, header length 6, format 0, one track, 96 ticks per quarter note, then the MTrk tag.
    // Its 4-byte length follows, so track data starts at byte 22.
    std::vector<std::uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    // The track length is written as a 32-bit big-endian number.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(track_length >> shift));
    bytes.insert(bytes.end(), {0x00, 0xC0, 0x05});
    bytes.resize(bytes.size() + (events - 1) * 2, 0x00);
    bytes.insert(bytes.end(), {0x00, 0xFF, 0x2F, 0x00});
    try {
        mp::parse_smf(bytes, "many.mid");
        ADD_FAILURE() << "no error";
    } catch (const mp::SmfError& e) {
        EXPECT_EQ(e.kind(), E::too_many_events);
        // The first event is at 22, and each later event k sits at 22 + 3 + (k - 2) * 2. So this
        // is where event MAX_MESSAGES + 1 starts: the first one past the limit.
        EXPECT_EQ(e.offset(), 22 + 3 + (mp::MAX_MESSAGES - 1) * 2);
    }
}

// Every strict prefix of a good file must be refused, and the reported offset must never lie
// beyond the bytes the reader was given.
TEST(SmfReader, EveryPrefixOfAGoodFileIsReadOrRefusedWithinItsBytes) {
    std::ifstream in(DATA_DIR / "mido_format1.mid", std::ios::binary);
    const std::vector<std::uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
    // A file of over 100 bytes gives enough prefixes to cut inside the header, chunk headers and
    // events.
    ASSERT_GT(whole.size(), 100u);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE("prefix of " + std::to_string(size) + " bytes");
        try {
            // Called without a file name, on the first `size` bytes only.
            mp::parse_smf(std::span(whole.data(), size));
            ADD_FAILURE() << "a cut file was accepted";
        } catch (const mp::SmfError& e) {
            EXPECT_LE(e.offset(), size);
        }
    }
}

}  // namespace
