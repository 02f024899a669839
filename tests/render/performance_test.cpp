/*
 * Tests render timing. exact_frame turns seconds into a frame at 44100 frames per second, and
 * nearest_block_start snaps a frame to the nearest 64-frame block start. performance_of turns
 * timed note events into frame-stamped on and off actions, releasing at the end every note still
 * sounding. read_performance reads a MIDI file through the program's SMF reader and lets its
 * errors through.
 */
#include "render/performance.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/test_files.h"

namespace tonvela::render::test {
namespace {

using midi_playback::MessageKind;
using midi_playback::NoteEvent;

TEST(RenderTiming, EventsMoveToTheNearestBlockStartOfTheirExactFrame) {
    struct Case {
        double seconds;
        std::uint64_t exact;
        std::uint64_t block_start;
    };
    // 64-frame blocks: frame 13230 lies 46 past 13184 and 18 before 13248.
    const Case cases[] = {
        {0.0, 0, 0},
        {1.0, 44100, 44096},        // 44100 = 689 * 64 + 4
        {0.3, 13230, 13248},
        {31.0 / 44100.0, 31, 0},
        {32.0 / 44100.0, 32, 64},   // halfway goes to the later block
        {-0.5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(exact_frame(c.seconds), c.exact);
        EXPECT_EQ(nearest_block_start(exact_frame(c.seconds)), c.block_start);
    }
}

// What the window hears from the transport: note-ons with their velocity,
// note-offs (also a velocity-0 note-on), and at the end a release of every
// note the file left sounding.
TEST(RenderTiming, PerformanceIsWhatLivePlaybackSendsInOrder) {
    const std::vector<NoteEvent> events = {
        {0.0, {MessageKind::note_on, 60, 90}},
        {0.0, {MessageKind::note_on, 64, 30}},
        {0.5, {MessageKind::note_off, 60, 0}},
        {0.5, {MessageKind::note_on, 67, 127}},
        {1.0, {MessageKind::note_off, 64, 0}},
        {1.25, {MessageKind::note_on, 72, 100}},
        {1.5, {MessageKind::note_on, 72, 100}},  // struck again while sounding: one release ends it
    };
    const Performance performance = performance_of(events);
    // Event times converted at 44100 frames per second: 0.5 s is frame 22050, 1.0 s is 44100, 1.25
    // s is 55125 and 1.5 s is 66150.
    const std::uint64_t f05 = nearest_block_start(22050);
    const std::uint64_t f10 = nearest_block_start(44100);
    const std::uint64_t f125 = nearest_block_start(55125);
    const std::uint64_t f15 = nearest_block_start(66150);
    // Each tuple is frame, on or off, note and velocity; off actions carry velocity 0.
    const std::vector<std::tuple<std::uint64_t, bool, int, int>> expected = {
        {0, true, 60, 90},     {0, true, 64, 30},      {f05, false, 60, 0}, {f05, true, 67, 127},
        {f10, false, 64, 0},   {f125, true, 72, 100},  {f15, true, 72, 100},
        {f15, false, 67, 0},   {f15, false, 72, 0},
    };
    ASSERT_EQ(performance.actions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const NoteEventAtFrame& a = performance.actions[i];
        EXPECT_EQ(std::tuple(a.frame, a.on, int{a.note}, int{a.velocity}), expected[i]);
    }
    // The performance ends at the frame of its last action.
    EXPECT_EQ(performance.end_frame, f15);
}

TEST(RenderTiming, ReadsTheFileWithTheProgramsReader) {
    ScratchFolder folder;
    const fs::path midi = folder.path() / "dos_notas.mid";
    // The first note starts at 0.25 s (frame 11025) with velocity 80, and the last ends at 1.0 s,
    // so end_frame snaps from frame 44100.
    write_midi(midi, {{0.25, 0.75, 60, 80}, {0.5, 1.0, 64, 100}});
    const Performance performance = read_performance(midi);
    ASSERT_EQ(performance.actions.size(), 4U);
    EXPECT_EQ(performance.actions[0].frame, nearest_block_start(11025));
    EXPECT_EQ(performance.actions[0].velocity, 80);
    EXPECT_EQ(performance.end_frame, nearest_block_start(44100));

    const fs::path broken = folder.path() / "roto.mid";
    // Plain text without an MThd header, so the reader's SmfError must come out of
    // read_performance.
    std::ofstream(broken) << "no es MIDI";
    EXPECT_THROW(read_performance(broken), midi_playback::SmfError);
}

}  // namespace
}  // namespace tonvela::render::test
