#pragma once
// The frequencies of the 128 MIDI keys under a Scala scale, with or without a
// keyboard mapping.
//
// Notation: the scale has N degrees per period (Scale::degrees_per_period)
// with ratios r[0] = 1, r[1] .. r[N-1], and the period ratio P. Degree D, any
// whole number, has the ratio
//     R(D) = P^floor(D / N) * r[D mod N]          (mod with floor semantics)
// so degree N is the period and degree -1 is r[N-1] / P. Mapping entries and
// the formal octave may be any degree 0 .. MAX_SCALE_NOTES, N and beyond: an
// entry D >= N is simply R(D), a degree in a period above.
//
// Without a mapping, from a tonic note and its frequency: key tonic + k sounds
//     f = tonic_freq * R(k).
//
// With a mapping (keyboard_mapping.h), as the Scala format defines it: the
// degree of key n is
//     M = 0:  D(n) = n - middle
//     M > 0:  i = n - middle, p = floor(i / M), e = entries[i - p M],
//             D(n) = e + p * octave_degree   (no degree when e is "x" or missing)
// and, for first <= n <= last with a degree,
//     f(n) = reference_freq * R(D(n)) / R(D(reference))
// (the reference note need not lie between first and last, but needs a degree).
//
// Worked example: the 7-note just major scale 9/8 5/4 4/3 3/2 5/3 15/8 2/1 on
// the white keys: M = 12, middle 60, reference 69 at 440 Hz, formal octave 7,
// entries 0 x 1 x 2 3 x 4 x 5 x 6. Key 69 has degree 5 (5/3), so key 60
// (degree 0) sounds 440 * 3/5 = 264 Hz, key 64 (degree 2) 330 Hz, key 72
// (entry 0 of the next map: degree 0 + 7) 528 Hz, key 59 (entry 6 of the map
// below: degree 6 - 7 = -1, that is 15/8 / 2) 247.5 Hz, and key 61 ("x") is
// silent.
//
// Entries beyond the scale: the four-note scale 5/4 3/2 7/4 2/1 with a
// twelve-key map 0 1 .. 11 (middle 60, reference 60 at 100 Hz, formal octave
// 12): key 64 is degree 4 = 2/1 (200 Hz), key 65 degree 5 = 2 * 5/4 (250 Hz),
// key 71 degree 11 = 4 * 7/4 (700 Hz), key 72 degree 12 = 8/1 (800 Hz), key 59
// degree 11 - 12 = -1 = 7/4 / 2 (87.5 Hz).
//
// A key whose frequency is not finite or lies outside [MIN_FREQUENCY_HZ,
// MAX_FREQUENCY_HZ] gets no value either: it is far out of hearing and of any
// synthesizer (a period of 100000 cents reaches that within a few keys).

#include <array>
#include <optional>

#include "scala/keyboard_mapping.h"
#include "scala/scale.h"

namespace tonvela::scala {

// Hz of MIDI keys 0-127; no value means the key does not sound.
using KeyTable = std::array<std::optional<double>, 128>;

// Without a mapping: key tonic_note + k sounds tonic_freq * R(k), which is the
// mapping version with the linear mapping (M = 0) whose middle and reference
// note is the tonic. tonic_note may be any whole number and tonic_freq any
// positive Hz; not checked, a nonsensical value only silences keys. Never throws.
KeyTable key_frequencies(const Scale& scale, int tonic_note, double tonic_freq);

// With a mapping. Throws ScalaError as check_mapping_fits does.
KeyTable key_frequencies(const Scale& scale, const KeyboardMapping& mapping);

// The degree D(key) of the formula above (any whole number: degree N is the
// period above degree 0), or no value when the key does not sound: outside
// first..last, an "x", or past the entries the file gives. Does not check the
// mapping against a scale. mapped_degree(white keys above, 59) == -1.
std::optional<int> mapped_degree(const KeyboardMapping& mapping, int key);

// Throws ScalaError, labelled with the mapping's file and line, when the
// reference note has no degree (unmapped_reference): then nothing fixes the
// frequencies. Entries and a formal octave beyond the scale's N degrees fit.
void check_mapping_fits(const Scale& scale, const KeyboardMapping& mapping);

}  // namespace tonvela::scala
