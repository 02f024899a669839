/*
 * Measures the twelve fifths of a twelve-note tuning on the keys it sounds and picks out the
 * wolves and the extremes. key_fifths asks the system for its key frequencies once. For each pitch
 * class of the circle from the tonic, it searches outward by octaves for a low key where both it
 * and the key seven above sound, and records the size in cents. wolf_fifths, widest_fifths and
 * narrowest_fifths filter that list in its order. The latter two share extreme_fifths, which keeps
 * every fifth within SAME_SIZE_CENTS of the extreme.
 */
#include "tuning_engine/fifths.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace tonvela::tuning {

namespace {

constexpr int FIFTH_KEYS = 7;
// The highest low key whose fifth, seven keys up, is still the last MIDI key.
constexpr int HIGHEST_LOW_KEY = NUM_MIDI_KEYS - 1 - FIFTH_KEYS;

template <typename Better>
std::vector<KeyFifth> extreme_fifths(const std::vector<KeyFifth>& fifths, Better better) {
    if (fifths.empty()) return {};
    // min_element takes `better` as its "less than", so for widest_fifths, where better is >, it
    // finds the largest size.
    const double extreme =
        std::min_element(fifths.begin(), fifths.end(),
                         [&](const KeyFifth& a, const KeyFifth& b) { return better(a.cents, b.cents); })
            ->cents;
    std::vector<KeyFifth> found;
    for (const KeyFifth& fifth : fifths) {
        if (std::abs(fifth.cents - extreme) <= SAME_SIZE_CENTS) found.push_back(fifth);
    }
    return found;
}

}  // namespace

bool is_wolf_fifth(double cents) { return std::abs(cents - PURE_FIFTH_CENTS) > WOLF_FIFTH_TOLERANCE_CENTS; }

std::vector<KeyFifth> key_fifths(const TuningSystem& system, int tonic_note, double tonic_hz) {
    if (!system.is_twelve_tone_octave()) return {};
    const FrequencyTable keys = system.key_frequencies(tonic_note, tonic_hz);
    const auto sounds = [&](int key) { return key >= 0 && key < NUM_MIDI_KEYS && keys[static_cast<std::size_t>(key)] > 0.0; };

    std::vector<KeyFifth> fifths;
    for (int step = 0; step < 12; ++step) {
        // Taking (7 × step) mod 12 keeps home in the tonic's octave: step 2 gives 14 % 12 = 2, so
        // home is tonic + 2.
        const int home = tonic_note + (FIFTH_KEYS * step) % 12;
        // The octave of the tonic first, then outward an octave at a time,
        // below before above.
        for (int octaves = 0; octaves <= NUM_MIDI_KEYS / 12; ++octaves) {
            bool found = false;
            for (const int low : {home - 12 * octaves, home + 12 * octaves}) {
                if (low < 0 || low > HIGHEST_LOW_KEY || !sounds(low) || !sounds(low + FIFTH_KEYS)) continue;
                const auto l = static_cast<std::size_t>(low);
                fifths.push_back({low, 1200.0 * std::log2(keys[l + FIFTH_KEYS] / keys[l])});
                found = true;
                break;
            }
            if (found) break;
        }
    }
    return fifths;
}

std::vector<KeyFifth> wolf_fifths(const std::vector<KeyFifth>& fifths) {
    std::vector<KeyFifth> wolves;
    std::copy_if(fifths.begin(), fifths.end(), std::back_inserter(wolves),
                 [](const KeyFifth& fifth) { return is_wolf_fifth(fifth.cents); });
    return wolves;
}

std::vector<KeyFifth> widest_fifths(const std::vector<KeyFifth>& fifths) {
    return extreme_fifths(fifths, [](double a, double b) { return a > b; });
}

std::vector<KeyFifth> narrowest_fifths(const std::vector<KeyFifth>& fifths) {
    return extreme_fifths(fifths, [](double a, double b) { return a < b; });
}

}  // namespace tonvela::tuning
