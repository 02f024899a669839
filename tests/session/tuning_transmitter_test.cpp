// What goes out over MIDI: the notes from the tap and the tuning in each form,
// read back as a receiver would read them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "scala/mts.h"
#include "session/tuning_transmitter.h"
#include "synth_engine/note_tap.h"

namespace tonvela::session {
namespace {

using Message = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// What a receiver got, collected from the transmitter's thread.
class Wire {
public:
    // Returns a callback that captures this Wire, so the Wire must outlive the transmitter holding
    // it; each test declares the Wire first so it is destroyed last. The callback copies each
    // message under the lock and always reports success.
    TuningTransmitter::Send send() {
        return [this](std::span<const std::uint8_t> bytes) {
            const std::lock_guard guard(_lock);
            _messages.emplace_back(bytes.begin(), bytes.end());
            return true;
        };
    }
    // Waits (bounded) until `count` messages have arrived; all of them.
    std::vector<Message> wait_for(std::size_t count) {
        // On timeout it returns whatever has arrived, so the caller's size assertion reports the
        // shortfall instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                const std::lock_guard guard(_lock);
                // The count is a minimum: more messages may have arrived by now, and all of them
                // are returned.
                if (_messages.size() >= count) return _messages;
            }
            std::this_thread::sleep_for(1ms);
        }
        const std::lock_guard guard(_lock);
        return _messages;
    }
    // Sleeps for `settle` so stragglers can land, then empties the list and returns what was in
    // it.
    std::vector<Message> take_after(std::chrono::milliseconds settle) {
        std::this_thread::sleep_for(settle);
        const std::lock_guard guard(_lock);
        return std::exchange(_messages, {});
    }

private:
    std::mutex _lock;
    std::vector<Message> _messages;
};

// Quarter-comma meantone on C (a twelve-note tuning) at A4 = 440 Hz's C: the
// offsets from equal temperament of C..B, cents.
constexpr std::array<double, 12> MEANTONE_OFFSETS = {0.0, -24.0, -6.8, 10.3, -13.7, 3.4, -20.5, -3.4, -27.4, -10.3, 6.8, -17.1};

scala::KeyCents twelve_note(const std::array<double, 12>& offsets) {
    scala::KeyCents keys{};
    // Each key is its equal-tempered pitch plus its pitch class's offset, e.g. key 61 gives 6100 -
    // 24.0 = 6076 cents.
    for (int key = 0; key < 128; ++key) keys[static_cast<std::size_t>(key)] = 100.0 * key + offsets[static_cast<std::size_t>(key % 12)];
    return keys;
}

// 19 equal steps to the octave from key 60 at middle C.
scala::KeyCents nineteen_edo() {
    scala::KeyCents keys{};
    // Key 79 is 19 steps above key 60, so it gets 6000 + 19 * 1200 / 19 = 7200 cents, an octave
    // above middle C; key 61 gets about 6063.16.
    for (int key = 0; key < 128; ++key) keys[static_cast<std::size_t>(key)] = 6000.0 + (key - 60) * 1200.0 / 19.0;
    return keys;
}

