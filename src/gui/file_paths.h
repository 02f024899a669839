#pragma once
// The window's file choosing; the path conversions live in config/path_text.h
// and are named here too for the window's code.

#include <QString>

#include "config/path_text.h"

#include <filesystem>
#include <functional>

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

}  // namespace tonvela::gui
