#pragma once
// Measuring an instrument's intonation (intonation.h), and remembering it.
//
// Each key is rendered offline for 2 s at velocity 100 through an engine of
// its own (the same FluidSynth and SoundFont, dry, equal temperament with
// A4 = 440 Hz, sent exactly as the playing engine sends a table) and its pitch
// estimated near the key's nominal pitch (pitch_track.h). About half a second
// for all 128 keys; the result is kept in a cache folder, one small file per
// SoundFont and preset, so a second start finds it at once.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "synth_engine/intonation.h"

namespace tonvela::synth {

// A preset as its file numbers it: the reference tones' file with their own
// banks (0 and 1), not the offset they play under beside another SoundFont.
struct IntonationSource {
    std::filesystem::path soundfont;
    int bank = 0;
    int program = 0;
};

// Renders and measures every key. Any thread but an audio one; never touches
// a playing engine. A preset the file lacks gives 128 silent keys, unpitched.
// Throws SoundFontLoadError when the file cannot be loaded; gives up
// (returning no value) soon after `cancel` becomes true.
std::optional<InstrumentIntonation> measure_intonation(const IntonationSource& source,
                                                       const std::atomic<bool>* cancel = nullptr);

// $XDG_CACHE_HOME/tonvela/entonacion, else ~/.cache/tonvela/entonacion; empty
// when neither variable is set (nothing is then cached).
std::filesystem::path default_intonation_cache_dir();

// The cached measurement of `source`: the file identified by its canonical
// path, size and modification time, and the preset; no value when there is
// none, when the file changed since, or when the entry cannot be read.
std::optional<InstrumentIntonation> read_cached_intonation(const std::filesystem::path& cache_dir,
                                                           const IntonationSource& source);
// Best effort: a cache that cannot be written is no error.
void write_cached_intonation(const std::filesystem::path& cache_dir, const IntonationSource& source,
                             const InstrumentIntonation& intonation);

// From the cache when it is there, else measured and cached.
std::optional<InstrumentIntonation> cached_or_measured_intonation(const std::filesystem::path& cache_dir,
                                                                  const IntonationSource& source,
                                                                  const std::atomic<bool>* cancel = nullptr);

// "key,offset_cents,vibrato_cents" and one line per key, empty fields for a
// key with nothing measured; three decimals with a point.
std::string intonation_csv(const InstrumentIntonation& intonation);

}  // namespace tonvela::synth
