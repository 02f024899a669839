#pragma once
// Floor division and the pitch class of a note. C++'s / and % truncate toward
// zero, so -1 % 12 is -1; every place that wraps notes, degrees or places on
// a chain of fifths into a cycle wants the floor versions instead.
// Header-only and constexpr, so the tuning engine can use it without Qt.

namespace tonvela::music_theory {

// value / divisor rounded toward negative infinity. divisor must be positive.
// floor_div(-1, 12) == -1, floor_div(-12, 12) == -1, floor_div(-13, 12) == -2,
// floor_div(11, 12) == 0.
constexpr int floor_div(int value, int divisor) {
    const int quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// The remainder that goes with floor_div, always in [0, divisor): value ==
// floor_div(value, divisor) * divisor + floor_mod(value, divisor).
// divisor must be positive. floor_mod(-1, 12) == 11, floor_mod(-7, 7) == 0.
constexpr int floor_mod(int value, int divisor) {
    const int remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

// Pitch class 0-11 (C = 0) of a MIDI note, or the degree 0-11 of any semitone
// count: pitch_class(60) == 0, pitch_class(-1) == 11, pitch_class(61 - 62) == 11.
constexpr int pitch_class(int note) { return floor_mod(note, 12); }

}  // namespace tonvela::music_theory
