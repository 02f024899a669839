#pragma once
// Tunings the user brings as Scala files (.scl, with a .kbm keyboard mapping
// when one lies beside it): each one a tuning system like the built-in ones,
// and the list remembered across runs in the user's settings. GUI thread only.

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scala/scala_tuning.h"
#include "tuning_engine/base.h"

namespace tonvela::gui {

// A Scala tuning as one of the program's tuning systems. Keys it leaves
// unmapped get 0 Hz from key_frequencies and no degree.
class ScalaTuningSystem : public tuning::TuningSystem {
public:
    explicit ScalaTuningSystem(scala::ScalaTuning tuning);

    tuning::FrequencyTable key_frequencies(int root_note, double root_freq) const override;
    std::vector<double> degree_cents() const override;
    double period_cents() const override;
    std::optional<int> degree_of_key(int key, int root_note) const override;
    bool fixes_reference() const override;
    std::optional<std::pair<int, double>> fixed_reference() const override;

    const scala::ScalaTuning& scala() const { return _tuning; }

private:
    scala::ScalaTuning _tuning;
};

class LoadedTunings {
public:
    // The chart has colours for six of them beside the built-in ones.
    static constexpr std::size_t MAX_LOADED = 6;

    // `settings_file`: an INI file to remember the list in; empty for the
    // user's own settings of the program.
    explicit LoadedTunings(QString settings_file = {});

    // Loads the remembered files. A file that is gone or no longer reads is
    // left out (and forgotten); the return value names them in one Spanish
    // sentence, empty when every file loaded.
    QString restore();
    // Loads `scl`, and the .kbm of the same name beside it if there is one,
    // and remembers them. Loading a file that is already loaded reloads it in
    // place. Throws scala::ScalaError for a malformed file, std::length_error
    // when MAX_LOADED are loaded already; nothing changes then.
    const ScalaTuningSystem& load(const std::filesystem::path& scl);
    // Forgets a loaded tuning; unknown ids are ignored. The system is deleted:
    // whoever showed it must have let go of it.
    void remove(const std::string& tuning_id);

    const ScalaTuningSystem* find(const std::string& tuning_id) const;
    std::vector<const tuning::TuningSystem*> systems() const;
    bool empty() const { return _systems.empty(); }

private:
    std::unique_ptr<ScalaTuningSystem> _read(const std::filesystem::path& scl) const;
    void _save() const;

    QString _settings_file;
    std::vector<std::unique_ptr<ScalaTuningSystem>> _systems;
};

}  // namespace tonvela::gui
