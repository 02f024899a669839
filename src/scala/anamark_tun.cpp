/*
 * Turns the text of an AnaMark .tun file into a TunFile with absolute cents for all 128 keys.
 * parse_tun walks the lines once: section headers go through read_section, which updates the
 * current Section and whether [Scale End] has been seen. Each key = value line is routed by that
 * Section, filling a Reading that keeps [Tuning] and [Exact Tuning] values apart. Only after the
 * last line are the two merged, with 12-ET pitches for keys neither section gives. Malformed input
 * is reported through lines.fail at the offending line.
 */
#include "scala/anamark_tun.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "scala/keyboard_mapping.h"
#include "scala/scale.h"
#include "scala/text_reader.h"
#include "tuning_engine/base.h"

namespace tonvela::scala {
namespace {

using detail::in_quotes;
using detail::LineReader;
using detail::skip_blanks;
using detail::trim_blanks;

enum class Section { other, tuning, exact_tuning, info };

// Lowercases ASCII letters only; any other byte, UTF-8 included, is kept as it is, so names match
// case-insensitively only in ASCII.
std::string lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// A decimal number, then nothing but blanks and perhaps a comment.
std::optional<double> read_number(std::string_view value) {
    std::string_view text = value;
    // from_chars takes no leading '+', so it is dropped here and handled by hand.
    if (text.starts_with('+')) text.remove_prefix(1);
    double number = 0.0;
    // from_chars reads the C locale's format whatever the process locale is.
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A stripped '+' followed by '-' ("+-3") is a doubled sign and refused. invalid_argument means
    // no digits at all.
    if (error == std::errc::invalid_argument || (text.size() < value.size() && text.starts_with('-'))) return std::nullopt;
    // The number must end at a blank or a ';' comment. "100,5" stops at the comma, so it is
    // refused.
    const std::string_view rest = skip_blanks(text.substr(static_cast<std::size_t>(stop - text.data())));
    if (!rest.empty() && !rest.starts_with(';')) return std::nullopt;
    // Beyond double's range (from_chars leaves number alone then): no tuning
    // writes such a value, and it is refused as out of range.
    if (error == std::errc::result_out_of_range) return HUGE_VAL;
    return number;
}

// Exact and whole-cent values are kept apart so an exact one wins whatever order the sections come
// in. A key given twice in one section keeps its last value.
struct Reading {
    std::array<std::optional<double>, 128> tuning;  // cents above MIDI0_FREQ_HZ
    std::array<std::optional<double>, 128> exact;   // cents above base_freq
    double base_freq = tuning::MIDI0_FREQ_HZ;
    bool has_tuning_section = false;
    std::string name;
};

// "note N" as a key: the key number, or no value for any other key.
std::optional<int> note_number(std::string_view key, const LineReader& lines) {
    // The key arrives lowercased and trimmed. "note" alone or "notes" is not a note key and is
    // skipped. A blank or digit after "note" commits to one: "note 12x" fails as not_a_number
    // (length 2 of 3), "note128" as out_of_range.
    if (!key.starts_with("note") || key.size() == 4) return std::nullopt;
    const char after = key[4];
    if (!(detail::is_blank(after) || (after >= '0' && after <= '9'))) return std::nullopt;
    const std::string_view number_text = skip_blanks(key.substr(4));
    const detail::WholeNumber number = detail::read_whole(number_text);
    if (number.status == detail::WholeNumber::Status::none || number.length != number_text.size()) {
        lines.fail(ScalaErrorKind::not_a_number,
                   "se esperaba «note» y un número de tecla de 0 a 127, no " + in_quotes(key));
    }
    if (number.status == detail::WholeNumber::Status::overflow || number.value > 127) {
        lines.fail(ScalaErrorKind::out_of_range, "la tecla " + in_quotes(number_text) + " no existe: van de 0 a 127");
    }
    return static_cast<int>(number.value);
}

double read_cents(std::string_view value, const LineReader& lines) {
    const std::optional<double> cents = read_number(value);
    if (!cents) lines.fail(ScalaErrorKind::not_a_number, "se esperaba un valor en cents, con punto decimal, no " + in_quotes(value));
    // The negated test also refuses NaN, which from_chars accepts as "nan". Infinity fails it as
    // well.
    if (!(std::abs(*cents) <= MAX_ABS_CENTS)) {
        lines.fail(ScalaErrorKind::out_of_range, "el valor " + in_quotes(value) + " está fuera del rango admitido, de -" +
                                                     std::to_string(static_cast<int>(MAX_ABS_CENTS)) + " a " +
                                                     std::to_string(static_cast<int>(MAX_ABS_CENTS)) + " cents");
    }
    return *cents;
}

double read_base_freq(std::string_view value, const LineReader& lines) {
    const std::optional<double> hz = read_number(value);
    if (!hz) lines.fail(ScalaErrorKind::not_a_number, "se esperaba la frecuencia base en Hz, con punto decimal, no " + in_quotes(value));
    // Written negated, like the cents check, so NaN lands out of range too.
    if (!(*hz >= MIN_FREQUENCY_HZ && *hz <= MAX_FREQUENCY_HZ)) {
        lines.fail(ScalaErrorKind::out_of_range, "la frecuencia base debe estar entre 0.01 y 1000000 Hz, no " + in_quotes(value));
    }
    return *hz;
}

std::string name_of(std::string_view value) {
    // Only one pair of enclosing quotes is removed. Control bytes become spaces after conversion,
    // so a tab in a name reads as a space.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = trim_blanks(value.substr(1, value.size() - 2));
    std::string name = detail::to_utf8(value);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return name;
}

// Returns false at the section that ends the reading.
bool read_section(std::string_view content, Section& section, bool& scale_ended, Reading& reading,
                  const LineReader& lines) {
    const std::size_t close = content.find(']');
    if (close == std::string_view::npos) {
        lines.fail(ScalaErrorKind::bad_line, "falta el corchete de cierre de la sección " + in_quotes(content));
    }
    const std::string_view after = skip_blanks(content.substr(close + 1));
    if (!after.empty() && !after.starts_with(';')) {
        lines.fail(ScalaErrorKind::bad_line, "sobra texto tras el nombre de la sección: " + in_quotes(content));
    }
    const std::string name = lower(trim_blanks(content.substr(1, close - 1)));
    // The first [Scale Begin] opens nothing special; only one after [Scale End] stops the reading.
    if (name == "scale begin" && scale_ended) return false;
    if (name == "scale end") scale_ended = true;
    section = name == "tuning"         ? Section::tuning
              : name == "exact tuning" ? Section::exact_tuning
              : name == "info"         ? Section::info
                                       : Section::other;
    // An empty [Tuning] section still counts, so such a file is not refused as empty: it gives
    // every key its 12-ET pitch.
    if (section == Section::tuning || section == Section::exact_tuning) reading.has_tuning_section = true;
    return true;
}

}  // namespace

TunFile parse_tun(std::string_view text, const std::string& file_name) {
    detail::check_size(text, file_name);
    LineReader lines(text, file_name, ';');
    Reading reading;
    Section section = Section::other;
    bool scale_ended = false;
    while (const std::optional<std::string_view> line = lines.next(true)) {
        const std::string_view content = trim_blanks(*line);
        if (content.starts_with('[')) {
            // Nothing after the ending section is read, not even checked for bad lines.
            if (!read_section(content, section, scale_ended, reading, lines)) break;
            continue;
        }
        const std::size_t equals = content.find('=');
        // This check holds in skipped sections too: a stray word anywhere is bad_line.
        if (equals == std::string_view::npos || trim_blanks(content.substr(0, equals)).empty()) {
            lines.fail(ScalaErrorKind::bad_line,
                       "se esperaba una sección [nombre], un comentario (;) o clave = valor, no " + in_quotes(content));
        }
        const std::string key = lower(trim_blanks(content.substr(0, equals)));
        const std::string_view value = trim_blanks(content.substr(equals + 1));
        switch (section) {
            case Section::tuning:
            case Section::exact_tuning:
                if (const std::optional<int> note = note_number(key, lines)) {
                    auto& values = section == Section::tuning ? reading.tuning : reading.exact;
                    values[static_cast<std::size_t>(*note)] = read_cents(value, lines);
                } else if (section == Section::exact_tuning && key == "basefreq") {
                    reading.base_freq = read_base_freq(value, lines);
                }
                break;
            case Section::info:
                if (key == "name") reading.name = name_of(value);
                break;
            case Section::other: break;
        }
    }
    if (!reading.has_tuning_section) {
        throw ScalaError(ScalaErrorKind::empty, file_name, 0,
                         "el archivo no tiene ninguna sección [Tuning] ni [Exact Tuning]: no trae una afinación");
    }
    TunFile tun;
    tun.name = reading.name;
    // The base frequency is applied at the end, so it shifts every exact value, even those written
    // above the BaseFreq line. [Tuning] values are already measured from MIDI0_FREQ_HZ and are
    // used as they stand. A key given nowhere, such as 69, gets 6900 cents.
    const double base_cents = tuning::freq_to_cents(reading.base_freq);
    for (std::size_t key = 0; key < 128; ++key) {
        tun.keys[key] = reading.exact[key]   ? base_cents + *reading.exact[key]
                        : reading.tuning[key] ? *reading.tuning[key]
                                              : 100.0 * static_cast<double>(key);
    }
    return tun;
}

}  // namespace tonvela::scala
