// The exported files, read back with the program's own readers, sound as
// what was exported: every built-in tuning, a loaded 19-EDO scale, the shipped
// scales with and without a mapping, and tunings loaded from key tables.
#include "scala/anamark_tun.h"
#include "scala/mts.h"
#include "scala/scala_tuning.h"
#include "scala/scala_tuning_system.h"
#include "scala/tuning_export.h"
#include "tuning_engine/registry.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace tonvela;
using namespace tonvela::scala;
namespace fs = std::filesystem;

namespace {

// Directory of the shipped tunings, supplied by the build as TONVELA_TUNINGS_DIR.
const fs::path TUNINGS = TONVELA_TUNINGS_DIR;

// Cents above 8.1757989156437 Hz, the BaseFreq the exported .tun declares, so values compare
// directly with .tun values. For example, 440 Hz gives 6900 cents.
double cents_of_hz(double hz) { return 1200.0 * std::log2(hz / 8.1757989156437); }

// Reads each export back through the scale-plus-mapping reader, the .tun reader and the bulk-dump
// reader. It compares all 128 keys against key_frequencies, where a value of 0 or below marks a
// silent key.
void expect_round_trips(const TuningExport& exported) {
    const tuning::FrequencyTable& hz = exported.key_frequencies;
    {
        SCOPED_TRACE("scl + kbm");
        const KeyTable table = key_frequencies(parse_scale(scl_text(exported)), parse_mapping(kbm_text(exported)));
        for (std::size_t key = 0; key < 128; ++key) {
            SCOPED_TRACE(key);
            // A silent key must come back empty, and a sounding key present.
            ASSERT_EQ(table[key].has_value(), hz[key] > 0.0);
            if (hz[key] > 0.0) {
                EXPECT_NEAR(cents_of_hz(*table[key]), cents_of_hz(hz[key]), 0.001);
            }
        }
    }
    {
        SCOPED_TRACE("tun");
        const TunFile tun = parse_tun(tun_text(exported));
        EXPECT_EQ(tun.name, exported.name);
        for (std::size_t key = 0; key < 128; ++key) {
            // Only sounding keys are compared, since a .tun still writes a value for silent keys.
            if (hz[key] > 0.0) {
                EXPECT_NEAR(*tun.keys[key], cents_of_hz(hz[key]), 0.001) << key;
            }
        }
    }
    {
        SCOPED_TRACE("syx");
        const BulkDump dump = read_bulk_dump(syx_bytes(exported));
        for (std::size_t key = 0; key < 128; ++key) {
            SCOPED_TRACE(key);
            ASSERT_EQ(dump.keys[key].has_value(), hz[key] > 0.0);
            // Silent keys get 0 only so that the condition below skips them.
            const double cents = hz[key] > 0.0 ? cents_of_hz(hz[key]) : 0.0;
            // What MTS can say at all.
            if (hz[key] > 0.0 && cents >= 0.0 && cents <= 12799.99) {
                EXPECT_NEAR(*dump.keys[key], cents, MTS_STEP_CENTS / 2 + 1e-9);
            }
        }
    }
}

TuningExport export_of(const tuning::TuningSystem& system, int tonic, double tonic_freq) {
    // The expected frequencies are the ones the system itself plays from this tonic and tonic
    // frequency.
    return tuning_export_of(system, system.key_frequencies(tonic, tonic_freq), tonic);
}

}  // namespace

TEST(TuningExport, BuiltInTuningsRoundTrip) {
    // Each built-in tuning is tried at two tonics and two tonic frequencies, one of them away from
    // 261.63 Hz.
    for (const tuning::ChromaticTuning* system : tuning::AVAILABLE_TUNINGS) {
        for (const int tonic : {60, 67}) {
            for (const double tonic_freq : {261.6255653005986, 415.3}) {
                SCOPED_TRACE(system->id() + " " + std::to_string(tonic) + " " + std::to_string(tonic_freq));
                expect_round_trips(export_of(*system, tonic, tonic_freq));
            }
        }
    }
}

