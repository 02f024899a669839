// Feeds arbitrary text to the AnaMark .tun reader. What parses is turned into
// a tuning (tuning_from_key_table) and exported again as .tun, .scl and .kbm
// text, each read back. Besides crashes, hangs, runaway memory and sanitizer
// reports, it traps when a result breaks what the code promises: errors with
// a line inside the file and a printable one-line reason, every key with a
// value within range, a tuning that gives the table back within 1e-6 cent,
// and exported files that read back within 0.001 cent.
#include "scala/anamark_tun.h"
#include "scala/scala_tuning.h"
#include "scala/scala_tuning_system.h"
#include "scala/text_reader.h"
#include "scala/tuning_export.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scala = tonvela::scala;

namespace {

constexpr double MIDI0_HZ = 8.1757989156437;

int line_count(std::string_view text) {
    int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

void check_error(const scala::ScalaError& error, std::string_view text) {
    if (error.file() != "fuzz.tun" || error.detail().empty() || error.at_byte()) __builtin_trap();
    if (error.line() < 0 || error.line() > line_count(text) + 1) __builtin_trap();
    if ((error.kind() == scala::ScalaErrorKind::too_large) != (text.size() > scala::MAX_FILE_BYTES)) __builtin_trap();
    const std::string message = scala::describe_error(error);
    if (message.find('\n') != std::string::npos || message.find('\r') != std::string::npos) __builtin_trap();
    if (!scala::detail::is_utf8(message)) __builtin_trap();
}

double cents_of(double hz) { return 1200.0 * std::log2(hz / MIDI0_HZ); }

// The tuning made of the table gives it back; exported, it reads back.
void check_tuning(const scala::KeyCents& keys, const std::string& name) {
    scala::ScalaTuning tuning;
    try {
        tuning = scala::tuning_from_key_table(keys, name, "fuzz.tun");
    } catch (const scala::ScalaError& error) {
        if (error.kind() != scala::ScalaErrorKind::empty) __builtin_trap();
        return;  // no key sounds
    }
    if (!tuning.mapping) __builtin_trap();
    const scala::KeyTable table = tuning.key_frequencies(60, 261.6255653005986);
    tonvela::tuning::FrequencyTable hz{};
    for (std::size_t key = 0; key < 128; ++key) {
        const double wanted_hz = MIDI0_HZ * std::exp2(*keys[key] / 1200.0);
        const bool audible = wanted_hz >= scala::MIN_FREQUENCY_HZ && wanted_hz <= scala::MAX_FREQUENCY_HZ;
        if (table[key].has_value() != audible) __builtin_trap();
        if (table[key] && !(std::abs(cents_of(*table[key]) - *keys[key]) <= 1e-6)) __builtin_trap();
        hz[key] = table[key].value_or(0.0);
    }

    const scala::ScalaTuningSystem system(tuning);
    scala::TuningExport exported;
    exported.name = tuning.display_name;
    exported.key_frequencies = hz;
    exported.degree_cents = system.degree_cents();
    exported.period_cents = system.period_cents();
    exported.scala = &tuning;
    const scala::TunFile again = scala::parse_tun(scala::tun_text(exported), "export.tun");
    const scala::KeyTable from_scala = scala::key_frequencies(scala::parse_scale(scala::scl_text(exported), "export.scl"),
                                                              scala::parse_mapping(scala::kbm_text(exported), "export.kbm"));
    for (std::size_t key = 0; key < 128; ++key) {
        if (from_scala[key].has_value() != (hz[key] > 0.0)) __builtin_trap();
        if (hz[key] > 0.0) {
            if (!(std::abs(*again.keys[key] - cents_of(hz[key])) <= 0.001)) __builtin_trap();
            if (!(std::abs(cents_of(*from_scala[key]) - cents_of(hz[key])) <= 0.001)) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const scala::TunFile tun = scala::parse_tun(text, "fuzz.tun");
        if (!scala::detail::is_utf8(tun.name)) __builtin_trap();
        for (const std::optional<double>& cents : tun.keys) {
            // MAX_ABS_CENTS above a BaseFreq of at most MAX_FREQUENCY_HZ.
            if (!cents || !(std::abs(*cents) <= scala::MAX_ABS_CENTS + 25000.0)) __builtin_trap();
        }
        check_tuning(tun.keys, tun.name);
    } catch (const scala::ScalaError& error) {
        check_error(error, text);
    }
    return 0;
}
