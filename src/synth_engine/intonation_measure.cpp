/*
 * Measures how far each key of one instrument sounds from the pitch it is given, by rendering the
 * keys one by one on an offline engine of its own, and keeps each result in a small text cache.
 * measure_intonation tunes the channel to equal temperament, renders up to 2 s per key and hands
 * the mono tone to estimate_tone. read_cached_intonation and write_cached_intonation share one
 * layout: four header lines, then 128 rows, and any mismatch reads as no entry.
 * cached_or_measured_intonation reads first and writes only a measurement that was not cancelled.
 */
#include "synth_engine/intonation_measure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include "synth_engine/engine.h"
#include "synth_engine/pitch_track.h"

namespace tonvela::synth {

namespace {

// Passed to estimate_tone as the sample rate and written into the cache key, so entries made with
// another value are never found.
constexpr double RATE = 44100.0;
constexpr int HELD_FRAMES = 88200;  // 2 s
// A key still silent after this long has no zone: the rest is not rendered.
constexpr int SILENCE_CHECK_FRAMES = 13230;  // 0.3 s
// Peak below which the first 0.3 s of a key counts as silence.
constexpr float SILENT_PEAK = 1e-5F;
constexpr int VELOCITY = 100;
// Fewer keys than this with a pitch, or under half of those that sound: a
// preset without a definite pitch.
constexpr int MIN_PITCHED_KEYS = 3;
// Keys of this bank are still measured, but the result is never marked pitched.
constexpr int PERCUSSION_BANK = 128;
// Raised whenever what is measured or how changes, so older entries are not read.
constexpr int CACHE_FORMAT = 1;
constexpr const char* CACHE_HEADER = "# tonvela intonation";

// Equal-tempered pitch with key 69 at 440 Hz: key 81 gives 880 Hz, key 57 gives 220 Hz.
double nominal_hz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

std::string number(double value) {
    char text[32];
    // Three decimals, rounded: -12.3456 becomes "-12.346".
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return {text, result.ptr};
}

std::optional<double> parse_number(std::string_view text) {
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects trailing text ("1.5x"), an empty field, and infinities or NaN.
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The file as its bytes are now: a changed file is measured again.
std::optional<std::string> source_key(const IntonationSource& source) {
    std::error_code error;
    // The canonical path lets two spellings of one file share an entry; a missing file gives no
    // key, which turns caching off for it.
    const std::filesystem::path canonical = std::filesystem::canonical(source.soundfont, error);
    if (error) return std::nullopt;
    struct stat info {};
    if (::stat(canonical.c_str(), &info) != 0) return std::nullopt;
    std::ostringstream key;
    // Size and nanosecond modification time change whenever the file is rewritten, and the
    // FluidSynth version is included because a different version may render differently.
    key << "format=" << CACHE_FORMAT << " fluidsynth=" << fluid_version_str() << " rate=" << RATE
        << " size=" << info.st_size << " mtime=" << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec
        << " bank=" << source.bank << " program=" << source.program << " file=" << canonical.string();
    return key.str();
}

std::string cache_file_name(const std::string& key) {
    // 64-bit FNV-1a over the key's bytes, printed in hex with no leading zeros, so the name is at
    // most 16 digits plus ".csv". A collision reads as a miss, because the full key is checked on
    // the file's second line.
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char text[17];
    const auto result = std::to_chars(text, text + 16, hash, 16);
    return std::string(text, result.ptr) + ".csv";
}

// Keeps empty fields: "1,,,0" gives "1", "", "" and "0".
std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t at = line.find(separator);
        fields.push_back(line.substr(0, at));
        if (at == std::string_view::npos) return fields;
        line.remove_prefix(at + 1);
    }
}

}  // namespace

