// The fifths of a keyboard tuning: their sizes against closed formulas, where
// the wolf lies for a tonic, and keys that do not sound.

#include "tuning_engine/fifths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tuning_engine/registry.h"

using namespace tonvela::tuning;

namespace {

constexpr double PYTHAGOREAN_COMMA = 23.460010384649;  // 1200 * log2(3^12 / 2^19)
// Quarter-comma meantone's fifth, 5^(1/4), and its wolf: twelve fifths make
// seven octaves, so the twelfth is what the other eleven leave.
const double MEANTONE_FIFTH = 300.0 * std::log2(5.0);
const double MEANTONE_WOLF = 8400.0 - 11.0 * MEANTONE_FIFTH;

std::vector<int> low_keys(const std::vector<KeyFifth>& fifths) {
    std::vector<int> keys;
    for (const KeyFifth& fifth : fifths) keys.push_back(fifth.low_key);
    return keys;
}

// A built-in tuning with some keys silenced, as a keyboard mapping's "x" does.
class WithSilentKeys : public ChromaticTuning {
public:
    WithSilentKeys(const ChromaticTuning& base, std::vector<int> silent)
        : ChromaticTuning("holes", "Con huecos", base.degree_ratios()), _silent(std::move(silent)) {}
    FrequencyTable key_frequencies(int root_note, double root_freq) const override {
        FrequencyTable keys = ChromaticTuning::key_frequencies(root_note, root_freq);
        for (int key : _silent) keys[static_cast<std::size_t>(key)] = 0.0;
        return keys;
    }

private:
    std::vector<int> _silent;
};

// Five equal steps to the octave: keys seven apart are no fifth.
class FiveEqual : public TuningSystem {
public:
    FiveEqual() : TuningSystem("five", "Cinco", "") {}
    FrequencyTable key_frequencies(int root_note, double root_freq) const override {
        FrequencyTable keys{};
        for (int key = 0; key < NUM_MIDI_KEYS; ++key) {
            keys[static_cast<std::size_t>(key)] = root_freq * std::exp2((key - root_note) / 5.0);
        }
        return keys;
    }
    std::vector<double> degree_cents() const override { return {0.0, 240.0, 480.0, 720.0, 960.0}; }
    std::optional<int> degree_of_key(int key, int root_note) const override { return ((key - root_note) % 5 + 5) % 5; }
};

}  // namespace

