#pragma once

#include "tuning_engine/base.h"

namespace tonvela::tuning {

// The chain of fifths of the Pythagorean tuning built on a fifth narrowed by a
// quarter of the syntonic comma, so that degree 4 is a pure 5/4.
class QuarterCommaMeantone : public ChromaticTuning {
public:
    // The fourth root of 5 in double precision: four such fifths less two
    // octaves make exactly 5/4.
    static constexpr double FIFTH_RATIO = 1.4953487812212205;

    QuarterCommaMeantone();
};

}  // namespace tonvela::tuning