std::optional<InstrumentIntonation> measure_intonation(const IntonationSource& source, const std::atomic<bool>* cancel) {
    SynthEngine::Options options;
    options.start_audio = false;
    options.load_samples_on_demand = true;
    options.effects = false;
    // Starts with no SoundFont. load_soundfont then throws SoundFontLoadError for a file that does
    // not load, and that error leaves this function.
    SynthEngine engine(std::filesystem::path{}, options);
    engine.load_soundfont(source.soundfont);
    engine.select_instrument(source.bank, source.program);

    InstrumentIntonation result;
    // A bank/program that the SoundFont lacks leaves the channel empty; the result then has every
    // key silent and is not pitched.
    if (!engine.channel_instrument(settings::MIDI_CHANNEL)) return result;

    std::array<double, NUM_MIDI_KEYS> equal{};
    // Key k gets k×100 cents, so each measured offset is measured against nominal_hz(k).
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) equal[static_cast<std::size_t>(key)] = key * 100.0;
    engine.apply_tuning(equal, "equal");

    std::vector<float> left(HELD_FRAMES);
    std::vector<float> right(HELD_FRAMES);
    std::vector<float> mono(HELD_FRAMES);
    int sounding = 0;
    int pitched = 0;
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return std::nullopt;
        engine.all_sounds_off();
        // Renders 64 frames so the previous key's tail has stopped before this key starts.
        engine.render(left.data(), right.data(), 64);  // lets the stop take effect
        engine.note_on(key, VELOCITY);
        // Only the first 0.3 s is rendered at first; a silent key skips the other 1.7 s.
        engine.render(left.data(), right.data(), SILENCE_CHECK_FRAMES);
        float peak = 0.0F;
        for (int i = 0; i < SILENCE_CHECK_FRAMES; ++i) peak = std::max({peak, std::fabs(left[static_cast<std::size_t>(i)]), std::fabs(right[static_cast<std::size_t>(i)])});
        if (peak < SILENT_PEAK) continue;
        // Continues into the same buffers, so left and right hold the whole 2 s.
        engine.render(left.data() + SILENCE_CHECK_FRAMES, right.data() + SILENCE_CHECK_FRAMES, HELD_FRAMES - SILENCE_CHECK_FRAMES);
        for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5F * (left[i] + right[i]);

        // estimate_tone may still report no sound, or no stable offset, for a key that passed the
        // peak check.
        const ToneEstimate tone = estimate_tone(mono, RATE, nominal_hz(key));
        KeyIntonation& entry = result.keys[static_cast<std::size_t>(key)];
        entry.sounds = tone.sounds;
        if (!tone.sounds) continue;
        ++sounding;
        if (tone.offset_cents) {
            entry.offset_cents = tone.offset_cents;
            entry.vibrato_cents = tone.vibrato_cents;
            ++pitched;
        }
    }
    // For example, 10 sounding keys with 4 pitched ones fail, since 8 < 10; 10 sounding with 5
    // pitched pass.
    result.pitched = source.bank != PERCUSSION_BANK && pitched >= MIN_PITCHED_KEYS && 2 * pitched >= sounding;
    return result;
}

std::filesystem::path default_intonation_cache_dir() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // XDG_CACHE_HOME counts only when it is absolute. Without it or HOME, the empty path turns
    // caching off.
    if (cache != nullptr && *cache == '/') return std::filesystem::path(cache) / "tonvela" / "entonacion";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".cache" / "tonvela" / "entonacion";
    return {};
}

