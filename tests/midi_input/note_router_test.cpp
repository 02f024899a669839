// The router from MIDI messages to the window's note actions: tables of
// message sequences with the actions they must give, and a long random
// sequence checked against the promises (no stuck note, no note-off for a
// note the router did not start).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "midi_input/note_router.h"

using namespace tonvela::midi_input;

namespace {

// Builds one event from raw bytes. The source defaults to 1, so a case that names no source sends
// everything from one source, and only the cases that pass 2 test separation between sources.
MidiEvent msg(std::initializer_list<std::uint8_t> bytes, SourceId source = 1) {
    return MidiEvent::from_bytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size()), source);
}

// Builds an expected note-on with the velocity the message carried.
NoteAction on(int note, int velocity) { return {NoteAction::Kind::on, note, velocity}; }
// Builds an expected note-off. It always has velocity 0, whatever release velocity the message
// carried (64 in the note-off case).
NoteAction off(int note) { return {NoteAction::Kind::off, note, 0}; }

// Renders actions for the failure message. For example, {on(60,100), off(60)} becomes "on(60,100)
// off(60) ". An empty list prints "nothing", so a router that gave no actions is still readable in
// the output.
std::string describe(const std::vector<NoteAction>& actions) {
    std::string text;
    for (const auto& a : actions) {
        text += (a.kind == NoteAction::Kind::on ? "on(" + std::to_string(a.note) + "," + std::to_string(a.velocity) + ")"
                                                 : "off(" + std::to_string(a.note) + ")");
        text += " ";
    }
    return text.empty() ? "nothing" : text;
}

// One table row: a name for the trace, the messages fed to a fresh router, the exact action list
// expected, and the notes expected to sound afterwards.
struct Case {
    const char* name;
    std::vector<MidiEvent> messages;
    std::vector<NoteAction> expected;
    // Kept in ascending order, because sounding_notes() is compared against the ordered contents
    // of a std::set in the random test.
    std::vector<int> sounding_after;
};

}  // namespace

