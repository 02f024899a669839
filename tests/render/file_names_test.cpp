/*
 * Tests how render output file names are built. tuning_slug gives each built-in tuning a fixed
 * slug and sanitizes any other id. tonic_name spells the tonic with flats for black keys.
 * output_paths joins the output directory, the MIDI file's stem, the slug and the tonic, and
 * numbers repeated slugs.
 */
#include "render/file_names.h"

#include <gtest/gtest.h>

#include "tuning_engine/registry.h"

namespace tonvela::render {
namespace {

TEST(RenderFileNames, EachBuiltInTuningHasItsFixedSlug) {
    // Listed in the order of AVAILABLE_TUNINGS, so a reordering of the registry fails here.
    const std::vector<std::string> expected = {"igual", "pitagorica", "mesotonico", "werckmeister3", "justa", "armonica"};
    ASSERT_EQ(tuning::AVAILABLE_TUNINGS.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(tuning::AVAILABLE_TUNINGS[i]->id());
        EXPECT_EQ(tuning_slug(*tuning::AVAILABLE_TUNINGS[i]), expected[i]);
    }
}

TEST(RenderFileNames, OtherTuningsAreSanitizedToLowerCaseAsciiLettersDigitsAndUnderscores) {
    struct Case {
        const char* id;
        const char* slug;
    };
    // As these cases show, an "scl:" prefix is dropped and accents are folded. Runs of other
    // characters become one underscore, with none left at either end, and "escala" is used when
    // nothing remains.
    const Case cases[] = {
        {"scl:vallotti", "vallotti"},
        {"scl:Young 1799", "young_1799"},
        {"scl:Mesotónico ⅕ coma", "mesotonico_coma"},
        {"scl:just+white_keys", "just_white_keys"},
        {"scl:--Ñandú--", "nandu"},
        {"scl:日本", "escala"},
        {"mi-afinación", "mi_afinacion"},
    };
    // All ratios are 1 because only the id affects the slug.
    const tuning::ChromaticTuning::DegreeRatios ratios{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(tuning_slug(tuning::ChromaticTuning(c.id, "x", ratios)), c.slug);
    }
}

TEST(RenderFileNames, PieceTuningAndTonicAsTheProgramSpellsIt) {
    const std::vector<std::string> spelled = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    for (int tonic = 60; tonic < 72; ++tonic) {
        SCOPED_TRACE(tonic);
        EXPECT_EQ(tonic_name(tonic), spelled[static_cast<std::size_t>(tonic - 60)]);
        // The name depends only on pitch class: four octaves lower gives the same text.
        EXPECT_EQ(tonic_name(tonic - 48), tonic_name(tonic));
    }
    // Repeated slugs are numbered from the second repeat: the second "igual" keeps its plain name,
    // then come igual_2 and igual_3; tonic 61 is spelled Db.
    const auto paths = output_paths("/salida", "/midis/coral_a_cuatro_voces.mid", {"mesotonico", "igual", "igual", "igual"},
                                    61, AudioFormat::flac24);
    const std::vector<std::filesystem::path> expected = {
        "/salida/coral_a_cuatro_voces-mesotonico-Db.flac", "/salida/coral_a_cuatro_voces-igual-Db.flac",
        "/salida/coral_a_cuatro_voces-igual_2-Db.flac", "/salida/coral_a_cuatro_voces-igual_3-Db.flac"};
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(output_paths("o", "p.mid", {"justa"}, 67, AudioFormat::wav24).front(), std::filesystem::path("o/p-justa-G.wav"));
    // Both WAV formats use the .wav extension.
    EXPECT_EQ(output_paths("o", "p.mid", {"justa"}, 67, AudioFormat::wav_float).front(), std::filesystem::path("o/p-justa-G.wav"));
}

}  // namespace
}  // namespace tonvela::render
