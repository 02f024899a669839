// The queue between the MIDI thread and the GUI thread: order, bounded takes,
// what an overflow drops, the ready callback, and a producer racing a consumer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <thread>
#include <vector>

#include "midi_input/event_queue.h"

using namespace tonvela::midi_input;

namespace {

// Builds an event from a brace list of raw bytes, with source 1 unless a test gives another; every
// helper below goes through it.
MidiEvent msg(std::initializer_list<std::uint8_t> bytes, SourceId source = 1) {
    return MidiEvent::from_bytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size()), source);
}
// The tag rides in the key byte, so a test can read back the order of arrival from bytes[1]; tags
// must fit in one byte.
MidiEvent note_on(int tag) { return msg({0x90, static_cast<std::uint8_t>(tag), 100}); }
MidiEvent note_off(int tag) { return msg({0x80, static_cast<std::uint8_t>(tag), 0}); }

// Reduces events to their message bytes alone, ignoring the source, so a case's kept list can be
// compared with a single EXPECT_EQ.
std::vector<std::vector<std::uint8_t>> bytes_of(const std::vector<MidiEvent>& events) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& e : events) out.emplace_back(e.message().begin(), e.message().end());
    return out;
}

}  // namespace

TEST(MidiEventQueue, TakesComeOutInOrderAndAtMostMaxAtATime) {
    MidiEventQueue queue(16);
    for (int tag = 0; tag < 10; ++tag) queue.push(tag % 3 == 0 ? note_off(tag) : note_on(tag));  // both rings
    // Ten are queued: take(4) stops at four, and take(100) returns only the six that remain.
    const auto first = queue.take(4);
    const auto rest = queue.take(100);
    ASSERT_EQ(first.size(), 4U);
    ASSERT_EQ(rest.size(), 6U);
    for (int tag = 0; tag < 10; ++tag) {
        const MidiEvent& e = tag < 4 ? first[tag] : rest[tag - 4];
        EXPECT_EQ(e.bytes[1], tag);
        EXPECT_EQ(e.source, 1U);
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.take(10).empty());

    // These two are refused at the door: the queue stays empty and received is still 10 below, so
    // neither is counted.
    queue.push(MidiEvent{});  // size 0: not a message
    queue.push(MidiEvent::from_bytes(std::vector<std::uint8_t>{0xF0, 1, 2, 3, 0xF7}, 1));  // system exclusive
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.stats().received, 10U);
    // A capacity of zero is rejected when the queue is constructed.
    EXPECT_THROW(MidiEventQueue(0), std::invalid_argument);
}

