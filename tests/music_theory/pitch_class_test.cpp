/*
 * Tests floor_div, floor_mod and pitch_class. All three round toward negative infinity, so a
 * remainder always lies in 0 to divisor - 1 and negative notes wrap upward: -1 gives pitch class
 * 11.
 */
#include "music_theory/pitch_class.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace tonvela::music_theory;

// Compiling this line proves both functions can run in constant expressions.
static_assert(pitch_class(-1) == 11 && floor_div(-1, 12) == -1, "usable in constant expressions");

TEST(FloorDivision, KnownValuesAroundZeroAndAtTheIntLimits) {
    struct Case {
        int value;
        int divisor;
        int quotient;
        int remainder;
    };
    const Case cases[] = {
        {-13, 12, -2, 11}, {-12, 12, -1, 0}, {-1, 12, -1, 11}, {0, 12, 0, 0},
        {11, 12, 0, 11},   {12, 12, 1, 0},   {-8, 7, -2, 6},   {-7, 7, -1, 0},
        // The remainder must not go through quotient * divisor, which overflows here.
        {INT_MIN, 12, -178956971, 4}, {INT_MAX, 12, 178956970, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " / " << c.divisor);
        EXPECT_EQ(floor_div(c.value, c.divisor), c.quotient);
        EXPECT_EQ(floor_mod(c.value, c.divisor), c.remainder);
    }
}

TEST(FloorDivision, AgreesWithFloorOfTheRealQuotient) {
    for (const int divisor : {1, 3, 7, 12}) {
        for (int value = -60; value <= 60; ++value) {
            SCOPED_TRACE(testing::Message() << value << " / " << divisor);
            // Reference value from a floating-point floor, exact for these small inputs.
            const int quotient = static_cast<int>(std::floor(static_cast<double>(value) / divisor));
            ASSERT_EQ(floor_div(value, divisor), quotient);
            // value - quotient * divisor cannot overflow in this range, so it is a valid check
            // here.
            ASSERT_EQ(floor_mod(value, divisor), value - quotient * divisor);
        }
    }
}

TEST(PitchClass, MidiNotesAndNegativeSemitoneCounts) {
    struct Case {
        int note;
        int pitch_class;
    };
    // 61 - 62 is a descending semitone, -1, whose pitch class is 11.
    const Case cases[] = {{60, 0}, {61, 1}, {71, 11}, {127, 7}, {0, 0}, {-1, 11}, {-12, 0}, {-13, 11}, {61 - 62, 11}};
    for (const Case& c : cases) {
        EXPECT_EQ(pitch_class(c.note), c.pitch_class) << "note " << c.note;
    }
}
