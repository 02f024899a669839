// A tuning in numbers against what the treatises say of each temperament:
// which fifths are tempered by which fraction of which comma, where the wolf
// lies, the thirds, each degree against equal and just, every interval, and
// the CSV text.

#include "tuning_engine/tuning_numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tuning_engine/registry.h"

using namespace tonvela::tuning;

namespace {

constexpr double C4_HZ = 261.626;

// Captures a built-in system as the numbers functions see it: degree cents from the tonic, a
// 1200-cent period, the tonic key, and the key frequencies built on that tonic.
TuningSnapshot snapshot_of(const ChromaticTuning& system, int tonic_note = 60, double tonic_hz = C4_HZ) {
    return {system.degree_cents(), 1200.0, tonic_note, system.key_frequencies(tonic_note, tonic_hz)};
}

// A period divided into n equal parts, on C4 at 261.626 Hz, key k above the tonic
// sounding degree k: an independent model of a Scala scale of equal parts.
TuningSnapshot equal_division(int parts, double period) {
    TuningSnapshot tuning;
    tuning.period_cents = period;
    tuning.tonic_note = 60;
    for (int degree = 0; degree < parts; ++degree) tuning.degree_cents.push_back(period * degree / parts);
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) {
        // Key k sounds (k − 60) steps of period/parts above C4, so with 19 parts key 79 is one
        // full period above it, 2 · 261.626 Hz; no key is silent.
        tuning.key_frequencies[static_cast<std::size_t>(key)] = C4_HZ * std::exp2(period * (key - 60) / parts / 1200.0);
    }
    return tuning;
}

// Shows an absent fraction as the dash used in the expected strings, and otherwise the default
// text with its Unicode minus.
std::string fraction_text(const std::optional<CommaFraction>& fraction) {
    return fraction ? comma_fraction_text(*fraction) : "—";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops each newline, so text that ends in one yields no empty last line, and the
    // counts below are one header plus the rows.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Two temperaments known only as published cents from C (their Scala files):
// degree 0 is C.
const std::vector<double> VALLOTTI{0.0,        94.134997,  196.089998, 298.044999, 392.179997, 501.955001,
                                   592.179997, 698.044999, 796.089998, 894.134997, 1000.0,     1090.224996};
const std::vector<double> KIRNBERGER_III{0.0,        90.224996,  193.156857, 294.134997, 386.313714, 498.044999,
                                         590.223716, 696.578428, 792.179997, 889.735285, 996.089998, 1088.268715};

}  // namespace

TEST(CommaFractions, ReadADeviationAsTheNearestSimpleFractionWithinAHundredthOfACent) {
    struct Case {
        const char* what;
        double deviation;
        const char* fifth;  // fifth_comma_fraction as text, "—" for none
        const char* third;  // third_comma_fraction
    };
    // One deviation can read differently as a fifth and as a third: Werckmeister's 696.09 is −1/4
    // c.p. for a fifth but −3/11 c.s. for a third. A deviation of 0.049 still reads as pure while
    // 0.051 reads as nothing, and two syntonic commas, meantone's wolf and NaN read as nothing for
    // both.
    const Case cases[] = {
        {"quarter-comma meantone", -SYNTONIC_COMMA_CENTS / 4, "−1/4 c.s.", "−1/4 c.s."},
        {"Werckmeister III, as published", 696.09 - PURE_FIFTH_CENTS, "−1/4 c.p.", "−3/11 c.s."},
        {"Vallotti", -PYTHAGOREAN_COMMA_CENTS / 6, "−1/6 c.p.", "−2/11 c.s."},
        {"equal temperament", 700.0 - PURE_FIFTH_CENTS, "−1/12 c.p.", "−1/11 c.s."},
        {"Kirnberger III's F#-C#", -SCHISMA_CENTS, "−1 esquisma", "−1 esquisma"},
        {"sixth-comma meantone", -SYNTONIC_COMMA_CENTS / 6, "−1/6 c.s.", "−1/6 c.s."},
        {"Pythagorean wolf", -PYTHAGOREAN_COMMA_CENTS, "−1 c.p.", "—"},
        {"Pythagorean third", SYNTONIC_COMMA_CENTS, "+1 c.s.", "+1 c.s."},
        {"equal third", 400.0 - PURE_MAJOR_THIRD_CENTS, "+7/11 c.s.", "+7/11 c.s."},
        {"two commas", 2 * SYNTONIC_COMMA_CENTS, "—", "—"},
        {"pure", 0.0, "0", "0"},
        {"within tolerance of pure", 0.049, "0", "0"},
        {"just outside it", 0.051, "—", "—"},
        {"quarter-comma meantone's wolf", 8400.0 - 11.0 * 300.0 * std::log2(5.0) - PURE_FIFTH_CENTS, "—", "—"},
        {"not a number", std::nan(""), "—", "—"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fraction_text(fifth_comma_fraction(c.deviation)), c.fifth);
        EXPECT_EQ(fraction_text(third_comma_fraction(c.deviation)), c.third);
    }
    // The default text uses the Unicode minus, MinusSign::ascii gives a plain hyphen, and positive
    // fractions carry an explicit plus.
    EXPECT_EQ(comma_fraction_text({-1, 4, Comma::syntonic}, MinusSign::ascii), "-1/4 c.s.");
    EXPECT_EQ(comma_fraction_text({2, 3, Comma::pythagorean}), "+2/3 c.p.");
}

