#include "tuning_engine/tuner_target.h"

#include <cmath>
#include <cstddef>

namespace tonvela::tuning {

namespace {

// Two keys whose distances in cents differ by less than this are a tie: a
// pitch exactly between two keys (their geometric mean) reads the same
// distance to both only up to the last bits of the logarithm.
constexpr double TIE_CENTS = 1e-9;

}  // namespace

std::optional<TunerTarget> nearest_key(const FrequencyTable& key_frequencies, double frequency_hz) {
    if (!(frequency_hz > 0.0) || !std::isfinite(frequency_hz)) return std::nullopt;
    std::optional<TunerTarget> best;
    // Every key is looked at: a Scala scale's keys need not rise with the key number.
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) {
        const double target_hz = key_frequencies[static_cast<std::size_t>(key)];
        if (!(target_hz > 0.0) || !std::isfinite(target_hz)) continue;
        const double cents = 1200.0 * std::log2(frequency_hz / target_hz);
        // In key order, so only a clearly nearer key replaces a lower one.
        if (!best || std::abs(cents) < std::abs(best->cents) - TIE_CENTS) best = TunerTarget{key, target_hz, cents};
    }
    return best;
}

}  // namespace tonvela::tuning
