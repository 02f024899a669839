/*
 * Builds the text of ScalaError. Each constructor passes the kind's short name, the file, and
 * either the line number or "byte N" to describe_for_logs, which forms what(). describe_error
 * forms the user's line, without the file name.
 */
#include "scala/scala_error.h"

#include <utility>

namespace tonvela::scala {
namespace {

// For example "escala.scl:7: bad_ratio: <detail>", or "x.syx:byte 23: not_a_bulk_dump: <detail>".
std::string describe_for_logs(ScalaErrorKind kind, const std::string& file, const std::string& place,
                              const std::string& detail) {
    return file + ":" + place + ": " + to_string(kind) + ": " + detail;
}

}  // namespace

// The switch has a case for each enumerator. "unknown" is reached only by a value cast from
// outside the enum.
const char* to_string(ScalaErrorKind kind) {
    switch (kind) {
        case ScalaErrorKind::cannot_open: return "cannot_open";
        case ScalaErrorKind::too_large: return "too_large";
        case ScalaErrorKind::line_too_long: return "line_too_long";
        case ScalaErrorKind::empty: return "empty";
        case ScalaErrorKind::missing_value: return "missing_value";
        case ScalaErrorKind::not_a_number: return "not_a_number";
        case ScalaErrorKind::bad_ratio: return "bad_ratio";
        case ScalaErrorKind::number_too_large: return "number_too_large";
        case ScalaErrorKind::out_of_range: return "out_of_range";
        case ScalaErrorKind::too_many_notes: return "too_many_notes";
        case ScalaErrorKind::count_mismatch: return "count_mismatch";
        case ScalaErrorKind::bad_period: return "bad_period";
        case ScalaErrorKind::first_after_last: return "first_after_last";
        case ScalaErrorKind::too_many_entries: return "too_many_entries";
        case ScalaErrorKind::degree_out_of_range: return "degree_out_of_range";
        case ScalaErrorKind::unmapped_reference: return "unmapped_reference";
        case ScalaErrorKind::blank_entry: return "blank_entry";
        case ScalaErrorKind::bad_line: return "bad_line";
        case ScalaErrorKind::not_a_bulk_dump: return "not_a_bulk_dump";
        case ScalaErrorKind::bad_checksum: return "bad_checksum";
        case ScalaErrorKind::mapping_not_applicable: return "mapping_not_applicable";
    }
    return "unknown";
}

// Leaves _position at line and _byte_offset at 0.
ScalaError::ScalaError(ScalaErrorKind kind, std::string file, int line, std::string detail)
    : std::runtime_error(describe_for_logs(kind, file, std::to_string(line), detail)),
      _kind(kind),
      _file(std::move(file)),
      _line(line),
      _detail(std::move(detail)) {}

// Private, and reached only through at_byte. It leaves _line at 0, so line() of a byte error is 0.
ScalaError::ScalaError(ScalaErrorKind kind, std::string file, std::size_t offset, std::string detail,
                       ScalaPosition position)
    : std::runtime_error(describe_for_logs(kind, file, "byte " + std::to_string(offset), detail)),
      _kind(kind),
      _file(std::move(file)),
      _detail(std::move(detail)),
      _position(position),
      _byte_offset(offset) {}

ScalaError ScalaError::at_byte(ScalaErrorKind kind, std::string file, std::size_t offset, std::string detail) {
    return ScalaError(kind, std::move(file), offset, std::move(detail), ScalaPosition::byte);
}

std::string describe_error(const ScalaError& error) {
    // Byte 0 is a place like any other; line 0 means the whole file.
    if (error.at_byte()) return "byte " + std::to_string(error.byte_offset()) + ": " + error.detail() + ".";
    std::string text = error.line() > 0 ? "línea " + std::to_string(error.line()) + ": " : std::string();
    return text + error.detail() + ".";
}

}  // namespace tonvela::scala
