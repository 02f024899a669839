/*
 * Parses the text of a .kbm keyboard mapping into a KeyboardMapping, reading the fields in a fixed
 * order. parse_mapping checks the size, then uses a throwaway reader to see whether any value line
 * exists at all, reads the seven header values through read_integer and read_frequency, and
 * finally collects the entry lines with read_entry. Both readers pull their line through
 * next_field. Every check reports through lines.fail, and the code after each call uses the value
 * as if it were good, so fail has to leave the parse with a ScalaError.
 */
#include "scala/keyboard_mapping.h"

#include <charconv>
#include <system_error>

#include "scala/text_reader.h"

namespace tonvela::scala {
namespace {

using detail::LineReader;
using detail::in_quotes;
using detail::read_whole;
using detail::skip_blanks;
using detail::WholeNumber;

// Upper bound of every note field; each note is read as 0 .. 127.
constexpr int LAST_MIDI_NOTE = 127;

// A "." "," or "/" right after a number's digits changes what it means: such a
// field is refused rather than read as the digits before it.
bool continues_number(std::string_view text, std::size_t end) {
    // For "60.5", read_whole stops after "60" (length 2) and text[2] is '.', so the field is
    // refused instead of read as 60. "440,0" is refused the same way.
    return end < text.size() && (text[end] == '.' || text[end] == ',' || text[end] == '/');
}

// At the end of the file the error goes at lines.end_line(), one past the last line, because no
// line holds the missing value.
std::string_view next_field(LineReader& lines, const std::string& name) {
    const std::optional<std::string_view> line = lines.next(true);
    if (!line) lines.fail(ScalaErrorKind::missing_value, lines.end_line(), "falta " + name);
    return *line;
}

// Spanish "min y max", for the out_of_range messages.
std::string range_text(int min, int max) { return std::to_string(min) + " y " + std::to_string(max); }

// name: the field as it reads inside a sentence, "la nota central".
int read_integer(LineReader& lines, const std::string& name, int min, int max) {
    // A field with no leading digits, or digits followed by '.', ',' or '/', is not_a_number and
    // quotes the whole line. Digits that overflow or fall outside [min, max] are out_of_range and
    // quote only the digits. A middle note of "200" fails with «200».
    const std::string_view line = next_field(lines, name);
    const std::string_view text = skip_blanks(line);
    const WholeNumber number = read_whole(text);
    if (number.status == WholeNumber::Status::none || continues_number(text, number.length)) {
        lines.fail(ScalaErrorKind::not_a_number, "se esperaba " + name + " (un entero de " + std::to_string(min) +
                                                     " a " + std::to_string(max) + "), no " + in_quotes(line));
    }
    // Overflow is tested first, since an overflowed value means nothing. The cast of min is exact
    // because each call here passes min 0.
    if (number.status == WholeNumber::Status::overflow || number.value < static_cast<std::uint64_t>(min) ||
        number.value > static_cast<std::uint64_t>(max)) {
        lines.fail(ScalaErrorKind::out_of_range,
                   name + " debe estar entre " + range_text(min, max) + ", no " + in_quotes(text.substr(0, number.length)));
    }
    // value is at most max, an int, so the cast keeps it unchanged.
    return static_cast<int>(number.value);
}

double read_frequency(LineReader& lines, const std::string& name) {
    const std::string_view line = next_field(lines, name);
    const std::string_view text = skip_blanks(line);
    double value = 0.0;
    // from_chars reads the C locale's format whatever the process locale is.
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    const auto end = static_cast<std::size_t>(stop - text.data());
    // invalid_argument means no number at the start. A number that parses but is followed by ','
    // '.' or '/' is refused too, so "440,0" never becomes 440.
    if (error == std::errc::invalid_argument || continues_number(text, end)) {
        lines.fail(ScalaErrorKind::not_a_number,
                   "se esperaba " + name + " en Hz, con punto decimal, no " + in_quotes(line));
    }
    // Reached with an error only for result_out_of_range, e.g. "1e999". The negated comparison
    // also turns away NaN, which from_chars reads from "nan" and which fails every comparison.
    if (error != std::errc{} || !(value >= MIN_FREQUENCY_HZ && value <= MAX_FREQUENCY_HZ)) {
        lines.fail(ScalaErrorKind::out_of_range, name + " debe estar entre 0.01 y 1000000 Hz, no " +
                                                     in_quotes(text.substr(0, end)));
    }
    return value;
}

// Only the first non-blank character is tested for "x", so "x ! hueco" is a silent key. A silent
// entry keeps an empty degree but still records its line.
KeyboardMapping::Entry read_entry(std::string_view line, const LineReader& lines) {
    const std::string_view text = skip_blanks(line);
    KeyboardMapping::Entry entry;
    entry.line = lines.line();
    if (text.starts_with('x') || text.starts_with('X')) return entry;
    const WholeNumber degree = read_whole(text);
    if (degree.status == WholeNumber::Status::none || continues_number(text, degree.length)) {
        lines.fail(ScalaErrorKind::not_a_number,
                   "se esperaba un grado de la escala (un entero desde 0) o «x», no " + in_quotes(line));
    }
    if (degree.status == WholeNumber::Status::overflow || degree.value > static_cast<std::uint64_t>(MAX_SCALE_NOTES)) {
        lines.fail(ScalaErrorKind::out_of_range, "el grado " + in_quotes(text.substr(0, degree.length)) +
                                                     " pasa del máximo admitido (" + std::to_string(MAX_SCALE_NOTES) + ")");
    }
    entry.degree = static_cast<int>(degree.value);
    return entry;
}

}  // namespace

// The header fields must come in order: size, first, last, middle, reference note, frequency,
// formal octave. Entries follow.
KeyboardMapping parse_mapping(std::string_view text, const std::string& file_name) {
    detail::check_size(text, file_name);
    LineReader lines(text, file_name);
    KeyboardMapping mapping;
    mapping.file = file_name;
    {
        LineReader probe(text, file_name);
        if (!probe.next(true)) {
            throw ScalaError(ScalaErrorKind::empty, file_name, 0,
                             "el archivo está vacío o solo tiene comentarios: falta el tamaño del mapa");
        }
    }
    mapping.map_size = read_integer(lines, "el tamaño del mapa", 0, MAX_MAP_SIZE);
    // Kept for the too_many_entries message, which points back to the size line.
    const int map_size_line = lines.line();
    mapping.first_note = read_integer(lines, "la primera nota a afinar", 0, LAST_MIDI_NOTE);
    mapping.last_note = read_integer(lines, "la última nota a afinar", 0, LAST_MIDI_NOTE);
    if (mapping.last_note < mapping.first_note) {
        lines.fail(ScalaErrorKind::first_after_last, "la última nota a afinar (" + std::to_string(mapping.last_note) +
                                                         ") está por debajo de la primera (" +
                                                         std::to_string(mapping.first_note) + ")");
    }
    mapping.middle_note = read_integer(lines, "la nota central", 0, LAST_MIDI_NOTE);
    mapping.reference_note = read_integer(lines, "la nota de referencia", 0, LAST_MIDI_NOTE);
    // These two lines are stored for errors found only when the mapping meets a scale.
    mapping.reference_note_line = lines.line();
    mapping.reference_freq = read_frequency(lines, "la frecuencia de referencia");
    // Bounded by MAX_MAP_SIZE, not by the scale; degrees past N are resolved as higher periods.
    mapping.octave_degree = read_integer(lines, "el grado de la octava formal", 0, MAX_MAP_SIZE);
    mapping.octave_degree_line = lines.line();

    mapping.entries.reserve(static_cast<std::size_t>(mapping.map_size));
    // Each entry line is the entry of one key: a blank line among them would
    // move every later key up by one without a word, so it is refused. Blank
    // lines after the last entry are harmless.
    int blank_line = 0;
    // Called with false so that blank lines reach this loop and can be checked.
    while (const std::optional<std::string_view> line = lines.next(false)) {
        if (skip_blanks(*line).empty()) {
            if (blank_line == 0) blank_line = lines.line();
            continue;
        }
        if (blank_line != 0) {
            lines.fail(ScalaErrorKind::blank_entry, blank_line,
                       "línea en blanco entre las entradas del mapa: cada línea es la entrada de una tecla (usá «x» "
                       "para una tecla que no suena)");
        }
        // Tested before the push, so the first entry too many is the one named. With map_size 0
        // any entry line fails.
        if (mapping.entries.size() == static_cast<std::size_t>(mapping.map_size)) {
            lines.fail(ScalaErrorKind::too_many_entries,
                       "sobra " + in_quotes(*line) + ": el tamaño del mapa (línea " + std::to_string(map_size_line) +
                           ") es " + std::to_string(mapping.map_size) +
                           (mapping.map_size == 0 ? ", un mapa lineal sin entradas" : ""));
        }
        // Fewer entries than map_size are accepted; the missing ones are silent keys.
        mapping.entries.push_back(read_entry(*line, lines));
    }
    return mapping;
}

KeyboardMapping load_mapping_file(const std::filesystem::path& path) {
    const std::string text = detail::read_file(path);
    return parse_mapping(text, path.string());
}

}  // namespace tonvela::scala
