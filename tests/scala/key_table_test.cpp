// Key frequencies against exact rational arithmetic done here, not against
// the library's own expression.
#include "scala/key_table.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

using namespace tonvela::scala;

namespace {

// Exact fraction for the expected frequencies; every value, including each product and quotient,
// goes through the constructor and so is kept in lowest terms, which keeps the numbers small over
// repeated multiplications by the period.
struct Rational {
    long long num = 0;
    long long den = 1;

    // Divides both parts by their gcd, so Rational(6, 8) holds 3/4 and Rational(0, 5) holds 0/1.
    Rational(long long n = 0, long long d = 1) : num(n), den(d) {
        const long long g = std::gcd(num, den);
        num /= g;
        den /= g;
    }
    friend Rational operator*(Rational a, Rational b) { return {a.num * b.num, a.den * b.den}; }
    friend Rational operator/(Rational a, Rational b) { return {a.num * b.den, a.den * b.num}; }
    // Converted to double only for the final comparison, so each expectation carries a single
    // rounding.
    double value() const { return static_cast<double>(num) / static_cast<double>(den); }
};

// Both sides must agree on whether the key sounds; ASSERT_EQ returns from this helper on a
// mismatch, so *actual is never read when empty, and the streamed value shows a frequency that
// sounded unexpectedly. The tolerance is relative: 1e-12 of the expected frequency.
void expect_hz(const std::optional<double>& actual, const std::optional<Rational>& expected) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << (actual ? *actual : 0.0);
    if (expected) {
        EXPECT_NEAR(*actual, expected->value(), 1e-12 * expected->value());
    }
}

// Scala scale text: a description line, the note count, then one ratio per line, the last of them
// being the period.
const char* const JUST_12 = "Justa\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";
const char* const MAJOR_7 = "Mayor\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";

}  // namespace

// Walks out from the tonic one key at a time, multiplying by the period by
// hand whenever the degree wraps; a period of 3/1 so that nothing assumes an
// octave. Far keys leave the audible range and fall silent.
TEST(ScalaKeyTable, WithoutAMappingKeyTonicPlusKSoundsDegreeKOfItsPeriod) {
    // Three degrees plus the period 3/1; degrees holds degree 0 as 1 and the first three ratios,
    // while the period itself enters only through period_factor.
    const Scale scale = parse_scale("Tritava\n4\n5/4\n3/2\n7/4\n3/1\n");
    const std::vector<Rational> degrees = {1, {5, 4}, {3, 2}, {7, 4}};
    const int tonic = 60;
    const KeyTable table = key_frequencies(scale, tonic, 200.0);

    // A frequency outside MIN_FREQUENCY_HZ..MAX_FREQUENCY_HZ is expected as a silent key rather
    // than as a number.
    const auto expected_at = [](Rational hz) -> std::optional<Rational> {
        if (hz.value() < MIN_FREQUENCY_HZ || hz.value() > MAX_FREQUENCY_HZ) return std::nullopt;
        return hz;
    };
    Rational period_factor = 1;
    // Upward from the tonic: key 63 is degree 3, 200 · 7/4 = 350 Hz; key 64 wraps to degree 0 with
    // the factor now 3, so 600 Hz.
    for (int key = tonic, degree = 0; key < 128; ++key) {
        SCOPED_TRACE(key);
        expect_hz(table[static_cast<std::size_t>(key)], expected_at(Rational(200) * period_factor * degrees[static_cast<std::size_t>(degree)]));
        if (++degree == 4) {
            degree = 0;
            period_factor = period_factor * 3;
        }
    }
    // Downward the walk starts at degree 3 of the period below: key 59 sounds 200/3 · 7/4 = 350/3
    // Hz, key 56 is 200/3, and key 55 is degree 3 again with the factor 1/9.
    period_factor = {1, 3};
    for (int key = tonic - 1, degree = 3; key >= 0; --key) {
        SCOPED_TRACE(key);
        expect_hz(table[static_cast<std::size_t>(key)], expected_at(Rational(200) * period_factor * degrees[static_cast<std::size_t>(degree)]));
        if (--degree < 0) {
            degree = 3;
            period_factor = period_factor / 3;
        }
    }
    // Pins the top key silent on its own, independently of what the loop derived from the range
    // limits.
    EXPECT_FALSE(table[127].has_value()) << "3^17 times 200 Hz is out of any synthesizer's range";
}

// With no notes the tonic is the only degree and the period defaults to 2/1, so neighbouring keys
// are an octave apart: key 61 is 500 Hz and key 58, two octaves down, 62.5 Hz.
TEST(ScalaKeyTable, TheZeroNoteScaleSoundsOctavesOfTheTonic) {
    const KeyTable table = key_frequencies(parse_scale("Unísono\n0\n"), 60, 250.0);
    expect_hz(table[60], Rational(250));
    expect_hz(table[61], Rational(500));
    expect_hz(table[58], Rational(250, 4));
    expect_hz(table[72], std::nullopt);  // 250 * 2^12 Hz
}

