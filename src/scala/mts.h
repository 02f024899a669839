#pragma once
// Tunings as MIDI Tuning Standard (MTS) system-exclusive messages: what a
// hardware or software synthesizer that knows the standard is sent, and the
// bulk tuning dumps that peers store in .syx files.
//
// A key's pitch is three data bytes xx yy zz: xx the equal-tempered semitone
// (MIDI note, A4 = 69 at 440 Hz), yy zz a 14-bit fraction of a semitone above
// it in steps of 100/16384 cent, yy the high 7 bits. 7F 7F 7F means "leave
// this key as it is". Pitches here are absolute cents as in
// tuning_engine/base.h: key n of 12-ET at A440 is 100 * n (6900 = 440 Hz).
//
// Messages built here:
//  - single-note tuning change (real time):
//      F0 7F <device> 08 02 <program> <count> [<key> xx yy zz] x count F7
//  - bulk tuning dump (non-real time), 408 bytes:
//      F0 7E <device> 08 01 <program> <16-byte ASCII name> [xx yy zz] x 128 <checksum> F7
//    checksum: XOR of the bytes from 7E through the last pitch byte, & 0x7F
//  - scale/octave tuning, 2-byte form:
//      F0 <7E | 7F> <device> 08 09 ff gg hh [ss tt] x 12 F7
//    ff gg hh: channels 15-16, 8-14, 1-7 (bit 0 = the lowest of each group);
//    ss tt: 14 bits per pitch class C..B, 0x2000 = 0 c, 0 = -100 c,
//    0x3FFF = +100 c (steps of 100/8192 c).
// Device and program numbers are 7-bit: only their low 7 bits are sent.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonvela::scala {

struct MtsPitch {
    std::uint8_t semitone = 0x7F;
    std::uint8_t msb = 0x7F;
    std::uint8_t lsb = 0x7F;
    bool operator==(const MtsPitch&) const = default;
};
inline constexpr MtsPitch MTS_NO_CHANGE{0x7F, 0x7F, 0x7F};
inline constexpr double MTS_STEP_CENTS = 100.0 / 16384.0;
// Bytes of a bulk tuning dump, F0 to F7.
inline constexpr std::size_t MTS_BULK_DUMP_BYTES = 408;

// The nearest MTS pitch of absolute cents, clamped to 0 .. 127 semitones +
// 16382 steps: 127/127/127 is the reserved "no change", so the top clamps to
// 127/127/126 (not a number: 0/0/0). mts_pitch(6900.0) == {69, 0, 0};
// mts_pitch(6950.0) == {69, 0x40, 0}.
MtsPitch mts_pitch(double absolute_cents);

// Absolute cents of a pitch: 100 * semitone + (128 * msb + lsb) *
// MTS_STEP_CENTS. No value for MTS_NO_CHANGE, nor for a byte above 0x7F.
std::optional<double> mts_cents(MtsPitch pitch);

// Absolute cents per MIDI key 0-127; no value: the key is left alone (in a
// loaded table: the key is silent).
using KeyCents = std::array<std::optional<double>, 128>;
using SysEx = std::vector<std::uint8_t>;

// Single-note tuning changes for every key that has a value, in key order, at
// most 64 keys per message (so 128 keys take two); none for an empty table.
std::vector<SysEx> single_note_tuning_messages(const KeyCents& keys, int device, int program);

// Scale/octave tuning, 2-byte form. offsets_cents: per pitch class C..B,
// cents above 12-ET at A440, clamped to [-100, +100]. channels: bit n = MIDI
// channel n + 1. realtime picks 7F over 7E.
SysEx scale_octave_message(const std::array<double, 12>& offsets_cents, int device, std::uint16_t channels,
                           bool realtime);

// A bulk tuning dump of MTS_BULK_DUMP_BYTES bytes: keys without a value are
// sent as 7F 7F 7F. name: ASCII; each other character (a UTF-8 sequence, or a
// control byte) becomes one '?'; cut or padded with spaces to 16 bytes.
SysEx bulk_dump(const KeyCents& keys, std::string_view name, int device, int program);

struct BulkDump {
    int device = 0;
    int program = 0;
    std::string name;  // the 16 name bytes, control bytes as spaces, without surrounding spaces
    KeyCents keys;     // no value where the dump says 7F 7F 7F
};

// Reads exactly one bulk tuning dump: nothing may come before its F0 or after
// its F7. Throws ScalaError at the 0-based offset of the first byte that is
// wrong (ScalaError::at_byte): not_a_bulk_dump for a wrong header byte, a
// data byte of 0x80 or more, a missing F7, a short or long file (at the end,
// or at the first byte too many); bad_checksum at the checksum byte when it
// matches neither the XOR from 7E on nor the XOR from <device> on, a variant
// some peers write. file labels the errors.
BulkDump read_bulk_dump(std::span<const std::uint8_t> bytes, const std::string& file = "<memory>");

}  // namespace tonvela::scala
