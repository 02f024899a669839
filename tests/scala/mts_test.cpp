// MIDI Tuning Standard messages, byte for byte against layouts written out
// here, and the bulk-dump reader's refusals at their byte offsets.
#include "scala/mts.h"
#include "scala/scala_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace tonvela::scala;

namespace {

// 12-ET at A440 (key k at 100 k cents), but key 60 a quarter tone sharp.
KeyCents equal_with_sharp_c() {
    // Every key sounds; key k sits at exactly 100 k cents, a value on the MTS step grid, so it
    // survives encoding unchanged.
    KeyCents keys;
    for (int key = 0; key < 128; ++key) keys[static_cast<std::size_t>(key)] = 100.0 * key;
    // Fifty cents above the semitone is half of the 14-bit fraction, which encodes as 40 00.
    keys[60] = 6050.0;
    return keys;
}

// That table as a bulk dump, device 7F, program 0, named "Prueba".
std::vector<std::uint8_t> expected_dump() {
    // F0 opens the SysEx, 7E marks non-real-time universal, 08 01 is the MIDI Tuning bulk dump;
    // then device, program and the name padded with spaces to 16 bytes.
    std::vector<std::uint8_t> bytes = {0xF0, 0x7E, 0x7F, 0x08, 0x01, 0x00,
                                       'P',  'r',  'u',  'e',  'b',  'a', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // Three bytes per key: the semitone, then the fraction's high and low 7 bits.
    for (std::uint8_t key = 0; key < 128; ++key) {
        bytes.insert(bytes.end(), {key, static_cast<std::uint8_t>(key == 60 ? 0x40 : 0x00), 0x00});
    }
    // XOR from 7E on: 7E^7F^08^01^00 = 08; "Prueba" = 50^72^75^65^62^61 = 31
    // (the ten spaces cancel out); the semitones 0..127 cancel out, leaving
    // key 60's 40. 08 ^ 31 ^ 40 = 79.
    bytes.push_back(0x79);
    // Total 6 + 16 + 3 · 128 + 2 = 408 bytes, so the checksum sits at offset 406 and F7 at 407,
    // the offsets the refusal cases use.
    bytes.push_back(0xF7);
    return bytes;
}

// Returns the error read_bulk_dump throws; if it throws nothing, the failure is recorded and a
// cannot_open error comes back so the caller's checks fail as well.
ScalaError error_of(const std::vector<std::uint8_t>& bytes) {
    try {
        (void)read_bulk_dump(bytes, "prueba.syx");
    } catch (const ScalaError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return ScalaError(ScalaErrorKind::cannot_open, "", -1, "");
}

}  // namespace

// mts_pitch splits absolute cents into a semitone and a 14-bit fraction counted in MTS_STEP_CENTS,
// rounding to the nearest step: 0.4 step rounds down and 6999.9999 carries into 70. Negative input
// clamps to 0 and NaN gives 0; anything at or past the top step clamps to 127 127 126, since 7F 7F
// 7F means no change.
TEST(Mts, PitchOfAbsoluteCents) {
    struct Case {
        double cents;
        MtsPitch pitch;
    };
    const double step = MTS_STEP_CENTS;
    const Case cases[] = {
        {6900.0, {69, 0, 0}},
        {6950.0, {69, 0x40, 0}},
        {6900.0 + step, {69, 0, 1}},
        {6900.0 + 128 * step, {69, 1, 0}},
        {6900.0 + 0.4 * step, {69, 0, 0}},
        {6999.9999, {70, 0, 0}},  // rounds up into the next semitone
        {0.0, {0, 0, 0}},
        {-5.0, {0, 0, 0}},
        {12700.0 + 16382 * step, {127, 127, 126}},
        {12800.0, {127, 127, 126}},  // never the reserved 7F 7F 7F
        {1e300, {127, 127, 126}},
        {NAN, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        EXPECT_EQ(mts_pitch(c.cents), c.pitch);
    }
    // The reverse gives no value for the no-change triple or for a semitone byte above 7F.
    EXPECT_EQ(mts_cents(MTS_NO_CHANGE), std::nullopt);
    EXPECT_EQ(mts_cents({69, 0x40, 0}), 6950.0);
    EXPECT_EQ(mts_cents({127, 127, 126}), 12700.0 + 16382 * step);
    EXPECT_EQ(mts_cents({0x80, 0, 0}), std::nullopt);
}

// Fixed seed for repeatable draws; the range stays below the clamped top, where the half-step
// bound would not hold.
TEST(Mts, PitchRoundTripIsWithinHalfAStep) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> cents(0.0, 12799.0);
    for (int i = 0; i < 10000; ++i) {
        const double c = cents(random);
        EXPECT_NEAR(*mts_cents(mts_pitch(c)), c, MTS_STEP_CENTS / 2 + 1e-9) << c;
    }
}

// Writing and reading back must return the table exactly, since every value lies on the step grid.
TEST(Mts, BulkDumpByteForByte) {
    const SysEx dump = bulk_dump(equal_with_sharp_c(), "Prueba", 0x7F, 0);
    EXPECT_EQ(dump, expected_dump());

    const BulkDump read = read_bulk_dump(dump);
    EXPECT_EQ(read.device, 0x7F);
    EXPECT_EQ(read.program, 0);
    EXPECT_EQ(read.name, "Prueba");
    EXPECT_EQ(read.keys, equal_with_sharp_c());
}

// Device 0x90 and program 0x85 are cut to their low 7 bits; the name loses its two-byte ó to one
// '?' and is cut at 16 bytes; the silent key 61 is written as the no-change triple. Reading back
// drops the trailing space and restores key 61 as silent.
TEST(Mts, BulkDumpNameAndSilentKeys) {
    KeyCents keys = equal_with_sharp_c();
    keys[61].reset();
    const SysEx dump = bulk_dump(keys, "Afinación justa larga", 0x90, 0x85);
    ASSERT_EQ(dump.size(), MTS_BULK_DUMP_BYTES);
    EXPECT_EQ(dump[2], 0x10);  // 7-bit device and program
    EXPECT_EQ(dump[5], 0x05);
    // One '?' for the two bytes of "ó", cut at 16.
    EXPECT_EQ(std::string(dump.begin() + 6, dump.begin() + 22), "Afinaci?n justa ");
    EXPECT_EQ(MtsPitch({dump[22 + 3 * 61], dump[23 + 3 * 61], dump[24 + 3 * 61]}), MTS_NO_CHANGE);
    const BulkDump read = read_bulk_dump(dump);
    EXPECT_EQ(read.name, "Afinaci?n justa");
    EXPECT_EQ(read.keys, keys);
}

// Random offsets of up to 50 cents each way, floored at 0 for the lowest keys; every key must read
// back sounding and within half a step.
TEST(Mts, BulkDumpRoundTripOfEveryKey) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> offset(-50.0, 50.0);
    KeyCents keys;
    for (int key = 0; key < 128; ++key) keys[static_cast<std::size_t>(key)] = std::max(0.0, 100.0 * key + offset(random));
    const BulkDump read = read_bulk_dump(bulk_dump(keys, "", 0, 3));
    EXPECT_EQ(read.program, 3);
    EXPECT_EQ(read.name, "");
    for (std::size_t key = 0; key < 128; ++key) {
        ASSERT_TRUE(read.keys[key]) << key;
        EXPECT_NEAR(*read.keys[key], *keys[key], MTS_STEP_CENTS / 2 + 1e-9) << key;
    }
}

// Single-note change: F0 7F (real time), device, 08 02, program, count, then each sounding key and
// its three pitch bytes. Two keys give one message with count 2, an empty table gives none, and
// all 128 keys split into two messages of 64, each 7 + 64 · 4 + 1 = 264 bytes.
TEST(Mts, SingleNoteMessages) {
    KeyCents two;
    two[60] = 6050.0;
    two[69] = 6900.0;
    const std::vector<SysEx> short_list = single_note_tuning_messages(two, 0x10, 5);
    ASSERT_EQ(short_list.size(), 1u);
    EXPECT_EQ(short_list[0], (SysEx{0xF0, 0x7F, 0x10, 0x08, 0x02, 0x05, 0x02, 60, 60, 0x40, 0x00, 69, 69, 0x00, 0x00, 0xF7}));

    EXPECT_TRUE(single_note_tuning_messages(KeyCents{}, 0, 0).empty());

    const std::vector<SysEx> all = single_note_tuning_messages(equal_with_sharp_c(), 0x7F, 0);
    ASSERT_EQ(all.size(), 2u);
    for (std::size_t m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        ASSERT_EQ(all[m].size(), 7u + 64u * 4u + 1u);
        EXPECT_EQ(SysEx(all[m].begin(), all[m].begin() + 7), (SysEx{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 64}));
        EXPECT_EQ(all[m].back(), 0xF7);
        for (std::size_t i = 0; i < 64; ++i) {
            const auto key = static_cast<std::uint8_t>(64 * m + i);
            const SysEx entry(all[m].begin() + 7 + 4 * static_cast<long>(i), all[m].begin() + 11 + 4 * static_cast<long>(i));
            EXPECT_EQ(entry, (SysEx{key, key, static_cast<std::uint8_t>(key == 60 ? 0x40 : 0), 0})) << int(key);
        }
    }
}

// Form 08 09: three channel-mask bytes, then twelve 14-bit offsets centred at 40 00 for 0 cents
// and spanning ±100 cents. Channel 16 sets bit 1 of the first mask byte (02), channel 10 bit 2 of
// the second (04), channel 1 bit 0 of the third (01). The last offset, −100/8192 cents, is one
// step below centre, 3F 7F.
TEST(Mts, ScaleOctaveMessage) {
    // C 0, C# +100 (the top, 3FFF), D -100, D# +50, E -50, F +200 (clamped);
    // channels 1, 10 and 16.
    const std::array<double, 12> offsets = {0.0, 100.0, -100.0, 50.0, -50.0, 200.0, 0.0, 0.0, 0.0, 0.0, 0.0, -100.0 / 8192};
    const std::uint16_t channels = (1u << 0) | (1u << 9) | (1u << 15);
    const SysEx expected = {0xF0, 0x7F, 0x01, 0x08, 0x09, 0x02, 0x04, 0x01,  //
                            0x40, 0x00, 0x7F, 0x7F, 0x00, 0x00, 0x60, 0x00, 0x20, 0x00, 0x7F, 0x7F,
                            0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x3F, 0x7F,  //
                            0xF7};
    EXPECT_EQ(scale_octave_message(offsets, 1, channels, true), expected);
    // The last argument picks real time (7F) or non-real-time (7E) for the second byte.
    EXPECT_EQ(scale_octave_message(offsets, 1, channels, false)[1], 0x7E);
}

TEST(Mts, ReaderRefusesAtTheByteAtFault) {
    const std::vector<std::uint8_t> good = expected_dump();
    const auto changed = [&](std::size_t offset, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ScalaErrorKind kind;
        std::size_t offset;
    };
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 10);
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0xF0);
    std::vector<std::uint8_t> leading = good;
    leading.insert(leading.begin(), 0x00);
    const std::vector<Case> cases = {
        {"empty", {}, ScalaErrorKind::not_a_bulk_dump, 0},
        {"truncated", truncated, ScalaErrorKind::not_a_bulk_dump, 398},
        {"a byte before F0", leading, ScalaErrorKind::not_a_bulk_dump, 0},
        {"real time", changed(1, 0x7F), ScalaErrorKind::not_a_bulk_dump, 1},
        {"not a tuning message", changed(3, 0x09), ScalaErrorKind::not_a_bulk_dump, 3},
        {"single-note sub-id", changed(4, 0x02), ScalaErrorKind::not_a_bulk_dump, 4},
        {"device above 7F", changed(2, 0x80), ScalaErrorKind::not_a_bulk_dump, 2},
        {"a key byte above 7F", changed(38, 0x80), ScalaErrorKind::not_a_bulk_dump, 38},
        {"F7 too early", changed(100, 0xF7), ScalaErrorKind::not_a_bulk_dump, 100},
        {"no F7", changed(407, 0x00), ScalaErrorKind::not_a_bulk_dump, 407},
        {"bytes after F7", trailing, ScalaErrorKind::not_a_bulk_dump, 408},
        {"checksum off by one bit", changed(406, 0x78), ScalaErrorKind::bad_checksum, 406},
        {"a data byte changed", changed(200, 0x01), ScalaErrorKind::bad_checksum, 406},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScalaError error = error_of(c.bytes);
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        EXPECT_TRUE(error.at_byte());
        EXPECT_EQ(error.byte_offset(), c.offset);
        EXPECT_EQ(error.line(), 0);
        EXPECT_EQ(error.file(), "prueba.syx");
    }
    EXPECT_EQ(describe_error(error_of(changed(406, 0x78))),
              "byte 406: la suma de control es 78 y los datos dan 79: el volcado está dañado.");
    EXPECT_EQ(describe_error(error_of(changed(4, 0x02))),
              "byte 4: se esperaba 01 (volcado de afinación), no 02: no es un volcado de afinación MIDI.");
    // Some peers XOR from the device byte on, without the 7E: 79 ^ 7E = 07.
    EXPECT_NO_THROW((void)read_bulk_dump(changed(406, 0x07)));
}