TEST(CircleOfFifths, EachTemperamentTempersTheFifthsTheTreatisesSay) {
    // Shorthands for the expected texts: M is meantone's quarter syntonic comma, W is
    // Werckmeister's quarter Pythagorean comma, V is Vallotti's sixth, E is equal's twelfth, and P
    // is pure.
    const std::string M = "−1/4 c.s.", W = "−1/4 c.p.", V = "−1/6 c.p.", E = "−1/12 c.p.", P = "0";
    struct Case {
        const char* what;
        std::vector<double> degree_cents;
        // C-G, G-D, D-A, A-E, E-B, B-F#, F#-Db, Db-Ab, Ab-Eb, Eb-Bb, Bb-F, F-C
        std::vector<std::string> fractions;
        int wolf;  // index of the wolf in that order, -1 for none
        double wolf_deviation;
    };
    // The Pythagorean wolf is one Pythagorean comma narrow (−23.460) and meantone's is 35.682
    // wide, both on F#-Db at index 6; the other four tunings have no wolf.
    const Case cases[] = {
        {"meantone", get_tuning("meantone").degree_cents(), {M, M, M, M, M, M, "—", M, M, M, M, M}, 6, 35.682},
        {"Pythagorean", get_tuning("pythagorean").degree_cents(), {P, P, P, P, P, P, "−1 c.p.", P, P, P, P, P}, 6,
         -23.460},
        {"Werckmeister III", get_tuning("werckmeister3").degree_cents(), {W, W, W, P, P, W, P, P, P, P, P, P}, -1, 0},
        {"equal", get_tuning("equal").degree_cents(), {E, E, E, E, E, E, E, E, E, E, E, E}, -1, 0},
        {"Vallotti", VALLOTTI, {V, V, V, V, V, P, P, P, P, P, P, V}, -1, 0},
        {"Kirnberger III",
         KIRNBERGER_III,
         {M, M, M, M, P, P, "−1 esquisma", P, P, P, P, P},
         -1,
         0},
    };
    // Spelled for C major, as the window spells them.
    const std::vector<std::string> lows{"C", "G", "D", "A", "E", "B", "F#", "Db", "Ab", "Eb", "Bb", "F"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tonic pitch class 0 puts degree 0 on C, so the circle and its names start at C.
        const CircleOfFifths circle = circle_of_fifths(c.degree_cents, 0);
        ASSERT_EQ(circle.fifths.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            const CircleFifth& fifth = circle.fifths[i];
            EXPECT_EQ(fifth.low_name, lows[i]);
            EXPECT_EQ(fifth.high_name, lows[(i + 1) % 12]);
            EXPECT_EQ(fraction_text(fifth.fraction), c.fractions[i]);
            EXPECT_EQ(fifth.wolf, static_cast<int>(i) == c.wolf);
            EXPECT_NEAR(fifth.cents, PURE_FIFTH_CENTS + fifth.deviation_cents, 1e-9);
            if (static_cast<int>(i) == c.wolf) {
                EXPECT_NEAR(fifth.deviation_cents, c.wolf_deviation, 5e-4);
            }
        }
        // Twelve pure fifths overshoot seven octaves by a Pythagorean comma, so in any closed
        // twelve-note tuning the deviations sum to minus that comma, however they are spread.
        EXPECT_NEAR(circle.deviation_sum_cents, -PYTHAGOREAN_COMMA_CENTS, 1e-5);
    }
    // Meantone's C-G is a quarter syntonic comma narrow, 21.506 / 4 ≈ 5.377, and equal
    // temperament's A-E, at index 3, is 700 − 701.955 = −1.955.
    EXPECT_NEAR(circle_of_fifths(get_tuning("meantone").degree_cents(), 0).fifths[0].deviation_cents, -5.377, 5e-4);
    EXPECT_NEAR(circle_of_fifths(get_tuning("equal").degree_cents(), 0).fifths[3].deviation_cents, -1.955, 5e-4);
}

