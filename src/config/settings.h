#pragma once
// Compile-time configuration of the program. Nothing here is read from a file
// or the environment; the command line can choose another SoundFont and other
// audio settings for one run (src/app/). What the program does remember
// between runs (the loaded tunings, the MIDI input) is kept apart, in an INI
// file through QSettings (src/gui/program_settings.h).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tonvela::settings {

// The application root: the folder holding soundfonts/, midis/, assets/ and
// changelog.yaml.
//  - An installed build (the executable in <prefix>/bin with its data in
//    <prefix>/share/tonvela) uses that data folder.
//  - Any other build uses the source tree it was built from.
// The choice is made once, at start, by looking for the installed data folder
// next to the running executable; no setting or variable changes it.
extern const std::filesystem::path PROJECT_ROOT;

extern const std::filesystem::path SOUNDFONT_PATH;    // root/soundfonts/FluidR3_GM.sf2
// The project's own SoundFont of exact reference tones (a pure sine and a tone
// of exact harmonics), loaded beside whichever SoundFont plays.
extern const std::filesystem::path REFERENCE_SOUNDFONT_PATH;  // root/soundfonts/sine.sf2
extern const std::filesystem::path MIDI_DIR;          // root/midis
extern const std::filesystem::path TUNINGS_DIR;       // root/tunings: the shipped Scala library
extern const std::filesystem::path ASSETS_DIR;        // root/assets
extern const std::filesystem::path APP_ICON_PATH;     // assets/icon.png
extern const std::filesystem::path FOOTER_LOGO_PATH;  // assets/logovarn.png
extern const std::filesystem::path CHANGELOG_PATH;    // root/changelog.yaml

// FluidSynth audio driver; no value means FluidSynth's own default.
extern const std::optional<std::string> AUDIO_DRIVER;
// Frames per audio period and number of periods of the audio output; no value
// means FluidSynth's own default. Chosen by measurement (see README).
extern const std::optional<int> AUDIO_PERIOD_SIZE;
extern const std::optional<int> AUDIO_PERIODS;
// SCHED_FIFO priority that the sound system's client threads inherit when the
// audio output opens (below FluidSynth's own rendering thread, 60); 0 leaves
// them at the normal priority. Used only where realtime scheduling is allowed.
inline constexpr int AUDIO_CLIENT_REALTIME_PRIORITY = 50;

// MIDI keys 0-127: the size of every key table, from a tuning's frequencies
// to the synthesizer's tuning tables (tuning:: and synth:: use this one).
inline constexpr int NUM_MIDI_KEYS = 128;

inline constexpr int MIDI_CHANNEL = 0;
inline constexpr int TUNING_BANK = 0;
inline constexpr int TUNING_PROGRAM = 0;  // the preview tuning uses TUNING_PROGRAM + 1

inline constexpr int DEFAULT_INSTRUMENT_BANK = 0;
inline constexpr int DEFAULT_INSTRUMENT_PROGRAM = 78;  // "Onda pura (silbido)"

struct Instrument {
    const char* label;  // Spanish, as shown in the instrument selector
    int bank;
    int program;        // General MIDI program, counted from 0
};
extern const std::vector<Instrument> INSTRUMENTS;

// The reference tones' SoundFont sits beside the current one with its banks
// moved up by this offset, so its bank numbers never meet a General MIDI
// SoundFont's (0-128). Banks from here up are always taken from it.
inline constexpr int REFERENCE_BANK_OFFSET = 100;
// The selector's entries after INSTRUMENTS, present while the reference tones
// are loaded: its sine (bank 0) and its tone of exact harmonics (bank 1).
extern const std::vector<Instrument> REFERENCE_INSTRUMENTS;

inline constexpr int KEYBOARD_FIRST_NOTE = 48;
inline constexpr int KEYBOARD_LAST_NOTE = 83;
inline constexpr int COMPUTER_KEYS_BASE_NOTE = 60;
inline constexpr int COMPUTER_KEYS_MIN_BASE = 12;
inline constexpr int COMPUTER_KEYS_MAX_BASE = 96;

// Hz; the reference box holds three decimals, so 261.626 is what sounds.
inline constexpr double DEFAULT_ROOT_FREQ = 261.6255653006;

// Decides the application root for an executable at `executable`: the installed
// data folder when `executable`/../<data subdir> exists, else `source_root`.
std::filesystem::path resolve_project_root(const std::filesystem::path& executable,
                                           const std::filesystem::path& source_root);

}  // namespace tonvela::settings
