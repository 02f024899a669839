#pragma once
// Why a Scala scale (.scl) or keyboard mapping (.kbm) could not be used: one
// typed error for both readers and for fitting a mapping to a scale.

#include <stdexcept>
#include <string>

namespace tonvela::scala {

enum class ScalaErrorKind {
    cannot_open,          // missing, a folder, or unreadable (line 0)
    too_large,            // larger than MAX_FILE_BYTES (line 0)
    line_too_long,        // a line longer than MAX_LINE_BYTES
    empty,                // nothing but comments and blank lines (line 0)
    missing_value,        // the file ends where a value was due (line: one past the last)
    not_a_number,         // a field or pitch that does not start with the number it needs
    bad_ratio,            // a ratio with a zero or negative part, or not of the form n/d
    number_too_large,     // a ratio's numerator or denominator beyond 64 bits
    out_of_range,         // a number outside its range (cents, MIDI note, frequency, map size)
    too_many_notes,       // a note count above MAX_SCALE_NOTES
    count_mismatch,       // fewer or more pitch lines than the note count announces
    bad_period,           // the last pitch (the period) is not above 1/1
    first_after_last,     // a mapping's last note to retune lies below its first
    too_many_entries,     // more mapping entries than the map size
    degree_out_of_range,  // a mapping entry or formal octave beyond the scale's degrees
    unmapped_reference,   // the mapping's reference note has no scale degree
};

// Short English name of the kind, e.g. "bad_ratio", for developers and tests.
const char* to_string(ScalaErrorKind kind);

// The place and the reason. line is 1-based and counts every line of the file,
// comments included; 0 when the fault is the file as a whole. detail() is the
// reason in Spanish, ready for the user and quoting the offending text, e.g.
// "se esperaba una razón n/d, un número entero o un valor en cents, no «abc»".
// what() is "<file>:<line>: <kind>: <detail>" for logs.
class ScalaError : public std::runtime_error {
public:
    ScalaError(ScalaErrorKind kind, std::string file, int line, std::string detail);

    ScalaErrorKind kind() const noexcept { return _kind; }
    const std::string& file() const noexcept { return _file; }
    int line() const noexcept { return _line; }
    const std::string& detail() const noexcept { return _detail; }

private:
    ScalaErrorKind _kind;
    std::string _file;
    int _line;
    std::string _detail;
};

// One Spanish line (UTF-8, no line break, ending in a period) for the window
// and the command line, which name the file themselves:
// "línea 7: se esperaba una razón n/d, un número entero o un valor en cents, no «abc»."
// Errors of the whole file carry no line: "el archivo no existe."
std::string describe_error(const ScalaError& error);

}  // namespace tonvela::scala
