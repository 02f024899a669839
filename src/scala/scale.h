#pragma once
// A scale in the Scala file format (.scl), read by a hardened reader.
//
// The format: lines starting with "!" are comments, anywhere. The first other
// line is the description; the next one the note count N; then N pitch lines,
// one per degree 1..N above the implicit unison 1/1, the last one being the
// period after which the scale repeats (usually 2/1). A pitch that contains a
// "." is in cents; any other is a ratio "n/d" or a whole number "n" (= n/1).
//
// Where the format leaves room, this reader decides:
//  - Lines end in LF or CR LF. A UTF-8 byte-order mark at the start is skipped.
//  - A comment is a line whose first non-blank character is "!" (the format
//    says the first character; indented comments are taken too).
//  - The description is kept byte for byte, without its line end; it may be
//    empty. Blank lines after it (between the count and the pitches, too) are
//    skipped: a blank line can be neither a count nor a pitch.
//  - Blanks (space, tab) may lead a count or a pitch; text after the value is
//    ignored ("3/2 fifth", "701.955 G", "12 notes"), except what would change
//    the value's meaning: "12.5" and "12,5" are not counts, "1.5/2", "3 /2"
//    and "3/2.0" are not ratios, and "701,955" (a decimal comma) is refused
//    rather than read as 701/1.
//  - Cents: an optional sign, digits, a ".", digits, with at least one digit on
//    either side: "700.0", "700.", ".5", "-5.0" are all valid; no exponent
//    ("1.2e3" reads 1.2). Read with std::from_chars, so the process locale
//    never matters. Within +-MAX_ABS_CENTS.
//  - Ratios: an optional "+", then whole numbers up to 2^64 - 1 each, both
//    positive: "0/1", "1/0", "-3/2" and "3/" are errors. Pitches below 1/1 ("10/20", "-5.0") are valid,
//    as the format allows, and need not rise.
//  - The period (the last pitch) must lie above 1/1. 3/1, 4/1 or any cents
//    value works.
//  - N = 0 is a scale of the unison alone. Without a period line, it is taken
//    to repeat at the octave: the scale of 1/1 and 2/1, every key an octave of
//    the reference.
//  - Lines after the N-th pitch other than comments and blank lines are an
//    error (count_mismatch): a count that is too small is as wrong as one too
//    large.
//
// Limits, so that hostile input cannot exhaust memory or time: files larger
// than MAX_FILE_BYTES are refused before they are read, lines longer than
// MAX_LINE_BYTES and counts above MAX_SCALE_NOTES are errors. Reading is
// linear in the file's size.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scala/scala_error.h"

namespace tonvela::scala {

inline constexpr std::size_t MAX_FILE_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_LINE_BYTES = 4096;
inline constexpr int MAX_SCALE_NOTES = 8192;
inline constexpr double MAX_ABS_CENTS = 100000.0;

// A pitch written as a ratio of whole numbers, both positive.
struct Fraction {
    std::uint64_t numerator = 1;
    std::uint64_t denominator = 1;
};

// One pitch line.
struct Pitch {
    double cents = 0.0;  // above 1/1: 1200 * log2(ratio)
    double ratio = 1.0;  // to 1/1: 2^(cents / 1200), or numerator / denominator
    std::optional<Fraction> fraction;  // when written as a ratio or a whole number
    std::string text;  // the value as written: "3/2", "701.955", "-5.0"
    int line = 0;      // 1-based line of the file
};

class Scale {
public:
    Scale() = default;  // the N = 0 scale: 1/1 repeating at 2/1
    Scale(std::string description, std::vector<Pitch> pitches);

    // The first non-comment line, verbatim (may be empty, may be any bytes).
    const std::string& description() const { return _description; }
    // The N pitch lines as written; the last is the period.
    const std::vector<Pitch>& pitches() const { return _pitches; }
    // N, the file's note count.
    int note_count() const { return static_cast<int>(_pitches.size()); }
    // Degrees in one period: N, or 1 for the N = 0 scale.
    int degrees_per_period() const { return _pitches.empty() ? 1 : note_count(); }

    // The period: the last pitch, or 2/1 for the N = 0 scale.
    double period_ratio() const;
    double period_cents() const;
    // Degree 0 (1/1) to degrees_per_period(): 0 is 1/1, degrees_per_period()
    // the period. Any other value throws std::out_of_range.
    double degree_ratio(int degree) const;
    double degree_cents(int degree) const;

private:
    std::string _description;
    std::vector<Pitch> _pitches;
};

// Reads the text of a .scl file; file_name only labels errors. Throws
// ScalaError (and nothing else but std::bad_alloc) for anything malformed.
Scale parse_scale(std::string_view text, const std::string& file_name = "<memory>");

// Reads the file at path. Throws ScalaError, labelled with path.string().
Scale load_scale_file(const std::filesystem::path& path);

}  // namespace tonvela::scala
