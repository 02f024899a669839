#include "synth_engine/pitch_rounding.h"

#include <fluidsynth.h>

#include "synth_engine/fluid_handles.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "synth_engine/pitch_fit.h"
#include "synth_engine/sine_soundfont.h"

namespace tonvela::synth {

namespace {

// Key 69 lands at 6900 cents when floored and at 6900.9 when exact: the two
// answers lie 0.9 cent apart, far beyond the estimator's error. A FluidSynth
// that rounded to the nearest cent would sound 6901, which also counts as "does
// not floor": the engine's half-cent correction would then be wrong as well.
constexpr double PROBE_CENTS = SINE_SOUNDFONT_ROOT_KEY * 100.0 + 0.9;
constexpr double FLOORED_WITHIN_CENTS = 0.25;
constexpr double UNFLOORED_MAX_CENTS = 1.25;
// A clean sine fits its crossings to a few thousandths of a sample; more than
// this means the tone is not the steady sine the decision assumes.
constexpr double MAX_RESIDUAL_SAMPLES = 0.05;

constexpr int PROBE_RATE = SINE_SOUNDFONT_SAMPLE_RATE;
// The 10 ms attack is over after 441 frames; 4096 frames hold 40 cycles.
constexpr int SETTLE_FRAMES = 512;
constexpr int MEASURE_FRAMES = 4096;
// A made-up name that only the probe's own loader answers to.
constexpr const char* PROBE_FONT_NAME = "tonvela-memory:sine.sf2";
// A tuning slot of the throwaway synthesizer, apart from the engine's own
// programs so that nothing observing FluidSynth calls mistakes it for them.
constexpr int PROBE_TUNING_BANK = 127;
constexpr int PROBE_TUNING_PROGRAM = 127;

// --- The SoundFont served from memory ----------------------------------------
// FluidSynth's open callback receives only a file name, no user data. The bytes
// are lent through this thread's pointer for the whole probe: FluidSynth opens
// the font on the calling thread, once in fluid_synth_sfload and, with dynamic
// sample loading, again when a preset is selected.

thread_local const std::vector<std::uint8_t>* t_font_bytes = nullptr;

struct Cursor {
    const std::vector<std::uint8_t>* bytes;
    fluid_long_long_t position;
};

fluid_long_long_t font_size(const Cursor& cursor) { return static_cast<fluid_long_long_t>(cursor.bytes->size()); }

void* open_font(const char* filename) {
    if (t_font_bytes == nullptr || filename == nullptr || std::strcmp(filename, PROBE_FONT_NAME) != 0) return nullptr;
    return new (std::nothrow) Cursor{t_font_bytes, 0};
}

int read_font(void* buffer, fluid_long_long_t count, void* handle) {
    auto* cursor = static_cast<Cursor*>(handle);
    if (count < 0 || count > font_size(*cursor) - cursor->position) return FLUID_FAILED;
    std::memcpy(buffer, cursor->bytes->data() + cursor->position, static_cast<std::size_t>(count));
    cursor->position += count;
    return FLUID_OK;
}

int seek_font(void* handle, fluid_long_long_t offset, int origin) {
    auto* cursor = static_cast<Cursor*>(handle);
    fluid_long_long_t base = 0;
    switch (origin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = cursor->position; break;
        case SEEK_END: base = font_size(*cursor); break;
        default: return FLUID_FAILED;
    }
    const fluid_long_long_t target = base + offset;
    if (target < 0 || target > font_size(*cursor)) return FLUID_FAILED;
    cursor->position = target;
    return FLUID_OK;
}

fluid_long_long_t tell_font(void* handle) { return static_cast<Cursor*>(handle)->position; }

int close_font(void* handle) {
    delete static_cast<Cursor*>(handle);
    return FLUID_OK;
}

class LendFontBytes {
public:
    explicit LendFontBytes(const std::vector<std::uint8_t>& bytes) { t_font_bytes = &bytes; }
    ~LendFontBytes() { t_font_bytes = nullptr; }
    LendFontBytes(const LendFontBytes&) = delete;
    LendFontBytes& operator=(const LendFontBytes&) = delete;
};

// --- The throwaway synthesizer -------------------------------------------------

struct LoaderDeleter {
    void operator()(fluid_sfloader_t* p) const { delete_fluid_sfloader(p); }
};

std::optional<double> render_and_measure_cents(const std::vector<std::uint8_t>& font) {
    // First, so that it outlives the synthesizer.
    LendFontBytes lend(font);
    FluidSettingsPtr settings(new_fluid_settings());
    if (!settings) return std::nullopt;
    fluid_settings_t* s = settings.get();
    // Without reverb and chorus the output is the voice alone, and their delay
    // lines are neither allocated nor cleared; one voice needs no 256-voice pool.
    // Debian's FluidSynth loads a font's samples up front in an OpenMP parallel
    // region, whose worker threads then spin for milliseconds on the other
    // cores (most of the probe's time on a busy machine); loading the one
    // sample when its preset is selected takes a plain path.
    if (fluid_settings_setnum(s, "synth.sample-rate", PROBE_RATE) != FLUID_OK ||
        fluid_settings_setint(s, "synth.reverb.active", 0) != FLUID_OK ||
        fluid_settings_setint(s, "synth.chorus.active", 0) != FLUID_OK ||
        fluid_settings_setint(s, "synth.polyphony", 4) != FLUID_OK ||
        fluid_settings_setint(s, "synth.dynamic-sample-loading", 1) != FLUID_OK)
        return std::nullopt;

    // Declared after the settings so that it is deleted before them.
    FluidSynthPtr synth(new_fluid_synth(s));
    if (!synth) return std::nullopt;
    fluid_synth_t* fs = synth.get();

    std::unique_ptr<fluid_sfloader_t, LoaderDeleter> loader(new_fluid_defsfloader(s));
    if (!loader ||
        fluid_sfloader_set_callbacks(loader.get(), open_font, read_font, seek_font, tell_font, close_font) != FLUID_OK)
        return std::nullopt;
    fluid_synth_add_sfloader(fs, loader.release());  // the synthesizer owns it from here

    // No preset reset: it would look for a drum kit on the drum channel, which
    // the font lacks, and FluidSynth would warn about it on stderr.
    const int font_id = fluid_synth_sfload(fs, PROBE_FONT_NAME, 0);
    if (font_id == FLUID_FAILED) return std::nullopt;
    if (fluid_synth_program_select(fs, 0, font_id, 0, 0) != FLUID_OK) return std::nullopt;

    std::array<double, 128> pitches{};
    for (std::size_t key = 0; key < pitches.size(); ++key) pitches[key] = static_cast<double>(key) * 100.0;
    pitches[SINE_SOUNDFONT_ROOT_KEY] = PROBE_CENTS;
    if (fluid_synth_activate_key_tuning(fs, PROBE_TUNING_BANK, PROBE_TUNING_PROGRAM, "rounding probe", pitches.data(),
                                        0) != FLUID_OK ||
        fluid_synth_activate_tuning(fs, 0, PROBE_TUNING_BANK, PROBE_TUNING_PROGRAM, 0) != FLUID_OK ||
        fluid_synth_noteon(fs, 0, SINE_SOUNDFONT_ROOT_KEY, 100) != FLUID_OK)
        return std::nullopt;

    std::vector<float> left(SETTLE_FRAMES + MEASURE_FRAMES);
    std::vector<float> right(left.size());
    if (fluid_synth_write_float(fs, static_cast<int>(left.size()), left.data(), 0, 1, right.data(), 0, 1) != FLUID_OK)
        return std::nullopt;

    const auto fit = measure_pitch(std::span<const float>(left).subspan(SETTLE_FRAMES), PROBE_RATE);
    if (!fit || fit->max_residual_samples > MAX_RESIDUAL_SAMPLES) return std::nullopt;
    return SINE_SOUNDFONT_ROOT_KEY * 100.0 + 1200.0 * std::log2(fit->frequency_hz / SINE_SOUNDFONT_ROOT_HZ);
}

}  // namespace

std::optional<PitchRoundingProbe> probe_pitch_rounding() noexcept {
    try {
        const std::optional<double> sounded = render_and_measure_cents(make_sine_soundfont_bytes());
        if (!sounded) return std::nullopt;
        const double above_floor = *sounded - std::floor(PROBE_CENTS);
        if (std::abs(above_floor) <= FLOORED_WITHIN_CENTS) return PitchRoundingProbe{PROBE_CENTS, *sounded, true};
        if (above_floor > FLOORED_WITHIN_CENTS && above_floor <= UNFLOORED_MAX_CENTS)
            return PitchRoundingProbe{PROBE_CENTS, *sounded, false};
        return std::nullopt;
    } catch (...) {
        // Only allocation can throw here; a probe that cannot run decides nothing.
        return std::nullopt;
    }
}

bool fluidsynth_floors_cents() noexcept {
    // Falling back to "floors" keeps the engine's half-cent correction, which
    // is right for the FluidSynth this program is built and measured with:
    // Debian 12's 2.3.1 floors.
    static const bool floors = [] {
        const auto probe = probe_pitch_rounding();
        return probe ? probe->floors : true;
    }();
    return floors;
}

}  // namespace tonvela::synth
