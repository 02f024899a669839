#include "tuning_engine/beats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

using namespace tonvela::tuning;

namespace {

constexpr double C3 = 130.8128;  // Hz, equal temperament with A4 = 440
constexpr double C4 = 261.6256;
constexpr double E4 = 329.6276;

std::string text(JustRatio r) { return std::to_string(r.p) + "/" + std::to_string(r.q); }

bool is_7_limit(int n) {
    for (const int prime : {2, 3, 5, 7}) {
        while (n % prime == 0) n /= prime;
    }
    return n == 1;
}

}  // namespace

TEST(JustRatios, ReducedSevenLimitWithinTwoOctavesAndSorted) {
    EXPECT_EQ(JUST_RATIOS.front(), (JustRatio{1, 1}));
    EXPECT_EQ(JUST_RATIOS.back(), (JustRatio{4, 1}));
    for (std::size_t i = 0; i < JUST_RATIOS.size(); ++i) {
        const JustRatio r = JUST_RATIOS[i];
        SCOPED_TRACE(text(r));
        EXPECT_GE(r.p, r.q);
        EXPECT_EQ(std::gcd(r.p, r.q), 1);
        EXPECT_TRUE(is_7_limit(r.p) && is_7_limit(r.q));
        EXPECT_NEAR(r.cents(), 1200.0 * std::log2(static_cast<double>(r.p) / r.q), 1e-9);
        if (i > 0) {
            EXPECT_LT(JUST_RATIOS[i - 1].cents(), r.cents());
        }
    }
    // The second octave repeats the first, 1200 cents up.
    for (std::size_t i = 1; i <= 21; ++i) {
        SCOPED_TRACE(text(JUST_RATIOS[i]));
        EXPECT_NEAR(JUST_RATIOS[i + 21].cents(), JUST_RATIOS[i].cents() + 1200.0, 1e-9);
    }
}

TEST(NearestJustRatio, EveryEntryFindsItselfAndHalfwayTheSimplerWins) {
    for (std::size_t i = 0; i < JUST_RATIOS.size(); ++i) {
        const JustRatio r = JUST_RATIOS[i];
        SCOPED_TRACE(text(r));
        EXPECT_EQ(nearest_just_ratio(r.cents()), r);
        if (i == 0) continue;
        const JustRatio below = JUST_RATIOS[i - 1];
        const double halfway = (below.cents() + r.cents()) / 2.0;
        const JustRatio simpler = below.p + below.q <= r.p + r.q ? below : r;
        EXPECT_EQ(nearest_just_ratio(halfway), simpler) << "halfway from " << text(below);
        EXPECT_EQ(nearest_just_ratio(halfway - 1e-6), below);
        EXPECT_EQ(nearest_just_ratio(halfway + 1e-6), r);
    }
}

