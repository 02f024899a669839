#pragma once
// Why a tuning file could not be used: one typed error for the Scala readers
// (.scl scales, .kbm keyboard mappings), fitting a mapping to a scale, and the
// readers of tables of key pitches (AnaMark .tun text, MIDI Tuning Standard
// bulk dumps in .syx files).

#include <cstddef>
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
    degree_out_of_range,  // reserved: every degree 0 .. MAX_SCALE_NOTES fits any scale (key_table.h)
    unmapped_reference,   // the mapping's reference note has no scale degree
    blank_entry,          // a blank line among a mapping's entries, which would move every later key
    bad_line,             // a .tun line that is neither a section, a comment nor key = value
    not_a_bulk_dump,      // bytes that are not one MTS bulk tuning dump (at the first byte that is wrong)
    bad_checksum,         // an MTS bulk dump whose checksum does not match its bytes
    mapping_not_applicable,  // a .kbm given with a tuning that is not a .scl scale (line 0)
};

// Whether ScalaError::position() counts lines (text files) or bytes (.syx).
enum class ScalaPosition { line, byte };

// Short English name of the kind, e.g. "bad_ratio", for developers and tests.
const char* to_string(ScalaErrorKind kind);

// The place and the reason. line is 1-based and counts every line of the file,
// comments included; 0 when the fault is the file as a whole. detail() is the
// reason in Spanish, ready for the user and quoting the offending text, e.g.
// "se esperaba una razón n/d, un número entero o un valor en cents, no «abc»".
// what() is "<file>:<line>: <kind>: <detail>" for logs.
// A binary file's error (at_byte()) carries instead a 0-based byte offset, as
// the MIDI file reader's do; its line() is 0 and what() reads
// "<file>:byte <offset>: <kind>: <detail>".
class ScalaError : public std::runtime_error {
public:
    ScalaError(ScalaErrorKind kind, std::string file, int line, std::string detail);
    // An error at byte offset of a binary file.
    static ScalaError at_byte(ScalaErrorKind kind, std::string file, std::size_t offset, std::string detail);

    ScalaErrorKind kind() const noexcept { return _kind; }
    const std::string& file() const noexcept { return _file; }
    int line() const noexcept { return _line; }
    const std::string& detail() const noexcept { return _detail; }
    ScalaPosition position() const noexcept { return _position; }
    bool at_byte() const noexcept { return _position == ScalaPosition::byte; }
    // 0-based; meaningful when at_byte().
    std::size_t byte_offset() const noexcept { return _byte_offset; }

private:
    ScalaError(ScalaErrorKind kind, std::string file, std::size_t offset, std::string detail, ScalaPosition position);

    ScalaErrorKind _kind;
    std::string _file;
    int _line = 0;
    std::string _detail;
    ScalaPosition _position = ScalaPosition::line;
    std::size_t _byte_offset = 0;
};

// One Spanish line (UTF-8, no line break, ending in a period) for the window
// and the command line, which name the file themselves:
// "línea 7: se esperaba una razón n/d, un número entero o un valor en cents, no «abc»."
// "byte 23: se esperaba el byte 08 (afinación MIDI), no 09."
// Errors of the whole file carry no line: "el archivo no existe."
std::string describe_error(const ScalaError& error);

}  // namespace tonvela::scala