TEST(CircleOfFifths, StartsAtCAndFollowsTheKeysForEveryTonicOfEveryTuning) {
    for (const ChromaticTuning* system : AVAILABLE_TUNINGS) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            SCOPED_TRACE(system->id() + " on pitch class " + std::to_string(tonic));
            // Each system is rebuilt on key 60 plus the pitch class, so its degree cents count
            // from that tonic while the circle must still start at C.
            const TuningSnapshot tuning = snapshot_of(*system, 60 + tonic);
            const CircleOfFifths circle = circle_of_fifths(tuning.degree_cents, tonic);
            EXPECT_NEAR(circle.deviation_sum_cents, -PYTHAGOREAN_COMMA_CENTS, 1e-6);
            for (std::size_t i = 0; i < 12; ++i) {
                // Against the keys themselves: the fifth and third on each
                // pitch class, measured in the octave above C4.
                const CircleFifth& fifth = circle.fifths[i];
                // Index i starts on pitch class 7i mod 12, so 0 is C, 1 is G, 2 is D and 8 is G#,
                // whatever the tonic.
                ASSERT_EQ(fifth.low_pitch_class, static_cast<int>(7 * i % 12));
                const auto hz = [&](int key) { return tuning.key_frequencies[static_cast<std::size_t>(key)]; };
                const int low = 60 + fifth.low_pitch_class;
                // Low keys lie in C4's octave and high keys reach key 78, so each fifth and third
                // is checked against the actual key frequencies.
                EXPECT_NEAR(fifth.cents, 1200.0 * std::log2(hz(low + 7) / hz(low)), 1e-6);
                EXPECT_NEAR(circle.thirds[i].cents, 1200.0 * std::log2(hz(low + 4) / hz(low)), 1e-6);
            }
        }
    }
    // Built on the tonic, meantone's wolf moves with it: on D it is G#-D#.
    const CircleOfFifths on_d = circle_of_fifths(get_tuning("meantone").degree_cents(), 2);
    // On D, meantone's chain closes at G#-D#, whose low pitch class 8 is index 8, while index 6
    // keeps the name F#.
    EXPECT_TRUE(on_d.fifths[8].wolf);
    EXPECT_EQ(on_d.fifths[6].low_name, "F#");
    // A 19-part octave has no twelve-note circle, so the call throws std::invalid_argument.
    EXPECT_THROW(circle_of_fifths(equal_division(19, 1200.0).degree_cents, 0), std::invalid_argument);
}

