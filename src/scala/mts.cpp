/*
 * Builds and reads MIDI Tuning Standard system-exclusive messages. mts_pitch turns absolute cents
 * into a semitone and a 14-bit fraction, and mts_cents turns them back.
 * single_note_tuning_messages and bulk_dump encode each key with mts_pitch and append_pitch, while
 * scale_octave_message uses its own 14-bit encoding centred on 0x2000. read_bulk_dump walks the
 * fixed 408-byte layout through small lambdas that throw ScalaError at the offending offset, then
 * checks length and checksum.
 */
#include "scala/mts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "scala/scala_error.h"

namespace tonvela::scala {
namespace {

// Status, sub-ID and message-type bytes of the layouts in mts.h.
constexpr std::uint8_t SYSEX_START = 0xF0;
constexpr std::uint8_t SYSEX_END = 0xF7;
constexpr std::uint8_t NON_REAL_TIME = 0x7E;
constexpr std::uint8_t REAL_TIME = 0x7F;
constexpr std::uint8_t MIDI_TUNING = 0x08;
constexpr std::uint8_t BULK_DUMP = 0x01;
constexpr std::uint8_t SINGLE_NOTE = 0x02;
constexpr std::uint8_t SCALE_OCTAVE_2_BYTE = 0x09;

constexpr std::size_t NAME_BYTES = 16;
// Six header bytes (F0 7E dev 08 01 prog) plus 16 name bytes put the first pitch at offset 22.
constexpr std::size_t KEYS_AT = 22;  // F0 7E dev 08 01 prog name[16]
// 22 + 384 = 406. F7 follows at 407, giving 408 bytes in all.
constexpr std::size_t CHECKSUM_AT = KEYS_AT + 3 * 128;
// Keeps the count byte at 64 or less, so it stays a data byte below 0x80.
constexpr std::size_t MAX_KEYS_PER_MESSAGE = 64;

// 14 bits of fraction per semitone.
constexpr long long STEPS_PER_SEMITONE = 16384;
// 127 semitones + 16382 steps: one step below the reserved 7F 7F 7F.
constexpr long long MAX_STEPS = 127 * STEPS_PER_SEMITONE + STEPS_PER_SEMITONE - 2;

// Device 130 is sent as 2.
std::uint8_t seven_bits(int value) { return static_cast<std::uint8_t>(value & 0x7F); }

void append_pitch(SysEx& message, MtsPitch pitch) {
    message.push_back(pitch.semitone);
    message.push_back(pitch.msb);
    message.push_back(pitch.lsb);
}

std::string hex(std::uint8_t byte) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    return {DIGITS[byte >> 4], DIGITS[byte & 0x0F]};
}

// Masking once at the end gives the same 7 bits as masking each byte, since XOR works bit by bit.
std::uint8_t xor_of(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (const std::uint8_t byte : bytes) sum ^= byte;
    return static_cast<std::uint8_t>(sum & 0x7F);
}

}  // namespace

// 6950 c / (100/16384) = 1138688 steps = 69 * 16384 + 8192, and 8192 splits into msb 64 (0x40) and
// lsb 0. Negative cents clamp to 0.
MtsPitch mts_pitch(double absolute_cents) {
    const double steps = std::round(absolute_cents / MTS_STEP_CENTS);
    // A NaN compares false everywhere and ends at 0.
    const long long clamped = steps > static_cast<double>(MAX_STEPS) ? MAX_STEPS
                              : steps > 0.0                          ? static_cast<long long>(steps)
                                                                     : 0;
    const long long fraction = clamped % STEPS_PER_SEMITONE;
    return {static_cast<std::uint8_t>(clamped / STEPS_PER_SEMITONE), static_cast<std::uint8_t>(fraction >> 7),
            static_cast<std::uint8_t>(fraction & 0x7F)};
}

std::optional<double> mts_cents(MtsPitch pitch) {
    // Bytes above 0x7F cannot be sent as MIDI data, so such a pitch has no cents.
    if (pitch == MTS_NO_CHANGE || pitch.semitone > 0x7F || pitch.msb > 0x7F || pitch.lsb > 0x7F) return std::nullopt;
    // {69, 0x40, 0}: 6900 + 8192 * 100/16384 = 6950 c.
    return 100.0 * pitch.semitone + (pitch.msb * 128 + pitch.lsb) * MTS_STEP_CENTS;
}