// Each row is checked against its own expected actions and its own expected final set of sounding
// notes, on a router of its own.
TEST(NoteRouter, MessageSequencesGiveTheirActions) {
    const std::vector<Case> cases = {
        {"note-on gives its velocity", {msg({0x90, 60, 100})}, {on(60, 100)}, {60}},
        {"note-on on channel 16 too", {msg({0x9F, 60, 1})}, {on(60, 1)}, {60}},
        {"note-off releases", {msg({0x90, 60, 100}), msg({0x80, 60, 64})}, {on(60, 100), off(60)}, {}},
        {"note-on of velocity 0 releases", {msg({0x90, 60, 100}), msg({0x90, 60, 0})}, {on(60, 100), off(60)}, {}},
        {"release of a key never struck does nothing", {msg({0x80, 60, 0}), msg({0x90, 61, 0})}, {}, {}},
        {"release on another channel does nothing", {msg({0x90, 60, 100}), msg({0x81, 60, 0})}, {on(60, 100)}, {60}},
        {"the same key on two channels: struck again, sounds until both let go",
         {msg({0x90, 60, 100}), msg({0x91, 60, 50}), msg({0x80, 60, 0}), msg({0x81, 60, 0})},
         {on(60, 100), off(60), on(60, 50), off(60)},
         {}},
        {"a key struck twice on one channel needs one release",
         {msg({0x90, 60, 100}), msg({0x90, 60, 50}), msg({0x80, 60, 0})},
         {on(60, 100), off(60), on(60, 50), off(60)},
         {}},
        {"the pedal keeps a released note until it lifts",
         {msg({0xB0, 64, 127}), msg({0x90, 60, 100}), msg({0x80, 60, 0}), msg({0xB0, 64, 0})},
         {on(60, 100), off(60)},
         {}},
        {"pedal value 64 is down", {msg({0xB0, 64, 64}), msg({0x90, 60, 100}), msg({0x80, 60, 0})}, {on(60, 100)}, {60}},
        {"pedal value 63 is up",
         {msg({0xB0, 64, 63}), msg({0x90, 60, 100}), msg({0x80, 60, 0})},
         {on(60, 100), off(60)},
         {}},
        {"a pedal keeps only its own channel's notes",
         {msg({0xB1, 64, 127}), msg({0x90, 60, 100}), msg({0x80, 60, 0})},
         {on(60, 100), off(60)},
         {}},
        {"a pedal keeps only its own source's notes",
         {msg({0xB0, 64, 127}, 2), msg({0x90, 60, 100}, 1), msg({0x80, 60, 0}, 1)},
         {on(60, 100), off(60)},
         {}},
        {"lifting the pedal releases what it kept, lowest first",
         {msg({0xB0, 64, 127}), msg({0x90, 64, 90}), msg({0x90, 60, 80}), msg({0x80, 64, 0}), msg({0x80, 60, 0}),
          msg({0xB0, 64, 0})},
         {on(64, 90), on(60, 80), off(60), off(64)},
         {}},
        {"lifting the pedal leaves a key still held",
         {msg({0xB0, 64, 127}), msg({0x90, 60, 100}), msg({0xB0, 64, 0})},
         {on(60, 100)},
         {60}},
        {"a kept note struck again is struck anew and held by the key",
         {msg({0xB0, 64, 127}), msg({0x90, 60, 100}), msg({0x80, 60, 0}), msg({0x90, 60, 50}), msg({0xB0, 64, 0}),
          msg({0x80, 60, 0})},
         {on(60, 100), off(60), on(60, 50), off(60)},
         {}},
        {"a kept note struck again and released stays kept",
         {msg({0xB0, 64, 127}), msg({0x90, 60, 100}), msg({0x80, 60, 0}), msg({0x90, 60, 50}), msg({0x80, 60, 0})},
         {on(60, 100), off(60), on(60, 50)},
         {60}},
        {"all notes off (123) releases everything, any channel, and resets the pedals",
         {msg({0xB0, 64, 127}), msg({0x90, 60, 100}), msg({0x80, 60, 0}), msg({0x91, 64, 90}, 2), msg({0xB5, 123, 0}),
          msg({0x90, 62, 70}), msg({0x80, 62, 0})},
         {on(60, 100), on(64, 90), off(60), off(64), on(62, 70), off(62)},
         {}},
        {"all sound off (120) releases everything",
         {msg({0x90, 60, 100}), msg({0x92, 67, 100}), msg({0xB3, 120, 0})},
         {on(60, 100), on(67, 100), off(60), off(67)},
         {}},
        {"omni off (124) implies all notes off", {msg({0x90, 60, 100}), msg({0xB0, 124, 0})}, {on(60, 100), off(60)}, {}},
        {"reset all controllers (121) lifts the pedal",
         {msg({0xB0, 64, 127}), msg({0x90, 60, 100}), msg({0x80, 60, 0}), msg({0xB0, 121, 0})},
         {on(60, 100), off(60)},
         {}},
        {"nothing to release: all notes off gives nothing", {msg({0xB0, 123, 0})}, {}, {}},
        {"pitch bend, program change, aftertouch, other controllers and system messages are ignored",
         {msg({0x90, 60, 100}), msg({0xE0, 0x7F, 0x7F}), msg({0xC0, 5}), msg({0xD0, 64}), msg({0xA0, 60, 64}),
          msg({0xB0, 7, 100}), msg({0xB0, 1, 64}), msg({0xF8}), msg({0xF2, 0, 0}), msg({0xFF})},
         {on(60, 100)},
         {60}},
        {"malformed messages are ignored",
         {msg({0x90, 60}), msg({0x90, 0x80, 100}), msg({0x90, 60, 0x80}), msg({0x3C, 100, 0}), msg({})},
         {},
         {}},
    };
    // A new router per case, so pedal and key state from one row cannot leak into the next.
    for (const Case& c : cases) {
        // Puts the case name into every failure reported inside this loop.
        SCOPED_TRACE(c.name);
        NoteRouter router;
        // The vector overload of route returns the actions of all messages in order, so one
        // comparison covers the whole sequence.
        const auto actions = router.route(c.messages);
        EXPECT_EQ(actions, c.expected) << "got " << describe(actions);
        EXPECT_EQ(router.sounding_notes(), c.sounding_after);
    }
}

// Releasing a source ends its notes only where no other source still holds them. Later messages
// from an ended source give nothing.
TEST(NoteRouter, AnEndedSourceReleasesOnlyWhatItAloneHeldAndIsIgnoredAfterwards) {
    NoteRouter router;
    // After this, 60 is held by sources 1 and 2, 64 by source 2, and 67 only by source 1's pedal,
    // since its key was released while the pedal was down.
    router.route(std::vector{msg({0x90, 60, 100}, 1), msg({0x90, 60, 90}, 2), msg({0x90, 64, 90}, 2),
                             msg({0xB0, 64, 127}, 1), msg({0x90, 67, 80}, 1), msg({0x80, 67, 0}, 1)});
    ASSERT_EQ(router.sounding_notes(), (std::vector<int>{60, 64, 67}));

    // Source 1 held 60 (also held by 2) and kept 67 with its pedal.
    EXPECT_EQ(router.release_all(1), (std::vector{off(67)}));
    EXPECT_EQ(router.sounding_notes(), (std::vector<int>{60, 64}));
    // What source 1 still had on its way is ignored: no new note, no release of 2's.
    EXPECT_EQ(router.route(std::vector{msg({0x90, 72, 100}, 1), msg({0x80, 60, 0}, 1), msg({0xB0, 123, 0}, 1)}),
              std::vector<NoteAction>{});
    EXPECT_EQ(router.release_all(2), (std::vector{off(60), off(64)}));
    // A second release of the same source gives nothing, so no note is turned off twice.
    EXPECT_EQ(router.release_all(2), std::vector<NoteAction>{});
    EXPECT_TRUE(router.sounding_notes().empty());

    // Everything at once; sources go on playing after it.
    router.route(std::vector{msg({0xB0, 64, 127}, 3), msg({0x90, 50, 100}, 3), msg({0x80, 50, 0}, 3),
                             msg({0x90, 52, 100}, 4)});
    // With no source named, every source is released, lowest note first. This includes 50, which
    // source 3's pedal was keeping.
    EXPECT_EQ(router.release_all(), (std::vector{off(50), off(52)}));
    // If source 3's pedal were still down, the note-off would keep 50 sounding and off(50) would
    // not appear.
    EXPECT_EQ(router.route(std::vector{msg({0x90, 50, 30}, 3), msg({0x80, 50, 0}, 3)}), (std::vector{on(50, 30), off(50)}))
        << "the pedal was reset";
}

