#pragma once
// The program's version history: the reader of changelog.yaml, its rendering
// as rich text, and the "Historial de versiones" dialog.
//
// The file is a YAML sequence of versions, newest first:
//   - version: "1.4.0"
//     date: "2025-03-01"
//     changes:
//       - type: nuevo        # nuevo | mejora | mejorado | corregido, any case
//         text: "..."        # rich text, shown unescaped
//
// It is the program's own file, but people edit it by hand, so the reader
// accepts anything without crashing or hanging; the rules for what it does
// with a file that strays from this layout are written beside the reader in
// changelog_dialog.cpp.

#include <QDialog>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tonvela::gui {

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

// Files larger than this give no entries: a hand-written history is a few
// kilobytes, and the cap bounds the time and memory the YAML scanner may
// spend on a hostile file (about 2 s and 250 MB for 1 MiB of '[').
inline constexpr std::uintmax_t CHANGELOG_MAX_BYTES = 1u << 20;
// Collections nested deeper than this give no entries. The layout needs 4
// levels; the limit keeps yaml-cpp's recursive parser far from the end of the
// stack (a Windows main thread has 1 MiB).
inline constexpr std::size_t CHANGELOG_MAX_NESTING = 64;
// Budget of the data a document may stand for, counted as one unit per node
// plus one per byte of scalar text, with every alias counted as a full copy of
// what it names. An alias-free file under the size cap never reaches it; a
// "billion laughs" file does, long before it costs anything.
inline constexpr std::size_t CHANGELOG_MAX_EXPANDED = 4 * CHANGELOG_MAX_BYTES;

// The outcome of reading a changelog: the entries, and when the file gave none
// for a reason, which reason (the dialog shows one message for all of them;
// tests and tools read the reason).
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
    std::vector<VersionEntry> entries;
    Problem problem = Problem::none;
    std::string detail;  // for a problem: the path and, for YAML errors, line and column
};

// Reads and checks the changelog at `path`. Never throws; any thread may call it.
ChangelogRead read_changelog(const std::filesystem::path& path);

// The entries of settings::CHANGELOG_PATH, or of `path`, in file order; empty
// whenever read_changelog reports a problem.
std::vector<VersionEntry> load_changelog();
std::vector<VersionEntry> load_changelog(const std::filesystem::path& path);

// The version of the first (newest) entry, or "?" without entries or without
// a version in the first one.
std::string current_version();
std::string current_version(const std::filesystem::path& path);

// The version history as rich text: per version a level-3 heading "Versión
// <version> — <date>" and a list of "<b>Label:</b> text" items; a single
// paragraph "No se encontró changelog.yaml." without entries. Nothing from the
// file is escaped: markup in the texts is a feature of the program's own file,
// and Qt's rich text runs no scripts.
QString _render_html(const std::vector<VersionEntry>& entries);

class ChangelogDialog : public QDialog {
    Q_OBJECT

public:
    // Reads settings::CHANGELOG_PATH (or `changelog`) now, so every opening
    // shows the file as it is at that moment. Opens at 520 x 480 px, resizable.
    explicit ChangelogDialog(QWidget* parent = nullptr);
    explicit ChangelogDialog(const std::filesystem::path& changelog, QWidget* parent = nullptr);
};

}  // namespace tonvela::gui