// Keys are gathered first so each message knows its count before any key is written.
std::vector<SysEx> single_note_tuning_messages(const KeyCents& keys, int device, int program) {
    std::vector<int> tuned;
    for (int key = 0; key < 128; ++key) {
        if (keys[static_cast<std::size_t>(key)]) tuned.push_back(key);
    }
    std::vector<SysEx> messages;
    // 128 tuned keys give messages of 64 and 64; 70 give 64 and 6.
    for (std::size_t first = 0; first < tuned.size(); first += MAX_KEYS_PER_MESSAGE) {
        const std::size_t count = std::min(MAX_KEYS_PER_MESSAGE, tuned.size() - first);
        SysEx message = {SYSEX_START, REAL_TIME, seven_bits(device), MIDI_TUNING, SINGLE_NOTE, seven_bits(program),
                         static_cast<std::uint8_t>(count)};
        for (std::size_t i = first; i < first + count; ++i) {
            const int key = tuned[i];
            message.push_back(static_cast<std::uint8_t>(key));
            append_pitch(message, mts_pitch(*keys[static_cast<std::size_t>(key)]));
        }
        message.push_back(SYSEX_END);
        messages.push_back(std::move(message));
    }
    return messages;
}

SysEx scale_octave_message(const std::array<double, 12>& offsets_cents, int device, std::uint16_t channels,
                           bool realtime) {
    // Channel bits 14-15 go to ff, 7-13 to gg, 0-6 to hh. Channels 0x0001 (MIDI channel 1) give 00
    // 00 01.
    SysEx message = {SYSEX_START,
                     realtime ? REAL_TIME : NON_REAL_TIME,
                     seven_bits(device),
                     MIDI_TUNING,
                     SCALE_OCTAVE_2_BYTE,
                     static_cast<std::uint8_t>((channels >> 14) & 0x03),
                     static_cast<std::uint8_t>((channels >> 7) & 0x7F),
                     static_cast<std::uint8_t>(channels & 0x7F)};
    for (const double offset : offsets_cents) {
        // 0x2000 is 0 c, 8192 steps per 100 c; +100 c itself would be 0x4000.
        const double steps = std::round(8192.0 + offset * 8192.0 / 100.0);
        // A NaN offset fails both tests and sends 0, that is -100 c.
        const int value = steps >= 16383.0 ? 16383 : steps > 0.0 ? static_cast<int>(steps) : 0;
        message.push_back(static_cast<std::uint8_t>(value >> 7));
        message.push_back(static_cast<std::uint8_t>(value & 0x7F));
    }
    message.push_back(SYSEX_END);
    return message;
}

SysEx bulk_dump(const KeyCents& keys, std::string_view name, int device, int program) {
    SysEx dump = {SYSEX_START, NON_REAL_TIME, seven_bits(device), MIDI_TUNING, BULK_DUMP, seven_bits(program)};
    dump.reserve(MTS_BULK_DUMP_BYTES);
    std::size_t written = 0;
    for (std::size_t i = 0; i < name.size() && written < NAME_BYTES; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // UTF-8 lead bytes (0xC0 and up) become '?' below, and the continuation bytes are dropped
        // here. "é" (C3 A9) uses one name byte.
        if (byte >= 0x80 && byte < 0xC0) continue;  // the rest of a UTF-8 character already shown as '?'
        dump.push_back(byte >= 0x20 && byte < 0x7F ? byte : static_cast<std::uint8_t>('?'));
        ++written;
    }
    // Pads a short name with spaces to exactly 16 bytes, keeping the pitches at KEYS_AT.
    for (; written < NAME_BYTES; ++written) dump.push_back(' ');
    for (const std::optional<double>& cents : keys) append_pitch(dump, cents ? mts_pitch(*cents) : MTS_NO_CHANGE);
    // Skipping F0, the dump at this point ends at the last pitch byte, so the XOR runs from 7E
    // through that byte.
    dump.push_back(xor_of(std::span(dump).subspan(1)));
    dump.push_back(SYSEX_END);
    return dump;
}

