#pragma once
// Historical temperaments on their own keys. A well temperament or a meantone
// was laid on the keyboard from C: Werckmeister III's pure thirds are C-E and
// F-A, its wide ones Db-F and F#-A#, and that difference between keys is what
// the temperament is for. Built on the tonic instead (the program's default),
// the tonic only transposes it and every key sounds like C major. Kept on its
// keys, the temperament stays built on C and the tonic only says which key is
// degree 0 for naming and which key the reference frequency tunes.

#include <memory>
#include <optional>
#include <string_view>

#include "tuning_engine/base.h"

namespace tonvela::tuning {

// Where a chain of eleven fifths (Pythagorean, meantone) leaves its wolf on
// the keys: between F# and Db (the chain Db-Ab-Eb-Bb-F-C-G-D-A-E-B-F#, the
// program's chain from the tonic) or between G# and Eb (the chain
// Eb-Bb-F-C-G-D-A-E-B-F#-C#-G#, the usual keyboard of the 16th-18th
// centuries, with G# and C# rather than Ab and Db).
enum class WolfPosition { f_sharp_d_flat, g_sharp_e_flat };

// The command line's and the settings' names of the positions: "F#-Db",
// "G#-Eb"; no value for any other text.
std::optional<WolfPosition> wolf_position_named(std::string_view name);
const char* name_of(WolfPosition wolf);

// Whether a tuning has historical keys to keep: the built-in Pythagorean,
// meantone and Werckmeister III, and a loaded scale of twelve degrees to the
// octave without a keyboard mapping of its own (Scala's temperaments are
// written from C). Equal temperament is the same on every key; just
// intonation and the harmonic series are built on the tonic by nature; a
// mapping already fixes its keys.
bool has_historical_keys(const TuningSystem& system);
// Whether the wolf's position applies: the two built-in chains of fifths.
bool has_movable_wolf(const TuningSystem& system);

// `system` kept on its keys, for a tonic of pitch class `tonic_pitch_class`
// (0-11, C = 0): a twelve-degree tuning with the same id, name and
// description whose degree d is the key d semitones above the tonic in the
// temperament built on C, so key_frequencies(tonic, reference) gives every
// key its historical pitch with the tonic's key at `reference`. For the
// built-in chains of fifths `wolf` chooses the chain first. Requires
// has_historical_keys(system).
std::unique_ptr<ChromaticTuning> on_historical_keys(const TuningSystem& system, int tonic_pitch_class,
                                                    WolfPosition wolf);

}  // namespace tonvela::tuning
