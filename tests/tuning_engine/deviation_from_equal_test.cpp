#include "tuning_engine/base.h"
#include "tuning_engine/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tonvela::tuning;

namespace {

double cents_of(double ratio) { return 1200.0 * std::log2(ratio); }

}  // namespace

TEST(DeviationFromEqual, KnownIntervalsFromTheirClosedForms) {
    const double pythagorean_comma = cents_of(531441.0 / 524288.0);
    struct Case {
        const char* id;
        int degree;
        double cents;
    };
    const Case cases[] = {
        {"pythagorean", 7, cents_of(1.5) - 700.0},             // +1.955
        {"pythagorean", 4, cents_of(81.0 / 64.0) - 400.0},     // +7.820
        {"pythagorean", 6, cents_of(729.0 / 512.0) - 600.0},   // +11.730, six fifths up
        {"pythagorean", 1, cents_of(256.0 / 243.0) - 100.0},   // -9.775, five fifths down
        {"meantone", 4, cents_of(5.0 / 4.0) - 400.0},          // -13.686, the pure third
        {"meantone", 7, 1200.0 * std::log2(5.0) / 4.0 - 700.0},  // -3.422, the fifth 5^(1/4)
        {"just_5limit", 4, cents_of(5.0 / 4.0) - 400.0},       // -13.686
        {"just_5limit", 10, cents_of(9.0 / 5.0) - 1000.0},     // +17.596
        {"harmonic_series", 11, cents_of(7.0 / 4.0) - 1100.0},  // -131.174, the 7th harmonic
        {"harmonic_series", 5, cents_of(11.0 / 8.0) - 500.0},   // +51.318, the 11th harmonic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " degree " + std::to_string(c.degree));
        EXPECT_NEAR(get_tuning(c.id).deviation_from_equal_cents(c.degree), c.cents, 1e-9);
    }
    EXPECT_NEAR(get_tuning("meantone").deviation_from_equal_cents(4), -13.686, 5e-4);
    // Werckmeister's fifths are tabulated to a hundredth of a cent: C-G is
    // narrowed by a quarter of the Pythagorean comma, -3.910.
    EXPECT_NEAR(get_tuning("werckmeister3").deviation_from_equal_cents(7),
                cents_of(1.5) - pythagorean_comma / 4.0 - 700.0, 0.005);

    for (int degree = 0; degree < 12; ++degree) {
        EXPECT_NEAR(get_tuning("equal").deviation_from_equal_cents(degree), 0.0, 1e-9) << "degree " << degree;
    }
    // Degrees wrap like semitones: an octave away is the same degree.
    const auto& just = get_tuning("just_5limit");
    EXPECT_EQ(just.deviation_from_equal_cents(-1), just.deviation_from_equal_cents(11));
    EXPECT_EQ(just.deviation_from_equal_cents(16), just.deviation_from_equal_cents(4));
}

// The deviation is a property of the interval above the tonic: whatever the
// tonic and reference, the played frequencies sit that far from equal
// temperament, above the tonic and in the octave below it.
TEST(DeviationFromEqual, AgreesWithKeyFrequenciesForEveryTonicAndReference) {
    for (const ChromaticTuning* tuning : AVAILABLE_TUNINGS) {
        for (int tonic = 60; tonic <= 71; ++tonic) {
            for (const double reference : {261.626, 415.3, 440.0}) {
                SCOPED_TRACE(tuning->id() + " tonic " + std::to_string(tonic) + " at " + std::to_string(reference));
                const FrequencyTable table = tuning->key_frequencies(tonic, reference);
                for (int degree = 0; degree < 12; ++degree) {
                    const double expected = tuning->deviation_from_equal_cents(degree);
                    ASSERT_NEAR(cents_of(table[tonic + degree] / reference) - 100.0 * degree, expected, 1e-9)
                        << "degree " << degree;
                    ASSERT_NEAR(cents_of(table[tonic - 12 + degree] / reference) + 1200.0 - 100.0 * degree, expected,
                                1e-9)
                        << "degree " << degree << " an octave down";
                }
            }
        }
    }
}
