#pragma once
// The Spanish name of an interval by its size in semitones. The window spells
// notes by key, but an interval between two sounding keys is named by how far
// apart they are, the way a player hears it: six semitones are "tritono"
// whether written as an augmented fourth or a diminished fifth.

#include <string>

namespace tonvela::music_theory {

// UTF-8, by semitone count (negative counts are taken by absolute value):
//    0 unísono       1 2.ª menor     2 2.ª mayor     3 3.ª menor
//    4 3.ª mayor     5 4.ª justa     6 tritono       7 5.ª justa
//    8 6.ª menor     9 6.ª mayor    10 7.ª menor    11 7.ª mayor
//   12 8.ª
// Beyond the octave the number grows by 7 per octave and the quality stays:
// 13 "9.ª menor", 16 "10.ª mayor", 17 "11.ª justa", 19 "12.ª justa",
// 24 "15.ª", 36 "22.ª". A tritone has no number of its own, so a compound one
// is named as the tritone plus the compound octave below it: 18 "tritono + 8.ª",
// 30 "tritono + 15.ª".
std::string interval_name(int semitones);

}  // namespace tonvela::music_theory
