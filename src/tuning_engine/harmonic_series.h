#pragma once

#include "tuning_engine/base.h"

namespace tonvela::tuning {

// The major scale taken from harmonics 8-14 of the tonic; each of the other
// five degrees sits at the midpoint in cents of the two scale degrees around it.
class HarmonicSeriesTuning : public ChromaticTuning {
public:
    HarmonicSeriesTuning();
};

}  // namespace tonvela::tuning
