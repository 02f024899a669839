// Feeds arbitrary bytes to the MTS bulk-dump reader, as they are and, when
// they have a dump's length, with the checksum byte set right so that the
// fuzzer reaches past it. Besides crashes and sanitizer reports, it traps
// when a result breaks what the reader promises: errors at a byte offset
// within the input, only of the bulk-dump kinds; a dump read is 408 bytes,
// its keys are what MTS can say, writing them again gives the same pitches,
// and the tuning made of them gives them back within 1e-6 cent.
#include "scala/mts.h"
#include "scala/scala_tuning.h"
#include "scala/text_reader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace scala = tonvela::scala;

namespace {

void read(std::span<const std::uint8_t> bytes) {
    scala::BulkDump dump;
    try {
        dump = scala::read_bulk_dump(bytes, "fuzz.syx");
    } catch (const scala::ScalaError& error) {
        if (!error.at_byte() || error.file() != "fuzz.syx" || error.detail().empty()) __builtin_trap();
        if (error.byte_offset() > bytes.size()) __builtin_trap();
        if (error.kind() != scala::ScalaErrorKind::not_a_bulk_dump && error.kind() != scala::ScalaErrorKind::bad_checksum) {
            __builtin_trap();
        }
        if (error.kind() == scala::ScalaErrorKind::bad_checksum && error.byte_offset() != 406) __builtin_trap();
        const std::string message = scala::describe_error(error);
        if (message.find('\n') != std::string::npos || !scala::detail::is_utf8(message)) __builtin_trap();
        return;
    }
    if (bytes.size() != scala::MTS_BULK_DUMP_BYTES) __builtin_trap();
    if (dump.device < 0 || dump.device > 127 || dump.program < 0 || dump.program > 127 || dump.name.size() > 16) __builtin_trap();
    for (const auto& cents : dump.keys) {
        if (cents && !(*cents >= 0.0 && *cents < 12800.0)) __builtin_trap();
    }
    const scala::BulkDump again = scala::read_bulk_dump(scala::bulk_dump(dump.keys, dump.name, dump.device, dump.program));
    if (again.keys != dump.keys || again.name != dump.name) __builtin_trap();

    try {
        const scala::ScalaTuning tuning = scala::tuning_from_key_table(dump.keys, dump.name, "fuzz.syx");
        const scala::KeyTable table = tuning.key_frequencies(60, 261.6255653005986);
        for (std::size_t key = 0; key < 128; ++key) {
            if (table[key].has_value() != dump.keys[key].has_value()) __builtin_trap();
            if (table[key] && !(std::abs(1200.0 * std::log2(*table[key] / 8.1757989156437) - *dump.keys[key]) <= 1e-6)) {
                __builtin_trap();
            }
        }
    } catch (const scala::ScalaError& error) {
        // Only a dump that leaves every key alone has nothing to play.
        if (error.kind() != scala::ScalaErrorKind::empty) __builtin_trap();
        for (const auto& cents : dump.keys) {
            if (cents) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    read(bytes);
    if (size == scala::MTS_BULK_DUMP_BYTES) {
        std::vector<std::uint8_t> fixed(bytes.begin(), bytes.end());
        std::uint8_t sum = 0;
        for (std::size_t i = 1; i < 406; ++i) sum ^= fixed[i];
        fixed[406] = static_cast<std::uint8_t>(sum & 0x7F);
        read(fixed);
    }
    return 0;
}
