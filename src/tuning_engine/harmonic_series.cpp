/*
 * Builds the harmonic-series tuning's degree ratios in two passes. First the seven major-scale
 * degrees take harmonics 8 to 14 of the tonic over 8. Then the five chromatic degrees take the
 * geometric mean of the two scale degrees around them. The finished table is handed, with its
 * description, to the ChromaticTuning base.
 */
#include "tuning_engine/harmonic_series.h"

#include <array>
#include <cmath>
#include <utility>

namespace tonvela::tuning {
namespace {

struct ScaleDegree {
    int degree;
    int harmonic;  // of the tonic; the ratio is harmonic / 8
};

// Harmonics 8 to 14 over 8 all lie in [1, 2): degree 5 is 11/8 and degree 11 is 14/8 = 7/4.
constexpr std::array<ScaleDegree, 7> SCALE_DEGREE_RATIOS{{
    {0, 8}, {2, 9}, {4, 10}, {5, 11}, {7, 12}, {9, 13}, {11, 14},
}};

struct ChromaticNeighbors {
    int degree;
    std::pair<int, int> enclosing_scale_degrees;
};

// Each chromatic degree is paired with the scale degrees a semitone below and above it, all of
// them among the seven set in the first pass.
constexpr std::array<ChromaticNeighbors, 5> CHROMATIC_NEIGHBORS{{
    {1, {0, 2}}, {3, {2, 4}}, {6, {5, 7}}, {8, {7, 9}}, {10, {9, 11}},
}};

ChromaticTuning::DegreeRatios build_degree_ratios() {
    ChromaticTuning::DegreeRatios ratios{};
    for (const ScaleDegree& scale : SCALE_DEGREE_RATIOS) {
        ratios[scale.degree] = scale.harmonic / 8.0;
    }
    // The geometric mean of the neighbours is the midpoint of their interval
    // in cents; the scale degrees must all be set before this pass.
    for (const ChromaticNeighbors& chromatic : CHROMATIC_NEIGHBORS) {
        const auto [lower, upper] = chromatic.enclosing_scale_degrees;
        // Degree 1 lies between 8/8 and 9/8, so it gets sqrt(9/8) ≈ 1.0607, about 102 cents, half
        // of 203.9.
        ratios[chromatic.degree] = std::sqrt(ratios[lower] * ratios[upper]);
    }
    return ratios;
}

const char* const DESCRIPTION =
    "Las 7 notas de la escala mayor son directamente la fundamental más los "
    "armónicos 3, 5, 7, 9, 11 y 13. La segunda, la tercera y la quinta coinciden "
    "con las de la justa 5-limit, pero la cuarta (11/8, ~551 cents) sale bastante "
    "más aguda que la habitual (un aire «lidio»), y la séptima (7/4, ~969 cents) "
    "sale bastante más grave que una sensible común: según parece es el «séptimo "
    "armónico» del blues y el barbershop, no una nota de conducción hacia la "
    "tónica. Las 5 notas restantes no corresponden a un armónico bajo limpio, así "
    "que se arman partiendo al medio (en cents) el intervalo entre las dos notas de "
    "escala que las encierran.";

}  // namespace

HarmonicSeriesTuning::HarmonicSeriesTuning()
    : ChromaticTuning("harmonic_series", "Serie armónica", build_degree_ratios(), DESCRIPTION) {}

}  // namespace tonvela::tuning
