/*
 * Builds the twelve degree ratios of a chain-of-fifths tuning. Each degree gets its signed place
 * on the chain from fifths_for_degree, the fifth ratio is raised to that power, and
 * reduce_to_octave folds the result into [1, 2).
 */
#include "tuning_engine/chain_of_fifths.h"

#include "music_theory/pitch_class.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace tonvela::tuning::detail {

int fifths_for_degree(int degree) {
    // The first match from -5 upwards decides the tie at the tritone in favour
    // of six fifths up.
    for (int k = -5; k <= 6; ++k) {
        if (music_theory::pitch_class(7 * k) == degree) {
            return k;
        }
    }
    throw std::logic_error("fifths_for_degree: degree out of 0-11: " + std::to_string(degree));
}

double reduce_to_octave(double ratio) {
    if (!(ratio > 0.0) || !std::isfinite(ratio)) {
        throw std::invalid_argument("reduce_to_octave: ratio must be positive and finite");
    }
    while (ratio >= 2.0) {
        ratio /= 2.0;
    }
    while (ratio < 1.0) {
        ratio *= 2.0;
    }
    return ratio;
}

ChromaticTuning::DegreeRatios degree_ratios_from_fifth(double fifth_ratio) {
    ChromaticTuning::DegreeRatios ratios{};
    for (int degree = 0; degree < 12; ++degree) {
        const int fifths = fifths_for_degree(degree);
        // A place below the tonic divides by the positive power. With a fifth of 1.5, degree 2
        // (two fifths up) gives 2.25, which reduce_to_octave halves to 1.125.
        const double stacked = fifths >= 0 ? std::pow(fifth_ratio, fifths)
                                           : 1.0 / std::pow(fifth_ratio, -fifths);
        ratios[degree] = reduce_to_octave(stacked);
    }
    return ratios;
}

}  // namespace tonvela::tuning::detail
