#pragma once
// The window's file choosing; the path conversions live in config/path_text.h
// and are named here too for the window's code.

#include <QString>

#include "config/path_text.h"

#include <filesystem>
#include <cstdint>
#include <functional>
#include <span>

class QWidget;

namespace tonvela::gui {

using tonvela::file_name_of;
using tonvela::to_path;
using tonvela::to_qstring;

// Asks the user for a file to open: (parent, title, start folder, filter) ->
// the chosen file, empty when cancelled. Tests answer without a modal loop.
using FileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

// Qt's own open-file dialog.
QString choose_file_with_dialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter);
// Qt's own save-file dialog (it asks before replacing a file).
QString choose_save_file_with_dialog(QWidget* parent, const QString& title, const QString& path, const QString& filter);

// Writes `bytes` as the file `path` through a temporary file beside it,
// renamed into place once complete: a failure never leaves half a file where
// a good one was. Throws std::runtime_error with Qt's reason.
void write_file_safely(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tonvela::gui
