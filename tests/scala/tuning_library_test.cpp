// The temperaments shipped in tunings/: the committed files are the
// generator's output, they read back, and each keeps the intervals its
// definition promises (checked here from the intervals, not from the
// generator's arithmetic).
#include "scala/scala_tuning.h"
#include "tools/tuning_library.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace tonvela;
namespace fs = std::filesystem;

namespace {

const fs::path TUNINGS = TONVELA_TUNINGS_DIR;

// Read in binary mode, so line ends compare byte for byte with the generated text.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double cents(double ratio) { return 1200.0 * std::log2(ratio); }

// A pure fifth of 3/2, about 701.96 cents.
const double PURE_FIFTH = cents(1.5);
// 3^12/2^19, about 23.46 cents.
const double PYTHAGOREAN_COMMA = cents(531441.0 / 524288.0);
// 81/80, about 21.51 cents.
const double SYNTONIC_COMMA = cents(81.0 / 80.0);

// Pitch classes numbered 0..11 from C, so an enumerator indexes degree_cents directly.
enum PitchClass { C, Cs, D, Eb, E, F, Fs, G, Gs, A, Bb, B };

}  // namespace

TEST(TuningLibrary, ShippedFilesAreTheGeneratorsOutputAndReadBack) {
    std::size_t shipped = 0;
    // Each comparison adds 1 for a .scl file and 0 otherwise.
    for (const auto& entry : fs::directory_iterator(TUNINGS)) shipped += entry.path().extension() == ".scl";
    const auto library = tools::tuning_library();
    // Equal counts, together with the per-file check below, mean that tunings/ holds only
    // generated files, given distinct file names.
    EXPECT_EQ(shipped, library.size()) << "tunings/ holds a file the generator does not make";
    for (const tools::LibraryFile& file : library) {
        SCOPED_TRACE(file.file_name);
        EXPECT_TRUE(read(TUNINGS / file.file_name) == file.text)
            << "regenerate tunings/ with build/tools/make_tuning_library tunings";
        const scala::ScalaTuning tuning = scala::load_scala_tuning(TUNINGS / file.file_name);
        EXPECT_FALSE(tuning.scale.description().empty());
        // A description must hold no '!'.
        EXPECT_TRUE(tuning.scale.description().find('!') == std::string::npos);
    }
}

