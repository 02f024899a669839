#pragma once
// Conversions between the file names people see (QString) and the paths the
// program's packages take (std::filesystem::path). Qt's own file-name codec
// is used both ways, so a name that is not valid UTF-8 on disk survives the
// round trip unchanged. Header-only: its users link Qt Core themselves.

#include <QFile>
#include <QString>

#include <filesystem>

namespace tonvela {

inline std::filesystem::path to_path(const QString& file_name) {
    return std::filesystem::path(QFile::encodeName(file_name).toStdString());
}

inline QString to_qstring(const std::filesystem::path& path) { return QFile::decodeName(path.native().c_str()); }

// The last component only: "/a/b/piece.mid" -> "piece.mid".
inline QString file_name_of(const std::filesystem::path& path) { return to_qstring(path.filename()); }

}  // namespace tonvela
