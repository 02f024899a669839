/*
 * Checks that interval_name names a semitone count the same way for upward and downward intervals.
 * The names cover simple intervals, compounds over several octaves, and tritones written as
 * "tritono" plus an octave.
 */
#include "music_theory/intervals.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace tonvela::music_theory;

TEST(IntervalName, SimpleAndCompoundIntervalsBySemitones) {
    struct Case {
        int semitones;
        const char* name;
    };
    const Case cases[] = {
        {0, "unísono"},      {1, "2.ª menor"},   {2, "2.ª mayor"},  {3, "3.ª menor"},
        {4, "3.ª mayor"},    {5, "4.ª justa"},   {6, "tritono"},    {7, "5.ª justa"},
        {8, "6.ª menor"},    {9, "6.ª mayor"},   {10, "7.ª menor"}, {11, "7.ª mayor"},
        {12, "8.ª"},         {13, "9.ª menor"},  {14, "9.ª mayor"}, {15, "10.ª menor"},
        {16, "10.ª mayor"},  {17, "11.ª justa"}, {19, "12.ª justa"}, {23, "14.ª mayor"},
        {24, "15.ª"},        {28, "17.ª mayor"}, {36, "22.ª"},
        {18, "tritono + 8.ª"}, {30, "tritono + 15.ª"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semitones);
        EXPECT_EQ(interval_name(c.semitones), c.name);
        // Downward intervals are named by their size.
        EXPECT_EQ(interval_name(-c.semitones), c.name);
    }
}

TEST(IntervalName, ExtremeCountsStillGiveAName) {
    EXPECT_EQ(interval_name(120), "71.ª");  // ten octaves: 1 + 7 * 10
    // INT_MIN has no positive counterpart in int, so only that some name comes back is checked.
    EXPECT_FALSE(interval_name(INT_MIN).empty());
    // INT_MAX can be negated, so its downward form must give the same name.
    EXPECT_EQ(interval_name(INT_MAX), interval_name(-INT_MAX));
}
