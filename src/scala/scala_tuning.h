#pragma once
// A tuning the user brings as files: a Scala scale, and optionally a keyboard
// mapping that fixes which key sounds which degree at which frequency; or a
// table of key pitches (an AnaMark .tun file, an MTS bulk dump in a .syx
// file) turned into such a scale and mapping.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scala/key_table.h"
#include "scala/keyboard_mapping.h"
#include "scala/mts.h"
#include "scala/scala_error.h"
#include "scala/scale.h"

namespace tonvela::scala {

struct ScalaTuning {
    // "scl:<scale file stem>", or "scl:<scale stem>+<mapping stem>" with a
    // mapping; "tun:<stem>" and "syx:<stem>" for the key tables: never equal
    // to a built-in tuning's id.
    std::string id;
    // The scale's description without surrounding blanks, as UTF-8 (a
    // description that is not valid UTF-8 is read as Latin-1); the scale
    // file's stem when the description is empty. For a key table, the .tun
    // file's [Info] Name or the bulk dump's name, else the file's stem.
    std::string display_name;
    Scale scale;
    std::optional<KeyboardMapping> mapping;
    // The file the tuning was read from (.scl, .tun or .syx): reading it again
    // with load_scala_tuning gives the same tuning.
    std::filesystem::path scl_path;
    std::filesystem::path kbm_path;  // empty without a mapping, and for a key table

    // Without a mapping, key tonic_note + k sounds degree k of the scale from
    // tonic_freq (key_table.h); with one, the mapping alone decides and the
    // arguments are ignored. Throws ScalaError only for a mapping that does
    // not fit the scale, which load_scala_tuning has already refused.
    KeyTable key_frequencies(int tonic_note, double tonic_freq) const;

    // The degree within one period (0 .. degrees_per_period() - 1) that key
    // plays: (key - tonic_note) mod N without a mapping, the mapping's degree
    // (mapped_degree) mod N with one, whose keys may also have none.
    std::optional<int> degree_of_key(int key, int tonic_note) const;

    // Degrees 0 .. degrees_per_period() - 1 in cents above 1/1 (degree 0 is
    // 0); {0} for the N = 0 scale.
    std::vector<double> degree_cents() const;

    // True for 12 degrees repeating at the octave (2/1, or 1200 cents within
    // 1e-6): a scale the chart can set beside the built-in tunings degree by
    // degree.
    bool is_12_tone_octave() const;
};

// Reads the scale and, when given, the mapping, and checks that the mapping
// fits the scale. Throws ScalaError from whichever file is at fault.
// By the extension of scl_path, in any case: ".tun" is read as an AnaMark
// file (anamark_tun.h) and ".syx" as one MTS bulk dump (mts.h), each turned
// into a tuning with tuning_from_key_table; every other extension as a .scl
// scale. A kbm_path given with a .tun or .syx is refused
// (mapping_not_applicable, labelled with the .kbm): such a file tunes every
// key itself.
ScalaTuning load_scala_tuning(const std::filesystem::path& scl_path,
                              const std::optional<std::filesystem::path>& kbm_path = std::nullopt);

// A table of absolute cents per key (no value: a silent key) as a scale with
// a keyboard mapping, whose key_frequencies(any tonic, any frequency) gives
// the table back within 1e-6 cent; a key whose frequency lies outside
// [MIN_FREQUENCY_HZ, MAX_FREQUENCY_HZ] is silent. The mapping fixes the
// reference, so the window's tonic and reference frequency do not move it.
//  - When every key sounds exactly as the key 12 below it, 1200 cents higher
//    (within 1e-6), or both are silent: a 12-note scale of cents above key 60
//    (C4; when it is silent, above where 12-ET would put it from the lowest
//    sounding key of 60-71), period "2/1", and a 12-entry mapping with middle
//    note 60, the reference on key 69 (or on that lowest sounding key) at its
//    exact frequency, "x" for silent pitch classes: is_12_tone_octave().
//  - Otherwise: 128 degrees above the lowest sounding key K, which is the
//    reference; a 128-entry mapping with middle note 0, entry k = k - K for a
//    sounding key, "x" for the others, formal octave 128; its period (never
//    reached) is 100 cents above the highest key, at least 12800 cents.
// id: "<extension in lower case, without the dot>:<stem>" of file ("keys:"
// without one); scl_path: file; kbm_path: empty. Throws ScalaError (empty,
// labelled with file) when no key sounds.
ScalaTuning tuning_from_key_table(const KeyCents& keys, std::string display_name, std::filesystem::path file);

}  // namespace tonvela::scala
