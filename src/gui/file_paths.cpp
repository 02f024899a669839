#include "gui/file_paths.h"

#include <QFileDialog>

namespace tonvela::gui {

QString choose_file_with_dialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

}  // namespace tonvela::gui
