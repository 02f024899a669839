// The .kbm reader, and the check of a mapping against a scale.
#include "scala/key_table.h"
#include "scala/keyboard_mapping.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tonvela::scala;

namespace {

// The seven white keys of each octave on a 7-note scale; the black keys are
// silent. Header on lines 2-8, entries on lines 10-21.
const std::string WHITE_KEYS =
    "! blancas.kbm\r\n"
    "12\r\n0\r\n127\r\n60\r\n69\r\n440.0 Hz\r\n7\r\n"
    "! mapping\r\n"
    "0\r\nx\r\n1\r\nx\r\n2\r\n3\r\nx\r\n4\r\nx\r\n5\r\nx\r\n6\r\n";

ScalaError error_of(const std::string& text) {
    try {
        (void)parse_mapping(text, "prueba.kbm");
    } catch (const ScalaError& error) {
        return error;
    }
    ADD_FAILURE() << "no error for:\n" << text;
    return ScalaError(ScalaErrorKind::cannot_open, "", -1, "");
}

}  // namespace

TEST(KbmReader, ReadsTheHeaderAndTheEntries) {
    const KeyboardMapping mapping = parse_mapping(WHITE_KEYS, "blancas.kbm");
    EXPECT_EQ(mapping.map_size, 12);
    EXPECT_EQ(mapping.first_note, 0);
    EXPECT_EQ(mapping.last_note, 127);
    EXPECT_EQ(mapping.middle_note, 60);
    EXPECT_EQ(mapping.reference_note, 69);
    EXPECT_DOUBLE_EQ(mapping.reference_freq, 440.0);
    EXPECT_EQ(mapping.octave_degree, 7);
    EXPECT_EQ(mapping.file, "blancas.kbm");
    EXPECT_EQ(mapping.reference_note_line, 6);
    EXPECT_EQ(mapping.octave_degree_line, 8);
    const std::vector<std::optional<int>> degrees = {0, {}, 1, {}, 2, 3, {}, 4, {}, 5, {}, 6};
    ASSERT_EQ(mapping.entries.size(), degrees.size());
    for (std::size_t i = 0; i < degrees.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mapping.entries[i].degree, degrees[i]);
        EXPECT_EQ(mapping.entries[i].line, 10 + static_cast<int>(i));
    }
}

TEST(KbmReader, LinearAndShortMaps) {
    const KeyboardMapping linear = parse_mapping("0\n0\n127\n60\n60\n261.6255653\n0\n");
    EXPECT_EQ(linear.map_size, 0);
    EXPECT_TRUE(linear.entries.empty());
    EXPECT_DOUBLE_EQ(linear.reference_freq, 261.6255653);

    // Entries left out at the end, and an exponent in the frequency.
    const KeyboardMapping short_map = parse_mapping("12\n21\n108\n60\n69\n4.4e2\n12\n0\n1\n");
    EXPECT_EQ(short_map.entries.size(), 2u);
    EXPECT_DOUBLE_EQ(short_map.reference_freq, 440.0);
}

TEST(KbmReader, RefusesEachMalformedFileAtItsLine) {
    struct Case {
        std::string text;
        ScalaErrorKind kind;
        int line;
    };
    // A valid header with one field replaced: fields on lines 1-7.
    const auto header = [](int field, const std::string& value) {
        std::vector<std::string> fields = {"12", "0", "127", "60", "69", "440.0", "12"};
        fields[static_cast<std::size_t>(field - 1)] = value;
        std::string text;
        for (const std::string& f : fields) text += f + "\n";
        return text;
    };
    const std::vector<Case> cases = {
        {"", ScalaErrorKind::empty, 0},
        {"! nada\n\n", ScalaErrorKind::empty, 0},
        {"12\n0\n127\n", ScalaErrorKind::missing_value, 4},
        {header(1, "doce"), ScalaErrorKind::not_a_number, 1},
        {header(1, "8193"), ScalaErrorKind::out_of_range, 1},
        {header(2, "-1"), ScalaErrorKind::not_a_number, 2},
        {header(3, "128"), ScalaErrorKind::out_of_range, 3},
        {header(3, "99999999999999999999999"), ScalaErrorKind::out_of_range, 3},
        {"12\n40\n20\n60\n69\n440\n12\n", ScalaErrorKind::first_after_last, 3},
        {header(4, "60.5"), ScalaErrorKind::not_a_number, 4},
        {header(5, "A4"), ScalaErrorKind::not_a_number, 5},
        {header(6, "0"), ScalaErrorKind::out_of_range, 6},
        {header(6, "-440"), ScalaErrorKind::out_of_range, 6},
        {header(6, "1e7"), ScalaErrorKind::out_of_range, 6},
        {header(6, "1e999"), ScalaErrorKind::out_of_range, 6},
        {header(6, "inf"), ScalaErrorKind::out_of_range, 6},
        {header(6, "nan"), ScalaErrorKind::out_of_range, 6},
        {header(6, "440,0"), ScalaErrorKind::not_a_number, 6},
        {header(6, "la"), ScalaErrorKind::not_a_number, 6},
        {header(7, "x"), ScalaErrorKind::not_a_number, 7},
        {header(7, "8193"), ScalaErrorKind::out_of_range, 7},
        {header(7, "12") + "0\n?\n", ScalaErrorKind::not_a_number, 9},
        {header(7, "12") + "0\n-1\n", ScalaErrorKind::not_a_number, 9},
        {header(7, "12") + "1.5\n", ScalaErrorKind::not_a_number, 8},
        {header(7, "12") + "99999\n", ScalaErrorKind::out_of_range, 8},
        {header(1, "2") + "0\n1\n! c\n2\n", ScalaErrorKind::too_many_entries, 11},
        {header(1, "0") + "0\n", ScalaErrorKind::too_many_entries, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ScalaError error = error_of(c.text);
        EXPECT_EQ(error.kind(), c.kind) << to_string(error.kind()) << ": " << error.detail();
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.file(), "prueba.kbm");
    }
    EXPECT_EQ(describe_error(error_of(header(5, "130"))), "línea 5: la nota de referencia debe estar entre 0 y 127, no «130».");
}

