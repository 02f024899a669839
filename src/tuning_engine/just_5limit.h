#pragma once

#include "tuning_engine/base.h"

#include <array>

namespace tonvela::tuning {

struct IntegerRatio {
    int numerator;
    int denominator;
};

// A fixed table of small-integer ratios built from the primes 2, 3 and 5.
class JustIntonation5Limit : public ChromaticTuning {
public:
    // Degrees 0-11. The description names this table, so the name stays.
    static constexpr std::array<IntegerRatio, 12> RATIOS_5_LIMIT{{
        {1, 1}, {16, 15}, {9, 8}, {6, 5}, {5, 4}, {4, 3},
        {45, 32}, {3, 2}, {8, 5}, {5, 3}, {9, 5}, {15, 8},
    }};

    JustIntonation5Limit();
};

}  // namespace tonvela::tuning
