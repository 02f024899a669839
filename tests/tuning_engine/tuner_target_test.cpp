// The tuner's target: the nearest sounding key in cents, against tables
// built here from closed formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "tuning_engine/tuner_target.h"

using tonvela::tuning::FrequencyTable;
using tonvela::tuning::nearest_key;

namespace {

// Equal-tempered frequency of a MIDI key from A4 = 440 Hz, the model the expected values are
// computed from.
double equal_tempered(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

FrequencyTable equal_temperament() {
    FrequencyTable table{};
    for (int key = 0; key < 128; ++key) table[static_cast<std::size_t>(key)] = equal_tempered(key);
    return table;
}

}  // namespace

TEST(TunerTarget, FindsTheNearestSoundingKeyInCents) {
    FrequencyTable with_silent_a4 = equal_temperament();
    with_silent_a4[69] = 0.0;
    // A scale whose keys do not rise with the key number: key 10 sounds A4.
    FrequencyTable unordered = equal_temperament();
    unordered[10] = 440.0;

    struct Case {
        const char* name;
        const FrequencyTable& table;
        double hz;
        int key;
        double cents;
    };
    const FrequencyTable equal = equal_temperament();
    // The geometric mean of A4 and Bb4 lies exactly 50 cents from each, a tie in cents that must
    // go to the lower key.
    const double a4_to_bb4 = std::sqrt(440.0 * equal_tempered(70));
    // Frequencies beyond the table still get the end keys, so 5 Hz goes to key 0 and 20 kHz to key
    // 127. With A4 zeroed, 445 Hz goes up to Bb4 and 430 Hz down to Ab4.
    const Case cases[] = {
        {"on a key", equal, 440.0, 69, 0.0},
        {"sharp of a key", equal, 450.0, 69, 1200.0 * std::log2(450.0 / 440.0)},
        {"flat of the next key", equal, 455.0, 70, 1200.0 * std::log2(455.0 / equal_tempered(70))},
        {"exactly between two keys: the lower", equal, a4_to_bb4, 69, 50.0},
        {"below the lowest key", equal, 5.0, 0, 1200.0 * std::log2(5.0 / equal_tempered(0))},
        {"above the highest key", equal, 20000.0, 127, 1200.0 * std::log2(20000.0 / equal_tempered(127))},
        {"a silent key is skipped", with_silent_a4, 445.0, 70, 1200.0 * std::log2(445.0 / equal_tempered(70))},
        {"a silent key is skipped, the lower side", with_silent_a4, 430.0, 68, 1200.0 * std::log2(430.0 / equal_tempered(68))},
        {"two keys at one pitch: the lower", unordered, 441.0, 10, 1200.0 * std::log2(441.0 / 440.0)},
    };
    // Each case checks the chosen key, that target_hz is that key's own table entry, and the cents
    // from it to the measured frequency, which are negative when flat.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = nearest_key(c.table, c.hz);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->key, c.key);
        EXPECT_DOUBLE_EQ(target->target_hz, c.table[static_cast<std::size_t>(c.key)]);
        EXPECT_NEAR(target->cents, c.cents, 1e-9);
    }
}

TEST(TunerTarget, HasNoTargetForNoPitchOrNoSoundingKey) {
    const FrequencyTable equal = equal_temperament();
    // Zero, negative, NaN and infinite frequencies give no target, and an all-zero table has no
    // sounding key, so it gives none either.
    for (const double hz : {0.0, -440.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(std::to_string(hz));
        EXPECT_FALSE(nearest_key(equal, hz).has_value());
    }
    EXPECT_FALSE(nearest_key(FrequencyTable{}, 440.0).has_value());
}
