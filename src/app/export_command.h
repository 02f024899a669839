#pragma once
// tonvela --export-tuning: the playing tuning written as a file other
// programs read (Scala .scl and .kbm, AnaMark .tun, an MTS bulk dump .syx).

#include <QString>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scala/tuning_export.h"
#include "tuning_engine/base.h"

namespace tonvela::app {

struct ExportCommand {
    // Keeps a loaded tuning alive for `tuning.scala`.
    std::shared_ptr<const tuning::TuningSystem> system;
    scala::TuningExport tuning;
    scala::ExportFormat format = scala::ExportFormat::scl;
    std::filesystem::path out;
};

// Writes the file (gui::write_file_safely) and says so on `progress`
// ("escrito «x.scl»"); 0, or 1 with the reason when it cannot be written.
int run_export(const ExportCommand& command, std::FILE* progress = stderr);

}  // namespace tonvela::app