TEST(NoteRouter, RandomPlayingNeverStartsTwiceNeverReleasesTheUnstartedAndEndsSilent) {
    // The window's view: a note is on between its on() and its off(). The
    // router may only turn on what is off and turn off what is on, must agree
    // with sounding_notes() at every step, and once every key is released and
    // every pedal lifted nothing may sound.
    std::mt19937 random(20240611);
    // Gives a number from 0 to below-1.
    const auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    NoteRouter router;
    std::set<int> window;
    std::vector<NoteAction> actions;
    // Replays actions on the window's view of what sounds. It fails on an on() for a note already
    // on, and on an off() for a note not on.
    const auto apply = [&](const std::vector<NoteAction>& given, int step) {
        for (const NoteAction& a : given) {
            if (a.kind == NoteAction::Kind::on) {
                // insert(...).second is false when the note was already in the set, which means
                // the note was turned on twice.
                ASSERT_TRUE(window.insert(a.note).second) << "note " << a.note << " turned on twice at step " << step;
                // A note-on of velocity 0 is a release, so an on() action must never carry 0.
                ASSERT_GE(a.velocity, 1);
            } else {
                ASSERT_EQ(window.erase(a.note), 1U) << "note-off of " << a.note << " not started, at step " << step;
            }
        }
        // The set iterates in ascending order, matching the order sounding_notes() is expected in.
        ASSERT_EQ(std::vector<int>(window.begin(), window.end()), router.sounding_notes()) << "step " << step;
    };
    // Two sources, three channels and six notes keep collisions frequent, so overlapping holds,
    // pedals and releases of unstruck keys all occur.
    for (int step = 0; step < 20000; ++step) {
        const auto source = static_cast<SourceId>(1 + pick(2));
        const auto channel = static_cast<std::uint8_t>(pick(3));
        const auto note = static_cast<std::uint8_t>(58 + pick(6));
        const int roll = pick(100);
        MidiEvent event;
        // Rolls split as 40% note-on, 25% note-off, 15% note-on of velocity 0, 17% pedal with a
        // random value (about half of them down, since 64 and above counts as down), 1%
        // all-notes-off and 2% pitch bend, which must give nothing.
        if (roll < 40) event = msg({static_cast<std::uint8_t>(0x90 | channel), note, static_cast<std::uint8_t>(1 + pick(127))}, source);
        else if (roll < 65) event = msg({static_cast<std::uint8_t>(0x80 | channel), note, 0}, source);
        else if (roll < 80) event = msg({static_cast<std::uint8_t>(0x90 | channel), note, 0}, source);
        else if (roll < 97) event = msg({static_cast<std::uint8_t>(0xB0 | channel), 64, static_cast<std::uint8_t>(pick(128))}, source);
        else if (roll < 98) event = msg({static_cast<std::uint8_t>(0xB0 | channel), 123, 0}, source);
        else event = msg({static_cast<std::uint8_t>(0xE0 | channel), 0, static_cast<std::uint8_t>(pick(128))}, source);
        // Cleared before each call so that apply sees only this event's actions.
        actions.clear();
        router.route(event, actions);
        apply(actions, step);
        // An ASSERT inside the lambda returns only from the lambda, so the loop checks for a fatal
        // failure and stops here.
        if (HasFatalFailure()) return;
    }
    // Releases every key and lifts every pedal for each source and channel the loop used. Step -1
    // marks this final phase in messages.
    for (SourceId source = 1; source <= 2; ++source) {
        for (std::uint8_t channel = 0; channel < 3; ++channel) {
            for (std::uint8_t note = 58; note < 64; ++note) {
                apply(router.route(std::vector{msg({static_cast<std::uint8_t>(0x80 | channel), note, 0}, source)}), -1);
            }
            apply(router.route(std::vector{msg({static_cast<std::uint8_t>(0xB0 | channel), 64, 0}, source)}), -1);
        }
    }
    // An empty window means no note was left stuck.
    EXPECT_TRUE(window.empty());
}
