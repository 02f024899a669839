#include "gui/changelog_dialog.h"

#include <QTextEdit>
#include <QVBoxLayout>

#include <array>
#include <optional>
#include <string>

#include "config/settings.h"

namespace tonvela::gui {
namespace {

struct TypeLabel {
    const char* type;  // lower case, as looked up
    const char* label;
};
// Both "mejora" and "mejorado" map to the same "Mejora" label.
constexpr std::array<TypeLabel, 4> TYPE_LABELS{{
    {"nuevo", "Nuevo"},
    {"mejora", "Mejora"},
    {"mejorado", "Mejora"},
    {"corregido", "Corrección"},
}};

QString type_label(const std::optional<std::string>& type) {
    if (type) {
        const QString lowered = QString::fromStdString(*type).toLower();
        for (const TypeLabel& known : TYPE_LABELS) {
            // The file's type is lowered before comparing, so "Nuevo" and "NUEVO" both match the
            // lower-case key "nuevo".
            if (lowered == QLatin1String(known.type)) return QString::fromUtf8(known.label);
        }
    }
    // A change with no type, or with one not in the table, is labelled "Cambio".
    return QStringLiteral("Cambio");
}

}  // namespace

QString render_changelog_html(const std::vector<changelog::VersionEntry>& entries) {
    // An empty list, however it came about, shows a message that no changelog.yaml was found.
    if (entries.empty()) return QStringLiteral("<p>No se encontró changelog.yaml.</p>");
    QString html;
    for (const changelog::VersionEntry& entry : entries) {
        // A version without a number shows "?", and one without a date shows nothing after the
        // dash.
        html += QStringLiteral("<h3>Versión ") + QString::fromStdString(entry.version.value_or("?")) +
                QStringLiteral(" — ") + QString::fromStdString(entry.date.value_or("")) + QStringLiteral("</h3><ul>");
        for (const changelog::ChangeEntry& change : entry.changes) {
            html += QStringLiteral("<li><b>") + type_label(change.type) + QStringLiteral(":</b> ") +
                    QString::fromStdString(change.text.value_or("")) + QStringLiteral("</li>");
        }
        html += QStringLiteral("</ul>");
    }
    return html;
}

// The default constructor reads the file at settings::CHANGELOG_PATH.
ChangelogDialog::ChangelogDialog(QWidget* parent) : ChangelogDialog(settings::CHANGELOG_PATH, parent) {}

ChangelogDialog::ChangelogDialog(const std::filesystem::path& changelog_file, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Historial de versiones"));
    resize(520, 480);
    auto* view = new QTextEdit(this);
    view->setReadOnly(true);
    view->setHtml(render_changelog_html(changelog::load_changelog(changelog_file)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view);
}

}  // namespace tonvela::gui
