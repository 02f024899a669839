// How far each instrument of the selector sounds from the pitch its keys ask
// for, before and after the engine's intonation correction, and what the
// measurement costs. For the 15 instruments of settings::INSTRUMENTS
// (FluidR3_GM) and the two reference tones (the project's sine.sf2):
//   - before: the measurement itself (measure_intonation's offsets, equal
//     temperament with A4 = 440 Hz);
//   - after: every key 21-108 rendered again through an offline engine that
//     has the measurement (set_intonation), in equal temperament, effects off,
//     and its pitch estimated the same way (estimate_tone), so what is left is
//     what a listener hears off;
//   - keys 24, 36, ..., 96 (C1-C7) shown, and the largest |offset| over 21-108,
//     for the keys whose vibrato is at most 5 cents ("stable": a pitch that
//     can be known to a cent) and for all;
//   - the vibrato's half-width over 36-96, median and largest;
//   - the time of cached_or_measured_intonation on an empty cache (cold: it
//     measures and writes the entry) and again (cached: a median of --runs).
// Prints figures; asserts nothing. About 40 s on one core.
//
//   instrument_intonation [--gm PATH] [--reference PATH] [--runs N]
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "synth_engine/engine.h"
#include "synth_engine/intonation_measure.h"
#include "synth_engine/pitch_track.h"

using namespace tonvela;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double RATE = 44100.0;
constexpr int HELD_FRAMES = 88200;  // 2 s, as the measurement renders
constexpr int FIRST_KEY = 21;       // A0
constexpr int LAST_KEY = 108;       // C8
constexpr int VIBRATO_FIRST_KEY = 36;
constexpr int VIBRATO_LAST_KEY = 96;
// The tests' line between a pitch known to a cent and one that wanders.
constexpr double STABLE_VIBRATO_CENTS = 5.0;
constexpr std::array<int, 7> SHOWN_KEYS = {24, 36, 48, 60, 72, 84, 96};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

double nominal_hz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

// The key held 2 s from silence, mixed to mono (as the measurement hears it).
std::vector<float> render_key(synth::SynthEngine& engine, int key) {
    std::vector<float> left(HELD_FRAMES), right(HELD_FRAMES);
    engine.all_sounds_off();
    engine.render(left.data(), right.data(), 64);
    engine.note_on(key);
    engine.render(left.data(), right.data(), HELD_FRAMES);
    engine.note_off(key);
    std::vector<float> mono(HELD_FRAMES);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5F * (left[i] + right[i]);
    return mono;
}

struct Instrument {
    std::string label;
    synth::IntonationSource source;
};

struct Result {
    std::optional<synth::InstrumentIntonation> before;
    std::array<std::optional<double>, settings::NUM_MIDI_KEYS> after{};
    double cold_ms = 0.0;
    double cached_ms = 0.0;
    bool cache_matches = false;
    int lost_after = 0;  // keys with a pitch before and none after
};

Result examine(const Instrument& instrument, const fs::path& cache_dir, int runs) {
    Result result;
    auto start = Clock::now();
    result.before = synth::cached_or_measured_intonation(cache_dir, instrument.source);
    result.cold_ms = ms_since(start);
    if (!result.before) return result;
    std::vector<double> cached;
    for (int run = 0; run < runs; ++run) {
        start = Clock::now();
        const auto again = synth::cached_or_measured_intonation(cache_dir, instrument.source);
        cached.push_back(ms_since(start));
        result.cache_matches = again && synth::intonation_csv(*again) == synth::intonation_csv(*result.before);
    }
    result.cached_ms = median(cached);

    synth::SynthEngine::Options options;
    options.start_audio = false;
    options.load_samples_on_demand = true;
    options.effects = false;
    synth::SynthEngine engine(instrument.source.soundfont, options);
    engine.select_instrument(instrument.source.bank, instrument.source.program);
    engine.set_intonation(*result.before, instrument.source.soundfont, instrument.source.bank, instrument.source.program);
    std::array<double, settings::NUM_MIDI_KEYS> equal{};
    for (int key = 0; key < settings::NUM_MIDI_KEYS; ++key) equal[static_cast<std::size_t>(key)] = key * 100.0;
    engine.apply_tuning(equal, "equal");
    for (int key = FIRST_KEY; key <= LAST_KEY; ++key) {
        const auto k = static_cast<std::size_t>(key);
        if (!result.before->keys[k].offset_cents) continue;
        const synth::ToneEstimate heard = synth::estimate_tone(render_key(engine, key), RATE, nominal_hz(key));
        result.after[k] = heard.offset_cents;
        if (!heard.offset_cents) ++result.lost_after;
    }
    return result;
}

