/*
 * Shared text layer of the tuning-file readers: read_file loads a file whole under the
 * MAX_FILE_BYTES cap, LineReader hands out its lines past comment lines, read_whole takes a
 * leading digit run, and in_quotes, is_utf8 and to_utf8 make raw bytes fit for messages and names.
 * LineReader keeps only a view of the text and a reference to the file name, so both must outlive
 * it.
 */
#include "scala/text_reader.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <system_error>

#include "config/file_access.h"
#include "scala/scale.h"

namespace tonvela::scala::detail {
namespace {

constexpr std::size_t QUOTE_MAX_BYTES = 40;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

[[noreturn]] void fail_file(ScalaErrorKind kind, const std::filesystem::path& path, std::string detail) {
    throw ScalaError(kind, path.string(), 0, std::move(detail));
}

[[noreturn]] void fail_too_large(const std::string& file) {
    throw ScalaError(ScalaErrorKind::too_large, file, 0,
                     "el archivo ocupa más de " + std::to_string(MAX_FILE_BYTES / (1024 * 1024)) +
                         " MiB, demasiado para un archivo de afinación");
}

// Length of the valid UTF-8 sequence starting at text[i], or 0.
std::size_t utf8_length_at(std::string_view text, std::size_t i) {
    // Precondition: i < text.size(), since the lead byte is read unchecked. Leads C0, C1 and F5 to
    // FF are refused, as they start only overlong forms or code points above U+10FFFF. Example: C3
    // A9 has lead C3, so length 2, and A9 lies in 80..BF, giving 2.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
    // A file in a folder that may not be entered is not a missing file: the
    // system's own reason decides the words.
    if (const auto problem = file_read_problem(path)) {
        switch (problem->kind) {
            case FileProblem::Kind::is_folder: fail_file(ScalaErrorKind::cannot_open, path, "es una carpeta, no un archivo");
            case FileProblem::Kind::not_regular: fail_file(ScalaErrorKind::cannot_open, path, "no es un archivo normal");
            default: fail_file(ScalaErrorKind::cannot_open, path, "el archivo " + describe_file_problem(*problem));
        }
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // When the size cannot be queried this check is skipped; the capped read below still refuses
    // an oversized file.
    if (!error && size > MAX_FILE_BYTES) fail_too_large(path.string());

    std::ifstream in(path, std::ios::binary);
    if (!in) fail_file(ScalaErrorKind::cannot_open, path, "no se puede leer el archivo");
    // Reads up to one byte past the cap, so that a file that grew since the
    // size check is refused rather than cut.
    std::string text;
    text.reserve(error ? MAX_FILE_BYTES + 1 : static_cast<std::size_t>(size) + 1);
    std::array<char, 64 * 1024> block{};
    while (text.size() <= MAX_FILE_BYTES && in) {
        // Never asks for more than one byte past the cap: with a 1 MiB cap and 64 KiB blocks,
        // after sixteen full blocks wanted is 1, and if that byte exists text reaches cap + 1 and
        // check_size throws. A short read at end of file sets failbit, ending the loop, yet gcount
        // still holds the bytes read.
        const std::size_t wanted = std::min(block.size(), MAX_FILE_BYTES + 1 - text.size());
        in.read(block.data(), static_cast<std::streamsize>(wanted));
        text.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    // bad() marks a failed read, unlike the failbit an ordinary end of file leaves.
    if (in.bad()) fail_file(ScalaErrorKind::cannot_open, path, "no se puede leer el archivo");
    check_size(text, path.string());
    return text;
}

void check_size(std::string_view text, const std::string& file) {
    if (text.size() > MAX_FILE_BYTES) fail_too_large(file);
}

std::string_view skip_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    return text.substr(i);
}

LineReader::LineReader(std::string_view text, const std::string& file, char comment)
    : _text(text), _file(file), _comment(comment) {
    if (_text.starts_with(BYTE_ORDER_MARK)) _pos = BYTE_ORDER_MARK.size();
    // Newlines plus one for a last line without one: "a\nb" has 2 lines, "a\n" has 1.
    _line_count = static_cast<int>(std::count(_text.begin(), _text.end(), '\n'));
    if (!_text.empty() && _text.back() != '\n') ++_line_count;
}

std::optional<std::string_view> LineReader::next(bool skip_blank) {
    while (_pos < _text.size()) {
        const std::size_t end = _text.find('\n', _pos);
        const std::size_t stop = end == std::string_view::npos ? _text.size() : end;
        std::string_view line = _text.substr(_pos, stop - _pos);
        _pos = end == std::string_view::npos ? _text.size() : end + 1;
        // Every physical line counts, comments and skipped blanks included, so line() stays the
        // line number in the file.
        ++_line;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Measured after the CR is dropped and before the comment test, so an overlong comment is
        // refused too.
        if (line.size() > MAX_LINE_BYTES) {
            fail(ScalaErrorKind::line_too_long,
                 "la línea tiene " + std::to_string(line.size()) + " bytes; el máximo es " +
                     std::to_string(MAX_LINE_BYTES));
        }
        const std::string_view content = skip_blanks(line);
        if (content.starts_with(_comment)) continue;
        if (skip_blank && content.empty()) continue;
        return line;
    }
    return std::nullopt;
}

void LineReader::fail(ScalaErrorKind kind, int line, std::string detail) const {
    throw ScalaError(kind, _file, line, std::move(detail));
}

WholeNumber read_whole(std::string_view text) {
    WholeNumber number;
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    bool overflow = false;
    while (number.length < text.size() && text[number.length] >= '0' && text[number.length] <= '9') {
        const auto digit = static_cast<std::uint64_t>(text[number.length] - '0');
        // Tests value * 10 + digit > 2^64 - 1 without overflowing: for value 1844674407370955161,
        // digit 5 passes and gives the maximum, digit 6 fails. After overflow the remaining digits
        // are still consumed, so length covers the whole run.
        if (number.value > (MAX - digit) / 10) overflow = true;
        if (!overflow) number.value = number.value * 10 + digit;
        ++number.length;
    }
    if (number.length == 0) return number;
    number.status = overflow ? WholeNumber::Status::overflow : WholeNumber::Status::ok;
    if (overflow) number.value = 0;
    return number;
}

std::string in_quotes(std::string_view text) {
    text = skip_blanks(text);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    std::string shown = "«";
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = utf8_length_at(text, i);
        // An invalid byte counts as one. With 39 ASCII bytes followed by a two-byte character, 39
        // + 2 > 40 stops before it, so no character is split.
        if (i + std::max<std::size_t>(length, 1) > QUOTE_MAX_BYTES) {
            shown += "…";
            break;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        // Invalid bytes, C0 controls and DEL each become one "?".
        if (length == 0 || lead < 0x20 || lead == 0x7F) {
            shown += '?';
            ++i;
        } else {
            shown.append(text.substr(i, length));
            i += length;
        }
    }
    return shown + "»";
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_length_at(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace tonvela::scala::detail

namespace tonvela::scala::detail {

std::string to_utf8(std::string_view text) {
    // One invalid sequence anywhere makes the whole text read as Latin-1, its valid multi-byte
    // sequences included.
    if (is_utf8(text)) return std::string(text);
    std::string utf8;
    utf8.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // A byte from 80 to FF becomes the two-byte sequence of the same code point: E9 gives
            // C3 A9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string_view trim_blanks(std::string_view text) {
    text = skip_blanks(text);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace tonvela::scala::detail
