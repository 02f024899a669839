/*
 * Supplies EqualTemperament's twelve degree ratios, 2^(d/12), to the ChromaticTuning base
 * constructor together with its code, Spanish name and description.
 */
#include "tuning_engine/equal.h"

#include <cmath>

namespace tonvela::tuning {
namespace {

ChromaticTuning::DegreeRatios equal_degree_ratios() {
    ChromaticTuning::DegreeRatios ratios{};
    for (int degree = 0; degree < 12; ++degree) {
        // The division is in floating point: degree 7 gives 2^(7/12) ≈ 1.4983, which is 700 cents.
        ratios[degree] = std::pow(2.0, degree / 12.0);
    }
    return ratios;
}

const char* const DESCRIPTION =
    "Divide la octava en 12 semitonos exactamente iguales: cada uno es la razón "
    "raíz duodécima de 2 (100 cents). Es el único temperamento sin quintas ni terceras puras, "
    "pero todas las tonalidades suenan igual de (des)afinadas, lo que permite "
    "modular libremente.";

}  // namespace

EqualTemperament::EqualTemperament()
    : ChromaticTuning("equal", "Temperamento igual", equal_degree_ratios(), DESCRIPTION) {}

}  // namespace tonvela::tuning
