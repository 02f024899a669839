#pragma once
// A tuning the user brings as Scala files: a scale, and optionally a keyboard
// mapping that fixes which key sounds which degree at which frequency.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scala/key_table.h"
#include "scala/keyboard_mapping.h"
#include "scala/scala_error.h"
#include "scala/scale.h"

namespace tonvela::scala {

struct ScalaTuning {
    // "scl:<scale file stem>", or "scl:<scale stem>+<mapping stem>" with a
    // mapping: never equal to a built-in tuning's id.
    std::string id;
    // The scale's description without surrounding blanks, as UTF-8 (a
    // description that is not valid UTF-8 is read as Latin-1); the scale
    // file's stem when the description is empty.
    std::string display_name;
    Scale scale;
    std::optional<KeyboardMapping> mapping;
    std::filesystem::path scl_path;
    std::filesystem::path kbm_path;  // empty without a mapping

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
ScalaTuning load_scala_tuning(const std::filesystem::path& scl_path,
                              const std::optional<std::filesystem::path>& kbm_path = std::nullopt);

}  // namespace tonvela::scala
