#pragma once

#include "tuning_engine/base.h"

namespace tonvela::tuning {

// Pure fifths stacked from the tonic, five below and six above, each reduced to
// the octave: 256/243, 9/8, ... with the augmented fourth 729/512.
class PythagoreanTuning : public ChromaticTuning {
public:
    static constexpr double FIFTH_RATIO = 1.5;

    PythagoreanTuning();
};

}  // namespace tonvela::tuning
