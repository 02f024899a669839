/*
 * Checks every tuning in the registry against expected tables that the test builds itself, from
 * fractions, stacked meantone fifths, harmonics or fixed cents. The registry is reached through
 * AVAILABLE_TUNINGS and get_tuning, and each tuning is read only through id and degree_ratios.
 * Most comparisons are in cents, so one tolerance serves every degree. Further tests check
 * ordering within the octave and exact fraction values. They also check known intervals and which
 * Werckmeister fifths are narrowed.
 */
#include "tuning_engine/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

using namespace tonvela::tuning;

namespace {

// There are 1200 cents to the ratio 2, so 3/2 gives about 701.955 and 1 gives 0.
double cents_of(double ratio) {
    return 1200.0 * std::log2(ratio);
}

struct Fraction {
    int numerator;
    int denominator;
    // The numerator is cast first, so 256/243 divides as doubles rather than truncating to 1.
    double value() const { return static_cast<double>(numerator) / denominator; }
};

constexpr std::array<Fraction, 12> PYTHAGOREAN_FRACTIONS{{
    {1, 1}, {256, 243}, {9, 8}, {32, 27}, {81, 64}, {4, 3},
    {729, 512}, {3, 2}, {128, 81}, {27, 16}, {16, 9}, {243, 128},
}};

constexpr std::array<Fraction, 12> JUST_FRACTIONS{{
    {1, 1}, {16, 15}, {9, 8}, {6, 5}, {5, 4}, {4, 3},
    {45, 32}, {3, 2}, {8, 5}, {5, 3}, {9, 5}, {15, 8},
}};

constexpr std::array<double, 12> WERCKMEISTER_CENTS{
    0.0, 90.225, 192.18, 294.135, 390.225, 498.045, 588.27, 696.09, 792.18, 888.27, 996.09, 1092.18,
};

// Each meantone degree as fifths of 5^(1/4) plus whole octaves, worked out by
// hand: degree 1 is five fifths down and three octaves up, and so on.
struct FifthsAndOctaves {
    // The count of fifths, each of 5^(1/4); a negative count means fifths downward.
    int fifths;
    int octaves;
};
constexpr std::array<FifthsAndOctaves, 12> MEANTONE_STEPS{{
    {0, 0}, {-5, 3}, {2, -1}, {-3, 2}, {4, -2}, {-1, 1},
    {6, -3}, {1, 0}, {-4, 3}, {3, -1}, {-2, 2}, {5, -2},
}};

// Harmonic-series degrees from harmonics of the tonic: the scale degrees are
// harmonic / 8, the others the midpoint in cents of their two neighbours.
std::array<double, 12> harmonic_series_cents() {
    std::array<double, 12> cents{};
    // Each pair is {degree, harmonic}; for example degree 5 takes harmonic 11, giving 11/8, about
    // 551.318 cents.
    const int scale[][2] = {{0, 8}, {2, 9}, {4, 10}, {5, 11}, {7, 12}, {9, 13}, {11, 14}};
    for (const auto& [degree, harmonic] : scale) {
        cents[degree] = cents_of(harmonic / 8.0);
    }
    // Every neighbour d-1 and d+1 is set by the loop above; degree 10 averages 13/8 and 14/8,
    // which is their geometric mean sqrt(13*14)/8.
    for (int degree : {1, 3, 6, 8, 10}) {
        cents[degree] = (cents[degree - 1] + cents[degree + 1]) / 2.0;
    }
    return cents;
}

std::array<double, 12> expected_cents(const std::string& id) {
    std::array<double, 12> cents{};
    for (int d = 0; d < 12; ++d) {
        if (id == "equal") {
            cents[d] = 100.0 * d;
        } else if (id == "pythagorean") {
            cents[d] = cents_of(PYTHAGOREAN_FRACTIONS[d].value());
        } else if (id == "meantone") {
            // This is a quarter of 1200*log2(5), the size in cents of 5^(1/4), about 696.578.
            const double fifth_cents = 300.0 * std::log2(5.0);
            cents[d] = MEANTONE_STEPS[d].fifths * fifth_cents + 1200.0 * MEANTONE_STEPS[d].octaves;
        } else if (id == "werckmeister3") {
            cents[d] = WERCKMEISTER_CENTS[d];
        } else if (id == "just_5limit") {
            cents[d] = cents_of(JUST_FRACTIONS[d].value());
        } else if (id == "harmonic_series") {
            // Returns the whole table on the first pass, whatever d is.
            return harmonic_series_cents();
        } else {
            // An unknown id reports a failure on each of the 12 passes and leaves zeros.
            ADD_FAILURE() << "no expected table for " << id;
        }
    }
    return cents;
}

}  // namespace