TEST(MidiEventQueue, OverflowDropsTheOldestMessageThatCannotReleaseANote) {
    struct Case {
        const char* name;
        std::vector<MidiEvent> pushed;  // into a queue of 4
        std::vector<MidiEvent> kept;
        std::uint64_t dropped;
        std::uint64_t dropped_releases;
    };
    // Worked case two: six pushes into four slots force two drops; the note-offs survive, so
    // note_on(1) and note_on(2), the oldest droppable messages, go and dropped is 2.
    const std::vector<Case> cases = {
        {"note-ons: the newest four stay",
         {note_on(1), note_on(2), note_on(3), note_on(4), note_on(5), note_on(6)},
         {note_on(3), note_on(4), note_on(5), note_on(6)},
         2,
         0},
        {"note-offs are kept, older note-ons go",
         {note_on(1), note_off(1), note_on(2), note_off(2), note_on(3), note_on(4)},
         {note_off(1), note_off(2), note_on(3), note_on(4)},
         2,
         0},
        {"a note-on finds no room among releases and is dropped",
         {note_off(1), note_off(2), note_off(3), note_off(4), note_on(5)},
         {note_off(1), note_off(2), note_off(3), note_off(4)},
         1,
         0},
        {"only releases: the oldest release goes, counted apart",
         {note_off(1), note_off(2), note_off(3), note_off(4), note_off(5)},
         {note_off(2), note_off(3), note_off(4), note_off(5)},
         0,
         1},
        {"pedal, velocity-0 note-on, all-notes-off and all-sound-off are kept; bend and volume go",
         {msg({0xB0, 64, 127}), msg({0xE0, 0, 64}), msg({0xB0, 7, 100}), msg({0x90, 60, 0}), msg({0xB0, 123, 0}),
          msg({0xB0, 120, 0})},
         {msg({0xB0, 64, 127}), msg({0x90, 60, 0}), msg({0xB0, 123, 0}), msg({0xB0, 120, 0})},
         2,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh queue of four for each case keeps the counters from carrying over between cases.
        MidiEventQueue queue(4);
        for (const auto& e : c.pushed) queue.push(e);
        EXPECT_EQ(bytes_of(queue.take(100)), bytes_of(c.kept));
        const QueueStats stats = queue.stats();
        EXPECT_EQ(stats.received, c.pushed.size());
        EXPECT_EQ(stats.dropped, c.dropped);
        EXPECT_EQ(stats.dropped_releases, c.dropped_releases);
    }
}

// The callback fires when a push finds the queue empty: pushes 1 and 4 do, while pushes 2 and 3
// find events still waiting; push 5 comes after the callback is cleared.
TEST(MidiEventQueue, ReadyIsCalledOncePerEmptyingOutsideTheLock) {
    MidiEventQueue queue(8);
    int calls = 0;
    // size() takes the lock: a callback made under it would deadlock here.
    queue.set_ready_callback([&] {
        ++calls;
        // A size of at least one shows the pushed event is already queued when the callback runs.
        EXPECT_GE(queue.size(), 1U);
    });
    queue.push(note_on(1));
    queue.push(note_on(2));
    EXPECT_EQ(calls, 1);
    queue.take(1);
    queue.push(note_on(3));
    EXPECT_EQ(calls, 1) << "not emptied yet";
    queue.take(10);
    queue.push(note_on(4));
    EXPECT_EQ(calls, 2);
    queue.set_ready_callback({});
    queue.take(10);
    queue.push(note_on(5));
    EXPECT_EQ(calls, 2);
}

TEST(MidiEventQueue, AFloodFromAnotherThreadArrivesWholeInOrderWhileTakenInBoundedSteps) {
    // 20,000 messages, every fifth a note-off, pushed as fast as one thread
    // can while this one takes at most 512 per call. Whatever is dropped must
    // be a note-on; every note-off must arrive; order is kept.
    constexpr int COUNT = 20000;
    MidiEventQueue queue;
    // Each message carries its index: the channel holds its low 4 bits, the
    // two data bytes the rest (a note-on's velocity is never 0).
    const auto tagged = [](int i) {
        // Worked example: i = 2000 gives channel 2000 & 15 = 0 and rest 125, so data1 is 0 and
        // data2 is 126; index_of gives ((0·127 + 126 − 1) << 4) | 0 = 2000.
        const auto channel = static_cast<std::uint8_t>(i & 0x0F);
        const int rest = i >> 4;
        const auto data1 = static_cast<std::uint8_t>(rest / 127);
        const auto data2 = static_cast<std::uint8_t>(1 + rest % 127);
        // Indices with i % 5 == 4 are note-offs, 4,000 of the 20,000 in all.
        return msg({static_cast<std::uint8_t>((i % 5 == 4 ? 0x80 : 0x90) | channel), data1, data2});
    };
    const auto index_of = [](const MidiEvent& e) {
        return ((e.bytes[1] * 127 + e.bytes[2] - 1) << 4) | (e.bytes[0] & 0x0F);
    };
    std::thread producer([&] {
        for (int i = 0; i < COUNT; ++i) queue.push(tagged(i));
    });
    std::vector<MidiEvent> step;
    int last_index = -1;
    int offs = 0;
    std::size_t largest_step = 0;
    // received counts dropped messages too, so the loop ends only once the producer has pushed
    // everything and the queue is drained.
    while (queue.stats().received < COUNT || !queue.empty()) {
        step.clear();
        // largest_step records the biggest batch, to check later that take_into never exceeded its
        // limit of 512.
        largest_step = std::max(largest_step, queue.take_into(step, 512));
        for (const MidiEvent& e : step) {
            const int index = index_of(e);
            // A strictly rising index shows that order is kept even when note-ons are dropped in
            // between.
            EXPECT_GT(index, last_index) << "out of order";
            last_index = index;
            if ((e.bytes[0] & 0xF0) == 0x80) ++offs;
        }
        // Yielding gives the producer time to run, so the queue also sees pushes while it is part
        // full.
        std::this_thread::yield();
    }
    producer.join();
    const QueueStats stats = queue.stats();
    EXPECT_EQ(stats.received, static_cast<std::uint64_t>(COUNT));
    // Counting all 4,000 note-offs, with no dropped releases, shows no note-off was lost to an
    // overflow.
    EXPECT_EQ(offs, COUNT / 5);
    EXPECT_EQ(stats.dropped_releases, 0U);
    EXPECT_LE(largest_step, 512U);
}
