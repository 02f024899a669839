/*
 * Tests three helpers in the tuning engine's detail namespace that turn a fifth into twelve degree
 * ratios: each degree's place on a chain of fifths, the folding of a ratio into one octave, and
 * the degree ratios built from a given fifth.
 */
#include "tuning_engine/chain_of_fifths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace tonvela::tuning;

TEST(ChainOfFifths, FifthsForEachDegree) {
    // The chain runs from five fifths down to six up, and each entry f satisfies 7f ≡ degree (mod
    // 12); for degree 1, 7 · (−5) = −35 ≡ 1.
    const int expected[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    for (int degree = 0; degree < 12; ++degree) {
        SCOPED_TRACE(degree);
        EXPECT_EQ(detail::fifths_for_degree(degree), expected[degree]);
    }
    EXPECT_THROW(detail::fifths_for_degree(-1), std::logic_error);
    EXPECT_THROW(detail::fifths_for_degree(12), std::logic_error);
}

TEST(ChainOfFifths, ReduceToOctave) {
    struct Case {
        double ratio;
        double reduced;
    };
    // Results fall in [1, 2): 3.0 halves once to 1.5, 0.75 doubles once to 1.5, and 2.0 comes down
    // to 1.0 rather than staying at 2.0.
    const Case cases[] = {
        {1.0, 1.0}, {2.0, 1.0}, {3.0, 1.5}, {0.75, 1.5}, {0.5, 1.0}, {1.999, 1.999}, {1024.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        EXPECT_EQ(detail::reduce_to_octave(c.ratio), c.reduced);
    }
    // These would otherwise loop for ever.
    EXPECT_THROW(detail::reduce_to_octave(0.0), std::invalid_argument);
    EXPECT_THROW(detail::reduce_to_octave(-1.0), std::invalid_argument);
    EXPECT_THROW(detail::reduce_to_octave(INFINITY), std::invalid_argument);
    EXPECT_THROW(detail::reduce_to_octave(NAN), std::invalid_argument);
}

TEST(ChainOfFifths, EqualTemperedFifthsGiveEqualTemperament) {
    // A 700-cent fifth must place each degree exactly 100 cents per step above the tonic.
    const auto ratios = detail::degree_ratios_from_fifth(std::exp2(7.0 / 12.0));
    for (int degree = 0; degree < 12; ++degree) {
        SCOPED_TRACE(degree);
        EXPECT_NEAR(1200.0 * std::log2(ratios[degree]), 100.0 * degree, 1e-9);
    }
}
