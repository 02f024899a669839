#include "tuning_engine/werckmeister.h"

#include <array>
#include <cmath>

namespace tonvela::tuning {
namespace {

// The temperament is published in cents, so the cents are the source of truth
// and the ratios are derived from them.
constexpr std::array<double, 12> CENTS_FROM_TONIC{
    0.0, 90.225, 192.18, 294.135, 390.225, 498.045, 588.27, 696.09, 792.18, 888.27, 996.09, 1092.18,
};

ChromaticTuning::DegreeRatios werckmeister_degree_ratios() {
    ChromaticTuning::DegreeRatios ratios{};
    for (int degree = 0; degree < 12; ++degree) {
        ratios[degree] = std::pow(2.0, CENTS_FROM_TONIC[degree] / 1200.0);
    }
    return ratios;
}

const char* const DESCRIPTION =
    "Temperamento «circular»: el objetivo es que las 12 tonalidades se puedan tocar "
    "todas, sin quinta del lobo. Se reparte la coma pitagórica (23.46 cents) entre "
    "solo 4 de las 12 quintas del círculo (sobre C: C–G, G–D, D–A y B–F#, cada una "
    "1/4 de coma más estrecha que la justa), y las 8 quintas restantes quedan puras (3:2). "
    "El resultado cierra exactamente en la octava, a diferencia de la pitagórica.";

}  // namespace

WerckmeisterIII::WerckmeisterIII()
    : ChromaticTuning("werckmeister3", "Werckmeister III", werckmeister_degree_ratios(),
                      DESCRIPTION) {}

}  // namespace tonvela::tuning
