// Feeds arbitrary text to the Scala readers. The whole input is read both as
// a scale (.scl) and as a keyboard mapping (.kbm); when it holds a NUL byte,
// the text before it is also read as a scale and the text after it as a
// mapping, and what parses is turned into key frequencies. Besides crashes,
// hangs, runaway memory and sanitizer reports, it traps when a result breaks
// what the readers promise: errors with a place inside the file and a
// printable one-line reason, size refusals exactly past the cap, values
// within their documented ranges, and key tables whose every frequency is
// finite, within range, and exact at the reference key.
#include "scala/key_table.h"
#include "scala/text_reader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scala = tonvela::scala;

namespace {

int line_count(std::string_view text) {
    int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

void check_error(const scala::ScalaError& error, std::string_view text, const char* file) {
    if (error.file() != file || error.detail().empty()) __builtin_trap();
    if (error.line() < 0 || error.line() > line_count(text) + 1) __builtin_trap();
    if ((error.kind() == scala::ScalaErrorKind::too_large) != (text.size() > scala::MAX_FILE_BYTES)) __builtin_trap();
    if (error.kind() == scala::ScalaErrorKind::cannot_open) __builtin_trap();
    const std::string message = scala::describe_error(error);
    if (message.find('\n') != std::string::npos || message.find('\r') != std::string::npos) __builtin_trap();
    if (!scala::detail::is_utf8(message)) __builtin_trap();
}

void check_table(const scala::KeyTable& table) {
    for (const std::optional<double>& hz : table) {
        if (hz && !(*hz >= scala::MIN_FREQUENCY_HZ && *hz <= scala::MAX_FREQUENCY_HZ)) __builtin_trap();
    }
}

std::optional<scala::Scale> read_scale(std::string_view text) {
    try {
        scala::Scale scale = scala::parse_scale(text, "fuzz.scl");
        if (scale.note_count() > scala::MAX_SCALE_NOTES) __builtin_trap();
        int previous_line = 0;
        for (const scala::Pitch& pitch : scale.pitches()) {
            if (!(std::abs(pitch.cents) <= scala::MAX_ABS_CENTS) || !(pitch.ratio > 0.0) || pitch.text.empty()) __builtin_trap();
            if (pitch.line <= previous_line) __builtin_trap();
            if (pitch.fraction && (pitch.fraction->numerator == 0 || pitch.fraction->denominator == 0)) __builtin_trap();
            previous_line = pitch.line;
        }
        if (!(scale.period_cents() > 0.0)) __builtin_trap();
        const scala::KeyTable table = scala::key_frequencies(scale, 60, 261.6255653005986);
        check_table(table);
        if (table[60] != 261.6255653005986) __builtin_trap();
        return scale;
    } catch (const scala::ScalaError& error) {
        check_error(error, text, "fuzz.scl");
        return std::nullopt;
    }
}

std::optional<scala::KeyboardMapping> read_mapping(std::string_view text) {
    try {
        scala::KeyboardMapping mapping = scala::parse_mapping(text, "fuzz.kbm");
        if (mapping.map_size < 0 || mapping.map_size > scala::MAX_MAP_SIZE) __builtin_trap();
        if (mapping.first_note < 0 || mapping.first_note > mapping.last_note || mapping.last_note > 127) __builtin_trap();
        if (mapping.middle_note < 0 || mapping.middle_note > 127) __builtin_trap();
        if (mapping.reference_note < 0 || mapping.reference_note > 127) __builtin_trap();
        if (!(mapping.reference_freq >= scala::MIN_FREQUENCY_HZ && mapping.reference_freq <= scala::MAX_FREQUENCY_HZ)) {
            __builtin_trap();
        }
        if (mapping.entries.size() > static_cast<std::size_t>(mapping.map_size)) __builtin_trap();
        return mapping;
    } catch (const scala::ScalaError& error) {
        check_error(error, text, "fuzz.kbm");
        return std::nullopt;
    }
}

void combine(const scala::Scale& scale, const scala::KeyboardMapping& mapping, std::string_view kbm_text) {
    try {
        const scala::KeyTable table = scala::key_frequencies(scale, mapping);
        check_table(table);
        for (int key = 0; key < 128; ++key) {
            if (table[static_cast<std::size_t>(key)] && (key < mapping.first_note || key > mapping.last_note)) __builtin_trap();
        }
        const std::optional<double>& reference = table[static_cast<std::size_t>(mapping.reference_note)];
        if (reference && *reference != mapping.reference_freq) __builtin_trap();
    } catch (const scala::ScalaError& error) {
        if (error.kind() != scala::ScalaErrorKind::degree_out_of_range &&
            error.kind() != scala::ScalaErrorKind::unmapped_reference) {
            __builtin_trap();
        }
        check_error(error, kbm_text, "fuzz.kbm");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)read_scale(text);
    (void)read_mapping(text);

    const std::size_t split = text.find('\0');
    if (split != std::string_view::npos) {
        const std::string_view scl_text = text.substr(0, split);
        const std::string_view kbm_text = text.substr(split + 1);
        const std::optional<scala::Scale> scale = read_scale(scl_text);
        const std::optional<scala::KeyboardMapping> mapping = read_mapping(kbm_text);
        if (scale && mapping) combine(*scale, *mapping, kbm_text);
    }
    return 0;
}
