// Temperaments kept on their historical keys: what a tonic other than C does
// to them, where the meantone's wolf lies, and which tunings have keys to keep.

#include "tuning_engine/historical_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tuning_engine/registry.h"

using namespace tonvela::tuning;

namespace {

constexpr int C4 = 60;

double interval_cents(const FrequencyTable& keys, int low, int high) {
    return 1200.0 * std::log2(keys[static_cast<std::size_t>(high)] / keys[static_cast<std::size_t>(low)]);
}

// A scale of `degrees` steps to the octave, with or without a mapping of its
// own: what a loaded Scala file looks like to the rest of the program.
class LoadedScale : public TuningSystem {
public:
    LoadedScale(std::vector<double> cents, bool mapped)
        : TuningSystem("escala.scl", "Escala", ""), _cents(std::move(cents)), _mapped(mapped) {}
    FrequencyTable key_frequencies(int, double root_freq) const override {
        FrequencyTable keys{};
        keys.fill(root_freq);
        return keys;
    }
    std::vector<double> degree_cents() const override { return _cents; }
    std::optional<int> degree_of_key(int, int) const override { return 0; }
    std::optional<std::pair<int, double>> fixed_reference() const override {
        return _mapped ? std::optional<std::pair<int, double>>({69, 440.0}) : std::nullopt;
    }

private:
    std::vector<double> _cents;
    bool _mapped;
};

}  // namespace

// Werckmeister III's thirds stay on their keys whatever the tonic: C-E and
// F-A are its narrowest (390.2 c), Db-F and F#-A# its widest (408.0 c). Built
// on the tonic instead, Eb-G would be the 390.2 c third.
TEST(HistoricalKeys, WerckmeisterThirdsStayOnTheirKeys) {
    struct Third {
        int low;
        double cents;
    };
    const std::vector<Third> thirds{
        {C4, 390.225}, {C4 + 1, 407.820}, {C4 + 2, 396.090}, {C4 + 3, 401.955}, {C4 + 5, 390.225}, {C4 + 6, 407.820}};
    for (int tonic = C4; tonic < C4 + 12; ++tonic) {
        const auto kept = on_historical_keys(get_tuning("werckmeister3"), tonic % 12, WolfPosition::f_sharp_d_flat);
        const FrequencyTable keys = kept->key_frequencies(tonic, 300.0);
        EXPECT_EQ(keys[static_cast<std::size_t>(tonic)], 300.0) << tonic;
        for (const Third& third : thirds) {
            EXPECT_NEAR(interval_cents(keys, third.low, third.low + 4), third.cents, 1e-3)
                << "tonic " << tonic << ", third from " << third.low;
        }
    }
    // The default, built on the tonic, for comparison.
    const FrequencyTable on_tonic = get_tuning("werckmeister3").key_frequencies(C4 + 3, 311.127);
    EXPECT_NEAR(interval_cents(on_tonic, C4 + 3, C4 + 7), 390.225, 1e-3);
}

// With A as the tonic and 415 Hz as its frequency, the temperament stays on C
// and A4 sounds at 415 Hz: what a harpsichordist tuning at low pitch needs.
TEST(HistoricalKeys, TheTonicOnlyPlacesTheReference) {
    const auto kept = on_historical_keys(get_tuning("werckmeister3"), 9, WolfPosition::f_sharp_d_flat);
    const FrequencyTable keys = kept->key_frequencies(69, 415.0);
    EXPECT_EQ(keys[69], 415.0);
    EXPECT_NEAR(keys[60], 415.0 * std::exp2(-888.27 / 1200.0), 1e-9);
    EXPECT_NEAR(keys[57], 207.5, 1e-12);
    // On C the kept temperament is the system itself.
    const auto on_c = on_historical_keys(get_tuning("meantone"), 0, WolfPosition::f_sharp_d_flat);
    for (std::size_t d = 0; d < 12; ++d) {
        EXPECT_NEAR(on_c->degree_ratios()[d], get_tuning("meantone").degree_ratios()[d], 1e-12) << d;
    }
    EXPECT_EQ(kept->id(), "werckmeister3");
    EXPECT_EQ(kept->display_name(), "Werckmeister III");
}

// The meantone's wolf: between F# and Db on the program's chain, between G#
// and Eb on the usual keyboard's. The other fifths are 696.6 c either way,
// and the chain decides whether the black key between C and D is a low C#
// (76.0 c above C) or a high Db (117.1 c).
TEST(HistoricalKeys, TheWolfLiesWhereTheChainEnds) {
    const double fifth = 300.0 * std::log2(5.0);
    const double wolf = 8400.0 - 11.0 * fifth;
    struct Case {
        WolfPosition position;
        int wolf_low;  // pitch class of the wolf's lower key
        double c_sharp_cents;
    };
    for (const Case& c : {Case{WolfPosition::f_sharp_d_flat, 6, 117.108}, Case{WolfPosition::g_sharp_e_flat, 8, 76.049}}) {
        for (int tonic_pc : {0, 2, 7}) {
            const auto kept = on_historical_keys(get_tuning("meantone"), tonic_pc, c.position);
            const FrequencyTable keys = kept->key_frequencies(C4 + tonic_pc, 250.0);
            for (int low = C4; low < C4 + 12; ++low) {
                const double expected = (low % 12 == c.wolf_low) ? wolf : fifth;
                EXPECT_NEAR(interval_cents(keys, low, low + 7), expected, 1e-6)
                    << name_of(c.position) << ", tonic " << tonic_pc << ", fifth from " << low;
            }
            EXPECT_NEAR(interval_cents(keys, C4, C4 + 1), c.c_sharp_cents, 1e-3);
        }
    }
    EXPECT_EQ(wolf_position_named("G#-Eb"), WolfPosition::g_sharp_e_flat);
    EXPECT_EQ(wolf_position_named("F#-Db"), WolfPosition::f_sharp_d_flat);
    EXPECT_FALSE(wolf_position_named("Ab-Eb"));
}

TEST(HistoricalKeys, WhichTuningsHaveKeysToKeep) {
    struct Case {
        std::string id;
        bool keys;
        bool wolf;
    };
    for (const Case& c : {Case{"equal", false, false}, Case{"pythagorean", true, true}, Case{"meantone", true, true},
                          Case{"werckmeister3", true, false}, Case{"just_5limit", false, false},
                          Case{"harmonic_series", false, false}}) {
        EXPECT_EQ(has_historical_keys(get_tuning(c.id)), c.keys) << c.id;
        EXPECT_EQ(has_movable_wolf(get_tuning(c.id)), c.wolf) << c.id;
    }
    std::vector<double> twelve;
    for (int d = 0; d < 12; ++d) twelve.push_back(100.0 * d);
    std::vector<double> nineteen;
    for (int d = 0; d < 19; ++d) nineteen.push_back(1200.0 * d / 19);
    EXPECT_TRUE(has_historical_keys(LoadedScale(twelve, false)));
    EXPECT_FALSE(has_historical_keys(LoadedScale(twelve, true)));
    EXPECT_FALSE(has_historical_keys(LoadedScale(nineteen, false)));
    EXPECT_THROW(on_historical_keys(get_tuning("just_5limit"), 3, WolfPosition::f_sharp_d_flat), std::invalid_argument);
}