std::optional<InstrumentIntonation> read_cached_intonation(const std::filesystem::path& cache_dir,
                                                           const IntonationSource& source) {
    if (cache_dir.empty()) return std::nullopt;
    const std::optional<std::string> key = source_key(source);
    if (!key) return std::nullopt;
    std::ifstream in(cache_dir / cache_file_name(*key));
    std::string line;
    // Each header line must match exactly, including the full key. A file from another source or
    // format is therefore never read.
    if (!std::getline(in, line) || line != CACHE_HEADER) return std::nullopt;
    if (!std::getline(in, line) || line != "# " + *key) return std::nullopt;
    if (!std::getline(in, line) || (line != "# pitched 0" && line != "# pitched 1")) return std::nullopt;
    InstrumentIntonation result;
    result.pitched = line == "# pitched 1";
    if (!std::getline(in, line) || line != "key,offset_cents,vibrato_cents,sounds") return std::nullopt;
    for (int key_number = 0; key_number < NUM_MIDI_KEYS; ++key_number) {
        if (!std::getline(in, line)) return std::nullopt;
        const std::vector<std::string_view> fields = split(line, ',');
        // Each row must hold exactly four fields and the row's own key number, in order.
        if (fields.size() != 4 || parse_number(fields[0]) != static_cast<double>(key_number)) return std::nullopt;
        KeyIntonation& entry = result.keys[static_cast<std::size_t>(key_number)];
        // Only "1" means the key sounds; any other value means it does not.
        entry.sounds = fields[3] == "1";
        // An empty offset field means the key has no offset. Otherwise both numbers must parse, or
        // the whole entry is dropped.
        if (!fields[1].empty()) {
            entry.offset_cents = parse_number(fields[1]);
            const std::optional<double> vibrato = parse_number(fields[2]);
            if (!entry.offset_cents || !vibrato) return std::nullopt;
            entry.vibrato_cents = *vibrato;
        }
    }
    return result;
}

void write_cached_intonation(const std::filesystem::path& cache_dir, const IntonationSource& source,
                             const InstrumentIntonation& intonation) {
    if (cache_dir.empty()) return;
    const std::optional<std::string> key = source_key(source);
    if (!key) return;
    std::error_code error;
    std::filesystem::create_directories(cache_dir, error);
    if (error) return;
    // Written beside and renamed, so a reader never finds half a file.
    const std::filesystem::path target = cache_dir / cache_file_name(*key);
    std::filesystem::path partial = target;
    // The process id keeps two processes from writing into the same partial file.
    partial += ".part" + std::to_string(::getpid());
    {
        std::ofstream out(partial);
        out << CACHE_HEADER << "\n# " << *key << "\n# pitched " << (intonation.pitched ? 1 : 0)
            << "\nkey,offset_cents,vibrato_cents,sounds\n";
        for (int key_number = 0; key_number < NUM_MIDI_KEYS; ++key_number) {
            const KeyIntonation& entry = intonation.keys[static_cast<std::size_t>(key_number)];
            out << key_number << ',';
            if (entry.offset_cents) out << number(*entry.offset_cents) << ',' << number(entry.vibrato_cents);
            else out << ',';
            out << ',' << (entry.sounds ? 1 : 0) << '\n';
        }
        // On a failed write, the partial file is removed and any existing entry is left as it was.
        if (!out) {
            std::filesystem::remove(partial, error);
            return;
        }
    }
    // The rename replaces the target whole; if it fails, the partial file is deleted.
    std::filesystem::rename(partial, target, error);
    if (error) std::filesystem::remove(partial, error);
}

std::optional<InstrumentIntonation> cached_or_measured_intonation(const std::filesystem::path& cache_dir,
                                                                  const IntonationSource& source,
                                                                  const std::atomic<bool>* cancel) {
    if (auto cached = read_cached_intonation(cache_dir, source)) return cached;
    std::optional<InstrumentIntonation> measured = measure_intonation(source, cancel);
    // A cancelled measurement (no value) is not cached. An exception from measuring passes through
    // untouched.
    if (measured) write_cached_intonation(cache_dir, source, *measured);
    return measured;
}

// Export with no header comments and no sounds column, so read_cached_intonation cannot read it
// back.
std::string intonation_csv(const InstrumentIntonation& intonation) {
    std::string text = "key,offset_cents,vibrato_cents\n";
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) {
        const KeyIntonation& entry = intonation.keys[static_cast<std::size_t>(key)];
        text += std::to_string(key) + ',';
        if (entry.offset_cents) text += number(*entry.offset_cents) + ',' + number(entry.vibrato_cents);
        else text += ',';
        text += '\n';
    }
    return text;
}

}  // namespace tonvela::synth