TEST(TuningSystems, EveryDegreeMatchesItsConstruction) {
    // Stops the test if the registry count changes, since expected_cents has one branch per known
    // id.
    ASSERT_EQ(AVAILABLE_TUNINGS.size(), 6u);
    for (const ChromaticTuning* tuning : AVAILABLE_TUNINGS) {
        const std::array<double, 12> expected = expected_cents(tuning->id());
        for (int d = 0; d < 12; ++d) {
            SCOPED_TRACE(tuning->id() + " degree " + std::to_string(d));
            EXPECT_NEAR(cents_of(tuning->degree_ratios()[d]), expected[d], 1e-9);
        }
    }
}

TEST(TuningSystems, DegreeRatiosStartAtOneAndRiseWithinTheOctave) {
    for (const ChromaticTuning* tuning : AVAILABLE_TUNINGS) {
        SCOPED_TRACE(tuning->id());
        const auto& ratios = tuning->degree_ratios();
        // Exact equality: the tonic must be exactly 1.0, not merely close.
        EXPECT_EQ(ratios[0], 1.0);
        for (int d = 1; d < 12; ++d) {
            EXPECT_GT(ratios[d], ratios[d - 1]) << "degree " << d;
        }
        // Below 2.0, so degree 11 never reaches or repeats the octave.
        EXPECT_LT(ratios[11], 2.0);
    }
}

TEST(TuningSystems, FractionTablesHoldToDoublePrecision) {
    for (int d = 0; d < 12; ++d) {
        SCOPED_TRACE(d);
        EXPECT_DOUBLE_EQ(get_tuning("pythagorean").degree_ratios()[d], PYTHAGOREAN_FRACTIONS[d].value());
        // Just ratios must equal the double quotient bit for bit, while Pythagorean ones may
        // differ by a few ULPs.
        EXPECT_EQ(get_tuning("just_5limit").degree_ratios()[d], JUST_FRACTIONS[d].value());
    }
    const auto& meantone = get_tuning("meantone").degree_ratios();
    EXPECT_NEAR(meantone[4], 5.0 / 4.0, 1e-12);
    // Two fifths less an octave: 5^(2/4)/2 = sqrt(5)/2.
    EXPECT_NEAR(meantone[2], std::sqrt(5.0) / 2.0, 1e-12);
    const auto& harmonic = get_tuning("harmonic_series").degree_ratios();
    EXPECT_EQ(harmonic[5], 11.0 / 8.0);
    EXPECT_EQ(harmonic[11], 7.0 / 4.0);
    EXPECT_DOUBLE_EQ(harmonic[10], std::sqrt(13.0 * 14.0) / 8.0);
}

TEST(TuningSystems, CharacteristicIntervalsInCents) {
    struct Case {
        const char* id;
        int degree;
        double cents;
    };
    const Case cases[] = {
        {"pythagorean", 6, 611.730},      // six fifths up, not 1024/729
        {"pythagorean", 1, 90.225},       // five fifths down
        {"meantone", 6, 579.471},
        {"just_5limit", 6, 590.224},
        {"just_5limit", 10, 1017.596},
        {"harmonic_series", 5, 551.318},
        {"harmonic_series", 11, 968.826},
        {"harmonic_series", 10, 904.677},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " degree " + std::to_string(c.degree));
        // The 5e-4 tolerance suits cents given to three decimals.
        EXPECT_NEAR(cents_of(get_tuning(c.id).degree_ratios()[c.degree]), c.cents, 5e-4);
    }
}

// Werckmeister III as described to the user: a quarter of the Pythagorean
// comma off each of the fifths C-G, G-D, D-A and B-F#, the other eight pure.
TEST(TuningSystems, WerckmeisterNarrowsExactlyFourFifths) {
    const auto& ratios = get_tuning("werckmeister3").degree_ratios();
    const double pure = cents_of(1.5);
    // Twelve pure fifths over seven octaves is the Pythagorean comma, about 23.460 cents.
    const double comma = cents_of(std::pow(1.5, 12) / std::pow(2.0, 7));
    for (int d = 0; d < 12; ++d) {
        SCOPED_TRACE(d);
        const int upper = (d + 7) % 12;
        // Adding 1200 when the upper note wraps: for d = 7 the upper is degree 2, so the fifth is
        // cents(2) - cents(7) + 1200.
        const double fifth = cents_of(ratios[upper]) - cents_of(ratios[d]) + (d + 7 >= 12 ? 1200.0 : 0.0);
        // Degrees 0, 7, 2 and 11 are C, G, D and B, the lower notes of the four narrowed fifths.
        const bool tempered = d == 0 || d == 7 || d == 2 || d == 11;
        EXPECT_NEAR(fifth, tempered ? pure - comma / 4.0 : pure, 2e-3);
    }
}
