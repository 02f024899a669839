#pragma once

#include <QLabel>
#include <QPixmap>

#include <filesystem>

#include "gui/file_paths.h"

namespace tonvela::gui {

// A centred label showing `image` scaled smoothly to `height` pixels; empty
// (but present) when the image is missing or unreadable.
inline QLabel* make_logo_label(const std::filesystem::path& image, int height, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    const QPixmap pixmap(to_qstring(image));
    if (!pixmap.isNull()) label->setPixmap(pixmap.scaledToHeight(height, Qt::SmoothTransformation));
    return label;
}

}  // namespace tonvela::gui