TEST(Fifths, AWolfIsAFifthFarFromPureEitherWay) {
    struct Case {
        double cents;
        bool wolf;
    };
    const Case cases[] = {
        {MEANTONE_WOLF, true},                                 // 737.6, a quarter-comma meantone wolf
        {PURE_FIFTH_CENTS - PYTHAGOREAN_COMMA, true},          // 678.5, the Pythagorean wolf
        {1200.0 * std::log2(1024.0 / 675.0), true},            // 721.5, just F#-C#, a diaschisma wide
        {PURE_FIFTH_CENTS - PYTHAGOREAN_COMMA / 4.0, false},   // 696.1, Werckmeister III
        {PURE_FIFTH_CENTS - 10.753, false},                    // 691.2, half a syntonic comma
        {700.0, false},
        {PURE_FIFTH_CENTS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        EXPECT_EQ(is_wolf_fifth(c.cents), c.wolf);
    }
}

// The meantone chain runs from five fifths below the tonic to six above, so
// the wolf closes it between the sixth fifth up and the fifth down, and moves
// with the tonic: F#-Db on C, G#-Eb on D.
TEST(Fifths, TheMeantoneWolfLiesWhereTheChainClosesForEachTonic) {
    struct Case {
        int tonic;
        int wolf_low_key;
    };
    for (const Case& c : {Case{60, 66}, Case{62, 68}, Case{71, 77}}) {
        SCOPED_TRACE(c.tonic);
        const auto fifths = key_fifths(get_tuning("meantone"), c.tonic, 261.626 * std::exp2((c.tonic - 60) / 12.0));
        ASSERT_EQ(fifths.size(), 12U);
        // The circle from the tonic: tonic, a fifth up, a tone up, ...
        EXPECT_EQ(fifths[0].low_key, c.tonic);
        EXPECT_EQ(fifths[1].low_key, c.tonic + 7);
        EXPECT_EQ(fifths[2].low_key, c.tonic + 2);
        const auto wolves = wolf_fifths(fifths);
        ASSERT_EQ(wolves.size(), 1U);
        EXPECT_EQ(wolves[0].low_key, c.wolf_low_key);
        EXPECT_NEAR(wolves[0].cents, MEANTONE_WOLF, 1e-6);
        EXPECT_NEAR(wolves[0].deviation_from_pure(), 35.682, 1e-3);
        EXPECT_EQ(low_keys(widest_fifths(fifths)), std::vector<int>{c.wolf_low_key});
        EXPECT_EQ(narrowest_fifths(fifths).size(), 11U);
        for (const KeyFifth& fifth : fifths) {
            if (fifth.low_key != c.wolf_low_key) {
                EXPECT_NEAR(fifth.cents, MEANTONE_FIFTH, 1e-6) << fifth.low_key;
            }
        }
    }
}

// Werckmeister III: C-G, G-D, D-A and B-F# a quarter Pythagorean comma
// narrow, the other eight pure; no wolf.
TEST(Fifths, WerckmeisterTempersFourFifthsAndLeavesNoWolf) {
    const auto fifths = key_fifths(get_tuning("werckmeister3"), 60, 261.626);
    ASSERT_EQ(fifths.size(), 12U);
    EXPECT_TRUE(wolf_fifths(fifths).empty());
    const auto narrowest = narrowest_fifths(fifths);
    EXPECT_EQ(low_keys(narrowest), (std::vector<int>{60, 67, 62, 71}));
    for (const KeyFifth& fifth : narrowest) EXPECT_NEAR(fifth.cents, PURE_FIFTH_CENTS - PYTHAGOREAN_COMMA / 4.0, 0.01);
    const auto widest = widest_fifths(fifths);
    EXPECT_EQ(widest.size(), 8U);
    for (const KeyFifth& fifth : widest) EXPECT_NEAR(fifth.cents, PURE_FIFTH_CENTS, 0.01);

    // Equal temperament: every fifth is at once the widest and the narrowest.
    const auto equal = key_fifths(get_tuning("equal"), 64, 329.628);
    EXPECT_EQ(widest_fifths(equal).size(), 12U);
    EXPECT_EQ(narrowest_fifths(equal).size(), 12U);
    EXPECT_NEAR(equal[5].cents, 700.0, 1e-9);
}

TEST(Fifths, SilentKeysAreMeasuredInAnotherOctaveOrLeftOut) {
    // F#4 silent: the wolf is measured an octave lower, F#3-Db4. Every C# and
    // Db silent: the fifths to and from that pitch class sound nowhere.
    std::vector<int> every_db;
    for (int key = 1; key < NUM_MIDI_KEYS; key += 12) every_db.push_back(key);
    const WithSilentKeys f_sharp_silent(get_tuning("meantone"), {66});
    const auto moved = wolf_fifths(key_fifths(f_sharp_silent, 60, 261.626));
    ASSERT_EQ(moved.size(), 1U);
    EXPECT_EQ(moved[0].low_key, 54);

    const WithSilentKeys db_silent(get_tuning("meantone"), every_db);
    const auto fifths = key_fifths(db_silent, 60, 261.626);
    EXPECT_EQ(fifths.size(), 10U);
    EXPECT_TRUE(wolf_fifths(fifths).empty());

    EXPECT_TRUE(key_fifths(FiveEqual(), 60, 261.626).empty());
    EXPECT_TRUE(widest_fifths({}).empty());
}
