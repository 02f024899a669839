// Scales and mappings from files: the loaders, their errors, and what the
// window asks of a loaded tuning.
#include "scala/scala_tuning.h"
#include "scala/scala_tuning_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace tonvela::scala;
namespace fs = std::filesystem;

namespace {

// Each test gets its own directory under the system temp path, named with a random number so that
// runs do not share files; TearDown deletes it with everything written.
class ScalaFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir = fs::temp_directory_path() / ("tonvela-scala-" + std::to_string(random()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps \r\n and non-ASCII bytes as given; the temporary stream is destroyed, and
    // so flushed and closed, at the end of the statement, before the path is returned for loading.
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Runs any callable and returns the ScalaError it throws; if none is thrown, the failure is
    // recorded and a cannot_open error is returned so the caller's checks fail too.
    template <typename Load>
    ScalaError error_of(Load load) {
        try {
            load();
        } catch (const ScalaError& error) {
            return error;
        }
        ADD_FAILURE() << "no error";
        return ScalaError(ScalaErrorKind::cannot_open, "", -1, "");
    }

    fs::path dir;
};

// The spaces around the description check that the display name is trimmed.
const std::string JUST_12 = "  Justa de prueba \n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";

}  // namespace

// Without a mapping the tonic argument sets degree 0: with key 62 at 300 Hz, key 69 is 7 keys up,
// degree 7, 3/2, so 450 Hz, and key 61 wraps to degree 11. The id is scl: plus the file stem;
// 701.955 cents is the 3/2 fifth.
TEST_F(ScalaFiles, LoadsAScaleAloneOrWithAMapping) {
    const fs::path scl = write("justa.scl", JUST_12);
    const ScalaTuning alone = load_scala_tuning(scl);
    EXPECT_EQ(alone.id, "scl:justa");
    EXPECT_EQ(alone.display_name, "Justa de prueba");
    EXPECT_EQ(alone.scl_path, scl);
    EXPECT_FALSE(alone.mapping);
    EXPECT_FALSE(ScalaTuningSystem(alone).fixed_reference());
    EXPECT_TRUE(alone.is_12_tone_octave());
    ASSERT_EQ(alone.degree_cents().size(), 12u);
    EXPECT_DOUBLE_EQ(alone.degree_cents()[0], 0.0);
    EXPECT_NEAR(alone.degree_cents()[7], 701.955000865, 1e-6);
    // Without a mapping the window's tonic and reference apply.
    EXPECT_DOUBLE_EQ(*alone.key_frequencies(62, 300.0)[62], 300.0);
    EXPECT_DOUBLE_EQ(*alone.key_frequencies(62, 300.0)[69], 450.0);
    EXPECT_EQ(alone.degree_of_key(69, 62), 7);
    EXPECT_EQ(alone.degree_of_key(61, 62), 11);

    const fs::path kbm = write("la440.kbm", "0\n0\n127\n60\n69\n440\n12\n");
    // With the mapping, degrees count from its middle key 60 instead of the tonic argument: key 69
    // is degree 9 and key 59 wraps to 11; degree 9 is 5/3, so key 60 is 440 · 3/5 = 264 Hz. The id
    // gains + and the mapping's stem.
    const ScalaTuning mapped = load_scala_tuning(scl, kbm);
    EXPECT_EQ(mapped.id, "scl:justa+la440");
    EXPECT_EQ(mapped.kbm_path, kbm);
    EXPECT_EQ(ScalaTuningSystem(mapped).fixed_reference(), (std::pair{69, 440.0}));
    // The mapping alone decides: the arguments change nothing.
    EXPECT_EQ(mapped.key_frequencies(62, 300.0), mapped.key_frequencies(0, 1.0));
    EXPECT_DOUBLE_EQ(*mapped.key_frequencies(62, 300.0)[69], 440.0);
    EXPECT_DOUBLE_EQ(*mapped.key_frequencies(62, 300.0)[60], 264.0);
    EXPECT_EQ(mapped.degree_of_key(69, 62), 9);
    EXPECT_EQ(mapped.degree_of_key(59, 62), 11);
}

// What the window's chart and keyboard read from a loaded tuning: silent keys
// at 0 Hz, degrees, the period, and a description in Spanish with a decimal
// point.
TEST_F(ScalaFiles, AsOneOfTheProgramsTuningSystems) {
    const fs::path scl = write("mayor.scl", "Mayor justa\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    const fs::path kbm = write("blancas.kbm", "12\n0\n127\n60\n69\n432.5\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    const ScalaTuningSystem system(load_scala_tuning(scl, kbm));
    EXPECT_EQ(system.id(), "scl:mayor+blancas");
    EXPECT_EQ(system.display_name(), "Mayor justa");
    EXPECT_EQ(system.fixed_reference(), (std::pair{69, 432.5}));
    // Through the tuning-system interface a silent key reads as 0 Hz instead of an empty value;
    // key 60 is 432.5 · 3/5 because key 69 maps to degree 5, 5/3.
    const tonvela::tuning::FrequencyTable freqs = system.key_frequencies(62, 300.0);
    EXPECT_DOUBLE_EQ(freqs[69], 432.5);
    EXPECT_DOUBLE_EQ(freqs[60], 432.5 * 3.0 / 5.0);
    EXPECT_EQ(freqs[61], 0.0);
    EXPECT_EQ(system.degree_of_key(64, 62), 2);
    EXPECT_FALSE(system.degree_of_key(61, 62));
    EXPECT_DOUBLE_EQ(system.period_cents(), 1200.0);
    EXPECT_EQ(system.degree_cents().size(), 7u);
    EXPECT_FALSE(system.is_twelve_tone_octave());
    EXPECT_NE(system.description().find("Archivo: mayor.scl con el mapa de teclado blancas.kbm"), std::string::npos)
        << system.description();
    EXPECT_NE(system.description().find("la tecla 69 suena a 432.500 Hz."), std::string::npos) << system.description();
}

// A missing description falls back to the file stem; Latin-1 and UTF-8 é give the same name;
// twelve degrees over a 3/1 period are not a twelve-tone octave; the zero-note scale still reports
// one degree.
TEST_F(ScalaFiles, NamesAndShapesOfOtherScales) {
    struct Case {
        const char* file;
        std::string text;
        std::string display_name;
        bool twelve_tone_octave;
        std::size_t degrees;
    };
    const Case cases[] = {
        {"sin_nombre.scl", "\n12\n100.\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n1000.\n1100.\n1200.0\n", "sin_nombre", true, 12},
        {"latin1.scl", "Escala \xe9tnica\n1\n2/1\n", "Escala étnica", false, 1},
        {"utf8.scl", "Escala étnica\n1\n2/1\n", "Escala étnica", false, 1},
        {"tritava.scl", "T\n12\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n3/1\n", "T", false, 12},
        {"unisono.scl", "U\n0\n", "U", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ScalaTuning tuning = load_scala_tuning(write(c.file, c.text));
        EXPECT_EQ(tuning.display_name, c.display_name);
        EXPECT_EQ(tuning.is_12_tone_octave(), c.twelve_tone_octave);
        EXPECT_EQ(tuning.degree_cents().size(), c.degrees);
    }
}

TEST_F(ScalaFiles, ErrorsNameTheFileAtFault) {
    const fs::path scl = write("justa.scl", JUST_12);
    const fs::path broken_scl = write("rota.scl", "d\n2\n3/2\n");
    const fs::path broken_kbm = write("roto.kbm", "12\n0\n127\n60\n69\n");
    const fs::path unfitting_kbm = write("grande.kbm", "2\n0\n127\n60\n61\n440\n12\n13\nx\n");
    // One byte over MAX_FILE_BYTES and nothing but comment characters, so only the size check can
    // refuse it.
    const fs::path large = write("grande.scl", std::string(MAX_FILE_BYTES + 1, '!'));
    // A directory with a scale's extension, refused as a folder.
    fs::create_directories(dir / "carpeta.scl");

    struct Case {
        const char* name;
        std::function<void()> load;
        ScalaErrorKind kind;
        fs::path file;
        int line;
        std::string message;  // describe_error, when checked whole
    };
    const std::vector<Case> cases = {
        {"missing", [&] { (void)load_scale_file(dir / "falta.scl"); }, ScalaErrorKind::cannot_open, dir / "falta.scl", 0,
         "el archivo no existe."},
        {"a folder", [&] { (void)load_scale_file(dir / "carpeta.scl"); }, ScalaErrorKind::cannot_open,
         dir / "carpeta.scl", 0, "es una carpeta, no un archivo."},
        {"too large", [&] { (void)load_scale_file(large); }, ScalaErrorKind::too_large, large, 0,
         "el archivo ocupa más de 1 MiB, demasiado para un archivo de afinación."},
        {"malformed scale", [&] { (void)load_scala_tuning(broken_scl, broken_kbm); }, ScalaErrorKind::count_mismatch,
         broken_scl, 2, ""},
        {"malformed mapping", [&] { (void)load_scala_tuning(scl, broken_kbm); }, ScalaErrorKind::missing_value,
         broken_kbm, 6, "línea 6: falta la frecuencia de referencia."},
        {"a mapping whose reference has no degree", [&] { (void)load_scala_tuning(scl, unfitting_kbm); },
         ScalaErrorKind::unmapped_reference, unfitting_kbm, 5, ""},
        {"missing mapping", [&] { (void)load_mapping_file(dir / "falta.kbm"); }, ScalaErrorKind::cannot_open,
         dir / "falta.kbm", 0, "el archivo no existe."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScalaError error = error_of(c.load);
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        EXPECT_EQ(error.file(), c.file.string());
        EXPECT_EQ(error.line(), c.line);
        // An empty message means only kind, file and line are checked.
        if (!c.message.empty()) {
            EXPECT_EQ(describe_error(error), c.message);
        }
    }
}
