/*
 * Parses Scala .scl text into a Scale. The text holds a description line, a note count, and then
 * exactly that many pitches. Each pitch is either a ratio (n/d, or a whole n) or a value in cents
 * (a number with a decimal point). LineReader hands out the lines and reports each error through
 * fail, labelled with a line number. Scale keeps the pitches with the last one as the period and
 * degree 0 implied as 1/1. With no pitches, the period is 2/1.
 */
#include "scala/scale.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "scala/text_reader.h"

namespace tonvela::scala {
namespace {

using detail::LineReader;
using detail::in_quotes;
using detail::read_whole;
using detail::skip_blanks;
using detail::WholeNumber;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string notes(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " nota" : " notas");
}

// The value as it stands on the line, up to the first blank.
std::string_view first_word(std::string_view text) {
    // Used in error messages, so only the offending token is quoted, not the rest of the line.
    std::size_t end = 0;
    while (end < text.size() && !detail::is_blank(text[end])) ++end;
    return text.substr(0, end);
}

int read_count(std::string_view line, const LineReader& lines) {
    const std::string_view text = skip_blanks(line);
    const WholeNumber count = read_whole(text);
    // Rejects "12.0", "12,5" and "12/1", which would otherwise read as the whole number 12.
    const bool not_whole = count.length < text.size() &&
                           (text[count.length] == '.' || text[count.length] == ',' || text[count.length] == '/');
    if (count.status == WholeNumber::Status::none || not_whole) {
        lines.fail(ScalaErrorKind::not_a_number, "se esperaba el número de notas (un entero de 0 a " +
                                                     std::to_string(MAX_SCALE_NOTES) + "), no " + in_quotes(line));
    }
    // Overflow and values above MAX_SCALE_NOTES get their own error kind, quoting the digits as
    // written.
    if (count.status == WholeNumber::Status::overflow || count.value > static_cast<std::uint64_t>(MAX_SCALE_NOTES)) {
        lines.fail(ScalaErrorKind::too_many_notes, "la escala anuncia " + in_quotes(text.substr(0, count.length)) +
                                                       " notas; el máximo es " + std::to_string(MAX_SCALE_NOTES));
    }
    return static_cast<int>(count.value);
}

Pitch read_cents(std::string_view text, std::size_t end, bool plus_sign, const LineReader& lines) {
    const std::string_view value = text.substr(0, end);
    // A value with a decimal point followed by '/', like "1.5/2", is neither cents nor a valid
    // ratio.
    if (end < text.size() && text[end] == '/') {
        lines.fail(ScalaErrorKind::bad_ratio, in_quotes(first_word(text)) +
                                                  " no es una razón válida: una razón se escribe n/d, con enteros "
                                                  "positivos, y un valor con punto está en cents");
    }
    double cents = 0.0;
    // from_chars reads the C locale's format whatever the process locale is.
    const char* begin = value.data() + (plus_sign ? 1 : 0);
    const auto [stop, error] = std::from_chars(begin, value.data() + value.size(), cents, std::chars_format::fixed);
    const auto range = [&] {
        return "el valor " + in_quotes(value) + " está fuera del rango admitido, de -" +
               std::to_string(static_cast<int>(MAX_ABS_CENTS)) + " a " + std::to_string(static_cast<int>(MAX_ABS_CENTS)) +
               " cents";
    };
    if (error == std::errc::result_out_of_range) lines.fail(ScalaErrorKind::out_of_range, range());
    // The whole value must be consumed; any leftover characters make it not a number.
    if (error != std::errc{} || stop != value.data() + value.size()) {
        lines.fail(ScalaErrorKind::not_a_number, "se esperaba un valor en cents, no " + in_quotes(value));
    }
    // A cents value must have a magnitude of at most MAX_ABS_CENTS, so that the ratio computed
    // below stays finite.
    if (!(std::abs(cents) <= MAX_ABS_CENTS)) lines.fail(ScalaErrorKind::out_of_range, range());
    Pitch pitch;
    pitch.cents = cents;
    pitch.ratio = std::exp2(cents / 1200.0);
    pitch.text = std::string(value);
    return pitch;
}

Pitch read_ratio(std::string_view text, std::size_t digits_begin, bool negative, const LineReader& lines) {
    const auto bad = [&] {
        return in_quotes(first_word(text)) + " no es una razón válida: se esperaba n/d o n, con n y d enteros positivos";
    };
    const auto too_large = [&] { return in_quotes(first_word(text)) + " lleva un número mayor que 18446744073709551615"; };
    // A ratio has no sign, so "-3/2" is refused.
    if (negative) lines.fail(ScalaErrorKind::bad_ratio, bad());
    const WholeNumber numerator = read_whole(text.substr(digits_begin));
    if (numerator.status == WholeNumber::Status::overflow) lines.fail(ScalaErrorKind::number_too_large, too_large());
    std::size_t end = digits_begin + numerator.length;
    WholeNumber denominator;
    // A whole number n reads as n/1.
    denominator.status = WholeNumber::Status::ok;
    denominator.value = 1;
    if (end < text.size() && text[end] == '/') {
        denominator = read_whole(text.substr(end + 1));
        if (denominator.status == WholeNumber::Status::none) lines.fail(ScalaErrorKind::bad_ratio, bad());
        if (denominator.status == WholeNumber::Status::overflow) lines.fail(ScalaErrorKind::number_too_large, too_large());
        end += 1 + denominator.length;
        // Rejects trailing parts such as "3/2/5" and "3/2.5".
        if (end < text.size() && (text[end] == '/' || text[end] == '.')) lines.fail(ScalaErrorKind::bad_ratio, bad());
    } else if (skip_blanks(text.substr(end)).starts_with('/')) {
        // "3 /2" would otherwise read as the whole number 3.
        lines.fail(ScalaErrorKind::bad_ratio, bad());
    }
    // A zero numerator or denominator would give a ratio of 0 or infinity, so both are refused.
    if (numerator.value == 0 || denominator.value == 0) lines.fail(ScalaErrorKind::bad_ratio, bad());

    Pitch pitch;
    pitch.fraction = Fraction{numerator.value, denominator.value};
    pitch.ratio = static_cast<double>(numerator.value) / static_cast<double>(denominator.value);
    // For example, 3/2 gives 1200 * log2(1.5), about 701.955 cents.
    pitch.cents = 1200.0 * std::log2(pitch.ratio);
    // The text keeps the ratio as written, without any comment that follows it on the line.
    pitch.text = std::string(text.substr(0, end));
    return pitch;
}

Pitch read_pitch(std::string_view line, const LineReader& lines) {
    const std::string_view text = skip_blanks(line);
    std::size_t i = 0;
    const bool has_sign = !text.empty() && (text[0] == '-' || text[0] == '+');
    if (has_sign) ++i;
    const std::size_t digits_begin = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    const std::size_t whole_digits = i - digits_begin;

    if (whole_digits > 0 && i < text.size() && text[i] == ',') {
        // "701,955" would otherwise read as the ratio 701/1.
        lines.fail(ScalaErrorKind::not_a_number,
                   "se esperaba una razón n/d, un número entero o un valor en cents (con punto decimal), no " +
                       in_quotes(line));
    }
    Pitch pitch;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t fraction_begin = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        // A lone "." or "-." has no digits, so pitch.text stays empty and the error below fires.
        if (whole_digits + (i - fraction_begin) > 0) pitch = read_cents(text, i, has_sign && text[0] == '+', lines);
    } else if (whole_digits > 0) {
        pitch = read_ratio(text, digits_begin, has_sign && text[0] == '-', lines);
    }
    // An empty text means no form matched, e.g. a line that starts with a letter.
    if (pitch.text.empty()) {
        lines.fail(ScalaErrorKind::not_a_number,
                   "se esperaba una razón n/d, un número entero o un valor en cents, no " + in_quotes(line));
    }
    pitch.line = lines.line();
    return pitch;
}

}  // namespace

