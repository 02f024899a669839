#pragma once
// The twelve fifths of a twelve-note keyboard tuning, measured on the keys it
// actually sounds, and which of them is a wolf. Pure computation: the sizes
// come from TuningSystem::key_frequencies, so a loaded Scala tuning with its
// own keyboard mapping is measured exactly as it plays.

#include <vector>

#include "tuning_engine/base.h"

namespace tonvela::tuning {

// The pure fifth 3/2 in cents: 1200 * log2(1.5).
inline constexpr double PURE_FIFTH_CENTS = 701.9550008653874;

// How far from 3/2, either way, a fifth may lie and still be a usable fifth.
// Well temperaments temper a fifth by a few cents, half a syntonic comma
// (10.8 c, Kirnberger II) at the most; every wolf a twelve-key keyboard
// produces is off by a whole comma or nearly (the diaschisma 19.6 c, the
// syntonic comma 21.5 c, the Pythagorean 23.5 c, meantone's 35.7 c). 15 c lies
// well between the two.
inline constexpr double WOLF_FIFTH_TOLERANCE_CENTS = 15.0;

// Whether a fifth of `cents` is a wolf: farther than WOLF_FIFTH_TOLERANCE_CENTS
// from PURE_FIFTH_CENTS. is_wolf_fifth(737.64) (quarter-comma meantone) and
// is_wolf_fifth(678.49) (Pythagorean) are; 696.09 (Werckmeister III's tempered
// fifths) and 700.0 (equal temperament) are not.
bool is_wolf_fifth(double cents);

// One fifth of the keyboard: the key low_key and the key seven above it.
struct KeyFifth {
    int low_key;   // MIDI key 0-120; its pitch class names the fifth
    double cents;  // its size as the tuning sounds it

    // cents - PURE_FIFTH_CENTS: positive for a fifth wider than 3/2.
    double deviation_from_pure() const { return cents - PURE_FIFTH_CENTS; }
};

// The fifths of `system` with its tonic on MIDI key tonic_note (0-127) at
// tonic_hz, one on each of the twelve keys of the octave from the tonic up,
// in the order of the circle of fifths from the tonic: tonic_note,
// tonic_note + 7, tonic_note + 2, ... (C-G, G-D, D-A, ... F-C for tonic C).
// Each is measured between two sounding keys; where the octave from the tonic
// has a silent key (a keyboard mapping's "x" or its range), the same pitch
// classes are measured in the nearest octave where both keys sound, and a
// fifth that sounds nowhere is left out. Quarter-comma meantone on C4: eleven
// of 696.58 c and F#4-Db5 of 737.64 c. Meaningful only for a system with
// is_twelve_tone_octave(); empty for any other.
std::vector<KeyFifth> key_fifths(const TuningSystem& system, int tonic_note, double tonic_hz);

// The wolves among `fifths` (is_wolf_fifth), in their order.
std::vector<KeyFifth> wolf_fifths(const std::vector<KeyFifth>& fifths);
// The widest of `fifths` and every other within SAME_SIZE_CENTS of it, in
// their order; likewise the narrowest. Empty for no fifths.
inline constexpr double SAME_SIZE_CENTS = 0.05;
std::vector<KeyFifth> widest_fifths(const std::vector<KeyFifth>& fifths);
std::vector<KeyFifth> narrowest_fifths(const std::vector<KeyFifth>& fifths);

}  // namespace tonvela::tuning
