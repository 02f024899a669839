#include "scala/key_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <string>

#include "music_theory/pitch_class.h"

namespace tonvela::scala {
namespace {

using music_theory::floor_div;
using music_theory::floor_mod;

constexpr long long FARTHEST_TONIC_OFFSET = 1 << 24;

// A degree split into whole periods and the degree within one: R(D) =
// P^periods * r[step].
struct Place {
    int periods = 0;
    int step = 0;
};

Place place_of(int degree, int degrees_per_period) {
    return {floor_div(degree, degrees_per_period), floor_mod(degree, degrees_per_period)};
}

// f_ref * R(degree) / R(reference), without forming either R alone: both can
// overflow where their quotient does not.
std::optional<double> frequency(const Scale& scale, double reference_freq, Place reference, Place key) {
    const double ratio = std::pow(scale.period_ratio(), key.periods - reference.periods) *
                         (scale.degree_ratio(key.step) / scale.degree_ratio(reference.step));
    const double freq = reference_freq * ratio;
    if (!(freq >= MIN_FREQUENCY_HZ && freq <= MAX_FREQUENCY_HZ)) return std::nullopt;
    return freq;
}

// The degree of MIDI key `note` under the mapping, when it has one, first..last
// aside: the reference note may lie outside them.
std::optional<int> degree_in_map(const KeyboardMapping& mapping, int note) {
    const int offset = note - mapping.middle_note;
    if (mapping.map_size == 0) return offset;
    const int map_index = floor_div(offset, mapping.map_size);
    const auto entry = static_cast<std::size_t>(floor_mod(offset, mapping.map_size));
    if (entry >= mapping.entries.size() || !mapping.entries[entry].degree) return std::nullopt;
    return *mapping.entries[entry].degree + map_index * mapping.octave_degree;
}

}  // namespace

KeyTable key_frequencies(const Scale& scale, int tonic_note, double tonic_freq) {
    // So far from the keyboard no key can sound (degree ratios are within
    // 2^+-84), and the offsets below stay far from overflowing.
    const long long nearest_key = std::clamp<long long>(tonic_note, 0, 127);
    if (std::llabs(static_cast<long long>(tonic_note) - nearest_key) > FARTHEST_TONIC_OFFSET) return {};
    // No mapping is the linear mapping from the tonic, which is also the
    // reference: one formula for every keyboard tuning.
    KeyboardMapping linear;
    linear.map_size = 0;
    linear.first_note = 0;
    linear.last_note = 127;
    linear.middle_note = tonic_note;
    linear.reference_note = tonic_note;
    linear.reference_freq = tonic_freq;
    return key_frequencies(scale, linear);
}

std::optional<int> mapped_degree(const KeyboardMapping& mapping, int key) {
    if (key < mapping.first_note || key > mapping.last_note) return std::nullopt;
    return degree_in_map(mapping, key);
}

void check_mapping_fits(const Scale& /*scale*/, const KeyboardMapping& mapping) {
    if (!degree_in_map(mapping, mapping.reference_note)) {
        throw ScalaError(ScalaErrorKind::unmapped_reference, mapping.file, mapping.reference_note_line,
                         "la nota de referencia (" + std::to_string(mapping.reference_note) +
                             ") no tiene grado en el mapa («x» o sin entrada), así que nada fija la afinación");
    }
}

KeyTable key_frequencies(const Scale& scale, const KeyboardMapping& mapping) {
    check_mapping_fits(scale, mapping);
    const int degrees = scale.degrees_per_period();
    const Place reference = place_of(*degree_in_map(mapping, mapping.reference_note), degrees);
    KeyTable table;
    for (int note = mapping.first_note; note <= mapping.last_note; ++note) {
        if (const std::optional<int> degree = mapped_degree(mapping, note)) {
            table[static_cast<std::size_t>(note)] =
                frequency(scale, mapping.reference_freq, reference, place_of(*degree, degrees));
        }
    }
    return table;
}

}  // namespace tonvela::scala