// printf pads bytes; the labels are Spanish (UTF-8).
std::string padded(const std::string& text, std::size_t width) {
    const auto shown = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string cents(const std::optional<double>& value, int decimals = 1, bool sign = true) {
    if (!value || std::isnan(*value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, *value);
    return text;
}

struct Extremes {
    double stable = 0.0;
    double all = 0.0;
    int stable_keys = 0;
    int keys = 0;
};

// The largest |offset| over 21-108: `offset(key)` before or after correction.
template <class Offset>
Extremes extremes(const synth::InstrumentIntonation& before, Offset offset) {
    Extremes e;
    for (int key = FIRST_KEY; key <= LAST_KEY; ++key) {
        const synth::KeyIntonation& entry = before.keys[static_cast<std::size_t>(key)];
        const std::optional<double> value = offset(key);
        if (!entry.offset_cents || !value) continue;
        e.all = std::max(e.all, std::abs(*value));
        ++e.keys;
        if (entry.vibrato_cents > STABLE_VIBRATO_CENTS) continue;
        e.stable = std::max(e.stable, std::abs(*value));
        ++e.stable_keys;
    }
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path gm = fs::exists(settings::SOUNDFONT_PATH) ? settings::SOUNDFONT_PATH : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    fs::path reference = settings::REFERENCE_SOUNDFONT_PATH;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--gm") == 0 && has_value) {
            gm = argv[++i];
        } else if (std::strcmp(argv[i], "--reference") == 0 && has_value) {
            reference = argv[++i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && has_value) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: instrument_intonation [--gm PATH] [--reference PATH] [--runs N]\n");
            return 2;
        }
    }
    std::vector<Instrument> instruments;
    if (fs::exists(gm)) {
        for (const auto& i : settings::INSTRUMENTS) instruments.push_back({i.label, {gm, i.bank, i.program}});
    } else {
        std::printf("%s is not installed: its instruments are skipped\n", gm.c_str());
    }
    for (const auto& i : settings::REFERENCE_INSTRUMENTS) {
        instruments.push_back({i.label, {reference, i.bank - settings::REFERENCE_BANK_OFFSET, i.program}});
    }
    const fs::path cache_dir = fs::temp_directory_path() / ("tonvela-intonation-bench-" + std::to_string(::getpid()));
    fs::remove_all(cache_dir);
    const auto total_start = Clock::now();

    std::printf("Intonation of each instrument, cents from equal temperament (A4 = 440 Hz): before = as measured,\n"
                "after = rendered again with the correction and measured the same way. max |offset| over keys %d-%d,\n"
                "stable = vibrato <= %.0f c (keys counted in brackets); vibrato = half-width over keys %d-%d.\n"
                "cold = cached_or_measured_intonation on an empty cache, cached = the same again (median of %d).\n\n",
                FIRST_KEY, LAST_KEY, STABLE_VIBRATO_CENTS, VIBRATO_FIRST_KEY, VIBRATO_LAST_KEY, runs);
    std::printf("%s %-6s", padded("instrument (bank:program)", 34).c_str(), "");
    for (const int key : SHOWN_KEYS) std::printf("     C%d", key / 12 - 1);
    std::printf(" | %7s %13s | %7s %5s | %7s %6s\n", "stable", "all", "vib med", "max", "cold ms", "cached");
    std::printf("%s\n", std::string(136, '-').c_str());

    std::vector<double> cold_times, cached_times;
    Extremes worst_before, worst_after;
    bool all_ok = true;
    for (const Instrument& instrument : instruments) {
        Result r;
        try {
            r = examine(instrument, cache_dir, runs);
        } catch (const std::exception& error) {
            std::printf("%s could not be measured: %s\n", instrument.label.c_str(), error.what());
            all_ok = false;
            continue;
        }
        const std::string name = instrument.label + " (" + std::to_string(instrument.source.bank) + ":" +
                                 std::to_string(instrument.source.program) + ")";
        if (!r.before) {
            std::printf("%s: no measurement\n", name.c_str());
            all_ok = false;
            continue;
        }
        const synth::InstrumentIntonation& before = *r.before;
        cold_times.push_back(r.cold_ms);
        cached_times.push_back(r.cached_ms);

        const auto before_offset = [&](int key) { return before.keys[static_cast<std::size_t>(key)].offset_cents; };
        const auto after_offset = [&](int key) { return r.after[static_cast<std::size_t>(key)]; };
        const Extremes b = extremes(before, before_offset);
        const Extremes a = extremes(before, after_offset);
        worst_before.stable = std::max(worst_before.stable, b.stable);
        worst_before.all = std::max(worst_before.all, b.all);
        worst_after.stable = std::max(worst_after.stable, a.stable);
        worst_after.all = std::max(worst_after.all, a.all);
        std::vector<double> vibrato;
        for (int key = VIBRATO_FIRST_KEY; key <= VIBRATO_LAST_KEY; ++key) {
            const synth::KeyIntonation& entry = before.keys[static_cast<std::size_t>(key)];
            if (entry.offset_cents) vibrato.push_back(entry.vibrato_cents);
        }
        const double vibrato_max = vibrato.empty() ? std::nan("") : *std::max_element(vibrato.begin(), vibrato.end());

        // What is left after correction is a fraction of a cent: two decimals.
        const auto row = [&](const std::string& label, const char* which, const auto& offset, const Extremes& e, bool after) {
            const int decimals = after ? 2 : 1;
            std::printf("%s %-6s", padded(label, 34).c_str(), which);
            for (const int key : SHOWN_KEYS) std::printf(" %6s", cents(offset(key), decimals).c_str());
            char all[32];
            std::snprintf(all, sizeof all, "%.*f (%d/%d)", decimals, e.all, e.stable_keys, e.keys);
            const std::optional<double> stable = e.stable_keys > 0 ? std::optional(e.stable) : std::nullopt;
            std::printf(" | %7s %13s |", cents(stable, decimals, false).c_str(), all);
            if (after) {
                std::printf("\n");
                return;
            }
            std::printf(" %7s %5s | %7.0f %6.2f\n", cents(median(vibrato), 1, false).c_str(),
                        cents(vibrato_max, 1, false).c_str(), r.cold_ms, r.cached_ms);
        };
        row(name, "before", before_offset, b, false);
        row("", "after", after_offset, a, true);
        std::string notes;
        if (!before.pitched) notes += " unpitched, so not corrected;";
        if (r.lost_after > 0) notes += " " + std::to_string(r.lost_after) + " keys without a pitch after;";
        if (!r.cache_matches) notes += " the cached entry differs from the measurement;";
        if (!notes.empty()) {
            std::printf("%s%s\n", padded("", 34).c_str(), notes.c_str());
            all_ok = false;
        }
    }
    std::error_code ignored;
    fs::remove_all(cache_dir, ignored);

    // One line per figure for scripts/bench.sh: the figures last.
    std::printf("\nall instruments, largest |offset| before, cents (stable all): %.1f %.1f\n", worst_before.stable,
                worst_before.all);
    std::printf("all instruments, largest |offset| after correction, cents (stable all): %.2f %.2f\n", worst_after.stable,
                worst_after.all);
    std::printf("measurement per instrument, ms (cold median max, cached median): %.0f %.0f %.2f\n", median(cold_times),
                cold_times.empty() ? std::nan("") : *std::max_element(cold_times.begin(), cold_times.end()),
                median(cached_times));
    std::printf("instrument_intonation took %.1f s\n", ms_since(total_start) / 1000.0);
    return all_ok ? 0 : 1;
}
