/*
 * Builds the tuning's bytes in the chosen format, writes them to the output path and reports the
 * outcome on `progress`.
 */
#include "app/export_command.h"

#include "gui/file_paths.h"

namespace tonvela::app {

int run_export(const ExportCommand& command, std::FILE* progress) {
    try {
        // An exception from building the bytes or from writing them ends in the catch, with status
        // 1.
        gui::write_file_safely(command.out, scala::export_bytes(command.tuning, command.format));
    } catch (const std::exception& error) {
        std::fprintf(progress, "tonvela: no se pudo escribir «%s»: %s\n", gui::to_qstring(command.out).toLocal8Bit().constData(),
                     error.what());
        return 1;
    }
    std::fprintf(progress, "escrito «%s»\n", gui::to_qstring(command.out).toLocal8Bit().constData());
    return 0;
}

}  // namespace tonvela::app
