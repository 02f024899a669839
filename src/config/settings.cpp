#include "config/settings.h"

#include <system_error>

namespace tonvela::settings {
namespace {

std::filesystem::path running_executable() {
    std::error_code ec;
#if defined(__linux__)
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe;
#endif
    return {};
}

std::filesystem::path find_project_root() {
    return resolve_project_root(running_executable(), TONVELA_SOURCE_ROOT);
}

}  // namespace

std::filesystem::path resolve_project_root(const std::filesystem::path& executable,
                                           const std::filesystem::path& source_root) {
    std::error_code ec;
    if (!executable.empty()) {
        const auto installed = executable.parent_path().parent_path() / TONVELA_DATA_SUBDIR;
        if (std::filesystem::is_directory(installed, ec)) {
            auto canonical = std::filesystem::weakly_canonical(installed, ec);
            return ec ? installed : canonical;
        }
    }
    auto canonical = std::filesystem::weakly_canonical(source_root, ec);
    return ec ? source_root : canonical;
}

// Defined in dependency order: dynamic initialisation within one file runs top to bottom.
const std::filesystem::path PROJECT_ROOT = find_project_root();
const std::filesystem::path SOUNDFONT_PATH = PROJECT_ROOT / "soundfonts" / "FluidR3_GM.sf2";
const std::filesystem::path REFERENCE_SOUNDFONT_PATH = PROJECT_ROOT / "soundfonts" / "sine.sf2";
const std::filesystem::path MIDI_DIR = PROJECT_ROOT / "midis";
const std::filesystem::path TUNINGS_DIR = PROJECT_ROOT / "tunings";
const std::filesystem::path ASSETS_DIR = PROJECT_ROOT / "assets";
const std::filesystem::path APP_ICON_PATH = ASSETS_DIR / "icon.png";
const std::filesystem::path FOOTER_LOGO_PATH = ASSETS_DIR / "logovarn.png";
const std::filesystem::path CHANGELOG_PATH = PROJECT_ROOT / "changelog.yaml";

// Measured on Debian 12 into PulseAudio (bench/audio_path, see README): ALSA
// through its pulse plugin with 2 periods of 256 frames is heard about 15 ms
// after a note-on (FluidSynth's own default, 16 x 64, about 23 ms) and holds a
// note without a dropout on two fully loaded cores, for half the idle CPU of
// 4 x 128 (3.3-3.6 % of a core against 6.7 %, 11-12 ms); FluidSynth's own
// pulseaudio driver dropped out under load at every period size. Other
// systems keep FluidSynth's default driver.
#ifdef __linux__
const std::optional<std::string> AUDIO_DRIVER = std::string("alsa");
#else
const std::optional<std::string> AUDIO_DRIVER = std::nullopt;
#endif
const std::optional<int> AUDIO_PERIOD_SIZE = 256;
const std::optional<int> AUDIO_PERIODS = 2;

const std::vector<Instrument> INSTRUMENTS = {
    {"Piano de cola", 0, 0},
    {"Piano eléctrico", 0, 4},
    {"Clavecín", 0, 6},
    {"Órgano de iglesia", 0, 19},
    {"Guitarra clásica", 0, 24},
    {"Violín", 0, 40},
    {"Flauta", 0, 73},
    {"Vibráfono", 0, 11},
    {"Clarinete", 0, 71},
    {"Trompeta", 0, 56},
    {"Saxo alto", 0, 65},
    {"Trombón", 0, 57},
    {"Onda pura (silbido)", 0, 78},
    {"Ocarina", 0, 79},
    {"Flauta dulce", 0, 74},
};

const std::vector<Instrument> REFERENCE_INSTRUMENTS = {
    {"Seno exacto", REFERENCE_BANK_OFFSET + 0, 0},
    {"Armónicos exactos", REFERENCE_BANK_OFFSET + 1, 0},
};

}  // namespace tonvela::settings