TEST(CircleOfFifths, MajorThirdsAgainstFiveFourths) {
    struct Case {
        const char* what;
        std::vector<double> degree_cents;
        std::size_t index;  // C-E, G-B, D-F#, A-C#, ...
        double deviation;
        const char* fraction;
    };
    // Thirds follow the fifths' order, so index 5 is B-D#, which falls a schisma narrow of 5/4 in
    // Pythagorean. Werckmeister's 3.911 and 9.776 are 1/6 and 5/12 of the 23.460-cent Pythagorean
    // comma.
    const Case cases[] = {
        {"meantone C-E is pure", get_tuning("meantone").degree_cents(), 0, 0.0, "0"},
        {"Pythagorean C-E", get_tuning("pythagorean").degree_cents(), 0, SYNTONIC_COMMA_CENTS, "+1 c.s."},
        {"Pythagorean B-D#, across the wolf", get_tuning("pythagorean").degree_cents(), 5, -1.954, "−1 esquisma"},
        // Read in the comma the fifths are tempered by: equal temperament's
        // fifths are -1/12 c.p., so its thirds are twelfths of it too.
        {"equal A-C#", get_tuning("equal").degree_cents(), 3, 13.686, "+7/12 c.p."},
        {"Werckmeister III C-E", get_tuning("werckmeister3").degree_cents(), 0, 3.911, "+1/6 c.p."},
        {"Werckmeister III D-F#", get_tuning("werckmeister3").degree_cents(), 2, 9.776, "+5/12 c.p."},
        {"Kirnberger III C-E is pure", KIRNBERGER_III, 0, 0.0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CircleThird& third = circle_of_fifths(c.degree_cents, 0).thirds[c.index];
        EXPECT_NEAR(third.deviation_cents, c.deviation, 1e-3);
        EXPECT_EQ(fraction_text(third.fraction), c.fraction);
    }
}

TEST(DegreeTable, ComparesEachDegreeWithEqualAndWithFiveLimitJust) {
    const std::vector<DegreeNumbers> pythagorean = degree_table(snapshot_of(get_tuning("pythagorean")));
    ASSERT_EQ(pythagorean.size(), 12u);
    // In Pythagorean on C, degree 4 is 81/64, or 407.820 cents: 7.820 above equal's 400 and 21.506
    // above 5/4's 386.314. Its frequency is 261.626 Hz times 81/64.
    const DegreeNumbers& e = pythagorean[4];
    EXPECT_EQ(e.name, "E");
    EXPECT_NEAR(e.cents, 1200.0 * std::log2(81.0 / 64.0), 1e-9);
    EXPECT_EQ(e.equal_semitones, 4);
    EXPECT_NEAR(e.deviation_from_equal_cents, 7.820, 5e-4);
    EXPECT_EQ(e.just_ratio, (JustRatio{5, 4}));
    EXPECT_NEAR(e.deviation_from_just_cents, 21.506, 5e-4);
    EXPECT_NEAR(*e.frequency_hz, C4_HZ * 81.0 / 64.0, 1e-9);
    // The tritone is compared with 5-limit's 45/32, a ratio beyond the beats table.
    EXPECT_EQ(pythagorean[6].just_ratio, (JustRatio{45, 32}));

    // A 5-limit just tuning must match its own ratios at every degree, and equal temperament must
    // match equal.
    for (const DegreeNumbers& row : degree_table(snapshot_of(get_tuning("just_5limit")))) {
        SCOPED_TRACE(row.degree);
        EXPECT_NEAR(row.deviation_from_just_cents, 0.0, 1e-9);
    }
    for (const DegreeNumbers& row : degree_table(snapshot_of(get_tuning("equal")))) {
        EXPECT_NEAR(row.deviation_from_equal_cents, 0.0, 1e-9);
    }

    // Spelled for the tonic; each degree's key sounds from the tonic's octave up.
    const std::vector<DegreeNumbers> on_e_flat = degree_table(snapshot_of(get_tuning("equal"), 63, 311.127));
    EXPECT_EQ(on_e_flat[0].name, "Eb");
    EXPECT_EQ(on_e_flat[5].name, "Ab");
    EXPECT_EQ(on_e_flat[11].name, "D");
    EXPECT_NEAR(*on_e_flat[6].frequency_hz, 311.127 * std::exp2(0.5), 1e-9);
}

TEST(DegreeTable, ATuningThatIsNotTwelveToTheOctaveGetsItsOwnRows) {
    TuningSnapshot edo19 = equal_division(19, 1200.0);
    edo19.key_frequencies[65] = 0.0;  // a key its mapping leaves silent
    const std::vector<DegreeNumbers> rows = degree_table(edo19);
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows[0].name, "grado 0");
    EXPECT_EQ(rows[18].name, "grado 18");
    // Degree 6, 378.95 c: beside the equal major third and 5/4.
    EXPECT_EQ(rows[6].equal_semitones, 4);
    EXPECT_NEAR(rows[6].deviation_from_equal_cents, 1200.0 * 6 / 19 - 400.0, 1e-9);
    EXPECT_EQ(rows[6].just_ratio, (JustRatio{5, 4}));
    EXPECT_NEAR(rows[6].deviation_from_just_cents, 1200.0 * 6 / 19 - PURE_MAJOR_THIRD_CENTS, 1e-9);
    // Its highest degree, 1136.8 c, lies nearer the octave than any semitone below it.
    EXPECT_EQ(rows[18].equal_semitones, 11);
    // Key 65, silenced above, is degree 5's key in the tonic's octave, so that row has no
    // frequency.
    EXPECT_FALSE(rows[5].frequency_hz.has_value());
    // Degree 18 sounds from key 78, 18 of 19 parts above C4.
    EXPECT_NEAR(*rows[18].frequency_hz, C4_HZ * std::exp2(18.0 / 19.0), 1e-9);
}

