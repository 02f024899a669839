/*
 * Checks how version entries become changelog HTML and that the dialog rereads its file each time
 * one is built. The render test compares exact HTML, from a fixture file and from edge inputs. The
 * dialog test builds one dialog before the file exists and another after it is written at the same
 * path.
 */
#include "gui/changelog_dialog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using tonvela::changelog::VersionEntry;
using tonvela::gui::ChangelogDialog;
using tonvela::gui::render_changelog_html;

namespace {

// The data root comes from the build as TONVELA_TEST_DATA; the changelog fixtures sit below it.
const std::filesystem::path FIXTURES = std::filesystem::path(TONVELA_TEST_DATA) / "changelog";

}  // namespace

TEST(ChangelogRender, RendersHeadingsAndLabelledChangesUnescaped) {
    EXPECT_EQ(render_changelog_html(tonvela::changelog::load_changelog(FIXTURES / "layout.yaml")),
              QStringLiteral("<h3>Versión 1.10 — 2024-01-05</h3><ul>"
                             "<li><b>Corrección:</b> Las notas ya no se <b>cortan</b>.</li>"
                             "<li><b>Mejora:</b> Más rápido</li>"
                             "<li><b>Cambio:</b> Sin tipo</li>"
                             "<li><b>Cambio:</b> Tipo desconocido</li>"
                             "<li><b>Nuevo:</b> </li>"
                             "</ul>"
                             "<h3>Versión 0.9 — </h3><ul></ul>"));
    // An entry with no version shows "?" in its heading and an empty list.
    EXPECT_EQ(render_changelog_html({VersionEntry{}}), QStringLiteral("<h3>Versión ? — </h3><ul></ul>"));
    // No entries at all gives the not-found paragraph instead of an empty page.
    EXPECT_EQ(render_changelog_html({}), QStringLiteral("<p>No se encontró changelog.yaml.</p>"));
}

TEST(ChangelogDialogTest, ReadsTheFileAnewAtEachOpening) {
    QTemporaryDir dir;
    const std::filesystem::path path = QFile::encodeName(dir.filePath("changelog.yaml")).toStdString();
    // Each call builds a new dialog on the same path, so the second call sees the file written
    // after the first.
    const auto shown = [&] {
        ChangelogDialog dialog(path);
        EXPECT_EQ(dialog.windowTitle(), "Historial de versiones");
        return dialog.findChild<QTextEdit*>()->toPlainText();
    };
    EXPECT_EQ(shown(), "No se encontró changelog.yaml.");
    // The file is written only between the two calls; before that the path does not exist in the
    // temporary folder.
    std::ofstream(path, std::ios::binary) << "- version: \"2.0\"\n  changes:\n    - {type: nuevo, text: Algo}\n";
    EXPECT_EQ(shown(), "Versión 2.0 — \nNuevo: Algo");
}
