/*
 * Builds the 5-limit just tuning by turning RATIOS_5_LIMIT into the degree ratios and the Spanish
 * description handed to ChromaticTuning.
 */
#include "tuning_engine/just_5limit.h"

namespace tonvela::tuning {
namespace {

// Degree d takes RATIOS_5_LIMIT[d] as a double, so that {45, 32} becomes 1.40625.
ChromaticTuning::DegreeRatios just_degree_ratios() {
    ChromaticTuning::DegreeRatios ratios{};
    for (int degree = 0; degree < 12; ++degree) {
        const IntegerRatio& ratio = JustIntonation5Limit::RATIOS_5_LIMIT[degree];
        // One correctly rounded division: the nearest double to the fraction.
        ratios[degree] = static_cast<double>(ratio.numerator) / ratio.denominator;
    }
    return ratios;
}

const char* const DESCRIPTION =
    "Cada uno de los 12 grados se construye como una razón simple entre enteros "
    "pequeños, usando solo los primos 2, 3 y 5 (por eso «5-limit»): por ejemplo la "
    "quinta es 3/2, la tercera mayor 5/4, la tercera menor 6/5. No se apila nada: "
    "es una tabla fija de razones, una por grado. Da los intervalos más consonantes "
    "posibles en la tonalidad de origen, pero al modular a otras tonalidades muchos "
    "intervalos quedan muy desafinados.";

}  // namespace

// The id just_5limit is the one has_historical_keys checks, so that this tuning stays built on the
// tonic.
JustIntonation5Limit::JustIntonation5Limit()
    : ChromaticTuning("just_5limit", "Justa (5-limit)", just_degree_ratios(), DESCRIPTION) {}

}  // namespace tonvela::tuning
