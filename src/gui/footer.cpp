#include "gui/footer.h"

#include <QPushButton>
#include <QHBoxLayout>

#include "gui/logo_label.h"

namespace tonvela::gui {
namespace {

constexpr int LOGO_HEIGHT = 45;

// Reads as a quiet link under the logo rather than as a button.
const char* const VERSION_BUTTON_STYLE =
    "QPushButton { border: none; color: #78909c; }"
    "QPushButton:hover { color: #37474f; text-decoration: underline; }";

}  // namespace

Footer::Footer(const std::filesystem::path& logo, const std::string& version, QWidget* parent) : QWidget(parent) {
    _version_button = new QPushButton(QStringLiteral("v") + QString::fromStdString(version), this);
    _version_button->setFlat(true);
    _version_button->setCursor(Qt::PointingHandCursor);
    _version_button->setToolTip(QStringLiteral("Ver historial de versiones"));
    _version_button->setStyleSheet(QString::fromLatin1(VERSION_BUTTON_STYLE));
    connect(_version_button, &QPushButton::clicked, this, &Footer::version_history_requested);

    // One row, the version beside the logo: a line less of the window's height.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(make_logo_label(logo, LOGO_HEIGHT, this));
    row->addWidget(_version_button, 0, Qt::AlignBottom);
    row->addStretch();
}

}  // namespace tonvela::gui
