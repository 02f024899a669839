#pragma once
// What a tuner compares a heard pitch with: the key of the playing tuning
// whose frequency lies nearest (in cents), and how far off the pitch is.

#include <optional>

#include "tuning_engine/base.h"

namespace tonvela::tuning {

struct TunerTarget {
    int key = 0;              // MIDI key 0-127 of the tuning table
    double target_hz = 0.0;   // that key's frequency in the table
    // 1200 * log2(frequency / target_hz): positive when the heard pitch is sharp.
    double cents = 0.0;
};

// The sounding key (frequency > 0) of `key_frequencies` nearest to
// `frequency_hz` in cents; ties go to the lower key. No value for a
// frequency that is not positive or a table with no sounding key.
std::optional<TunerTarget> nearest_key(const FrequencyTable& key_frequencies, double frequency_hz);

}  // namespace tonvela::tuning