// The fifths of a 12-note temperament, and one or two intervals its
// definition fixes exactly.
TEST(TuningLibrary, EachTemperamentKeepsItsDefinition) {
    const double P = PYTHAGOREAN_COMMA;
    const double S = SYNTONIC_COMMA;
    struct Case {
        const char* file;
        // Narrowing of the fifths C-G, G-D, D-A, A-E, E-B, B-F#, F#-C#, C#-G#,
        // G#-Eb, Eb-Bb, Bb-F, F-C in cents (the wolf of a meantone: NAN).
        std::array<double, 12> narrowed;
        std::map<int, double> exact;  // pitch class -> cents above C
    };
    // NaN marks the wolf fifth, which the definition leaves free; the loop skips it.
    const double WOLF = NAN;
    // Narrowing for the 1/6- and 1/3-comma meantones.
    const double SIXTH = S / 6;
    const double THIRD = S / 3;
    const std::vector<Case> cases = {
        {"vallotti.scl", {P / 6, P / 6, P / 6, P / 6, P / 6, 0, 0, 0, 0, 0, 0, P / 6}, {{Bb, 1000.0}}},
        {"young1799.scl", {P / 6, P / 6, P / 6, P / 6, P / 6, P / 6, 0, 0, 0, 0, 0, 0}, {}},
        {"kirnberger3.scl",
         {S / 4, S / 4, S / 4, S / 4, 0, 0, P - S, 0, 0, 0, 0, 0},
         {{E, cents(5.0 / 4.0)}, {B, cents(15.0 / 8.0)}}},
        {"kellner.scl", {P / 5, P / 5, P / 5, P / 5, 0, P / 5, 0, 0, 0, 0, 0, 0}, {}},
        {"werckmeister4.scl", {P / 3, 0, P / 3, 0, P / 3, 0, P / 3, 0, -P / 3, -P / 3, P / 3, 0}, {}},
        {"werckmeister5.scl", {0, 0, P / 4, P / 4, 0, 0, P / 4, P / 4, -P / 4, 0, 0, P / 4}, {{Fs, 600.0}, {A, 900.0}}},
        {"neidhardt_circulante.scl",
         {P / 6, P / 6, P / 6, P / 12, 0, P / 12, P / 12, P / 12, 0, P / 12, 0, P / 12},
         {{F, 500.0}}},
        {"meantone_1_6.scl",
         {SIXTH, SIXTH, SIXTH, SIXTH, SIXTH, SIXTH, SIXTH, SIXTH, WOLF, SIXTH, SIXTH, SIXTH},
         {{Fs, cents(45.0 / 32.0)}}},
        {"meantone_1_3.scl",
         {THIRD, THIRD, THIRD, THIRD, THIRD, THIRD, THIRD, THIRD, WOLF, THIRD, THIRD, THIRD},
         {{Eb, cents(6.0 / 5.0)}, {A, cents(5.0 / 3.0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const scala::ScalaTuning tuning = scala::load_scala_tuning(TUNINGS / c.file);
        ASSERT_TRUE(tuning.is_12_tone_octave());
        const std::vector<double> degree = tuning.degree_cents();
        for (int k = 0; k < 12; ++k) {
            if (std::isnan(c.narrowed[static_cast<std::size_t>(k)])) continue;
            // Fifth k starts at pitch class 7k mod 12, walking the circle C, G, D, and so on; e.g.
            // k = 2 runs from 14 mod 12 = D to A.
            const int from = (7 * k) % 12;
            const int to = (from + 7) % 12;
            // Taken mod 1200, so fifths that cross C come out positive. With F at 500 cents, F to
            // C gives (0 - 500 + 1200) mod 1200 = 700.
            const double fifth = std::fmod(degree[static_cast<std::size_t>(to)] - degree[static_cast<std::size_t>(from)] + 1200.0, 1200.0);
            SCOPED_TRACE(k);
            // The expected fifth is pure minus its narrowing. A negative narrowing, as in
            // werckmeister4, means a widened fifth.
            EXPECT_NEAR(fifth, PURE_FIFTH - c.narrowed[static_cast<std::size_t>(k)], 2e-6);
        }
        for (const auto& [pitch_class, expected] : c.exact) {
            SCOPED_TRACE(pitch_class);
            EXPECT_NEAR(degree[static_cast<std::size_t>(pitch_class)], expected, 2e-6);
        }
    }
}

// These scales are read with load_scale_file and are not held to 12 notes. Their degrees count
// from 1, and the period may differ from the octave, as with 3/1 in thirteen steps.
TEST(TuningLibrary, ScalesOfOtherShapes) {
    struct Case {
        const char* file;
        int notes;
        double period_cents;
        std::map<int, double> exact;  // degree -> cents
    };
    const std::vector<Case> cases = {
        {"just_7limit.scl", 12, 1200.0, {{3, cents(7.0 / 6.0)}, {6, cents(7.0 / 5.0)}, {10, cents(7.0 / 4.0)}, {7, cents(1.5)}}},
        {"edo19.scl", 19, 1200.0, {{1, 1200.0 / 19}, {11, 11 * 1200.0 / 19}}},
        {"edo31.scl", 31, 1200.0, {{18, 18 * 1200.0 / 31}, {30, 30 * 1200.0 / 31}}},
        {"bohlen_pierce.scl", 13, cents(3.0), {{1, cents(3.0) / 13}, {6, 6 * cents(3.0) / 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const scala::Scale scale = scala::load_scale_file(TUNINGS / c.file);
        EXPECT_EQ(scale.note_count(), c.notes);
        EXPECT_NEAR(scale.period_cents(), c.period_cents, 1e-9);
        for (const auto& [degree, expected] : c.exact) {
            EXPECT_NEAR(scale.degree_cents(degree), expected, 1e-6) << degree;
        }
    }
}
