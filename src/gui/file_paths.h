#pragma once
// Conversions between the file names the user sees (QString) and the paths the
// packages below the window take (std::filesystem::path). Qt's own file-name
// codec is used both ways, so a name that is not valid UTF-8 on disk survives
// the round trip unchanged.

#include <QFile>
#include <QString>

#include <filesystem>
#include <functional>

class QWidget;

namespace tonvela::gui {

inline std::filesystem::path to_path(const QString& file_name) {
    return std::filesystem::path(QFile::encodeName(file_name).toStdString());
}

inline QString to_qstring(const std::filesystem::path& path) { return QFile::decodeName(path.native().c_str()); }

// The last component only: "/a/b/piece.mid" -> "piece.mid".
inline QString file_name_of(const std::filesystem::path& path) { return to_qstring(path.filename()); }

// Asks the user for a file to open: (parent, title, start folder, filter) ->
// the chosen file, empty when cancelled. Tests answer without a modal loop.
using FileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

// Qt's own open-file dialog.
QString choose_file_with_dialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter);

}  // namespace tonvela::gui