TEST(IntervalMatrix, EveryDegreeToEveryDegreeWithinThePeriod) {
    // The matrix holds one cell per ordered pair of degrees, read with at(from, to). Intervals go
    // upward and wrap within the period, so B to C, at(11, 0), is 100 cents.
    const IntervalMatrix equal = interval_matrix(snapshot_of(get_tuning("equal")));
    ASSERT_EQ(equal.size(), 12);
    for (int from = 0; from < 12; ++from) {
        SCOPED_TRACE(from);
        const IntervalNumbers& third = equal.at(from, (from + 4) % 12);
        EXPECT_NEAR(third.cents, 400.0, 1e-9);
        EXPECT_EQ(third.just_ratio, (JustRatio{5, 4}));
        EXPECT_NEAR(third.deviation_cents, 13.686, 5e-4);
        EXPECT_EQ(equal.at(from, from).cents, 0.0);
        EXPECT_EQ(equal.at(from, from).just_ratio, (JustRatio{1, 1}));
    }
    EXPECT_NEAR(equal.at(11, 0).cents, 100.0, 1e-9);

    // Meantone's wolf F#->Db is seven keys: still read against 3/2, not 14/9.
    const IntervalMatrix meantone = interval_matrix(snapshot_of(get_tuning("meantone")));
    EXPECT_EQ(meantone.at(6, 1).just_ratio, (JustRatio{3, 2}));
    EXPECT_NEAR(meantone.at(6, 1).deviation_cents, 35.682, 5e-4);

    const IntervalMatrix edo19 = interval_matrix(equal_division(19, 1200.0));
    ASSERT_EQ(edo19.size(), 19);
    // cells holds size² entries, 19 · 19 = 361, and at(3, 9) spans six steps, 378.95 cents,
    // nearest 5/4.
    ASSERT_EQ(edo19.cells.size(), 361u);
    EXPECT_EQ(edo19.at(3, 9).just_ratio, (JustRatio{5, 4}));
    EXPECT_NEAR(edo19.at(18, 0).cents, 1200.0 / 19, 1e-9);

    // A period other than the octave wraps at the period: the tritave of 3/1.
    const double tritave = 1200.0 * std::log2(3.0);
    // Thirteen equal parts of the 3/1 tritave: from degree 12 up to 0 is one part, and from 0 up
    // to 12 is twelve.
    const IntervalMatrix bohlen_pierce = interval_matrix(equal_division(13, tritave));
    EXPECT_NEAR(bohlen_pierce.at(12, 0).cents, tritave / 13, 1e-9);
    EXPECT_NEAR(bohlen_pierce.at(0, 12).cents, tritave * 12 / 13, 1e-9);
}