// The pitch a receiver plays for a note-on under the last bend of its channel.
struct Receiver {
    std::array<double, 16> bend_cents{};
    std::array<int, 16> bend_range{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    std::map<int, std::pair<int, int>> sounding;  // channel -> key, note
    std::vector<std::pair<int, int>> rpn{};        // per channel: msb, lsb

    // Keeps only the last bend and the sounding note per channel. A note-off erases by channel,
    // not by key.
    void take(const Message& m) {
        const int kind = m[0] & 0xF0;
        const int channel = m[0] & 0x0F;
        // 14-bit bend centred on 8192, scaled by the channel's range in semitones: bytes 0x00,
        // 0x40 give 8192 and 0 cents; 0x7F, 0x7F give 16383 and about +199.98 cents at range 2.
        if (kind == 0xE0) bend_cents[static_cast<std::size_t>(channel)] = ((m[2] << 7 | m[1]) - 8192) / 8192.0 * 100.0 * bend_range[static_cast<std::size_t>(channel)];
        if (kind == 0x90) sounding[channel] = {m[1], m[2]};
        if (kind == 0x80) sounding.erase(channel);
    }
    double cents_on(int channel) const {
        return 100.0 * sounding.at(channel).first + bend_cents[static_cast<std::size_t>(channel)];
    }
};

TEST(TuningTransmitter, SingleNoteChangesThenTheSelectionThenTheNotes) {
    synth::NoteTap tap;
    Wire wire;
    TuningTransmitter transmitter(tap, wire.send());
    const scala::KeyCents keys = twelve_note(MEANTONE_OFFSETS);
    transmitter.set_tuning(keys, "Mesotónico");
    // Two single-note messages of 64 keys, then bank and program by RPN (12 controls).
    const auto tuning = wire.wait_for(14);
    ASSERT_EQ(tuning.size(), 14U);
    for (int part = 0; part < 2; ++part) {
        const Message& m = tuning[static_cast<std::size_t>(part)];
        // Seven header bytes, four bytes for each of the 64 keys (key, then three pitch bytes),
        // and one trailing byte: 264 in all.
        ASSERT_EQ(m.size(), 8U + 64U * 4U);
        EXPECT_EQ((Message{m.begin(), m.begin() + 7}), (Message{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 64}));
        for (int i = 0; i < 64; ++i) {
            const int key = part * 64 + i;
            const auto* entry = &m[7 + 4 * static_cast<std::size_t>(i)];
            ASSERT_EQ(entry[0], key);
            const auto cents = scala::mts_cents({entry[1], entry[2], entry[3]});
            ASSERT_TRUE(cents);
            // The tolerance is half the MTS step, with 1e-9 added for rounding in the comparison.
            EXPECT_NEAR(*cents, *keys[static_cast<std::size_t>(key)], scala::MTS_STEP_CENTS / 2 + 1e-9) << key;
        }
    }
    // Controllers 101 and 100 select a registered parameter and controller 6 sets its value; here
    // the parameter is 4, with value 0.
    EXPECT_EQ(tuning[2], (Message{0xB0, 101, 0}));
    EXPECT_EQ(tuning[3], (Message{0xB0, 100, 4}));   // tuning bank
    EXPECT_EQ(tuning[4], (Message{0xB0, 6, 0}));
    EXPECT_EQ(tuning[9], (Message{0xB0, 100, 3}));   // tuning program
    EXPECT_EQ(tuning[10], (Message{0xB0, 6, 0}));
    // 2 * 264 + 12 * 3 = 564 bytes.
    EXPECT_EQ(transmitter.stats().retune_bytes, 2U * 264U + 12U * 3U);

    (void)wire.take_after(20ms);
    ASSERT_TRUE(tap.write({synth::TappedNote::Kind::note_on, 60, 90}));
    ASSERT_TRUE(tap.write({synth::TappedNote::Kind::note_off, 60, 0}));
    const auto notes = wire.wait_for(2);
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0], (Message{0x90, 60, 90}));
    EXPECT_EQ(notes[1], (Message{0x80, 60, 0}));
}

TEST(TuningTransmitter, ScaleOctaveForTwelveNoteTuningsAndSingleNotesForOthers) {
    synth::NoteTap tap;
    Wire wire;
    TuningTransmitter transmitter(tap, wire.send(), {TuningForm::scale_octave, 0x7F, 0});
    transmitter.set_tuning(twelve_note(MEANTONE_OFFSETS), "Mesotónico");
    const auto sent = wire.wait_for(1);
    ASSERT_EQ(sent.size(), 1U);
    const Message& m = sent.front();
    // Eight header bytes, two bytes for each of the 12 pitch classes, and one trailing byte.
    ASSERT_EQ(m.size(), 9U + 24U);
    EXPECT_EQ((Message{m.begin(), m.begin() + 8}), (Message{0xF0, 0x7F, 0x7F, 0x08, 0x09, 0x00, 0x00, 0x01}));
    for (std::size_t pc = 0; pc < 12; ++pc) {
        // Each offset is a 14-bit value centred on 8192 spanning ±100 cents. The tolerance is one
        // unit, 100 / 8192 ≈ 0.0122 cent.
        const int value = m[8 + 2 * pc] << 7 | m[9 + 2 * pc];
        EXPECT_NEAR((value - 8192) * 100.0 / 8192.0, MEANTONE_OFFSETS[pc], 100.0 / 8192.0) << pc;
    }
    EXPECT_FALSE(transmitter.stats().scale_octave_fell_back);

    (void)wire.take_after(20ms);
    transmitter.set_tuning(nineteen_edo(), "19-EDO");
    // Nineteen steps to the octave have no twelve-note offsets, so the same fourteen messages as
    // the single-note form are expected.
    const auto fallback = wire.wait_for(14);
    ASSERT_EQ(fallback.size(), 14U);
    EXPECT_EQ(fallback[0][4], 0x02);  // single-note changes
    EXPECT_TRUE(transmitter.stats().scale_octave_fell_back);
}