BulkDump read_bulk_dump(std::span<const std::uint8_t> bytes, const std::string& file) {
    const auto fail = [&](ScalaErrorKind kind, std::size_t offset, std::string detail) {
        throw ScalaError::at_byte(kind, file, offset, std::move(detail));
    };
    const auto not_a_dump = [&](std::size_t offset, std::string detail) {
        fail(ScalaErrorKind::not_a_bulk_dump, offset, std::move(detail));
    };
    // A read past the end reports the offset equal to the file size, so a 100-byte file fails at
    // byte 100.
    const auto at = [&](std::size_t offset) {
        if (offset >= bytes.size()) {
            not_a_dump(bytes.size(), bytes.empty() ? std::string("el archivo está vacío; un volcado de afinación MIDI ocupa 408 bytes")
                                                   : "el archivo se acaba antes de tiempo: tiene " +
                                                         std::to_string(bytes.size()) +
                                                         " bytes y un volcado de afinación MIDI ocupa 408");
        }
        return bytes[offset];
    };
    const auto expect = [&](std::size_t offset, std::uint8_t wanted, const char* meaning) {
        const std::uint8_t byte = at(offset);
        if (byte != wanted) {
            not_a_dump(offset, "se esperaba " + hex(wanted) + " (" + meaning + "), no " + hex(byte) +
                                   ": no es un volcado de afinación MIDI");
        }
    };
    // Every field after the fixed header bytes must be a data byte. An early F7 gets its own
    // message because it marks a truncated dump.
    const auto data = [&](std::size_t offset) {
        const std::uint8_t byte = at(offset);
        if (byte >= 0x80) {
            not_a_dump(offset, byte == SYSEX_END ? "el mensaje acaba (F7) antes de tiempo: un volcado de afinación MIDI ocupa 408 bytes"
                                                 : "el byte " + hex(byte) + " no es un byte de datos (de 00 a 7F)");
        }
        return byte;
    };

    expect(0, SYSEX_START, "inicio de mensaje exclusivo");
    expect(1, NON_REAL_TIME, "mensaje universal no en tiempo real");
    BulkDump dump;
    dump.device = data(2);
    expect(3, MIDI_TUNING, "afinación MIDI");
    expect(4, BULK_DUMP, "volcado de afinación");
    dump.program = data(5);
    std::string name;
    for (std::size_t i = 0; i < NAME_BYTES; ++i) {
        const std::uint8_t byte = data(6 + i);
        // Control bytes and 0x7F become spaces, which the trim below then removes from the ends.
        name += byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte);
    }
    const std::size_t first = name.find_first_not_of(' ');
    // An all-space name gives an empty string.
    dump.name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') + 1 - first);
    for (std::size_t key = 0; key < 128; ++key) {
        const std::size_t offset = KEYS_AT + 3 * key;
        const MtsPitch pitch{data(offset), data(offset + 1), data(offset + 2)};
        // 7F 7F 7F yields no value, a key the dump leaves alone.
        dump.keys[key] = mts_cents(pitch);
    }
    const std::uint8_t checksum = data(CHECKSUM_AT);
    expect(CHECKSUM_AT + 1, SYSEX_END, "fin de mensaje exclusivo");
    // Tested only after the whole layout has been read, and reported at offset 408, the first byte
    // too many.
    if (bytes.size() > MTS_BULK_DUMP_BYTES) {
        not_a_dump(MTS_BULK_DUMP_BYTES, "sobran " + std::to_string(bytes.size() - MTS_BULK_DUMP_BYTES) +
                                            " bytes después del volcado (solo se lee un volcado por archivo)");
    }
    // Both spans end at offset 405, the last pitch byte. One starts at 7E (offset 1), the other at
    // the device byte (offset 2). A checksum matching either is accepted.
    const std::uint8_t from_status = xor_of(bytes.subspan(1, CHECKSUM_AT - 1));
    const std::uint8_t from_device = xor_of(bytes.subspan(2, CHECKSUM_AT - 2));
    if (checksum != from_status && checksum != from_device) {
        fail(ScalaErrorKind::bad_checksum, CHECKSUM_AT,
             "la suma de control es " + hex(checksum) + " y los datos dan " + hex(from_status) +
                 ": el volcado está dañado");
    }
    return dump;
}

}  // namespace tonvela::scala
