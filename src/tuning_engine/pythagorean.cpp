#include "tuning_engine/pythagorean.h"

#include "tuning_engine/chain_of_fifths.h"

namespace tonvela::tuning {
namespace {

const char* const DESCRIPTION =
    "Se apilan quintas justas (razón 3:2) desde la tónica, once veces, y cada "
    "resultado se reduce a la octava de partida (multiplicando o dividiendo por 2 "
    "las veces que haga falta). Las quintas suenan perfectamente puras, pero las "
    "terceras mayores quedan muy anchas (la famosa 'coma pitagórica' se acumula en "
    "la última quinta).";

}  // namespace

PythagoreanTuning::PythagoreanTuning()
    : ChromaticTuning("pythagorean", "Pitagórica", detail::degree_ratios_from_fifth(FIFTH_RATIO),
                      DESCRIPTION) {}

}  // namespace tonvela::tuning
