/*
 * Keeps the tuning files the user loaded as owned tuning systems and mirrors their file paths into
 * a settings array. `_read` turns one file into a system, picking up a .kbm beside a .scl and
 * marking repeated display names with the file name. `restore` reads the remembered array back and
 * appends what still loads, skipping ids already held. `load` and `remove` change the list, and
 * each then rewrites the whole array through `_save`.
 */
#include "gui/loaded_tunings.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

#include "gui/file_paths.h"
#include "gui/program_settings.h"

namespace tonvela::gui {
namespace {

// Each array entry holds the scale path under `scl` and, only when it differs from the .kbm beside
// the scale, the mapping path under `kbm`.
const QString SETTINGS_ARRAY = QStringLiteral("afinaciones_cargadas");
const QString SCALE_KEY = QStringLiteral("scl");
const QString MAPPING_KEY = QStringLiteral("kbm");

}  // namespace

LoadedTunings::LoadedTunings(QString settings_file) : _settings_file(std::move(settings_file)) {}

std::unique_ptr<scala::ScalaTuningSystem> LoadedTunings::_read(const std::filesystem::path& scl,
                                                               std::optional<std::filesystem::path> kbm) const {
    // Only a Scala scale takes a mapping: a .tun or a bulk dump tunes every key itself.
    if (!kbm && QString::fromStdString(scl.extension().string()).compare(QLatin1String(".scl"), Qt::CaseInsensitive) == 0) {
        // For "a.scl" the candidate is "a.kbm"; the error_code form makes an unreadable directory
        // count as "no mapping" instead of throwing.
        std::filesystem::path beside = scl;
        beside.replace_extension(".kbm");
        std::error_code error;
        if (std::filesystem::is_regular_file(beside, error)) kbm = beside;
    }
    scala::ScalaTuning tuning = scala::load_scala_tuning(scl, kbm);
    // Two files with the same description line would be two rows of one
    // name: the later one says which file it is.
    const bool same_name = std::any_of(_systems.begin(), _systems.end(), [&](const auto& loaded) {
        // A system with the same id is this file being reloaded, so it keeps its plain name. Two
        // scales both described "Just" load as "Just" and "Just («b.scl»)".
        return loaded->id() != tuning.id && loaded->display_name() == tuning.display_name;
    });
    if (same_name) tuning.display_name += " («" + scl.filename().string() + "»)";
    return std::make_unique<scala::ScalaTuningSystem>(std::move(tuning));
}

QString LoadedTunings::restore() {
    const auto settings = open_program_settings(_settings_file);
    QList<std::pair<QString, QString>> remembered;  // scale, and its mapping if one was given
    // Every entry is read before any file loads, because a failure below rewrites this same array.
    const int count = settings->beginReadArray(SETTINGS_ARRAY);
    for (int i = 0; i < count; ++i) {
        settings->setArrayIndex(i);
        remembered.append({settings->value(SCALE_KEY).toString(), settings->value(MAPPING_KEY).toString()});
    }
    settings->endArray();

    QStringList skipped;
    QStringList beyond;
    for (const auto& [file, mapping] : remembered) {
        // Once MAX_LOADED systems are held, the remaining entries are only collected for the
        // message, never read.
        if (_systems.size() >= MAX_LOADED) {
            beyond << QStringLiteral("«%1»").arg(file);
            continue;
        }
        try {
            // An empty stored mapping means none was named, so `_read` looks for the .kbm beside
            // the scale.
            auto system = _read(to_path(file), mapping.isEmpty() ? std::nullopt : std::optional(to_path(mapping)));
            const bool duplicate = std::any_of(_systems.begin(), _systems.end(),
                                               [&](const auto& loaded) { return loaded->id() == system->id(); });
            // A repeated entry is dropped without being reported, and on its own it does not cause
            // a rewrite.
            if (!duplicate) _systems.push_back(std::move(system));
        } catch (const std::exception&) {
            skipped << QStringLiteral("«%1»").arg(file);
        }
    }
    // Settings are rewritten only when something was left out, so the stored list then matches
    // what actually loaded.
    if (skipped.isEmpty() && beyond.isEmpty()) return {};
    _save();
    QStringList sentences;
    if (!skipped.isEmpty()) {
        sentences << QStringLiteral("No se pudieron volver a cargar %1 (ya no están o no se pueden leer); se quitaron de la lista.")
                         .arg(skipped.join(QStringLiteral(", ")));
    }
    if (!beyond.isEmpty()) {
        sentences << QStringLiteral("Caben %1 afinaciones cargadas: %2 quedaron fuera y se quitaron de la lista.")
                         .arg(MAX_LOADED)
                         .arg(beyond.join(QStringLiteral(", ")));
    }
    return sentences.join(QLatin1Char(' '));
}

const scala::ScalaTuningSystem& LoadedTunings::load(const std::filesystem::path& scl,
                                                    const std::optional<std::filesystem::path>& kbm) {
    auto system = _read(scl, kbm);
    const auto same = std::find_if(_systems.begin(), _systems.end(),
                                   [&](const auto& loaded) { return loaded->id() == system->id(); });
    // Reloading an id already present does not count against the limit; the throw comes before
    // anything is stored.
    if (same == _systems.end() && _systems.size() >= MAX_LOADED) throw std::length_error("too many loaded tunings");
    // The pointer is taken before the move and stays valid while the vector's unique_ptr owns the
    // object. Replacing in place destroys the old system, so references to it no longer hold.
    const scala::ScalaTuningSystem* result = system.get();
    if (same != _systems.end()) {
        *same = std::move(system);
    } else {
        _systems.push_back(std::move(system));
    }
    _save();
    return *result;
}

void LoadedTunings::remove(const std::string& tuning_id) {
    // An unknown id erases nothing, but the list is still rewritten.
    std::erase_if(_systems, [&](const auto& loaded) { return loaded->id() == tuning_id; });
    _save();
}

// Linear search over at most MAX_LOADED entries; null when no id matches.
const scala::ScalaTuningSystem* LoadedTunings::find(const std::string& tuning_id) const {
    for (const auto& loaded : _systems) {
        if (loaded->id() == tuning_id) return loaded.get();
    }
    return nullptr;
}

// Non-owning pointers, valid until the system is removed or reloaded.
std::vector<const tuning::TuningSystem*> LoadedTunings::systems() const {
    std::vector<const tuning::TuningSystem*> list;
    for (const auto& loaded : _systems) list.push_back(loaded.get());
    return list;
}

void LoadedTunings::_save() const {
    const auto settings = open_program_settings(_settings_file);
    // Writing the array with its size replaces the stored one, so removed tunings are forgotten;
    // `sync` writes the file at once.
    settings->beginWriteArray(SETTINGS_ARRAY, static_cast<int>(_systems.size()));
    for (std::size_t i = 0; i < _systems.size(); ++i) {
        settings->setArrayIndex(static_cast<int>(i));
        const auto& files = _systems[i]->scala();
        settings->setValue(SCALE_KEY, to_qstring(files.scl_path));
        // A mapping other than the one beside the scale must be named to be found again.
        std::filesystem::path beside = files.scl_path;
        beside.replace_extension(".kbm");
        if (!files.kbm_path.empty() && files.kbm_path != beside) {
            settings->setValue(MAPPING_KEY, to_qstring(files.kbm_path));
        } else {
            // Removing the key clears a mapping that an earlier entry at this index may have
            // stored.
            settings->remove(MAPPING_KEY);
        }
    }
    settings->endArray();
    settings->sync();
}

}  // namespace tonvela::gui