TEST(DegreeDifferences, OnlyBetweenTuningsOfTheSameShape) {
    // Differences are per degree, first minus second: meantone's E at 386.314 minus equal's 400
    // gives −13.686.
    const auto differences =
        degree_differences(snapshot_of(get_tuning("meantone")), snapshot_of(get_tuning("equal")));
    ASSERT_TRUE(differences.has_value());
    EXPECT_NEAR((*differences)[4], -13.686, 5e-4);
    // Tunings with different degree counts, here 19 against 12, give no differences.
    EXPECT_FALSE(degree_differences(equal_division(19, 1200.0), snapshot_of(get_tuning("equal"))).has_value());
}

TEST(TuningNumbersCsv, HeadersAndDecimalPointsWhateverTheLocale) {
    // Under a decimal-comma locale, as Qt leaves the C library in Spain.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "es_ES.UTF-8");

    const std::vector<std::string> degrees =
        lines_of(degree_table_csv(degree_table(snapshot_of(get_tuning("pythagorean")))));
    // One header line plus one line per degree gives 1 + 12.
    ASSERT_EQ(degrees.size(), 13u);
    EXPECT_EQ(degrees[0],
              "degree,name,cents,equal_semitones,deviation_from_equal_cents,just_ratio,deviation_from_just_cents,"
              "frequency_hz");
    // Numbers are written with three decimals and a decimal point, not the locale's comma;
    // degrees[5] is degree 4, E.
    EXPECT_EQ(degrees[5], "4,E,407.820,4,7.820,5/4,21.506,331.120");
    EXPECT_EQ(degrees[1], "0,C,0.000,0,0.000,1/1,0.000,261.626");

    TuningSnapshot silent = equal_division(19, 1200.0);
    silent.key_frequencies[60] = 0.0;
    // With key 60 silent, degree 0 has no frequency, so its last field is left empty.
    EXPECT_EQ(lines_of(degree_table_csv(degree_table(silent)))[1], "0,grado 0,0.000,0,0.000,1/1,0.000,");

    const std::vector<std::string> intervals =
        lines_of(interval_matrix_csv(interval_matrix(snapshot_of(get_tuning("equal")))));
    // Interval rows run from-major, at row 1 + from · 12 + to, so row 1 + 4 is C to E and row 1 +
    // 132 is B up to C.
    ASSERT_EQ(intervals.size(), 1u + 144u);
    EXPECT_EQ(intervals[0], "from_degree,from_name,to_degree,to_name,cents,just_ratio,deviation_cents");
    EXPECT_EQ(intervals[1 + 4], "0,C,4,E,400.000,5/4,13.686");
    EXPECT_EQ(intervals[1 + 11 * 12], "11,B,0,C,100.000,16/15,-11.731");

    const std::vector<std::string> circle =
        lines_of(circle_of_fifths_csv(circle_of_fifths(get_tuning("meantone").degree_cents(), 0)));
    // After the header, the circle CSV lists the twelve fifths and then the twelve major thirds.
    ASSERT_EQ(circle.size(), 1u + 24u);
    EXPECT_EQ(circle[0], "interval,from,to,cents,pure_ratio,deviation_cents,comma_fraction,wolf");
    // Minus signs here are ASCII hyphens. The wolf row, the seventh fifth F#-Db, has an empty
    // comma_fraction and "yes".
    EXPECT_EQ(circle[1], "fifth,C,G,696.578,3/2,-5.377,-1/4 c.s.,no");
    EXPECT_EQ(circle[7], "fifth,F#,Db,737.637,3/2,35.682,,yes");
    EXPECT_EQ(circle[13], "major_third,C,E,386.314,5/4,0.000,0,no");

    std::setlocale(LC_ALL, saved.c_str());
}
