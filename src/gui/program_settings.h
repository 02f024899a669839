#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace tonvela::gui {

// What the program remembers between runs (the loaded tunings, the MIDI
// input): in `file` (INI) when one is given, else in the user's own settings
// of the program (~/.config/Tonvela/Tonvela.conf on Linux).
inline std::unique_ptr<QSettings> open_program_settings(const QString& file) {
    if (file.isEmpty()) return std::make_unique<QSettings>(QStringLiteral("Tonvela"), QStringLiteral("Tonvela"));
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

}  // namespace tonvela::gui
