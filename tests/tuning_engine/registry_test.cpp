/*
 * Checks the fixed list of built-in tunings, with its six entries in order and their ids, display
 * names and non-empty descriptions. It also checks that get_tuning returns the listed object for a
 * known id and throws std::out_of_range for any other string.
 */
#include "tuning_engine/registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace tonvela::tuning;

TEST(Registry, SixSystemsInTheirFixedOrder) {
    struct Entry {
        const char* id;
        const char* display_name;
    };
    const Entry expected[] = {
        {"equal", "Temperamento igual"},
        {"pythagorean", "Pitagórica"},
        {"meantone", "Mesotónico (1/4 de coma)"},
        {"werckmeister3", "Werckmeister III"},
        {"just_5limit", "Justa (5-limit)"},
        {"harmonic_series", "Serie armónica"},
    };
    ASSERT_EQ(AVAILABLE_TUNINGS.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].id);
        const ChromaticTuning* tuning = AVAILABLE_TUNINGS[i];
        EXPECT_EQ(tuning->id(), expected[i].id);
        EXPECT_EQ(tuning->display_name(), expected[i].display_name);
        EXPECT_FALSE(tuning->description().empty());
        // The id also names the synthesizer's tuning table, which holds 15
        // characters plus the terminator.
        EXPECT_LE(tuning->id().size(), 15u);
        // get_tuning must return the very object held in AVAILABLE_TUNINGS, compared by address.
        EXPECT_EQ(&get_tuning(expected[i].id), tuning);
    }
}

TEST(Registry, UnknownIdsAreALookupError) {
    // Lookup is exact: a change of case, a trailing space, a prefix of a real id and the empty
    // string all fail.
    for (const char* id : {"", "Equal", "equal ", "werckmeister", "preview"}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(get_tuning(id), std::out_of_range);
    }
    EXPECT_EQ(&get_tuning("equal"), AVAILABLE_TUNINGS.front());
}
