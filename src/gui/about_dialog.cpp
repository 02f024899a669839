/*
 * Shows the about box: the application icon scaled to a fixed height, a bold title one step larger
 * than the default font, and a credit line, stacked and centred in one column.
 */
#include "gui/about_dialog.h"

#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "config/settings.h"
#include "gui/file_paths.h"

namespace tonvela::gui {
namespace {

constexpr int ICON_HEIGHT = 96;
const char* const AUTHOR = "el equipo de Tonvela";

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Acerca de"));

    auto* icon = new QLabel(this);
    // A missing or unreadable icon gives a null pixmap, and the label is then left without an
    // image.
    const QPixmap pixmap(to_qstring(settings::APP_ICON_PATH));
    if (!pixmap.isNull()) icon->setPixmap(pixmap.scaledToHeight(ICON_HEIGHT, Qt::SmoothTransformation));

    auto* title = new QLabel(QStringLiteral("Tonvela"), this);
    QFont title_font = title->font();
    title_font.setBold(true);
    // A font given in pixels reports no point size; grow it in its own unit.
    if (title_font.pointSizeF() > 0) {
        title_font.setPointSizeF(title_font.pointSizeF() + 2);
    } else {
        title_font.setPixelSize(title_font.pixelSize() + 2);
    }
    title->setFont(title_font);

    auto* credit = new QLabel(QStringLiteral("Idea y desarrollo: ") + QString::fromUtf8(AUTHOR), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(8);
    // Each label is centred in its own full-width row, so the icon, title and credit share one
    // vertical axis.
    for (QLabel* label : {icon, title, credit}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
}

}  // namespace tonvela::gui