TEST(NearestJustRatio, NoRatioOutsideTheTablesReach) {
    EXPECT_FALSE(nearest_just_ratio(-0.001));
    EXPECT_FALSE(nearest_just_ratio(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(nearest_just_ratio(2449.999), (JustRatio{4, 1}));
    EXPECT_FALSE(nearest_just_ratio(2450.001));
    EXPECT_FALSE(nearest_just_ratio(std::numeric_limits<double>::infinity()));

    // The reach ends exactly at 4/1 (2400 cents) + JUST_RATIO_REACH_CENTS,
    // inclusive, with or without a count of keys (25: one the table lacks).
    const double widest = 2400.0 + JUST_RATIO_REACH_CENTS;
    ASSERT_EQ(widest, 2450.0);
    const double past = std::nextafter(widest, 3000.0);
    for (const std::optional<int> keys : {std::optional<int>{}, std::optional<int>{24}, std::optional<int>{25}}) {
        SCOPED_TRACE(keys ? *keys : -1);
        const auto nearest = [&](double cents) { return keys ? nearest_just_ratio(cents, *keys) : nearest_just_ratio(cents); };
        EXPECT_EQ(nearest(widest), (JustRatio{4, 1}));
        EXPECT_FALSE(nearest(past));
    }
    // Two sounding notes at the edge: 50 cents wide of 4/1 still beats, the
    // upper note 4 * C3 * (2^(50/1200) - 1) = 15.332 Hz off C3's fourth
    // partial; a hair wider has no ratio and no beat.
    const IntervalBeats edge = describe_interval(C3, C3 * std::exp2(2449.9999 / 1200.0), 24);
    EXPECT_EQ(edge.ratio, (JustRatio{4, 1}));
    EXPECT_NEAR(edge.beats_per_second, 15.3324, 1e-4);
    const IntervalBeats beyond = describe_interval(C3, C3 * std::exp2(2450.0001 / 1200.0), 24);
    EXPECT_FALSE(beyond.ratio);
    EXPECT_EQ(beyond.beats_per_second, 0.0);
}

TEST(DescribeInterval, HandComputedIntervals) {
    struct Case {
        const char* name;
        double f_low;
        double f_high;
        double cents;
        JustRatio ratio;
        double deviation;
        double beats;
    };
    const Case cases[] = {
        // 4 * 329.6276 - 5 * 261.6256 = 1318.5104 - 1308.1280.
        {"equal major third C4-E4", C4, E4, 400.0, {5, 4}, 400.0 - 386.3137, 10.3824},
        // 4 * 327.0320 = 5 * 261.6256 = 1308.1280.
        {"just major third", C4, C4 * 1.25, 386.3137, {5, 4}, 0.0, 0.0},
        // G = 261.6256 * 5^(1/4) = 391.22152; 300 * log2(5) = 696.5784;
        // 3 * 261.6256 - 2 * 391.22152 = 784.8768 - 782.44304.
        {"quarter-comma meantone fifth", C4, C4 * std::pow(5.0, 0.25), 696.5784, {3, 2}, 696.5784 - 701.9550,
         2.43376},
        // G#4 = C4 * 25/16 = 408.79 (eight fifths up); Eb5 = C4 * 8 / 5^(3/4) =
        // 625.95444 (three down, two octaves up): 737.6373 cents, nearer to
        // 14/9 (764.9159) than to 3/2 (701.9550).
        // 9 * 625.95444 - 14 * 408.79 = 5633.5900 - 5723.0600.
        {"meantone wolf G#4-Eb5", C4 * 25.0 / 16.0, C4 * 8.0 / std::pow(5.0, 0.75), 737.6373, {14, 9},
         737.6373 - 764.9159, 89.4700},
        // E = 261.6256 * 81/64 = 331.1199: 4 * 331.1199 - 1308.1280.
        {"Pythagorean major third", C4, C4 * 81.0 / 64.0, 407.8200, {5, 4}, 407.8200 - 386.3137, 16.3516},
        // A tenth: 2 * 329.6276 - 5 * 130.8128 = 659.2552 - 654.0640.
        {"equal tenth C3-E4", C3, E4, 1600.0, {5, 2}, 1600.0 - 1586.3137, 5.1912},
        // 600 cents is exactly halfway between 7/5 (582.5122) and 10/7 (617.4878).
        // 5 * 261.6256 * sqrt(2) - 7 * 261.6256 = 1849.97236 - 1831.37920.
        {"equal tritone", C4, C4 * std::sqrt(2.0), 600.0, {7, 5}, 600.0 - 582.5122, 18.5932},
        // Past a double octave: the nearest ratio is 4/1, two cents narrow.
        {"two octaves and two cents", C3, C3 * std::pow(2.0, 2402.0 / 1200.0), 2402.0, {4, 1}, 2.0,
         C3 * (std::pow(2.0, 2402.0 / 1200.0) - 4.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool swapped : {false, true}) {
            const IntervalBeats got = swapped ? describe_interval(c.f_high, c.f_low) : describe_interval(c.f_low, c.f_high);
            EXPECT_NEAR(got.cents, c.cents, 1e-3);
            ASSERT_TRUE(got.ratio);
            EXPECT_EQ(*got.ratio, c.ratio) << text(*got.ratio);
            EXPECT_NEAR(got.deviation_cents, c.deviation, 1e-3);
            EXPECT_NEAR(got.beats_per_second, c.beats, 1e-3);
        }
    }
}

TEST(DescribeInterval, BeyondTheTableThereIsNoRatioAndNoBeat) {
    const IntervalBeats wide = describe_interval(C3, C3 * 5.0);  // 2786.3 cents
    EXPECT_NEAR(wide.cents, 2786.3137, 1e-3);
    EXPECT_FALSE(wide.ratio);
    EXPECT_EQ(wide.deviation_cents, 0.0);
    EXPECT_EQ(wide.beats_per_second, 0.0);

    const IntervalBeats unison = describe_interval(E4, E4);
    EXPECT_EQ(unison.ratio, (JustRatio{1, 1}));
    EXPECT_EQ(unison.beats_per_second, 0.0);
}

TEST(DescribeInterval, KeysApartChooseTheRatioOfTheIntervalTheyName) {
    // Every count of semitones in two octaves has ratios of its own.
    for (int semitones = 0; semitones <= 24; ++semitones) {
        SCOPED_TRACE(semitones);
        const auto ratio = nearest_just_ratio(100.0 * semitones, semitones);
        ASSERT_TRUE(ratio);
        EXPECT_EQ(std::lround(ratio->cents() / 100.0), semitones);
    }
    // The meantone wolf G#4-Eb5, seven keys apart, is a fifth 35.68 cents
    // wide: 2 * 625.95444 - 3 * 408.79 = 1251.90888 - 1226.37 = 25.539 beats/s.
    const IntervalBeats wolf = describe_interval(C4 * 25.0 / 16.0, C4 * 8.0 / std::pow(5.0, 0.75), 7);
    EXPECT_EQ(wolf.ratio, (JustRatio{3, 2}));
    EXPECT_NEAR(wolf.deviation_cents, 737.6373 - 701.9550, 1e-3);
    EXPECT_NEAR(wolf.beats_per_second, 25.539, 1e-3);
    // The Pythagorean wolf (Ab-Eb spelled G#-Eb: 678.495 cents, a fifth narrowed
    // by the Pythagorean comma 3^12/2^19 = 23.460 cents) and a Pythagorean third
    // are compared with the same ratios as by size.
    const double pythagorean_wolf = 1200.0 * std::log2(1.5) - 1200.0 * std::log2(std::pow(3.0, 12) / std::pow(2.0, 19));
    EXPECT_NEAR(pythagorean_wolf, 678.4950, 1e-4);
    EXPECT_EQ(nearest_just_ratio(pythagorean_wolf, 7), (JustRatio{3, 2}));
    EXPECT_EQ(nearest_just_ratio(407.8200, 4), (JustRatio{5, 4}));
    // A count the table lacks falls back to the nearest of all.
    EXPECT_EQ(nearest_just_ratio(2400.0, 30), (JustRatio{4, 1}));
}

TEST(BeatRate, DependsOnlyOnTheCoincidingPartials) {
    // A unison 1 Hz apart beats once a second; an octave whose upper note is
    // 1 Hz sharp of 2 * f beats at 1/s too (second partial of the lower
    // against the fundamental of the upper).
    EXPECT_NEAR(beat_rate(440.0, 441.0, {1, 1}), 1.0, 1e-12);
    EXPECT_NEAR(beat_rate(220.0, 441.0, {2, 1}), 1.0, 1e-12);
    // A fifth with the upper note 1 Hz sharp: its second partial is 2 Hz off
    // the lower note's third.
    EXPECT_NEAR(beat_rate(200.0, 301.0, {3, 2}), 2.0, 1e-12);
}