// Whether the reference has a degree can only be known beside a scale.
TEST(KbmReader, AMappingMustFitItsScale) {
    const Scale seven = parse_scale("mayor\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    EXPECT_NO_THROW(check_mapping_fits(seven, parse_mapping(WHITE_KEYS)));
    // Degree 7 is the period itself; degrees and formal octaves beyond it are
    // degrees of the periods above.
    EXPECT_NO_THROW(check_mapping_fits(seven, parse_mapping("3\n0\n127\n60\n60\n440\n7\n0\n7\nx\n")));
    EXPECT_NO_THROW(check_mapping_fits(seven, parse_mapping("3\n0\n127\n60\n60\n440\n7\n0\n8\nx\n")));
    EXPECT_NO_THROW(check_mapping_fits(seven, parse_mapping("3\n0\n127\n60\n60\n440\n8\n0\n1\n2\n")));

    struct Case {
        std::string kbm;
        ScalaErrorKind kind;
        int line;
    };
    const std::vector<Case> cases = {
        // The reference key (69: entry 9) is an "x".
        {WHITE_KEYS.substr(0, WHITE_KEYS.find("69\r\n")) + "70\r\n" + WHITE_KEYS.substr(WHITE_KEYS.find("69\r\n") + 4),
         ScalaErrorKind::unmapped_reference, 6},
        // ... or past the entries the file gives.
        {"12\n0\n127\n60\n69\n440\n7\n0\nx\n1\n", ScalaErrorKind::unmapped_reference, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kbm);
        try {
            check_mapping_fits(seven, parse_mapping(c.kbm, "mapa.kbm"));
            ADD_FAILURE() << "no error";
        } catch (const ScalaError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_EQ(error.line(), c.line);
            EXPECT_EQ(error.file(), "mapa.kbm");
        }
    }
    // A linear mapping uses no formal octave, whatever it says.
    EXPECT_NO_THROW(check_mapping_fits(seven, parse_mapping("0\n0\n127\n60\n60\n440\n99\n")));
}

// A blank line among the entries would move every later key up by one: it is
// refused at its line. Blank lines among the header fields and after the last
// entry are harmless.
TEST(KbmReader, ABlankLineAmongTheEntriesIsRefused) {
    const std::string header = "12\n0\n127\n60\n69\n440\n12\n";  // lines 1-7
    const std::string first_five = "0\n1\n2\n3\n4\n";                 // lines 8-12
    const std::string rest = "5\n6\n7\n8\n9\n10\n11\n";
    const ScalaError error = error_of(header + first_five + "\n" + rest);
    EXPECT_EQ(error.kind(), ScalaErrorKind::blank_entry);
    EXPECT_EQ(error.line(), 13);
    EXPECT_EQ(describe_error(error),
              "línea 13: línea en blanco entre las entradas del mapa: cada línea es la entrada de una tecla (usá «x» "
              "para una tecla que no suena).");
    EXPECT_EQ(error_of(header + "  \r\n" + first_five + rest).line(), 8);
    EXPECT_EQ(error_of(header + first_five + "\n! c\n\n" + rest).line(), 13);

    EXPECT_EQ(parse_mapping("12\n\n0\n127\n\n60\n69\n440\n12\n" + first_five + "! c\n" + rest + "\n\n").entries.size(), 12u);
}
