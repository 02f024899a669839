#pragma once
// The reader of the program's version history, changelog.yaml. Plain C++ on
// yaml-cpp: the dialog that shows the history lives in gui/changelog_dialog.h.
//
// The file is a YAML sequence of versions, newest first:
//   - version: "1.4.0"
//     date: "2025-03-01"
//     changes:
//       - type: nuevo        # nuevo | mejora | mejorado | corregido, any case
//         text: "..."        # rich text, shown unescaped
//
// It is the program's own file, but people edit it by hand, so the reader
// accepts anything without crashing, hanging or allocating without bound; the
// rules for what it does with a text that strays from this layout are written
// beside the reader in changelog.cpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace tonvela::changelog {

// One change of a version. A value is missing (nullopt) when the key is
// absent, null, or not a scalar.
struct ChangeEntry {
    std::optional<std::string> type;  // as written; labelled "Cambio" unless a known type word
    std::optional<std::string> text;  // rich text, placed unescaped
};

// One version. Scalars are kept as written in the file (UTF-8), so an unquoted
// 1.10 stays "1.10" and an unquoted date stays as typed.
struct VersionEntry {
    std::optional<std::string> version;  // shown as "?" when missing
    std::optional<std::string> date;     // shown as nothing when missing
    std::vector<ChangeEntry> changes;    // in file order
};

// Texts larger than this give no entries: a hand-written history is a few
// kilobytes, and the cap bounds the time and memory the YAML scanner may
// spend on a hostile file (about 2 s and 250 MB for 1 MiB of '[').
inline constexpr std::uintmax_t CHANGELOG_MAX_BYTES = 1u << 20;
// Collections nested deeper than this give no entries. The layout needs 4
// levels; the limit keeps yaml-cpp's recursive parser far from the end of the
// stack (a Windows main thread has 1 MiB).
inline constexpr std::size_t CHANGELOG_MAX_NESTING = 64;
// Budget of the data a document may stand for, counted as one unit per node
// plus one per byte of scalar text, with every alias counted as a full copy of
// what it names. An alias-free text under the size cap never reaches it; a
// "billion laughs" text does, long before it costs anything.
inline constexpr std::size_t CHANGELOG_MAX_EXPANDED = 4 * CHANGELOG_MAX_BYTES;

// The outcome of reading a changelog: the entries, and when the text gave none
// for a reason, which reason and where (the dialog shows one message for all of
// them; tests and tools read the reason).
struct ChangelogRead {
    enum class Problem {
        none,            // read; the entries may still be empty (an empty sequence)
        missing,         // no file at the path
        unreadable,      // not a regular file, or reading it failed
        too_large,       // larger than CHANGELOG_MAX_BYTES
        malformed,       // not valid YAML, or more than one document
        too_deep,        // nested deeper than CHANGELOG_MAX_NESTING
        too_expanded,    // aliases stand for more than CHANGELOG_MAX_EXPANDED
        empty,           // no document, or a null one
        not_a_sequence,  // the document is a mapping or a scalar
    };
    std::vector<VersionEntry> entries;  // empty whenever there is a problem
    Problem problem = Problem::none;
    // For a problem: the file, or the name given with a text...
    std::string source;
    // ...the 1-based line and column where the YAML went wrong or nested too
    // deep (0 for a problem with no place in the text, such as a missing file)...
    std::size_t line = 0;
    std::size_t column = 0;
    // ...and what was wrong or expected, in English ("more than one document").
    std::string detail;

    // "source:line:column: detail", without the place when there is none;
    // empty without a problem.
    std::string message() const;
};

// Reads a changelog held in memory; `source` names it in the problem's
// context. Throws nothing but std::bad_alloc; any thread may call it. Texts
// over CHANGELOG_MAX_BYTES are refused before any parsing.
ChangelogRead parse_changelog(std::string_view text, std::string source = "<text>");

// Reads and checks the changelog file at `path`: only a regular file is read
// (a FIFO or device could block), and never more than CHANGELOG_MAX_BYTES + 1
// bytes of it. Throws nothing but std::bad_alloc; any thread may call it.
ChangelogRead read_changelog(const std::filesystem::path& path);

// The entries of the file at `path`, in file order; empty whenever
// read_changelog reports a problem.
std::vector<VersionEntry> load_changelog(const std::filesystem::path& path = settings::CHANGELOG_PATH);

// The version of the first (newest) entry, or "?" without entries or without
// a version in the first one: "1.4.0" for the layout shown above.
std::string current_version(const std::filesystem::path& path = settings::CHANGELOG_PATH);

}  // namespace tonvela::changelog
