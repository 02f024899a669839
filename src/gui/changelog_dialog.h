#pragma once
// The "Historial de versiones" dialog and its rich-text rendering of the
// program's version history (read by changelog/changelog.h).

#include <QDialog>
#include <QString>

#include <filesystem>
#include <vector>

#include "changelog/changelog.h"

namespace tonvela::gui {

// The version history as rich text: per version a level-3 heading "Versión
// <version> — <date>" and a list of "<b>Label:</b> text" items, the label
// "Nuevo", "Mejora" (mejora, mejorado) or "Corrección" (corregido) for a known
// type in any case and "Cambio" otherwise; a single paragraph "No se encontró
// changelog.yaml." without entries. Nothing from the file is escaped: markup
// in the texts is a feature of the program's own file, and Qt's rich text runs
// no scripts.
QString render_changelog_html(const std::vector<changelog::VersionEntry>& entries);

class ChangelogDialog : public QDialog {
    Q_OBJECT

public:
    // Reads settings::CHANGELOG_PATH (or `changelog_file`) now, so every
    // opening shows the file as it is at that moment. Opens at 520 x 480 px,
    // resizable.
    explicit ChangelogDialog(QWidget* parent = nullptr);
    explicit ChangelogDialog(const std::filesystem::path& changelog_file, QWidget* parent = nullptr);
};

}  // namespace tonvela::gui
