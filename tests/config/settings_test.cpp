/*
 * Checks the settings module's resolved paths and instrument table. Run from the build tree, every
 * data path hangs off the canonical source root. An installed layout is taken from a data folder
 * under the executable's prefix once that folder exists. The instrument list keeps its length,
 * order and default entry.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tonvela::settings;

TEST(Settings, RunFromTheBuildTreeUsesTheSourceTree) {
    EXPECT_EQ(PROJECT_ROOT, fs::weakly_canonical(TONVELA_SOURCE_ROOT));
    EXPECT_EQ(SOUNDFONT_PATH, PROJECT_ROOT / "soundfonts" / "FluidR3_GM.sf2");
    EXPECT_EQ(APP_ICON_PATH, PROJECT_ROOT / "assets" / "icon.png");
    EXPECT_EQ(FOOTER_LOGO_PATH, PROJECT_ROOT / "assets" / "logovarn.png");
    EXPECT_EQ(MIDI_DIR, PROJECT_ROOT / "midis");
}

TEST(Settings, InstalledLayoutIsFoundBesideTheExecutable) {
    const fs::path prefix = fs::temp_directory_path() / "tonvela-settings-test";
    // Cleared first so that a folder left by an earlier run cannot make the first expectation see
    // a data folder.
    fs::remove_all(prefix);
    fs::create_directories(prefix / "bin");
    const fs::path exe = prefix / "bin" / "tonvela";
    std::ofstream(exe) << "";
    // No data folder yet: the source tree is the root.
    EXPECT_EQ(resolve_project_root(exe, "/src/tree"), fs::path("/src/tree"));
    fs::create_directories(prefix / TONVELA_DATA_SUBDIR);
    // The data folder is looked for in the prefix, the parent of bin, and comes back weakly
    // canonical.
    EXPECT_EQ(resolve_project_root(exe, "/src/tree"), fs::weakly_canonical(prefix / TONVELA_DATA_SUBDIR));
    fs::remove_all(prefix);
}

TEST(Settings, InstrumentsKeepTheirOrderAndDefault) {
    ASSERT_EQ(INSTRUMENTS.size(), 15u);
    EXPECT_STREQ(INSTRUMENTS.front().label, "Piano de cola");
    EXPECT_STREQ(INSTRUMENTS[12].label, "Onda pura (silbido)");
    EXPECT_EQ(INSTRUMENTS[12].program, DEFAULT_INSTRUMENT_PROGRAM);
    EXPECT_EQ(INSTRUMENTS[12].bank, DEFAULT_INSTRUMENT_BANK);
    EXPECT_STREQ(INSTRUMENTS.back().label, "Flauta dulce");
}
