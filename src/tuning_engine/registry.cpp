#include "tuning_engine/registry.h"

#include "tuning_engine/equal.h"
#include "tuning_engine/harmonic_series.h"
#include "tuning_engine/just_5limit.h"
#include "tuning_engine/meantone.h"
#include "tuning_engine/pythagorean.h"
#include "tuning_engine/werckmeister.h"

#include <stdexcept>
#include <string>

namespace tonvela::tuning {
namespace {

// The instances live in one function-local static so that they and their
// order are built together on first use, whichever file's static
// initialisation asks first; AVAILABLE_TUNINGS below only copies the order.
struct Registry {
    EqualTemperament equal;
    PythagoreanTuning pythagorean;
    QuarterCommaMeantone meantone;
    WerckmeisterIII werckmeister;
    JustIntonation5Limit just;
    HarmonicSeriesTuning harmonic;

    std::vector<const ChromaticTuning*> ordered{&equal, &pythagorean, &meantone,
                                                &werckmeister, &just, &harmonic};

    // Six entries: a scan is as fast as any index and needs no second copy of
    // the ids.
    const ChromaticTuning* find(std::string_view tuning_id) const {
        for (const ChromaticTuning* tuning : ordered) {
            if (tuning->id() == tuning_id) {
                return tuning;
            }
        }
        return nullptr;
    }
};

const Registry& registry() {
    static const Registry instance;
    return instance;
}

}  // namespace

const std::vector<const ChromaticTuning*> AVAILABLE_TUNINGS = registry().ordered;

const ChromaticTuning& get_tuning(std::string_view tuning_id) {
    const ChromaticTuning* tuning = registry().find(tuning_id);
    if (tuning == nullptr) {
        throw std::out_of_range("unknown tuning id: \"" + std::string(tuning_id) + "\"");
    }
    return *tuning;
}

}  // namespace tonvela::tuning
