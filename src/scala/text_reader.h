#pragma once
// What the .scl, .kbm and .tun readers share: reading a capped file, walking
// its lines past comments, reading whole numbers, and quoting text in messages.
// Private to the scala package.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "scala/scala_error.h"

namespace tonvela::scala::detail {

// The whole file. Throws ScalaError: cannot_open, or too_large (checked
// before reading, and again while reading in case the file grows).
std::string read_file(const std::filesystem::path& path);

// Throws too_large when text exceeds MAX_FILE_BYTES.
void check_size(std::string_view text, const std::string& file);

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
std::string_view skip_blanks(std::string_view text);

// Walks the lines of a text (LF or CR LF), skipping comment lines: those
// whose first non-blank character is `comment` ('!' in the Scala formats, ';'
// in AnaMark .tun files).
class LineReader {
public:
    // Skips a UTF-8 byte-order mark. text must outlive the reader.
    LineReader(std::string_view text, const std::string& file, char comment = '!');

    // The next line that is not a comment (and not blank, when skip_blank),
    // without its line end; no value at the end of the text. Throws
    // line_too_long for any line, comments included, over MAX_LINE_BYTES.
    std::optional<std::string_view> next(bool skip_blank);

    int line() const { return _line; }  // of the line next() returned last
    // Where something missing was due: the line after the last one.
    int end_line() const { return _line_count + 1; }

    [[noreturn]] void fail(ScalaErrorKind kind, int line, std::string detail) const;
    [[noreturn]] void fail(ScalaErrorKind kind, std::string detail) const { fail(kind, _line, std::move(detail)); }

private:
    std::string_view _text;
    const std::string& _file;
    char _comment;
    std::size_t _pos = 0;
    int _line = 0;
    int _line_count = 0;  // lines in the text, counted at the start
};

// The run of decimal digits at the start of text (no sign, no blanks); what
// follows it is the caller's to judge.
struct WholeNumber {
    enum class Status { ok, none, overflow };
    Status status = Status::none;  // none: text does not start with a digit
    std::uint64_t value = 0;       // when ok
    std::size_t length = 0;        // of the digits, also on overflow
};
WholeNumber read_whole(std::string_view text);

// «text» for a message: the line without surrounding blanks, at most 40 bytes
// (cut at a character and marked with "…"), control bytes and invalid UTF-8
// shown as "?".
std::string in_quotes(std::string_view text);

// Whether text is valid UTF-8.
bool is_utf8(std::string_view text);

// text as UTF-8: itself when it is valid UTF-8, else read as Latin-1 (tuning
// files predate UTF-8, and many of their names are Latin-1).
std::string to_utf8(std::string_view text);

// text without leading and trailing blanks.
std::string_view trim_blanks(std::string_view text);

}  // namespace tonvela::scala::detail
