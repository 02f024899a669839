// The .scl reader: the forms the format allows, and every malformed form
// refused with its kind and line.
#include "scala/scale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tonvela::scala;

namespace {

// Converts a frequency ratio to cents as 1200·log2(ratio), so 2 gives exactly 1200 and 9/8 gives
// about 203.91. The expected values are computed independently of the reader.
double cents(double ratio) { return 1200.0 * std::log2(ratio); }

// Parses the text under the file name "prueba.scl" and hands back the ScalaError it throws.
ScalaError error_of(const std::string& text) {
    try {
        (void)parse_scale(text, "prueba.scl");
    } catch (const ScalaError& error) {
        return error;
    }
    // If the text parses, the test is marked failed and a placeholder with line -1 is returned.
    // The caller's kind and line checks then fail too, rather than the test stopping.
    ADD_FAILURE() << "no error for:\n" << text;
    return ScalaError(ScalaErrorKind::cannot_open, "", -1, "");
}

}  // namespace

// Each case gives the text, the expected description, the cents of degrees 1..N, and for each
// degree whether it was written as a fraction.
TEST(ScalaReader, ReadsEveryFormThatTheFormatAllows) {
    struct Case {
        const char* name;
        std::string text;
        std::string description;
        std::vector<double> cents;  // degrees 1..N
        std::vector<std::optional<Fraction>> fractions;
    };
    // An empty fraction marks a degree written in cents. A whole number such as "2" still reads as
    // a fraction n/1, as the first case's Fraction{2, 1} shows.
    const std::optional<Fraction> none;
    // ".5" and "700." are cents with digits on one side only. Text after a value ("tono", "E\") is
    // ignored. "10/20" is kept unreduced as Fraction{10, 20} and reads as -1200 cents.
    const std::vector<Case> cases = {
        {"cents, ratios, whole numbers and negative cents, comments between them, CR LF",
         "! mixta.scl\r\n!\r\nFormas mezcladas\r\n 4\r\n!\r\n 100.0\r\n9/8 tono\r\n! entre notas\r\n\t-5.0\r\n2\r\n",
         "Formas mezcladas",
         {100.0, cents(9.0 / 8.0), -5.0, 1200.0},
         {none, Fraction{9, 8}, none, Fraction{2, 1}}},
        {"a point without digits on one side; text after the value and after the count",
         "Puntos\n 3 notas\n.5 medio cent\n700. G\n5/4 E\\\n", "Puntos", {0.5, 700.0, cents(1.25)},
         {none, none, Fraction{5, 4}}},
        {"empty description, blank lines before the count and the pitches, a byte-order mark",
         "\xEF\xBB\xBF! bom.scl\n\n\n  1\n\n2/1\n\n", "", {1200.0}, {Fraction{2, 1}}},
        {"a description kept verbatim, blanks and a '!' inside included", "  Tritava: 3/1 ! sin octava  \n2\n3/2\n3/1\n",
         "  Tritava: 3/1 ! sin octava  ", {cents(1.5), cents(3.0)}, {Fraction{3, 2}, Fraction{3, 1}}},
        {"pitches below 1/1 and 64-bit ratio parts", "Grandes\n2\n10/20\n18446744073709551615/9223372036854775808\n",
         "Grandes", {-1200.0, cents(18446744073709551615.0 / 9223372036854775808.0)},
         {Fraction{10, 20}, Fraction{18446744073709551615u, 9223372036854775808u}}},
        {"one note", "Octava\n1\n1200.000\n", "Octava", {1200.0}, {none}},
        {"zero notes", "Unísono\n0\n", "Unísono", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scale scale = parse_scale(c.text);
        EXPECT_EQ(scale.description(), c.description);
        // Asserted so that pitches()[i] below is never indexed past the parsed notes.
        ASSERT_EQ(scale.note_count(), static_cast<int>(c.cents.size()));
        for (std::size_t i = 0; i < c.cents.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const Pitch& pitch = scale.pitches()[i];
            EXPECT_NEAR(pitch.cents, c.cents[i], 1e-9);
            // The ratio must match the cents through 2^(cents/1200), e.g. -5 cents gives about
            // 0.99712. The tolerance scales with the ratio, so the 64-bit case is held to the same
            // relative precision.
            EXPECT_NEAR(pitch.ratio, std::exp2(c.cents[i] / 1200.0), 1e-12 * pitch.ratio);
            // Asserted before dereferencing c.fractions[i] below.
            ASSERT_EQ(pitch.fraction.has_value(), c.fractions[i].has_value());
            if (pitch.fraction) {
                EXPECT_EQ(pitch.fraction->numerator, c.fractions[i]->numerator);
                EXPECT_EQ(pitch.fraction->denominator, c.fractions[i]->denominator);
            }
            // degree_cents counts from 1 for the written pitches: degree i+1 is pitches()[i], and
            // degree 0 is the unison.
            EXPECT_NEAR(scale.degree_cents(static_cast<int>(i) + 1), c.cents[i], 1e-9);
        }
    }
}

TEST(ScalaReader, KeepsWhereEachPitchWasWritten) {
    const Scale scale = parse_scale("!\r\nd\r\n2\r\n! c\r\n\r\n 3/2 quinta\r\n701.955001\r\n");
    ASSERT_EQ(scale.note_count(), 2);
    EXPECT_EQ(scale.pitches()[0].text, "3/2");
    EXPECT_EQ(scale.pitches()[0].line, 6);
    EXPECT_EQ(scale.pitches()[1].text, "701.955001");
    EXPECT_EQ(scale.pitches()[1].line, 7);
}

// The last pitch is the period. Here 3/1 gives a period ratio of 3 with two degrees, so degree 2
// equals the period. Degrees below 0 or above note_count throw out_of_range.
TEST(ScalaReader, PeriodAndDegreesIncludingTheZeroNoteScale) {
    const Scale tritave = parse_scale("BP\n2\n 9/7\n 3/1\n");
    EXPECT_EQ(tritave.degrees_per_period(), 2);
    EXPECT_DOUBLE_EQ(tritave.period_ratio(), 3.0);
    EXPECT_DOUBLE_EQ(tritave.degree_ratio(0), 1.0);
    EXPECT_DOUBLE_EQ(tritave.degree_ratio(2), 3.0);
    EXPECT_THROW((void)tritave.degree_ratio(3), std::out_of_range);
    EXPECT_THROW((void)tritave.degree_cents(-1), std::out_of_range);

    // The unison alone repeats at the octave.
    const Scale unison = parse_scale("Unísono\n0\n");
    EXPECT_EQ(unison.note_count(), 0);
    // Reports 1 rather than note_count's 0, so the lone unison counts as one degree and degree 1
    // already reaches 2/1.
    EXPECT_EQ(unison.degrees_per_period(), 1);
    EXPECT_DOUBLE_EQ(unison.period_ratio(), 2.0);
    EXPECT_DOUBLE_EQ(unison.period_cents(), 1200.0);
    EXPECT_DOUBLE_EQ(unison.degree_ratio(1), 2.0);
}

TEST(ScalaReader, RefusesEachMalformedFileAtItsLine) {
    struct Case {
        std::string text;
        ScalaErrorKind kind;
        int line;
    };
    // One byte over MAX_LINE_BYTES, so a line made of it must be refused before its content is
    // read.
    const std::string long_line(MAX_LINE_BYTES + 1, ' ');
    // Pitch errors stand on line 3 of "d\n2\n<pitch>\n2/1\n".
    const auto pitch = [](const std::string& value) { return "d\n2\n" + value + "\n2/1\n"; };
    const std::vector<Case> cases = {
        {"", ScalaErrorKind::empty, 0},
        {"! solo\n!\n", ScalaErrorKind::empty, 0},
        {"descripción\n", ScalaErrorKind::missing_value, 2},
        {"descripción\n! c\n\n", ScalaErrorKind::missing_value, 4},
        {"d\ndoce\n", ScalaErrorKind::not_a_number, 2},
        {"d\n12.5\n", ScalaErrorKind::not_a_number, 2},
        {"d\n12,5\n", ScalaErrorKind::not_a_number, 2},
        {"d\n-3\n", ScalaErrorKind::not_a_number, 2},
        {"d\n8193\n", ScalaErrorKind::too_many_notes, 2},
        {"d\n99999999999999999999999\n", ScalaErrorKind::too_many_notes, 2},
        {"d\n3\n9/8\n5/4\n", ScalaErrorKind::count_mismatch, 2},
        {"d\n1\n2/1\n3/1\n", ScalaErrorKind::count_mismatch, 4},
        {"d\n0\n! c\n2/1\n", ScalaErrorKind::count_mismatch, 4},
        {pitch("abc"), ScalaErrorKind::not_a_number, 3},
        {pitch("x 3/2"), ScalaErrorKind::not_a_number, 3},
        {pitch("/2"), ScalaErrorKind::not_a_number, 3},
        {pitch("."), ScalaErrorKind::not_a_number, 3},
        {pitch("-"), ScalaErrorKind::not_a_number, 3},
        {pitch("701,955"), ScalaErrorKind::not_a_number, 3},
        {pitch("0/1"), ScalaErrorKind::bad_ratio, 3},
        {pitch("1/0"), ScalaErrorKind::bad_ratio, 3},
        {pitch("0"), ScalaErrorKind::bad_ratio, 3},
        {pitch("-3/2"), ScalaErrorKind::bad_ratio, 3},
        {pitch("3/-2"), ScalaErrorKind::bad_ratio, 3},
        {pitch("3/"), ScalaErrorKind::bad_ratio, 3},
        {pitch("3 /2"), ScalaErrorKind::bad_ratio, 3},
        {pitch("1.5/2"), ScalaErrorKind::bad_ratio, 3},
        {pitch("3/2.0"), ScalaErrorKind::bad_ratio, 3},
        {pitch("18446744073709551616/1"), ScalaErrorKind::number_too_large, 3},
        {pitch("1/18446744073709551616"), ScalaErrorKind::number_too_large, 3},
        {pitch("100000.5"), ScalaErrorKind::out_of_range, 3},
        {pitch("-100000.5"), ScalaErrorKind::out_of_range, 3},
        {pitch("1" + std::string(400, '0') + ".0"), ScalaErrorKind::out_of_range, 3},
        {"d\n1\n-5.0\n", ScalaErrorKind::bad_period, 3},
        {"d\n1\n0.0\n", ScalaErrorKind::bad_period, 3},
        {"d\n1\n1/2\n", ScalaErrorKind::bad_period, 3},
        {"d\n1\n7/7\n", ScalaErrorKind::bad_period, 3},
        {"d\n1\n" + long_line + "2/1\n", ScalaErrorKind::line_too_long, 3},
        {"!" + long_line + "\nd\n0\n", ScalaErrorKind::line_too_long, 1},
        {std::string(MAX_FILE_BYTES + 1, '!'), ScalaErrorKind::too_large, 0},
        // Lines count comments and CR LF ends alike.
        {"!\r\n!\r\nd\r\n2\r\n!\r\n3/2\r\nabc\r\n", ScalaErrorKind::not_a_number, 7},
    };
    // Each malformed text must also carry the file name passed to parse_scale and a nonempty
    // detail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const ScalaError error = error_of(c.text);
        // On failure the message prints the kind as text and its detail, to show what was actually
        // refused.
        EXPECT_EQ(error.kind(), c.kind) << to_string(error.kind()) << ": " << error.detail();
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.file(), "prueba.scl");
        EXPECT_FALSE(error.detail().empty());
    }
}

