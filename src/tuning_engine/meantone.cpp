/*
 * Builds quarter-comma meantone from its fifth ratio through the shared chain-of-fifths helper,
 * with a Spanish description.
 */
#include "tuning_engine/meantone.h"

#include "tuning_engine/chain_of_fifths.h"

namespace tonvela::tuning {
namespace {

const char* const DESCRIPTION =
    "Igual que la pitagórica (se apilan quintas y se reducen a la octava), pero "
    "cada quinta se estrecha en 1/4 de coma sintónica respecto a la justa (3:2), de "
    "modo que apilar 4 de ellas y bajar 2 octavas da una tercera mayor exactamente "
    "pura (5:4). A cambio de terceras muy afinadas, la quinta que cierra el círculo "
    "(la «quinta del lobo») queda muy desafinada, y con ella las terceras que la "
    "cruzan.";

}  // namespace

// The id meantone is the one chain_fifth in historical_keys.cpp matches, so that the G#-Eb chain
// is rebuilt from this same FIFTH_RATIO.
QuarterCommaMeantone::QuarterCommaMeantone()
    : ChromaticTuning("meantone", "Mesotónico (1/4 de coma)",
                      detail::degree_ratios_from_fifth(FIFTH_RATIO), DESCRIPTION) {}

}  // namespace tonvela::tuning
