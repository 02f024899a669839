#pragma once
// A keyboard mapping in the Scala format (.kbm): which MIDI keys sound which
// degrees of a scale, and which key is tuned to which frequency.
//
// The file holds, after any "!" comment lines, one value per line:
//   map size M (0 = linear mapping), first and last MIDI note to retune,
//   middle note (where the first mapping entry sits), reference note,
//   reference frequency in Hz, scale degree acting as the formal octave,
// then up to M mapping entries, one per line: a scale degree, or "x" or "X"
// for a key that does not sound (like any value, followed by whatever text:
// "x ! hueco" is an unmapped key too). Entries left out at the end do not
// sound either. A degree may lie beyond the scale's N degrees: it is then a
// degree of a period above (key_table.h).
//
// The reader follows the same rules as the .scl reader (scale.h): LF or CR LF,
// blank lines and indented "!" comments skipped (but a blank line between
// two entries is refused, blank_entry: it would shift every later key by
// one; blank lines after the last entry are fine), blanks before a value and
// text after it ignored, numbers read with std::from_chars whatever the
// locale. Integer fields take no ".", "," or "/" right after their digits;
// the frequency is a decimal number, with or without a point or an exponent,
// and never with a decimal comma ("440,0" is refused, not read as 440).
// With M = 0 the formal octave is read and checked but not used: a linear
// mapping steps through the scale's own degrees and periods.
// Whether the reference note has a degree is checked when the mapping meets a
// scale (key_table.h).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scala/scala_error.h"
#include "scala/scale.h"

namespace tonvela::scala {

// The reference frequency, and any key's frequency, must lie in this range:
// beyond it a number is a mistake or out of any synthesizer's reach.
inline constexpr double MIN_FREQUENCY_HZ = 0.01;
inline constexpr double MAX_FREQUENCY_HZ = 1'000'000.0;
// Also the largest map size and formal octave degree.
inline constexpr int MAX_MAP_SIZE = 8192;

struct KeyboardMapping {
    struct Entry {
        std::optional<int> degree;  // no value: "x" or "X", the key does not sound
        int line = 0;               // 1-based line of the file
    };

    int map_size = 0;        // 0 - MAX_MAP_SIZE; 0 is the linear mapping
    int first_note = 0;      // 0-127, first_note <= last_note
    int last_note = 127;     // 0-127
    int middle_note = 60;    // 0-127: the key of entries[0] (of degree 0 when linear)
    int reference_note = 69; // 0-127: sounds at reference_freq
    double reference_freq = 440.0;  // Hz, MIN_FREQUENCY_HZ - MAX_FREQUENCY_HZ
    int octave_degree = 12;  // 0 - MAX_MAP_SIZE: the degree one map further up sits on
    std::vector<Entry> entries;  // at most map_size

    // The file's name and the lines of the fields that are checked against a
    // scale later, for the errors of that check.
    std::string file = "<memory>";
    int reference_note_line = 0;
    int octave_degree_line = 0;
};

// Reads the text of a .kbm file; file_name only labels errors. Throws
// ScalaError (and nothing else but std::bad_alloc) for anything malformed.
// Limits: MAX_FILE_BYTES and MAX_LINE_BYTES of scale.h.
KeyboardMapping parse_mapping(std::string_view text, const std::string& file_name = "<memory>");

// Reads the file at path. Throws ScalaError, labelled with path.string().
KeyboardMapping load_mapping_file(const std::filesystem::path& path);

}  // namespace tonvela::scala
