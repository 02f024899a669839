#pragma once
// The chain of fifths shared by the Pythagorean and meantone systems. Private
// to the tuning engine: nothing outside this package includes it.

#include "tuning_engine/base.h"

namespace tonvela::tuning::detail {

// Signed place of a chromatic degree (0-11) on the chain of fifths through the
// tonic: five fifths below it and six above, so degree 6 is +6 (the augmented
// fourth), never -6. 1 -> -5, 2 -> 2, 7 -> 1, 11 -> 5.
// Throws std::logic_error for a degree outside 0-11.
int fifths_for_degree(int degree);

// Brings a ratio into [1, 2) by whole octaves: 2.0 -> 1.0, 3.0 -> 1.5,
// 0.75 -> 1.5. Throws std::invalid_argument unless ratio is positive and finite
// (the octave loop would never end otherwise).
double reduce_to_octave(double ratio);

// Degree ratios of the chain built on fifth_ratio (> 0): degree d is
// fifth_ratio^fifths_for_degree(d), reduced to the octave.
ChromaticTuning::DegreeRatios degree_ratios_from_fifth(double fifth_ratio);

}  // namespace tonvela::tuning::detail
