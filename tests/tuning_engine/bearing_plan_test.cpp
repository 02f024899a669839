// The bearing plan: its beat rates against figures worked out by hand from the
// temperaments' historical definitions, the order's musical rules swept over
// every tuning and temperament octave, and what it refuses.

#include "tuning_engine/bearing_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <locale>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings.h"
#include "tuning_engine/fifths.h"
#include "tuning_engine/registry.h"

using namespace tonvela;
using namespace tonvela::tuning;

namespace {

constexpr int A4 = 69;
constexpr int C4 = 60;

// The twelve degree ratios of a shipped .scl file, read with just what these
// two files need (a description, the count, cents lines and the 2/1 period):
// the Scala reader belongs to another package, which this test does not link.
ChromaticTuning::DegreeRatios scl_degree_ratios(const std::string& file) {
    std::ifstream in(settings::TUNINGS_DIR / file);
    ChromaticTuning::DegreeRatios ratios{};
    ratios[0] = 1.0;
    std::string line;
    int read = 0;  // the description and the count come before the degrees
    while (std::getline(in, line) && read < 2 + 11) {
        if (line.empty() || line[0] == '!') continue;
        if (read >= 2) ratios[static_cast<std::size_t>(read - 1)] = std::exp2(std::stod(line) / 1200.0);
        ++read;
    }
    EXPECT_EQ(read, 13) << file;
    return ratios;
}

// Built on C4, as the window builds a tuning on its tonic, with A4 at a4_hz.
FrequencyTable on_c(const ChromaticTuning& system, double a4_hz) {
    return system.key_frequencies(C4, a4_hz / system.degree_ratios()[9]);
}

const ChromaticTuning& shipped(const std::string& id) {
    static const ChromaticTuning kirnberger("kirnberger3", "Kirnberger III", scl_degree_ratios("kirnberger3.scl"));
    static const ChromaticTuning vallotti("vallotti", "Vallotti", scl_degree_ratios("vallotti.scl"));
    if (id == "kirnberger3") return kirnberger;
    if (id == "vallotti") return vallotti;
    return get_tuning(id);
}

// Worked out by hand (a few lines of Python, not this code) from each
// temperament's definition on C in fractions of a comma, with A4 at 415 or
// 440 Hz and C4 = A4 / (A's ratio to C); rounded to 0.01 beat/s:
//   Werckmeister III: C-G, G-D, D-A and B-F# narrowed by 1/4 Pythagorean
//     comma (531441/524288), the rest pure;
//   Kirnberger III: C-G, G-D, D-A, A-E narrowed by 1/4 syntonic comma
//     (81/80), F#-C# by the schisma (32805/32768), the rest pure;
//   Vallotti: F-C, C-G, G-D, D-A, A-E, E-B narrowed by 1/6 Pythagorean
//     comma, the rest pure;
//   quarter-comma meantone: Db to F# by fifths of 5^(1/4), wolf F#-Db.
// A fifth f -> g beats |3f - 2g|, a fourth |4f - 3g|, a major third
// |5f - 4g|; an interval within 0.05 c of pure counts 0.
// Fifths, from F up the circle, each as it fits in F3-F4:
//   F3-C4 G3-C4 G3-D4 A3-D4 A3-E4 B3-E4 F#3-B3 F#3-C#4 G#3-C#4 G#3-Eb4 Bb3-Eb4 Bb3-F4
// Thirds: F3-A3 F#3-Bb3 G3-B3 G#3-C4 A3-C#4 Bb3-D4 B3-Eb4 C4-E4 C#4-F4
struct HandFigures {
    const char* tuning;
    double a4_hz;
    double fifths[12];
    double thirds[9];
};
constexpr HandFigures BY_HAND[] = {
    {"werckmeister3", 415.0, {0.00, 2.52, 1.88, 2.82, 0.00, 0.00, 2.37, 0.00, 0.00, 0.00, 0.00, 0.00},
     {1.87, 10.91, 5.26, 12.27, 9.42, 6.25, 10.59, 2.81, 16.36}},
    {"werckmeister3", 440.0, {0.00, 2.67, 2.00, 2.99, 0.00, 0.00, 2.51, 0.00, 0.00, 0.00, 0.00, 0.00},
     {1.99, 11.56, 5.57, 13.01, 9.98, 6.63, 11.23, 2.98, 17.34}},
    {"kirnberger3", 415.0, {0.00, 2.31, 1.73, 2.58, 1.93, 0.00, 0.00, 0.59, 0.00, 0.00, 0.00, 0.00},
     {2.57, 9.91, 2.89, 12.26, 8.53, 6.87, 13.22, 0.00, 16.34}},
    {"kirnberger3", 440.0, {0.00, 2.45, 1.83, 2.74, 2.05, 0.00, 0.00, 0.63, 0.00, 0.00, 0.00, 0.00},
     {2.73, 10.51, 3.06, 13.00, 9.04, 7.29, 14.01, 0.00, 17.33}},
    {"vallotti", 415.0, {1.12, 1.68, 1.25, 1.88, 1.40, 2.10, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00},
     {2.81, 10.89, 3.14, 10.02, 8.23, 6.25, 14.52, 4.20, 16.34}},
    {"vallotti", 440.0, {1.19, 1.78, 1.33, 1.99, 1.49, 2.23, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00},
     {2.98, 11.55, 3.33, 10.62, 8.73, 6.62, 15.40, 4.46, 17.32}},
    {"meantone", 415.0, {1.54, 2.31, 1.73, 2.58, 1.93, 2.89, 2.16, 10.84, 2.47, 1.85, 2.76, 2.07},
     {0.00, 20.81, 0.00, 0.00, 24.90, 0.00, 27.84, 0.00, 0.00}},
    {"meantone", 440.0, {1.64, 2.45, 1.83, 2.74, 2.05, 3.06, 2.29, 11.49, 2.62, 1.96, 2.93, 2.19},
     {0.00, 22.07, 0.00, 0.00, 26.40, 0.00, 29.52, 0.00, 0.00}},
};
// Half the rounding step, and a little for the published Werckmeister cents
// (rounded to 0.001 c) the program uses.
constexpr double HAND_TOLERANCE = 0.0055;

TEST(BearingPlan, BeatRatesOfFifthsAndThirdsMatchTheHandFigures) {
    constexpr int FIFTH_LOWS[12] = {53, 55, 55, 57, 57, 59, 54, 54, 56, 56, 58, 58};
    for (const HandFigures& figures : BY_HAND) {
        SCOPED_TRACE(std::string(figures.tuning) + " A4 = " + std::to_string(figures.a4_hz));
        const BearingPlan plan = bearing_plan(on_c(shipped(figures.tuning), figures.a4_hz));
        ASSERT_EQ(plan.fifths.size(), 12u);
        ASSERT_EQ(plan.major_thirds.size(), 9u);
        for (std::size_t i = 0; i < 12; ++i) {
            SCOPED_TRACE(plain_key_name(plan.fifths[i].interval.from_key) + "-" +
                         plain_key_name(plan.fifths[i].interval.to_key));
            EXPECT_EQ(plan.fifths[i].interval.from_key, FIFTH_LOWS[i]);
            EXPECT_NEAR(plan.fifths[i].interval.beats_per_second, figures.fifths[i], HAND_TOLERANCE);
            EXPECT_EQ(plan.fifths[i].interval.character == IntervalCharacter::pure, figures.fifths[i] == 0.0);
        }
        for (std::size_t i = 0; i < 9; ++i) {
            SCOPED_TRACE(plain_key_name(plan.major_thirds[i].interval.from_key));
            EXPECT_EQ(plan.major_thirds[i].interval.from_key, 53 + static_cast<int>(i));
            EXPECT_NEAR(plan.major_thirds[i].interval.beats_per_second, figures.thirds[i], HAND_TOLERANCE);
        }
    }
}

// In equal temperament every third beats faster than the one below it, from
// about 7 beats a second at F3-A3 (5 x 174.61 - 4 x 220 = 6.93 at 440 Hz) to
// 11 at C#4-F4; its fifths are all 2 c narrow.
TEST(BearingPlan, EqualTemperamentThirdsRiseSteadily) {
    const BearingPlan plan = bearing_plan(on_c(get_tuning("equal"), 440.0));
    EXPECT_NEAR(plan.major_thirds.front().interval.beats_per_second, 6.93, 0.01);
    EXPECT_NEAR(plan.major_thirds.back().interval.beats_per_second, 11.00, 0.01);
    for (std::size_t i = 1; i < plan.major_thirds.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(plan.major_thirds[i].faster_than_previous.has_value());
        EXPECT_TRUE(*plan.major_thirds[i].faster_than_previous);
        EXPECT_NEAR(plan.major_thirds[i].interval.deviation_cents, 13.686, 0.001);
        EXPECT_EQ(plan.major_thirds[i].interval.character, IntervalCharacter::wide);
    }
    EXPECT_FALSE(plan.major_thirds.front().faster_than_previous.has_value());
    for (const BearingCheck& fifth : plan.fifths) {
        EXPECT_EQ(fifth.interval.character, fifth.interval.kind == BearingIntervalKind::fifth
                                                ? IntervalCharacter::narrow
                                                : IntervalCharacter::wide);
        EXPECT_FALSE(fifth.wolf);
    }
    // Werckmeister III does not rise everywhere: its C4-E4 beats slower than B3-Eb4.
    const BearingPlan werckmeister = bearing_plan(on_c(get_tuning("werckmeister3"), 440.0));
    EXPECT_FALSE(*werckmeister.major_thirds[7].faster_than_previous);
}

// Pythagorean: eleven pure fifths beat 0 and the wolf F#-Db (678.5 c, heard
// as the fifth F#3-C#4) closes the circle as a check, never set from.
// Meantone: the wolf likewise; its C4-E4 third is exactly 5/4.
TEST(BearingPlan, PureIntervalsAndWolvesAsTunersHearThem) {
    const BearingPlan pythagorean = bearing_plan(on_c(get_tuning("pythagorean"), 440.0));
    int wolves = 0;
    for (const BearingCheck& fifth : pythagorean.fifths) {
        if (fifth.wolf) {
            ++wolves;
            EXPECT_EQ(fifth.interval.from_key, 54);
            EXPECT_EQ(fifth.interval.to_key, 61);
            EXPECT_NEAR(fifth.interval.cents, 678.495, 0.001);
            EXPECT_EQ(fifth.interval.character, IntervalCharacter::narrow);
        } else {
            EXPECT_EQ(fifth.interval.character, IntervalCharacter::pure);
            EXPECT_EQ(fifth.interval.beats_per_second, 0.0);
        }
    }
    EXPECT_EQ(wolves, 1);

    const BearingPlan meantone = bearing_plan(on_c(get_tuning("meantone"), 415.0));
    const BearingInterval& c_e = meantone.major_thirds[7].interval;
    EXPECT_EQ(plain_key_name(c_e.from_key) + plain_key_name(c_e.to_key), "C4E4");
    EXPECT_EQ(c_e.character, IntervalCharacter::pure);
    EXPECT_EQ(c_e.beats_per_second, 0.0);

    for (const BearingPlan* plan : {&pythagorean, &meantone}) {
        std::string order;
        for (const BearingStep& step : plan->steps) {
            const int between[2] = {step.interval.from_key % 12, step.interval.to_key % 12};
            // F# and C# (Db) are never the two ends of a set fifth or fourth.
            EXPECT_FALSE((between[0] == 6 && between[1] == 1) || (between[0] == 1 && between[1] == 6));
            order += plain_key_name(step.interval.to_key) + " ";
        }
        EXPECT_EQ(order, "A3 E4 B3 F#3 D4 G3 C4 F3 A#3 D#4 G#3 C#4 F4 ");
    }
    // Without a wolf: the sharp side up to G#, then the flat side to Eb.
    std::string order;
    for (const BearingStep& step : bearing_plan(on_c(get_tuning("equal"), 440.0)).steps) {
        order += plain_key_name(step.interval.to_key) + " ";
    }
    EXPECT_EQ(order, "A3 E4 B3 F#3 C#4 G#3 D4 G3 C4 F3 A#3 D#4 F4 ");
}

// The order sets each pitch class once, every note from one already set (the
// first from the fork), by the interval its keys span, without leaving the
// temperament octave; then each key above the first octave by its octave.
// Swept over every built-in tuning, tonic and several temperament octaves.
TEST(BearingPlan, OrderSetsEveryPitchClassOnceFromNotesAlreadySet) {
    struct Range {
        int reference, from, to;
    };
    const Range ranges[] = {{A4, 53, 65}, {A4, 48, 72}, {A4, 57, 69}, {57, 53, 65}, {A4, 60, 73}, {45, 62, 74}};
    for (const ChromaticTuning* system : AVAILABLE_TUNINGS) {
        for (int tonic = 60; tonic < 72; tonic += 5) {
            for (const Range& range : ranges) {
                SCOPED_TRACE(system->id() + " tonic " + std::to_string(tonic) + " " + plain_key_name(range.from) +
                             "-" + plain_key_name(range.to) + " fork " + plain_key_name(range.reference));
                const FrequencyTable keys = system->key_frequencies(tonic, 261.6);
                const BearingPlan plan = bearing_plan(keys, range.reference, range.from, range.to);
                ASSERT_EQ(plan.steps.size(), static_cast<std::size_t>(range.to - range.from + 1));
                const BearingInterval& first = plan.steps.front().interval;
                EXPECT_EQ(first.from_key, range.reference);
                EXPECT_EQ(first.to_key % 12, range.reference % 12);
                EXPECT_EQ(first.kind, first.to_key == range.reference  ? BearingIntervalKind::unison
                                      : first.to_key < range.reference ? BearingIntervalKind::octave_down
                                                                       : BearingIntervalKind::octave_up);
                std::set<int> set_keys{first.to_key};
                std::set<int> pitch_classes{first.to_key % 12};
                for (std::size_t i = 1; i < plan.steps.size(); ++i) {
                    const BearingInterval& step = plan.steps[i].interval;
                    EXPECT_TRUE(set_keys.count(step.from_key)) << "step " << i + 1;
                    EXPECT_TRUE(set_keys.insert(step.to_key).second) << "step " << i + 1;
                    EXPECT_GE(step.to_key, range.from);
                    EXPECT_LE(step.to_key, range.to);
                    const int span = step.to_key - step.from_key;
                    const BearingIntervalKind expected = span == 7    ? BearingIntervalKind::fifth_up
                                                         : span == -5 ? BearingIntervalKind::fourth_down
                                                         : span == -7 ? BearingIntervalKind::fifth_down
                                                         : span == 5  ? BearingIntervalKind::fourth_up
                                                                      : BearingIntervalKind::octave_up;
                    EXPECT_EQ(step.kind, expected) << "step " << i + 1;
                    if (i < 12) {
                        EXPECT_TRUE(pitch_classes.insert(step.to_key % 12).second) << "step " << i + 1;
                    } else {
                        EXPECT_EQ(span, 12) << "step " << i + 1;
                    }
                    // The thirds and sixths heard on the way are with notes already set.
                    for (const BearingInterval& check : plan.steps[i].checks) {
                        EXPECT_TRUE(check.from_key == step.to_key || check.to_key == step.to_key);
                        EXPECT_TRUE(set_keys.count(check.from_key) && set_keys.count(check.to_key));
                    }
                }
                EXPECT_EQ(pitch_classes.size(), 12u);
            }
        }
    }
}

// What a step tells the tuner agrees with the same interval among the checks.
TEST(BearingPlan, StepsAndChecksMeasureTheSameIntervalsAlike) {
    const BearingPlan plan = bearing_plan(on_c(shipped("vallotti"), 415.0));
    const BearingStep& c_sharp = plan.steps[4];  // C#4 from F#3, with A3-C#4 and C#4-E4 to hear
    EXPECT_EQ(plain_key_name(c_sharp.interval.to_key), "C#4");
    EXPECT_EQ(interval_name(c_sharp.interval), "5.ª justa ascendente");
    ASSERT_EQ(c_sharp.checks.size(), 2u);
    EXPECT_EQ(c_sharp.checks[0].kind, BearingIntervalKind::major_third);
    EXPECT_EQ(c_sharp.checks[0].beats_per_second, plan.major_thirds[4].interval.beats_per_second);
    EXPECT_EQ(c_sharp.checks[1].kind, BearingIntervalKind::minor_third);
    EXPECT_EQ(c_sharp.checks[1].to_key, 64);
    for (const BearingStep& step : plan.steps) {
        for (const BearingCheck& fifth : plan.fifths) {
            const bool same = std::min(step.interval.from_key, step.interval.to_key) == fifth.interval.from_key &&
                              std::max(step.interval.from_key, step.interval.to_key) == fifth.interval.to_key;
            if (same) {
                EXPECT_EQ(step.interval.beats_per_second, fifth.interval.beats_per_second);
                EXPECT_EQ(step.interval.character, fifth.interval.character);
            }
        }
    }
    // The first note from the fork two octaves up: a 15th, pure.
    const BearingPlan low = bearing_plan(on_c(shipped("vallotti"), 415.0), A4, 41, 53);
    EXPECT_EQ(low.steps[0].interval.to_key, 45);
    EXPECT_EQ(interval_name(low.steps[0].interval), "15.ª descendente");
    EXPECT_EQ(low.steps[0].interval.character, IntervalCharacter::pure);
}

TEST(BearingPlan, RefusesWhatCannotBeTunedInSpanish) {
    const FrequencyTable equal = get_tuning("equal").key_frequencies(C4, 261.6256);
    FrequencyTable holes = equal;
    holes[58] = 0.0;
    struct Refusal {
        const char* name;
        const FrequencyTable* keys;
        int reference, from, to;
        const char* message;
    };
    const Refusal refusals[] = {
        {"11 semitones", &equal, A4, 53, 64,
         "La octava de temperar tiene que abarcar de 12 a 24 semitonos; de F3 a E4 hay 11."},
        {"25 semitones", &equal, A4, 48, 73,
         "La octava de temperar tiene que abarcar de 12 a 24 semitonos; de C3 a C#5 hay 25."},
        {"off the keyboard", &equal, A4, 120, 132, "La octava de temperar tiene que estar entre las teclas MIDI 0 y 127."},
        {"silent key", &holes, A4, 53, 65,
         "La tecla A#3 no suena en esta afinación, y el plan necesita todas las teclas de F3 a F4."},
        {"silent fork", &holes, 58, 60, 72, "La tecla del diapasón, A#3, no suena en esta afinación."},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        try {
            bearing_plan(*refusal.keys, refusal.reference, refusal.from, refusal.to);
            ADD_FAILURE() << "accepted";
        } catch (const BearingPlanError& error) {
            EXPECT_STREQ(error.what(), refusal.message);
        }
    }

    // Thirteen equal steps to a tritave: its keys could be measured, but no
    // twelve of them make a circle of fifths.
    class Tritave13 : public TuningSystem {
    public:
        Tritave13() : TuningSystem("bp", "Bohlen-Pierce", "") {}
        FrequencyTable key_frequencies(int root_note, double root_freq) const override {
            FrequencyTable keys{};
            for (int key = 0; key < NUM_MIDI_KEYS; ++key) {
                keys[static_cast<std::size_t>(key)] = root_freq * std::pow(3.0, (key - root_note) / 13.0);
            }
            return keys;
        }
        std::vector<double> degree_cents() const override { return std::vector<double>(13, 0.0); }
        double period_cents() const override { return 1901.955; }
        std::optional<int> degree_of_key(int key, int root_note) const override { return ((key - root_note) % 13 + 13) % 13; }
    };
    const Tritave13 tritave;
    try {
        bearing_plan(tritave, tritave.key_frequencies(C4, 261.6));
        ADD_FAILURE() << "accepted a 13-degree tuning";
    } catch (const BearingPlanError& error) {
        EXPECT_STREQ(error.what(), "El plan de afinación es para afinaciones de 12 notas por octava; «Bohlen-Pierce» "
                                   "tiene 13 grados por período de 1901.955 c.");
    }
    EXPECT_EQ(not_twelve_tone_message("31-EDO", 31, 1200.0),
              "El plan de afinación es para afinaciones de 12 notas por octava; «31-EDO» tiene 31 grados por octava.");
}

// The CSV: one row per note set, per check heard while setting it and per
// check after, with a decimal point even under a Spanish locale.
TEST(BearingPlan, CsvRowsWithDecimalPointsInAnyLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale(LC_ALL, "es_ES.UTF-8");
    try {
        std::locale::global(std::locale("es_ES.UTF-8"));
    } catch (const std::runtime_error&) {
        // A machine without the Spanish locale still checks the C one.
    }
    const BearingPlan plan = bearing_plan(on_c(get_tuning("equal"), 440.0));
    const std::string csv = bearing_plan_csv(plan);
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, saved.c_str());

