#include "scala/scala_error.h"

#include <utility>

namespace tonvela::scala {
namespace {

std::string describe_for_logs(ScalaErrorKind kind, const std::string& file, int line, const std::string& detail) {
    return file + ":" + std::to_string(line) + ": " + to_string(kind) + ": " + detail;
}

}  // namespace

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
    }
    return "unknown";
}

ScalaError::ScalaError(ScalaErrorKind kind, std::string file, int line, std::string detail)
    : std::runtime_error(describe_for_logs(kind, file, line, detail)),
      _kind(kind),
      _file(std::move(file)),
      _line(line),
      _detail(std::move(detail)) {}

std::string describe_error(const ScalaError& error) {
    std::string text = error.line() > 0 ? "línea " + std::to_string(error.line()) + ": " : std::string();
    return text + error.detail() + ".";
}

}  // namespace tonvela::scala