TEST(TuningTransmitter, BulkDumpThenSelection) {
    synth::NoteTap tap;
    Wire wire;
    TuningTransmitter transmitter(tap, wire.send(), {TuningForm::bulk_dump, 0x10, 5});
    transmitter.set_tuning(nineteen_edo(), "19-EDO");
    // One bulk dump followed by the twelve selection controllers.
    const auto sent = wire.wait_for(13);
    ASSERT_EQ(sent.size(), 13U);
    ASSERT_EQ(sent[0].size(), scala::MTS_BULK_DUMP_BYTES);
    const scala::BulkDump dump = scala::read_bulk_dump(sent[0]);
    EXPECT_EQ(dump.device, 0x10);
    EXPECT_EQ(dump.program, 5);
    EXPECT_NEAR(*dump.keys[79], 6000.0 + 19 * 1200.0 / 19.0, scala::MTS_STEP_CENTS);
    // Data entry now carries the configured program, 5.
    EXPECT_EQ(sent[9], (Message{0xB0, 6, 5}));  // the tuning program, after the bank
}

TEST(TuningTransmitter, PitchBendGivesEachNoteAChannelAndBendsItThroughAChange) {
    synth::NoteTap tap;
    Wire wire;
    TuningTransmitter transmitter(tap, wire.send(), {TuningForm::pitch_bend, 0x7F, 0});
    const scala::KeyCents edo = nineteen_edo();
    transmitter.set_tuning(edo, "19-EDO");
    // Set-up: bend range 2 semitones by RPN 0 and a centred bend on channels 2-16.
    const auto setup = wire.wait_for(15 * 7);
    ASSERT_EQ(setup.size(), 15U * 7U);
    EXPECT_EQ(setup[0], (Message{0xB1, 101, 0}));
    EXPECT_EQ(setup[1], (Message{0xB1, 100, 0}));
    EXPECT_EQ(setup[2], (Message{0xB1, 6, 2}));
    EXPECT_EQ(setup[6], (Message{0xE1, 0, 64}));
    EXPECT_EQ(setup.back(), (Message{0xEF, 0, 64}));
    (void)wire.take_after(20ms);

    Receiver receiver;
    for (const int key : {60, 61, 62}) ASSERT_TRUE(tap.write({synth::TappedNote::Kind::note_on, static_cast<std::uint8_t>(key), 100}));
    // Six messages for three notes. cents_on reads the channel's latest bend, so the order of bend
    // and note-on within a channel does not matter here.
    for (const Message& m : wire.wait_for(6)) receiver.take(m);
    ASSERT_EQ(receiver.sounding.size(), 3U);  // three channels, none of them channel 1
    // The map is ordered, so its first key is the lowest channel used; at least 1 means channel
    // index 0 got no note.
    EXPECT_GE(receiver.sounding.begin()->first, 1);
    std::vector<double> heard;
    for (const auto& [channel, note] : receiver.sounding) heard.push_back(receiver.cents_on(channel));
    std::sort(heard.begin(), heard.end());
    // The channels do not follow key order, so the pitches are sorted; 19-EDO rises with the key,
    // so sorted pitches line up with keys 60 to 62. With a 2-semitone range, one bend unit is 200
    // / 8192 ≈ 0.024 cent, which fits within 0.03.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(heard[i], *edo[60 + i], 0.03) << i;

    // A new tuning while they are held: the same channels are bent to it.
    (void)wire.take_after(20ms);
    const scala::KeyCents raised = [&] {
        scala::KeyCents keys = edo;
        for (auto& k : keys) *k += 30.0;
        return keys;
    }();
    transmitter.set_tuning(raised, "19-EDO +30");
    // Three bends, one per held channel. No new note-ons are expected.
    for (const Message& m : wire.wait_for(3)) receiver.take(m);
    heard.clear();
    for (const auto& [channel, note] : receiver.sounding) heard.push_back(receiver.cents_on(channel));
    std::sort(heard.begin(), heard.end());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(heard[i], *raised[60 + i], 0.03) << i;

    (void)wire.take_after(20ms);
    ASSERT_TRUE(tap.write({synth::TappedNote::Kind::note_off, 61, 0}));
    const auto off = wire.wait_for(1);
    ASSERT_EQ(off.size(), 1U);
    EXPECT_EQ(off[0][0] & 0xF0, 0x80);
}

