// The "Ayuda" menu's dialogs and the footer with the version button.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/settings.h"
#include "gui/about_dialog.h"
#include "gui/changelog_dialog.h"
#include "gui/help_dialog.h"
#include "gui/main_window.h"
#include "gui/usage_help_dialog.h"
#include "tuning_engine/registry.h"

namespace tonvela::gui {
namespace {

constexpr int FOOTER_LOGO_HEIGHT = 45;

// Reads as a quiet link under the logo rather than as a button.
const char* const VERSION_BUTTON_STYLE =
    "QPushButton { border: none; color: #78909c; }"
    "QPushButton:hover { color: #37474f; text-decoration: underline; }";

}  // namespace

// The four "Ayuda" actions must already exist when this runs; each opens its own dialog.
void MainWindow::_connect_help_actions() {
    connect(usage_help_action, &QAction::triggered, this, &MainWindow::_on_show_usage_help);
    connect(tuning_logic_action, &QAction::triggered, this, &MainWindow::_on_show_tuning_logic_help);
    connect(changelog_action, &QAction::triggered, this, &MainWindow::_on_show_changelog);
    connect(about_action, &QAction::triggered, this, &MainWindow::_on_show_about);
}

// Returns the footer's layout: the logo above the version button, centred. The button opens the
// same history dialog as the menu entry.
QLayout* MainWindow::_build_footer() {
    QLabel* logo = _make_logo(settings::FOOTER_LOGO_PATH, FOOTER_LOGO_HEIGHT);

    // Read once: later edits of the file show in the history dialog, not here.
    version_button = new QPushButton(QStringLiteral("v") + QString::fromStdString(current_version()), this);
    version_button->setFlat(true);
    version_button->setCursor(Qt::PointingHandCursor);
    version_button->setToolTip(QStringLiteral("Ver historial de versiones"));
    version_button->setStyleSheet(QString::fromLatin1(VERSION_BUTTON_STYLE));
    connect(version_button, &QPushButton::clicked, this, &MainWindow::_on_show_changelog);

    auto* footer = new QVBoxLayout;
    footer->addWidget(logo);
    footer->addWidget(version_button, 0, Qt::AlignHCenter);
    return footer;
}

// Each help dialog is modal and lives on the stack: exec blocks until it closes, and every request
// builds a new one.
void MainWindow::_on_show_usage_help() {
    UsageHelpDialog dialog(this);
    dialog.exec();
}

void MainWindow::_on_show_tuning_logic_help() {
    // Given the registry's built-in tunings, the ones whose logic it explains.
    TuningLogicHelpDialog dialog(tuning::AVAILABLE_TUNINGS, this);
    dialog.exec();
}

// Reached both from the menu and from the footer's version button.
void MainWindow::_on_show_changelog() {
    ChangelogDialog dialog(this);
    dialog.exec();
}

void MainWindow::_on_show_about() {
    AboutDialog dialog(this);
    dialog.exec();
}

}  // namespace tonvela::gui
