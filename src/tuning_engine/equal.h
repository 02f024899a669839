#pragma once

#include "tuning_engine/base.h"

namespace tonvela::tuning {

// Twelve equal semitones of 100 cents: degree d is 2^(d/12). The default
// playing tuning and the columns the comparison chart measures against.
class EqualTemperament : public ChromaticTuning {
public:
    EqualTemperament();
};

}  // namespace tonvela::tuning