TEST(TuningTransmitter, MoreNotesThanChannelsEndTheOldestAndStoppingEndsEverything) {
    synth::NoteTap tap;
    Wire wire;
    {
        TuningTransmitter transmitter(tap, wire.send(), {TuningForm::pitch_bend, 0x7F, 0});
        transmitter.set_tuning(twelve_note(MEANTONE_OFFSETS), "Mesotónico");
        (void)wire.wait_for(15 * 7);
        (void)wire.take_after(20ms);
        for (int key = 40; key < 56; ++key) ASSERT_TRUE(tap.write({synth::TappedNote::Kind::note_on, static_cast<std::uint8_t>(key), 100}));
        // 16 notes on 15 channels: the 16th ends the first (on its channel) before it starts.
        const auto sent = wire.wait_for(16 * 2 + 1);
        Receiver receiver;
        for (const Message& m : sent) receiver.take(m);
        // Receiver erases by channel, so this count and the check below hold only if key 40's
        // note-off comes before the new note-on on the same channel.
        EXPECT_EQ(receiver.sounding.size(), 15U);
        EXPECT_TRUE(std::none_of(receiver.sounding.begin(), receiver.sounding.end(),
                                 [](const auto& entry) { return entry.second.first == 40; }));
        (void)wire.take_after(20ms);
    }
    // Destroyed: every held note ended, then "all notes off" on every channel used.
    const auto last = wire.take_after(0ms);
    // One note-off for each of the 15 held notes, one per channel 2 to 16.
    EXPECT_EQ(std::count_if(last.begin(), last.end(), [](const Message& m) { return (m[0] & 0xF0) == 0x80; }), 15);
    EXPECT_FALSE(tap.listening());
}

TEST(TuningTransmitter, HelpersMatchTheMidiMessages) {
    EXPECT_EQ(bend_message(1, 0.0, 2), (Message{0xE1, 0x00, 0x40}));
    EXPECT_EQ(bend_message(2, 200.0, 2), (Message{0xE2, 0x7F, 0x7F}));
    EXPECT_EQ(bend_message(2, -200.0, 2), (Message{0xE2, 0x00, 0x00}));
    // 50 of 200 cents is a quarter of 8192, so the value is 8192 + 2048 = 10240: MSB 80 (0x50),
    // LSB 0.
    EXPECT_EQ(bend_message(3, 50.0, 2), (Message{0xE3, 0x00, 0x50}));  // 8192 + 2048
    EXPECT_FALSE(scale_octave_offsets(nineteen_edo()));
    auto a415 = twelve_note({});
    for (auto& k : a415) *k -= 101.0;  // beyond the message's reach
    EXPECT_FALSE(scale_octave_offsets(a415));
    ASSERT_TRUE(scale_octave_offsets(twelve_note(MEANTONE_OFFSETS)));
}

}  // namespace
}  // namespace tonvela::session