// Mapping text fields in order: map size, first and last key, middle key, reference key, reference
// frequency, formal octave in degrees, then one entry per key of the map. In the first case the
// map is linear, so key 69 is degree 9, 5/3, which sets the middle key 60 at 440 · 3/5 = 264 Hz
// and key 61 at 264 · 16/15 = 1408/5.
TEST(ScalaKeyTable, AMappingDecidesDegreesReferenceAndRange) {
    struct Case {
        const char* name;
        std::string scl;
        std::string kbm;
        std::vector<std::pair<int, std::optional<Rational>>> keys;
    };
    // An empty expectation: the key must be silent.
    const std::optional<Rational> silent;
    // In the white-key case key 59 is entry 11 of the map below, degree 6 − 7 = −1, so 264 · 15/8
    // / 2 = 495/2; in the formal-octave-4 case key 64 starts the next map at degree 4, 5/3 of 100
    // Hz; with the reference below the range, key 48 is degree −12, half the middle, so 132 Hz
    // still puts key 60 at 264 though key 48 itself is silent.
    const std::vector<Case> cases = {
        {"linear, keys 48-72, A4 = 440 on the just scale's major sixth",
         JUST_12,
         "0\n48\n72\n60\n69\n440\n12\n",
         {{60, Rational(264)}, {69, Rational(440)}, {72, Rational(528)}, {48, Rational(132)}, {71, Rational(495)},
          {61, Rational(1408, 5)}, {47, silent}, {73, silent}}},
        {"the white keys on a 7-note scale, black keys silent",
         MAJOR_7,
         "12\n0\n127\n60\n69\n440\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n",
         {{60, Rational(264)}, {62, Rational(297)}, {64, Rational(330)}, {65, Rational(352)}, {67, Rational(396)},
          {69, Rational(440)}, {71, Rational(495)}, {72, Rational(528)}, {84, Rational(1056)}, {59, Rational(495, 2)},
          {47, Rational(495, 4)}, {127, Rational(12672)}, {0, Rational(33, 4)}, {61, silent}, {66, silent}, {70, silent}}},
        {"a formal octave of 4 on a 5-note scale: each map of 4 keys climbs 4 degrees",
         "Cinco\n5\n9/8\n5/4\n3/2\n5/3\n2/1\n",
         "4\n0\n127\n60\n60\n100\n4\n0\n1\n2\n3\n",
         {{60, Rational(100)}, {63, Rational(150)}, {64, Rational(500, 3)}, {65, Rational(200)}, {68, Rational(300)},
          {59, Rational(250, 3)}, {56, Rational(225, 4)}}},
        {"entries left out, keys 60-76 only, the reference below them",
         JUST_12,
         "12\n60\n76\n60\n48\n132\n12\n0\n1\n2\n3\n4\n",
         {{60, Rational(264)}, {61, Rational(1408, 5)}, {64, Rational(330)}, {65, silent}, {71, silent},
          {72, Rational(528)}, {76, Rational(660)}, {77, silent}, {59, silent}, {48, silent}}},
        {"one key retuned (first = last), the reference outside it",
         JUST_12,
         "0\n64\n64\n60\n69\n440\n12\n",
         {{64, Rational(330)}, {63, silent}, {65, silent}, {69, silent}, {0, silent}, {127, silent}}},
        {"one key on a one-entry map, the key its own reference",
         MAJOR_7,
         "1\n0\n0\n0\n0\n8.25\n7\n0\n",
         {{0, Rational(33, 4)}, {1, silent}, {127, silent}}},
        {"an uppercase X silences a key as x does, text after it ignored",
         MAJOR_7,
         "12\n0\n127\n60\n69\n440\n7\n0\nX\n1\nX ! sin tecla\n2\n3\nx\n4\nX\n5\nX\n6\n",
         {{60, Rational(264)}, {61, silent}, {63, silent}, {66, silent}, {68, silent}, {70, silent}, {69, Rational(440)},
          {71, Rational(495)}, {73, silent}, {72, Rational(528)}}},
        {"entries and formal octave beyond a four-note scale: degree D >= 4 lies in a period above",
         "Cuatro\n4\n5/4\n3/2\n7/4\n2/1\n",
         "12\n0\n127\n60\n60\n100\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
         {{60, Rational(100)}, {63, Rational(175)}, {64, Rational(200)}, {65, Rational(250)}, {71, Rational(700)},
          {72, Rational(800)}, {59, Rational(175, 2)}, {48, Rational(25, 2)}}},
        {"a linear mapping on a 3/1 period",
         "Dos\n2\n5/3\n3/1\n",
         "0\n0\n127\n60\n62\n900\n0\n",
         {{62, Rational(900)}, {60, Rational(300)}, {61, Rational(500)}, {63, Rational(1500)}, {58, Rational(100)},
          {59, Rational(500, 3)}}},
    };
    // The table comes from the scale and the mapping alone; no tonic or frequency argument is
    // passed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyTable table = key_frequencies(parse_scale(c.scl), parse_mapping(c.kbm));
        for (const auto& [key, hz] : c.keys) {
            SCOPED_TRACE(key);
            expect_hz(table[static_cast<std::size_t>(key)], hz);
        }
    }
}

// mapped_degree counts from the middle key across maps, adding the formal octave of 7 per map: key
// 72 is degree 7, key 59 is entry 11 of the map below, 6 − 7 = −1, and key 84 is 14. Keys mapped
// to x and keys outside 48..84 give no degree.
TEST(ScalaKeyTable, MappedDegreeOfAKey) {
    const KeyboardMapping white_keys = parse_mapping("12\n48\n84\n60\n69\n440\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    const std::pair<int, std::optional<int>> keys[] = {
        {60, 0}, {64, 2}, {71, 6}, {72, 7}, {59, -1}, {47, std::nullopt}, {48, -7}, {84, 14}, {85, std::nullopt}, {61, std::nullopt}};
    for (const auto& [key, degree] : keys) EXPECT_EQ(mapped_degree(white_keys, key), degree) << key;
}
