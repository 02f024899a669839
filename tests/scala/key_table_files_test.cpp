// Tunings given as a pitch per key: the AnaMark .tun reader, .tun and .syx
// files loaded as tunings, and the scale and mapping they become.
#include "scala/anamark_tun.h"
#include "scala/mts.h"
#include "scala/scala_tuning.h"
#include "scala/scala_tuning_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace tonvela::scala;
namespace fs = std::filesystem;

namespace {

// Cents are counted from this frequency, so in 12-ET at 440 Hz key k sits at 100·k cents. It is
// also the BaseFreq a .tun file gets by default, as the Latin-1 case in
// ReadsBothSectionsAndSkipsTheRest shows.
constexpr double MIDI0_HZ = 8.1757989156437;

// Converts a frequency to absolute cents on that scale. For example, 440 Hz is 1200·log2(440 /
// 8.1758) = 1200 · 5.75 = 6900 cents, which is key 69.
double cents_of_hz(double hz) { return 1200.0 * std::log2(hz / MIDI0_HZ); }

// Returns the ScalaError that parse_tun throws for `text`, always naming the file "prueba.tun". If
// nothing is thrown, it records a non-fatal failure and returns a cannot_open error at line -1,
// which no case expects, so the caller's checks fail too.
ScalaError tun_error(const std::string& text) {
    try {
        (void)parse_tun(text, "prueba.tun");
    } catch (const ScalaError& error) {
        return error;
    }
    ADD_FAILURE() << "no error for:\n" << text;
    return ScalaError(ScalaErrorKind::cannot_open, "", -1, "");
}

// Every key of the tuning, at any tonic and reference, sounds as the table
// says within 1e-6 cent; silent keys are silent.
void expect_reproduces(const ScalaTuning& tuning, const KeyCents& keys) {
    // The two tonic and reference pairs are far apart, yet both are held to the same cents. A key
    // table fixes absolute pitches, so neither the tonic nor the reference may move any key.
    for (const auto& [tonic, hz] : {std::pair{0, 1.0}, std::pair{62, 300.0}}) {
        const KeyTable table = tuning.key_frequencies(tonic, hz);
        for (std::size_t key = 0; key < 128; ++key) {
            SCOPED_TRACE(key);
            // Whether a key sounds must match first. An ASSERT here returns only from this helper,
            // so the next key is not checked after a mismatch.
            ASSERT_EQ(table[key].has_value(), keys[key].has_value());
            if (keys[key]) {
                EXPECT_NEAR(cents_of_hz(*table[key]), *keys[key], 1e-6);
            }
        }
    }
}

// Each test gets its own randomly named folder under the system temp directory, made in SetUp and
// removed with everything in it in TearDown.
class KeyTableFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir = fs::temp_directory_path() / ("tonvela-tablas-" + std::to_string(random()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode writes the text's bytes unchanged, so CR LF endings and bytes above 0x7F reach
    // the loader as given.
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path dir;
};

}  // namespace

TEST(TunReader, ReadsBothSectionsAndSkipsTheRest) {
    // The text packs a UTF-8 BOM, CR LF endings, mixed-case "NOTE", spaces around "=", an inline
    // comment and a commented-out note. It also has sections the reader must skip, and a second
    // Scale Begin block whose note 5=999 must not count.
    const std::string text =
        "\xEF\xBB\xBF; Prueba\r\n"
        "[Scale Begin]\r\nFormat= \"AnaMark-TUN\"\r\nFormatVersion= 200\r\n"
        "[Info]\r\nName= \"Justa de prueba\"\r\n"
        "[Exact Tuning]\r\n basefreq = 440 \r\nnote 69 = 0.0\r\nnote 60=-900.5 ; comentario\r\n"
        "[Tuning]\r\nnote 0=0\r\nnote 69=6890\r\nNOTE 70 = 7000\r\nnote 71= -12\r\n  ; note 72=1\r\n"
        "[Functional Tuning]\r\nnote 1= \"#>-1 % 100.0 ~999\"\r\n"
        "[Editor Specifics]\r\nFormatSpecs= x=y\r\n"
        "[Scale End]\r\n"
        "[Scale Begin]\r\n[Tuning]\r\nnote 5=999\r\n[Scale End]\r\n";
    const TunFile tun = parse_tun(text);
    EXPECT_EQ(tun.name, "Justa de prueba");
    const std::pair<std::size_t, double> keys[] = {
        {69, 6900.0},   // exact, above BaseFreq = 440 Hz, overrides [Tuning] written after it
        {60, 5999.5},   // 6900 - 900.5
        {70, 7000.0},   // [Tuning] alone
        {71, -12.0},
        {72, 7200.0},   // commented out: 12-ET
        {5, 500.0},     // the second scale of the file is not read
        {0, 0.0},
        {127, 12700.0},
    };
    for (const auto& [key, cents] : keys) {
        ASSERT_TRUE(tun.keys[key]) << key;
        EXPECT_NEAR(*tun.keys[key], cents, 1e-9) << key;
    }
    // Latin-1, and a BaseFreq that is the default.
    const TunFile latin1 = parse_tun("[Info]\nName=Escala \xe9tnica\n[Exact Tuning]\nBaseFreq=8.1757989156437\nnote 1=101.25\n");
    // The byte 0xE9 is taken as Latin-1 and comes back as the UTF-8 "é".
    EXPECT_EQ(latin1.name, "Escala étnica");
    EXPECT_NEAR(*latin1.keys[1], 101.25, 1e-9);
}

TEST(TunReader, RefusesEachMalformedFileAtItsLine) {
    struct Case {
        std::string text;
        ScalaErrorKind kind;
        int line;
    };
    const std::vector<Case> cases = {
        {"", ScalaErrorKind::empty, 0},
        {"; solo un comentario\n[Info]\nName=x\n", ScalaErrorKind::empty, 0},
        {"[Tuning\nnote 1=100\n", ScalaErrorKind::bad_line, 1},
        {"[Tuning] sobra\n", ScalaErrorKind::bad_line, 1},
        {"[Tuning]\nnote 1 100\n", ScalaErrorKind::bad_line, 2},
        {"[Tuning]\n= 100\n", ScalaErrorKind::bad_line, 2},
        {"[Info]\nsin igual\n[Tuning]\n", ScalaErrorKind::bad_line, 2},
        {"[Tuning]\nnote 128=0\n", ScalaErrorKind::out_of_range, 2},
        {"[Tuning]\nnote 99999999999999999999999=0\n", ScalaErrorKind::out_of_range, 2},
        {"[Tuning]\nnote x=0\n", ScalaErrorKind::not_a_number, 2},
        {"[Tuning]\nnote 1.5=0\n", ScalaErrorKind::not_a_number, 2},
        {"[Tuning]\nnote 5=abc\n", ScalaErrorKind::not_a_number, 2},
        {"[Tuning]\nnote 5=100,5\n", ScalaErrorKind::not_a_number, 2},
        {"[Tuning]\nnote 5=+-3\n", ScalaErrorKind::not_a_number, 2},
        {"[Tuning]\nnote 5=\n", ScalaErrorKind::not_a_number, 2},
        {"[Tuning]\nnote 5=100001\n", ScalaErrorKind::out_of_range, 2},
        {"[Exact Tuning]\nnote 5=1e999\n", ScalaErrorKind::out_of_range, 2},
        {"[Exact Tuning]\nnote 5=nan\n", ScalaErrorKind::out_of_range, 2},
        {"[Exact Tuning]\nBaseFreq=0\n", ScalaErrorKind::out_of_range, 2},
        {"[Exact Tuning]\nBaseFreq=1e7\n", ScalaErrorKind::out_of_range, 2},
        {"[Exact Tuning]\nBaseFreq=440,0\n", ScalaErrorKind::not_a_number, 2},
        {"[Tuning]\n" + std::string(5000, ';') + "\n", ScalaErrorKind::line_too_long, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const ScalaError error = tun_error(c.text);
        EXPECT_EQ(error.kind(), c.kind) << to_string(error.kind()) << ": " << error.detail();
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.file(), "prueba.tun");
    }
    // describe_error puts the line number before a Spanish message that quotes the offending text.
    EXPECT_EQ(describe_error(tun_error("[Tuning]\nnote 128=0\n")), "línea 2: la tecla «128» no existe: van de 0 a 127.");
    EXPECT_EQ(describe_error(tun_error("[Tuning]\nnota 5\n")),
              "línea 2: se esperaba una sección [nombre], un comentario (;) o clave = valor, no «nota 5».");
}

// A table becomes a 12-note octave scale when it repeats at the octave, and a
// 128-degree one otherwise; either way it sounds as the table says.
TEST(TuningFromKeyTable, ReproducesTheTableInEitherForm) {
    // A 12-ET table: key k at 100·k cents, so key 69 is 440 Hz.
    const auto equal = [] {
        KeyCents keys;
        for (int key = 0; key < 128; ++key) keys[static_cast<std::size_t>(key)] = 100.0 * key;
        return keys;
    };
    struct Case {
        const char* name;
        KeyCents keys;
        bool twelve;
    };
    std::vector<Case> cases;
    {
        KeyCents just = equal();
        const double just_cents[12] = {0, 111.731, 203.910, 315.641, 386.314, 498.045, 590.224, 701.955, 813.686, 884.359, 1017.596, 1088.269};
        for (int key = 0; key < 128; ++key) {
            // C4 lies 15.641 cents below 12-ET and every key follows the just ratios from it. Key
            // 60 gives 5984.359 cents and key 69 gives 6000 − 15.641 + 884.359 = 6868.718. The
            // floor lets keys below 60 step down whole octaves, e.g. key 59 gives 4800 − 15.641 +
            // 1088.269 = 5872.628.
            just[static_cast<std::size_t>(key)] = 6000.0 - 15.641 + 1200.0 * std::floor((key - 60) / 12.0) + just_cents[(key % 12)];
        }
        cases.push_back({"just intonation on C, C4 off 12-ET", just, true});
    }
    {
        KeyCents no_c = equal();
        // Keys 0, 12, … 120 are silent. The table still repeats at the octave, so it keeps 12
        // degrees.
        for (int key = 0; key < 128; key += 12) no_c[static_cast<std::size_t>(key)].reset();
        cases.push_back({"every C silent", no_c, true});
    }
    {
        KeyCents white = equal();
        for (int key = 0; key < 128; ++key) {
            if (const int pc = key % 12; pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10) white[static_cast<std::size_t>(key)].reset();
        }
        white[69].reset();  // then A is silent everywhere: the reference moves
        for (int key = 9; key < 128; key += 12) white[static_cast<std::size_t>(key)].reset();
        cases.push_back({"white keys, A silent", white, true});
    }
    {
        KeyCents one_key = equal();
        // A single key one cent off breaks repetition at the octave, so the table takes the
        // 128-degree form.
        one_key[64] = 6401.0;
        cases.push_back({"one key retuned", one_key, false});
    }
    {
        KeyCents stretched;
        // Each octave is 1200.00012 cents, so even a departure this small must give the 128-degree
        // form.
        for (int key = 0; key < 128; ++key) stretched[static_cast<std::size_t>(key)] = 100.00001 * key;
        cases.push_back({"octaves 1e-4 cent wide", stretched, false});
    }
    {
        KeyCents edo19;
        // Only keys 20 to 109 sound, 19 steps to the octave, so no 12-key pattern fits.
        for (int key = 20; key < 110; ++key) edo19[static_cast<std::size_t>(key)] = 6000.0 + (key - 60) * 1200.0 / 19.0;
        cases.push_back({"19-EDO on keys 20-109", edo19, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The id joins the lower-case extension to the file's stem, so "/tmp/tabla.tun" gives
        // "tun:tabla".
        const ScalaTuning tuning = tuning_from_key_table(c.keys, "Tabla", "/tmp/tabla.tun");
        EXPECT_EQ(tuning.id, "tun:tabla");
        EXPECT_EQ(tuning.display_name, "Tabla");
        ASSERT_TRUE(tuning.mapping);
        EXPECT_EQ(tuning.is_12_tone_octave(), c.twelve);
        EXPECT_EQ(tuning.mapping->map_size, c.twelve ? 12 : 128);
        expect_reproduces(tuning, c.keys);
    }
    // Out of any synthesizer's range: silent.
    KeyCents high = equal();
    // 99999 cents is far above any playable frequency, so the tuning must leave this key silent
    // rather than reproduce it.
    high[127] = 99999.0;
    KeyCents expected = high;
    expected[127].reset();
    expect_reproduces(tuning_from_key_table(high, "Alta", "alta.syx"), expected);
    EXPECT_EQ(tuning_from_key_table(high, "Alta", "alta.syx").id, "syx:alta");

    // A table with no sounding key throws empty and names the file it was given.
    try {
        (void)tuning_from_key_table(KeyCents{}, "Nada", "nada.syx");
        ADD_FAILURE() << "no error";
    } catch (const ScalaError& error) {
        EXPECT_EQ(error.kind(), ScalaErrorKind::empty);
        EXPECT_EQ(error.file(), "nada.syx");
    }
}

TEST_F(KeyTableFiles, LoadsTunAndSyxByTheirExtension) {
    // 12-ET but every C 14 cents high (not low: MTS cannot go below key 0's
    // 0 cents, and a dump would clamp it).
    std::string tun = "; prueba\n[Info]\nName = \"Do alto\"\n[Exact Tuning]\n";
    KeyCents keys;
    for (int key = 0; key < 128; ++key) {
        const double cents = 100.0 * key + (key % 12 == 0 ? 14.0 : 0.0);
        keys[static_cast<std::size_t>(key)] = cents;
        // The double table and the .tun text carry the same values; for example key 60 is written
        // as "note 60=6014.0". With no BaseFreq, 6900 cents is 440 Hz, which is why the reference
        // found is key 69 at 440 Hz.
        tun += "note " + std::to_string(key) + "=" + std::to_string(key * 100 + (key % 12 == 0 ? 14 : 0)) + ".0\n";
    }
    // The upper-case name must load as .tun too. The id keeps the stem as written, as the expected
    // value shows.
    for (const char* name : {"do_alto.tun", "DO_ALTO.TUN"}) {
        SCOPED_TRACE(name);
        const fs::path path = write(name, tun);
        const ScalaTuning tuning = load_scala_tuning(path);
        EXPECT_EQ(tuning.id, "tun:" + path.stem().string());
        EXPECT_EQ(tuning.display_name, "Do alto");
        EXPECT_EQ(tuning.scl_path, path);
        EXPECT_TRUE(tuning.kbm_path.empty());
        EXPECT_TRUE(tuning.is_12_tone_octave());
        const auto reference = ScalaTuningSystem(tuning).fixed_reference();
        ASSERT_TRUE(reference);
        EXPECT_EQ(reference->first, 69);
        EXPECT_NEAR(reference->second, 440.0, 1e-9);
        expect_reproduces(tuning, keys);
    }

    // A dump with the black keys left alone: silent, and 12 degrees still.
    KeyCents white = keys;
    for (int key = 0; key < 128; ++key) {
        if (const int pc = key % 12; pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10) white[static_cast<std::size_t>(key)].reset();
    }
    // Black keys come to 50 in keys 0 to 119, plus 121, 123 and 126, which gives the 53 silent
    // keys the description reports. The padded name comes back trimmed.
    const SysEx dump = bulk_dump(white, "  Blancas  ", 0, 0);
    const fs::path syx = write("blancas.SYX", std::string(dump.begin(), dump.end()));
    const ScalaTuning from_syx = load_scala_tuning(syx);
    EXPECT_EQ(from_syx.id, "syx:blancas");
    EXPECT_EQ(from_syx.display_name, "Blancas");
    EXPECT_TRUE(from_syx.is_12_tone_octave());
    const std::string description = ScalaTuningSystem(from_syx).description();
    EXPECT_NE(description.find("Archivo: blancas.SYX\nUna altura para cada tecla MIDI"), std::string::npos) << description;
    EXPECT_NE(description.find("Teclas que no suenan: 53."), std::string::npos) << description;
    // The expected pitches are those decoded back from the dump rather than `white`, so the dump's
    // own encoding of each pitch does not count against the loader.
    expect_reproduces(from_syx, read_bulk_dump(dump).keys);

    // Unnamed: the file's stem.
    const SysEx unnamed = bulk_dump(white, "", 0, 0);
    // With an empty name in the dump, the display name falls back to the file's stem.
    EXPECT_EQ(load_scala_tuning(write("sin_nombre.syx", std::string(unnamed.begin(), unnamed.end()))).display_name,
              "sin_nombre");
}

TEST_F(KeyTableFiles, ErrorsOfKeyTableFiles) {
    const fs::path tun = write("t.tun", "[Tuning]\nnote 0=0\n");
    const fs::path kbm = write("m.kbm", "0\n0\n127\n60\n69\n440\n12\n");
    // A .kbm mapping is refused with both .tun and .syx files, even an empty .syx, and the error
    // names the .kbm file rather than the tuning file.
    for (const fs::path& file : {tun, write("s.syx", "")}) {
        SCOPED_TRACE(file);
        try {
            (void)load_scala_tuning(file, kbm);
            ADD_FAILURE() << "no error";
        } catch (const ScalaError& error) {
            EXPECT_EQ(error.kind(), ScalaErrorKind::mapping_not_applicable);
            EXPECT_EQ(error.file(), kbm.string());
            EXPECT_EQ(describe_error(error), "un mapa de teclado (.kbm) solo se aplica a una escala .scl.");
        }
    }
    // "F0 7E" is written as text, not as SysEx bytes. The file one byte over MAX_FILE_BYTES is
    // refused as too large, and a path that was never written cannot be opened. Each error must
    // name the path passed in.
    const std::vector<std::pair<fs::path, ScalaErrorKind>> broken = {
        {write("roto.syx", "F0 7E"), ScalaErrorKind::not_a_bulk_dump},
        {write("roto.tun", "[Tuning]\nnote 300=0\n"), ScalaErrorKind::out_of_range},
        {write("grande.syx", std::string(MAX_FILE_BYTES + 1, '\xF0')), ScalaErrorKind::too_large},
        {dir / "falta.tun", ScalaErrorKind::cannot_open},
    };
    for (const auto& [file, kind] : broken) {
        SCOPED_TRACE(file);
        try {
            (void)load_scala_tuning(file);
            ADD_FAILURE() << "no error";
        } catch (const ScalaError& error) {
            EXPECT_EQ(error.kind(), kind) << error.what();
            EXPECT_EQ(error.file(), file.string());
        }
    }
}
