#include "gui/changelog_dialog.h"

#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tonvela::gui::ChangelogDialog;
using tonvela::gui::ChangelogRead;
using tonvela::gui::VersionEntry;
using Problem = ChangelogRead::Problem;

namespace {

const std::filesystem::path FIXTURES = std::filesystem::path(TONVELA_TEST_DATA) / "changelog";

std::string show(const std::optional<std::string>& value) { return value ? *value : "-"; }

// One line per version, "version|date|type:text;type:text", "-" for a missing value.
std::vector<std::string> describe(const std::vector<VersionEntry>& entries) {
    std::vector<std::string> lines;
    for (const VersionEntry& entry : entries) {
        std::string line = show(entry.version) + "|" + show(entry.date) + "|";
        for (const auto& change : entry.changes) line += show(change.type) + ":" + show(change.text) + ";";
        lines.push_back(line);
    }
    return lines;
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

struct ReadCase {
    const char* file;
    Problem problem;
    std::vector<std::string> entries;
};

}  // namespace

TEST(ChangelogReader, ReadsEveryLayoutAHandEditMayLeave) {
    const std::vector<ReadCase> cases = {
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
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.file);
        const ChangelogRead read = tonvela::gui::read_changelog(FIXTURES / c.file);
        EXPECT_EQ(read.problem, c.problem) << read.detail;
        EXPECT_EQ(describe(read.entries), c.entries);
        EXPECT_EQ(describe(tonvela::gui::load_changelog(FIXTURES / c.file)), c.entries);
    }
}

TEST(ChangelogReader, RefusesFilesLargerThanOneMebibyte) {
    QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath("changelog.yaml").toStdString();
    const std::string head = "- version: \"9.9\"\n#";
    std::string content = head + std::string(tonvela::gui::CHANGELOG_MAX_BYTES - head.size(), 'x');
    write_file(path, content);
    EXPECT_EQ(tonvela::gui::current_version(path), "9.9");

    write_file(path, content + "x");
    const ChangelogRead read = tonvela::gui::read_changelog(path);
    EXPECT_EQ(read.problem, Problem::too_large);
    EXPECT_EQ(tonvela::gui::current_version(path), "?");
}

TEST(ChangelogReader, NestingUpToTheLimitIsRead) {
    QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath("changelog.yaml").toStdString();
    // The top list and the entry's mapping take two of the levels.
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    write_file(path, "- version: \"1.0\"\n  date: " + nested(tonvela::gui::CHANGELOG_MAX_NESTING - 2) + "\n");
    ChangelogRead read = tonvela::gui::read_changelog(path);
    EXPECT_EQ(read.problem, Problem::none) << read.detail;
    EXPECT_EQ(describe(read.entries), std::vector<std::string>{"1.0|-|"});

    write_file(path, "- version: \"1.0\"\n  date: " + nested(tonvela::gui::CHANGELOG_MAX_NESTING - 1) + "\n");
    EXPECT_EQ(tonvela::gui::read_changelog(path).problem, Problem::too_deep);
}

TEST(ChangelogReader, CurrentVersionIsTheFirstEntrysOrAQuestionMark) {
    EXPECT_EQ(tonvela::gui::current_version(FIXTURES / "layout.yaml"), "1.10");
    EXPECT_EQ(tonvela::gui::current_version(FIXTURES / "stray_items.yaml"), "?");  // first entry has no version
    EXPECT_EQ(tonvela::gui::current_version(FIXTURES / "malformed.yaml"), "?");
}

TEST(ChangelogRender, RendersHeadingsAndLabelledChangesUnescaped) {
    EXPECT_EQ(tonvela::gui::_render_html(tonvela::gui::load_changelog(FIXTURES / "layout.yaml")),
              QStringLiteral("<h3>Versión 1.10 — 2024-01-05</h3><ul>"
                             "<li><b>Corrección:</b> Las notas ya no se <b>cortan</b>.</li>"
                             "<li><b>Mejora:</b> Más rápido</li>"
                             "<li><b>Cambio:</b> Sin tipo</li>"
                             "<li><b>Cambio:</b> Tipo desconocido</li>"
                             "<li><b>Nuevo:</b> </li>"
                             "</ul>"
                             "<h3>Versión 0.9 — </h3><ul></ul>"));
    EXPECT_EQ(tonvela::gui::_render_html({VersionEntry{}}), QStringLiteral("<h3>Versión ? — </h3><ul></ul>"));
    EXPECT_EQ(tonvela::gui::_render_html({}), QStringLiteral("<p>No se encontró changelog.yaml.</p>"));
}

TEST(ChangelogDialogTest, ReadsTheFileAnewAtEachOpening) {
    QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath("changelog.yaml").toStdString();
    const auto shown = [&] {
        ChangelogDialog dialog(path);
        EXPECT_EQ(dialog.windowTitle(), "Historial de versiones");
        return dialog.findChild<QTextEdit*>()->toPlainText();
    };
    EXPECT_EQ(shown(), "No se encontró changelog.yaml.");
    write_file(path, "- version: \"2.0\"\n  changes:\n    - {type: nuevo, text: Algo}\n");
    EXPECT_EQ(shown(), "Versión 2.0 — \nNuevo: Algo");
}