Scale::Scale(std::string description, std::vector<Pitch> pitches)
    : _description(std::move(description)), _pitches(std::move(pitches)) {}

double Scale::period_ratio() const { return _pitches.empty() ? 2.0 : _pitches.back().ratio; }

double Scale::period_cents() const { return _pitches.empty() ? 1200.0 : _pitches.back().cents; }

double Scale::degree_ratio(int degree) const {
    // Degree N (the number of degrees per period) is allowed and gives the period itself.
    if (degree < 0 || degree > degrees_per_period()) throw std::out_of_range("scale degree out of range");
    if (degree == 0) return 1.0;
    return _pitches.empty() ? 2.0 : _pitches[static_cast<std::size_t>(degree - 1)].ratio;
}

double Scale::degree_cents(int degree) const {
    if (degree < 0 || degree > degrees_per_period()) throw std::out_of_range("scale degree out of range");
    if (degree == 0) return 0.0;
    return _pitches.empty() ? 1200.0 : _pitches[static_cast<std::size_t>(degree - 1)].cents;
}

Scale parse_scale(std::string_view text, const std::string& file_name) {
    detail::check_size(text, file_name);
    LineReader lines(text, file_name);
    // Even a file of only comments must supply a description line before anything else.
    const std::optional<std::string_view> description = lines.next(false);
    if (!description) {
        throw ScalaError(ScalaErrorKind::empty, file_name, 0,
                         "el archivo está vacío o solo tiene comentarios: falta la línea de descripción");
    }
    const std::optional<std::string_view> count_line = lines.next(true);
    if (!count_line) lines.fail(ScalaErrorKind::missing_value, lines.end_line(), "falta el número de notas");
    // The count line's number is kept for the count-mismatch messages that come later.
    const int count_line_number = lines.line();
    const int count = read_count(*count_line, lines);

    std::vector<Pitch> pitches;
    // The count is already capped at MAX_SCALE_NOTES, which bounds this reservation.
    pitches.reserve(static_cast<std::size_t>(count));
    while (pitches.size() < static_cast<std::size_t>(count)) {
        const std::optional<std::string_view> line = lines.next(true);
        if (!line) {
            lines.fail(ScalaErrorKind::count_mismatch, count_line_number,
                       (count == 1 ? "se anuncia " : "se anuncian ") + notes(static_cast<std::size_t>(count)) +
                           ", pero el archivo " +
                           (pitches.empty() ? std::string("no trae ninguna") : "solo trae " + std::to_string(pitches.size())));
        }
        pitches.push_back(read_pitch(*line, lines));
    }
    // Any non-comment line after the announced pitches is an error, not something to ignore.
    if (const std::optional<std::string_view> extra = lines.next(true)) {
        lines.fail(ScalaErrorKind::count_mismatch, "sobra " + in_quotes(*extra) + ": la línea " +
                                                       std::to_string(count_line_number) + " anuncia " +
                                                       notes(static_cast<std::size_t>(count)));
    }
    // The period must lie above 1/1: 1/2 gives -1200 cents and is refused.
    if (!pitches.empty() && !(pitches.back().cents > 0.0)) {
        lines.fail(ScalaErrorKind::bad_period, pitches.back().line,
                   "el período (la última nota, " + in_quotes(pitches.back().text) + ") debe quedar por encima de 1/1");
    }
    return Scale(std::string(*description), std::move(pitches));
}

Scale load_scale_file(const std::filesystem::path& path) {
    const std::string text = detail::read_file(path);
    return parse_scale(text, path.string());
}

}  // namespace tonvela::scala
