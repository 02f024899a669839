/*
 * Builds the Pythagorean tuning from a pure 3/2 fifth through the shared chain-of-fifths helper,
 * with a Spanish description.
 */
#include "tuning_engine/pythagorean.h"

#include "tuning_engine/chain_of_fifths.h"

namespace tonvela::tuning {
namespace {

const char* const DESCRIPTION =
    "Se apilan once quintas justas (razón 3:2) a partir de la tónica, seis hacia "
    "arriba y cinco hacia abajo, y cada resultado se reduce a la octava de partida "
    "(multiplicando o dividiendo por 2 las veces que haga falta). Las quintas suenan "
    "perfectamente puras, pero las terceras mayores quedan muy anchas, y la famosa "
    "«coma pitagórica» se acumula en la quinta que cierra el círculo: la quinta del "
    "lobo.";

}  // namespace

// The id pythagorean is what has_historical_keys and chain_fifth match, so that the G#-Eb chain
// reuses FIFTH_RATIO.
PythagoreanTuning::PythagoreanTuning()
    : ChromaticTuning("pythagorean", "Pitagórica", detail::degree_ratios_from_fifth(FIFTH_RATIO),
                      DESCRIPTION) {}

}  // namespace tonvela::tuning
