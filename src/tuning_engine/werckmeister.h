#pragma once

#include "tuning_engine/base.h"

namespace tonvela::tuning {

// A circular temperament: the Pythagorean comma is shared by the fifths C-G,
// G-D, D-A and B-F# (counted from the tonic), the other eight are pure.
class WerckmeisterIII : public ChromaticTuning {
public:
    WerckmeisterIII();
};

}  // namespace tonvela::tuning
