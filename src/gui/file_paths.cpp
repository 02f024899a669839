/*
 * Wraps Qt's modal open and save dialogs so the window can take them as a FileChooser, and writes
 * whole files through QSaveFile, which commits with a rename into place.
 */
#include "gui/file_paths.h"

#include <QFileDialog>
#include <QSaveFile>

#include <stdexcept>

namespace tonvela::gui {

QString choose_file_with_dialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString choose_save_file_with_dialog(QWidget* parent, const QString& title, const QString& path, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, path, filter);
}

void write_file_safely(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    QSaveFile file(to_qstring(path));
    const auto size = static_cast<qint64>(bytes.size());
    // Short-circuits: a failed open, a short write or a failed commit each leave `written` false,
    // and an uncommitted QSaveFile discards its temporary file.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(reinterpret_cast<const char*>(bytes.data()), size) == size && file.commit();
    if (!written) throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace tonvela::gui
