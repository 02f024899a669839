#pragma once
// Tunings the user brings as files: Scala scales (.scl, with a .kbm keyboard
// mapping when one lies beside it), AnaMark tunings (.tun) and MTS bulk dumps
// (.syx): each one a tuning system like the built-in ones,
// and the list remembered across runs in the user's settings. GUI thread only.

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scala/scala_tuning_system.h"
#include "tuning_engine/base.h"

namespace tonvela::gui {

class LoadedTunings {
public:
    // The chart has colours for six of them beside the built-in ones.
    static constexpr std::size_t MAX_LOADED = 6;

    // `settings_file`: an INI file to remember the list in; empty for the
    // user's own settings of the program.
    explicit LoadedTunings(QString settings_file = {});

    // Loads the remembered files. A file that is gone or no longer reads,
    // and any beyond MAX_LOADED, is left out (and forgotten); the return
    // value names them in one Spanish sentence, empty when every file loaded.
    QString restore();
    // Loads `scl` with `kbm`, or without one the .kbm of the same name beside
    // it if there is one, and remembers them. Loading a file that is already
    // loaded reloads it in place. Throws scala::ScalaError for a malformed
    // file, std::length_error when MAX_LOADED are loaded already; nothing
    // changes then.
    const scala::ScalaTuningSystem& load(const std::filesystem::path& scl,
                                         const std::optional<std::filesystem::path>& kbm = std::nullopt);
    // Forgets a loaded tuning; unknown ids are ignored. The system is deleted:
    // whoever showed it must have let go of it.
    void remove(const std::string& tuning_id);

    const scala::ScalaTuningSystem* find(const std::string& tuning_id) const;
    std::vector<const tuning::TuningSystem*> systems() const;
    bool empty() const { return _systems.empty(); }

private:
    std::unique_ptr<scala::ScalaTuningSystem> _read(const std::filesystem::path& scl,
                                                    std::optional<std::filesystem::path> kbm) const;
    void _save() const;

    QString _settings_file;
    std::vector<std::unique_ptr<scala::ScalaTuningSystem>> _systems;
};

}  // namespace tonvela::gui