TEST(TuningExport, LoadedTuningsRoundTrip) {
    // A 12-key pattern over keys 0..127 with middle key 60 and key 69 at 440 Hz. The "x" leaves
    // every fourth key of the pattern silent, so silent keys are also round-tripped.
    const std::string mapping_text = "12\n0\n127\n60\n69\n440\n12\n0\n1\n2\nx\n4\n5\n6\n7\n8\n9\n10\n11\n";
    std::vector<ScalaTuning> tunings;
    for (const auto& entry : fs::directory_iterator(TUNINGS)) {
        if (entry.path().extension() != ".scl") continue;
        tunings.push_back(load_scala_tuning(entry.path()));
        // Each .scl is exported twice, once plain and once with the mapping.
        ScalaTuning mapped = tunings.back();
        mapped.mapping = parse_mapping(mapping_text);
        tunings.push_back(mapped);
    }
    ASSERT_GE(tunings.size(), 2u);
    // Tables: 19-EDO laid on the keys (128 degrees), and a 12-tone one with
    // silent keys.
    KeyCents edo19;
    KeyCents pentatonic;
    // Keys 10..119 climb in steps of 1200/19 cents with key 60 at 6000; the other keys stay empty.
    for (int key = 10; key < 120; ++key) edo19[static_cast<std::size_t>(key)] = 6000.0 + (key - 60) * 1200.0 / 19.0;
    for (int key = 0; key < 128; ++key) {
        // Only pitch classes 0, 2, 4, 7 and 9 sound, each raised by 3.5·pc cents; e.g. key 64
        // sounds at 6414.
        if (const int pc = key % 12; pc == 0 || pc == 2 || pc == 4 || pc == 7 || pc == 9) {
            pentatonic[static_cast<std::size_t>(key)] = 100.0 * key + 3.5 * pc;
        }
    }
    tunings.push_back(tuning_from_key_table(edo19, "19-EDO", "edo19.tun"));
    tunings.push_back(tuning_from_key_table(pentatonic, "Pentatónica", "penta.syx"));

    for (const ScalaTuning& loaded : tunings) {
        const ScalaTuningSystem system(loaded);
        for (const int tonic : {60, 62}) {
            SCOPED_TRACE(loaded.id + (loaded.mapping ? " con mapa " : " ") + std::to_string(tonic));
            const TuningExport exported = export_of(system, tonic, 250.0);
            // The export must point at the system's own scale object.
            ASSERT_EQ(exported.scala, &system.scala());
            expect_round_trips(exported);
        }
    }
}

// Decimal points and the header, under the Spanish locale the program runs in.
TEST(TuningExport, TextsUseADecimalPointUnderAnyLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // setlocale may return null, in which case "C" is restored afterwards.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "es_ES.UTF-8");
    const TuningExport exported = export_of(*tuning::AVAILABLE_TUNINGS.front(), 60, 261.6255653005986);
    const std::string scl = scl_text(exported);
    const std::string kbm = kbm_text(exported);
    const std::string tun = tun_text(exported);
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_TRUE(scl.starts_with("! Exportado por Tonvela: " + exported.name + "\n")) << scl;
    EXPECT_NE(scl.find("\n 12\n"), std::string::npos) << scl;
    EXPECT_NE(scl.find("\n 100.000000\n"), std::string::npos) << scl;
    EXPECT_NE(scl.find("\n 1200.000000\n"), std::string::npos) << scl;
    EXPECT_NE(kbm.find("\n261.6255653005986\n"), std::string::npos) << kbm;
    // The same key must appear in the .tun twice, once in whole cents and once with six decimals.
    EXPECT_NE(tun.find("\nnote 69=6900\n"), std::string::npos);
    EXPECT_NE(tun.find("\nnote 69=6900.000000\n"), std::string::npos);
    EXPECT_NE(tun.find("\nBaseFreq=8.1757989156437\n"), std::string::npos);
    // From the [Tuning] header on, no comma may appear, even though the texts were built under the
    // Spanish locale.
    EXPECT_EQ(tun.find(',', tun.find("[Tuning]")), std::string::npos);
}

// A .tun says which keys stand in for silent ones.
TEST(TuningExport, SilentKeysInATun) {
    // Only keys 60 and 64 sound; every other key is silent.
    TuningExport exported;
    exported.name = "Dos teclas";
    exported.key_frequencies[60] = 261.0;
    exported.key_frequencies[64] = 330.0;
    exported.degree_cents = {0.0};
    const std::string tun = tun_text(exported);
    EXPECT_NE(tun.find("no suenan"), std::string::npos);
    // The .tun lists its silent keys from 0 on, yet still writes key 61 at 6100 cents, while the
    // bulk dump leaves key 61 empty.
    EXPECT_NE(tun.find(": 0, 1, 2,"), std::string::npos);
    EXPECT_NE(tun.find("\nnote 61=6100.000000\n"), std::string::npos);
    const SysEx dump = syx_bytes(exported);
    EXPECT_EQ(read_bulk_dump(dump).keys[61], std::nullopt);
    EXPECT_EQ(read_bulk_dump(dump).name, "Dos teclas");
}

TEST(TuningExport, FormatsByName) {
    // Names match regardless of case and with or without a leading dot. Other, empty or longer
    // names give nullopt.
    const std::pair<const char*, std::optional<ExportFormat>> names[] = {
        {"scl", ExportFormat::scl}, {".KBM", ExportFormat::kbm}, {"Tun", ExportFormat::tun},
        {"syx", ExportFormat::syx}, {"mid", std::nullopt},       {"", std::nullopt},
        {"scl2", std::nullopt},
    };
    for (const auto& [name, format] : names) EXPECT_EQ(export_format_named(name), format) << name;

    const TuningExport exported = export_of(*tuning::AVAILABLE_TUNINGS.front(), 60, 261.6255653005986);
    const std::string tun = tun_text(exported);
    // export_bytes must produce the same bytes as tun_text and syx_bytes.
    EXPECT_EQ(export_bytes(exported, ExportFormat::tun), std::vector<std::uint8_t>(tun.begin(), tun.end()));
    EXPECT_EQ(export_bytes(exported, ExportFormat::syx), syx_bytes(exported));
}
