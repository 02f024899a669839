#pragma once
// The six tuning systems of the program, one shared instance of each.

#include "tuning_engine/base.h"

#include <string_view>
#include <vector>

namespace tonvela::tuning {

// Equal temperament, Pythagorean, quarter-comma meantone, Werckmeister III,
// 5-limit just intonation, harmonic series: the order of the chart's rows and
// the help dialog's list; the first entry is the playing tuning at start.
// Filled before main runs and never changed; any thread may read it. The
// pointers stay valid for the whole run.
extern const std::vector<const ChromaticTuning*> AVAILABLE_TUNINGS;

// The registered system whose id is exactly tuning_id (case-sensitive).
// Throws std::out_of_range for any other id; there is no fallback. Safe to call
// at any time, also before main.
const ChromaticTuning& get_tuning(std::string_view tuning_id);

}  // namespace tonvela::tuning
