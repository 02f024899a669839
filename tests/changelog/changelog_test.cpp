// The changelog reader on hand-edited and hostile files (tests/data/changelog)
// and texts, the limits it keeps, and the place it gives for each problem.
#include "changelog/changelog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tonvela::changelog;
using Problem = ChangelogRead::Problem;

namespace {

// Every fixture sits in the changelog folder under the build-supplied TONVELA_TEST_DATA directory,
// so the cases below name bare file names.
const std::filesystem::path FIXTURES = std::filesystem::path(TONVELA_TEST_DATA) / "changelog";

// Shows an absent value as "-", so the expected strings can tell a missing field from one that is
// present.
std::string show(const std::optional<std::string>& value) { return value ? *value : "-"; }

// One line per version, "version|date|type:text;type:text", "-" for a missing value.
std::vector<std::string> describe(const std::vector<VersionEntry>& entries) {
    // For example, an entry with version "0.9", no date and no changes becomes "0.9|-|". A
    // change's type and text each go through show, so either may be "-".
    std::vector<std::string> lines;
    for (const VersionEntry& entry : entries) {
        std::string line = show(entry.version) + "|" + show(entry.date) + "|";
        for (const auto& change : entry.changes) line += show(change.type) + ":" + show(change.text) + ";";
        lines.push_back(line);
    }
    return lines;
}

// A fresh folder for the test's own files, removed with everything in it.
class TempDir {
public:
    // mkdtemp replaces the trailing XXXXXX in place, which is why the name is a mutable string
    // passed by data(). A failure throws before _path is set, so no folder is owned.
    TempDir() {
        std::string name = (std::filesystem::temp_directory_path() / "tonvela-changelog-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        _path = name;
    }
    // Removes the folder recursively, along with whatever the test wrote into it.
    ~TempDir() { std::filesystem::remove_all(_path); }
    // Copying is deleted so that only one object ever removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// Binary mode writes the bytes exactly as given, so the file's size matches content.size() against
// CHANGELOG_MAX_BYTES.
void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Builds balanced brackets, one nesting level per pair; nested(3) gives "[[[]]]".
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

// Each fixture is read three ways, by read_changelog, load_changelog and parse_changelog on its
// text, and all three must agree on the entries.
TEST(ChangelogReader, ReadsEveryLayoutAHandEditMayLeave) {
    struct Case {
        const char* file;
        Problem problem;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {"layout.yaml",
         Problem::none,
         {"1.10|2024-01-05|Corregido:Las notas ya no se <b>cortan</b>.;MEJORADO:Más rápido;-:Sin tipo;"
          "otro:Tipo desconocido;nuevo:-;",
          "0.9|-|"}},
        {"stray_items.yaml",
         Problem::none,
         {"-|-|", "1.1|-|", "1.0.1|-|-:-;nuevo:La única entrada válida;", "0.9|2020-01-01|"}},
        {"aliases.yaml", Problem::none, {"1.1|1.1|nuevo:Compartida;", "1.0|-|nuevo:Compartida;"}},
        {"no_such_file.yaml", Problem::missing, {}},
        {"", Problem::unreadable, {}},  // the fixture folder itself
        {"empty.yaml", Problem::empty, {}},
        {"comments_only.yaml", Problem::empty, {}},
        {"malformed.yaml", Problem::malformed, {}},
        {"two_documents.yaml", Problem::malformed, {}},
        {"mapping_top.yaml", Problem::not_a_sequence, {}},
        {"scalar_top.yaml", Problem::not_a_sequence, {}},
        {"deep.yaml", Problem::too_deep, {}},
        {"laughs.yaml", Problem::too_expanded, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ChangelogRead read = read_changelog(FIXTURES / c.file);
        EXPECT_EQ(read.problem, c.problem) << read.message();
        EXPECT_EQ(describe(read.entries), c.entries);
        EXPECT_EQ(describe(load_changelog(FIXTURES / c.file)), c.entries);
        // The text alone reads the same, but a file's own problems.
        if (c.problem != Problem::missing && c.problem != Problem::unreadable) {
            std::ifstream file(FIXTURES / c.file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const ChangelogRead from_text = parse_changelog(text);
            EXPECT_EQ(from_text.problem, c.problem) << from_text.message();
            EXPECT_EQ(describe(from_text.entries), c.entries);
        }
    }
}

TEST(ChangelogReader, ProblemsNameTheirSourceAndPlace) {
    struct Case {
        const char* name;
        ChangelogRead read;
        Problem problem;
        std::string source;
        std::size_t line;    // 0: no place
        std::size_t column;
    };
    // The list, the entry's mapping and CHANGELOG_MAX_NESTING - 1 brackets make one level more
    // than the limit.
    const std::string deep = "- version: \"1.0\"\n  date: " + nested(CHANGELOG_MAX_NESTING - 1) + "\n";
    const Case cases[] = {
        // The mapping key on line 5 lost its indentation.
        {"malformed file", read_changelog(FIXTURES / "malformed.yaml"), Problem::malformed,
         (FIXTURES / "malformed.yaml").string(), 5, 4},
        // The first '[' past the limit: the list and its mapping take two levels.
        {"too deep", parse_changelog(deep, "deep"), Problem::too_deep, "deep", 2,
         9 + CHANGELOG_MAX_NESTING - 2},
        {"missing file", read_changelog(FIXTURES / "no_such_file.yaml"), Problem::missing,
         (FIXTURES / "no_such_file.yaml").string(), 0, 0},
        {"not a list", parse_changelog("version: 1.0\n"), Problem::not_a_sequence, "<text>", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read.problem, c.problem);
        EXPECT_EQ(c.read.source, c.source);
        EXPECT_EQ(c.read.line, c.line);
        EXPECT_EQ(c.read.column, c.column);
        ASSERT_FALSE(c.read.detail.empty());
        const std::string place = c.line > 0 ? ":" + std::to_string(c.line) + ":" + std::to_string(c.column) : "";
        EXPECT_EQ(c.read.message(), c.source + place + ": " + c.read.detail);
    }
    // A read without a problem gives an empty message.
    EXPECT_EQ(parse_changelog("- version: \"1.0\"\n").message(), "");
}

TEST(ChangelogReader, RefusesTextsAndFilesLargerThanOneMebibyte) {
    const TempDir dir;
    const std::filesystem::path path = dir.path() / "changelog.yaml";
    // The trailing '#' opens a YAML comment, so the padding of 'x' characters below is ignored and
    // the single entry keeps version "9.9".
    const std::string head = "- version: \"9.9\"\n#";
    // The padding brings the total to exactly CHANGELOG_MAX_BYTES, the largest size that is
    // accepted.
    const std::string content = head + std::string(CHANGELOG_MAX_BYTES - head.size(), 'x');
    write_file(path, content);
    EXPECT_EQ(current_version(path), "9.9");
    EXPECT_EQ(parse_changelog(content).problem, Problem::none);

    // One byte over the limit is refused. current_version then falls back to "?" rather than
    // reporting the version it could have read.
    write_file(path, content + "x");
    EXPECT_EQ(read_changelog(path).problem, Problem::too_large);
    EXPECT_EQ(current_version(path), "?");
    EXPECT_EQ(parse_changelog(content + "x").problem, Problem::too_large);
}

TEST(ChangelogReader, NestingUpToTheLimitIsRead) {
    // The top list and the entry's mapping take two of the levels.
    const ChangelogRead read = parse_changelog("- version: \"1.0\"\n  date: " + nested(CHANGELOG_MAX_NESTING - 2) + "\n");
    EXPECT_EQ(read.problem, Problem::none) << read.message();
    EXPECT_EQ(describe(read.entries), std::vector<std::string>{"1.0|-|"});
    EXPECT_EQ(parse_changelog("- version: \"1.0\"\n  date: " + nested(CHANGELOG_MAX_NESTING - 1) + "\n").problem,
              Problem::too_deep);
}

// The version comes from the first entry only: when that entry lacks one, a later entry's version
// is not used.
TEST(ChangelogReader, CurrentVersionIsTheFirstEntrysOrAQuestionMark) {
    EXPECT_EQ(current_version(FIXTURES / "layout.yaml"), "1.10");
    EXPECT_EQ(current_version(FIXTURES / "stray_items.yaml"), "?");  // first entry has no version
    EXPECT_EQ(current_version(FIXTURES / "malformed.yaml"), "?");
}