TEST(ScalaReader, DescribesAnErrorInOneSpanishLine) {
    const std::string with_bad_pitch = "!\n!\nd\n3\n!\n3/2\nabc\n2/1\n";
    EXPECT_EQ(describe_error(error_of(with_bad_pitch)),
              "línea 7: se esperaba una razón n/d, un número entero o un valor en cents, no «abc».");
    // The message names both the announced count and the number of notes actually found.
    EXPECT_EQ(describe_error(error_of("d\n3\n9/8\n5/4\n")), "línea 2: se anuncian 3 notas, pero el archivo solo trae 2.");
    EXPECT_EQ(describe_error(error_of("d\n1\n-5.0\n")), "línea 3: el período (la última nota, «-5.0») debe quedar por encima de 1/1.");

    // What the file holds is quoted shortened, without control bytes or
    // broken UTF-8, so the message stays one printable line.
    const std::string text = describe_error(error_of("d\n1\nab\x01\xff" + std::string(60, 'z') + "\n"));
    EXPECT_NE(text.find("no «ab??zzz"), std::string::npos) << text;
    EXPECT_NE(text.find("z…»."), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

// Cents must read alike whatever the process locale: from_chars, never the
// locale's strtod or streams. Checked in a decimal-comma locale when the
// machine has one.
TEST(ScalaReader, ReadsCentsTheSameInADecimalCommaLocale) {
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    bool switched = false;
    // Locale names differ between systems, so several are tried and the first one setlocale
    // accepts is kept.
    for (const char* name : {"es_ES.UTF-8", "es_ES.utf8", "de_DE.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            switched = true;
            try {
                // The C++ global locale is switched too, so stream-based number parsing would also
                // meet the comma. An unknown name leaves only the C locale changed.
                std::locale::global(std::locale(name));
            } catch (const std::runtime_error&) {
            }
            break;
        }
    }
    if (!switched) GTEST_SKIP() << "no decimal-comma locale installed";
    // Confirms that the switched locale really uses a decimal comma before parsing under it.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const Scale scale = parse_scale("d\n2\n700.25\n1200.0\n");
    // Both locales are reset before the checks below, so the following tests do not run under the
    // comma locale.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_DOUBLE_EQ(scale.pitches()[0].cents, 700.25);
    EXPECT_DOUBLE_EQ(scale.period_cents(), 1200.0);
}