    std::istringstream lines(csv);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0],
              "section,number,interval,interval_name,from_key,from_name,to_key,to_name,from_hz,to_hz,cents,ratio,"
              "deviation_cents,character,beats_per_second,faster_than_previous,wolf");
    std::size_t step_checks = 0;
    for (const BearingStep& step : plan.steps) step_checks += step.checks.size();
    EXPECT_EQ(rows.size(), 1 + plan.steps.size() + step_checks + 9 + 12);
    EXPECT_EQ(rows[1], "set,1,octave_down,8.ª descendente,69,A4,57,A3,440.0000,220.0000,1200.000,2/1,0.000,pura,0.000,,");
    EXPECT_EQ(rows[2],
              "set,2,fifth_up,5.ª justa ascendente,57,A3,64,E4,220.0000,329.6276,700.000,3/2,-1.955,estrecha,0.745,,");
    // F#3 is the first note with a check: the minor third F#3-A3.
    EXPECT_EQ(rows[4], "set,4,fourth_down,4.ª justa descendente,59,B3,54,F#3,246.9417,184.9972,500.000,4/3,1.955,ancha,"
                       "0.836,,");
    EXPECT_EQ(rows[5], "set_check,4,minor_third,3.ª menor,54,F#3,57,A3,184.9972,220.0000,300.000,6/5,-15.641,estrecha,"
                       "9.983,,");
    const std::string thirds_start = "check,1,major_third,3.ª mayor,53,F3,57,A3,174.6141,220.0000,400.000,5/4,13.686,"
                                     "ancha,6.929,,";
    EXPECT_NE(csv.find(thirds_start + "\ncheck,2,major_third,3.ª mayor,54,F#3,58,A#3,"), std::string::npos);
    EXPECT_EQ(rows.back(), "check,21,fifth,5.ª justa,58,A#3,65,F4,233.0819,349.2282,700.000,3/2,-1.955,estrecha,0.789,,0");
}

}  // namespace
