#pragma once
// The only code that talks to FluidSynth. An engine belongs to one
// controlling thread (the window's GUI thread, or a render worker that owns
// an offline engine), which alone may call its operations, except the note
// calls marked "any thread": FluidSynth's note calls are thread-safe, and
// notes from a MIDI keyboard reach the synthesizer from the input's own thread
// without waiting for the GUI. FluidSynth renders on its audio driver's own
// thread meanwhile, which also starts a MIDI file's notes on the synthesizer's
// sample clock (note_scheduler.h).
//
// Pitch correction: FluidSynth 2.3 turns a voice's pitch into Hz through a
// table indexed by whole cents, dropping the fraction (6900.99 sounds as 6900).
// Handed exact cents, every key would sound up to one cent flat. Where the
// installed FluidSynth does so (measured once per process at the first
// engine's creation, see pitch_rounding.h), the engine adds half a cent to
// every non-negative value it sends to fluid_synth_activate_key_tuning (main
// and preview tables alike), so each key sounds at the whole cent nearest to
// the request: the error is at most ±0.5 cent and unbiased. A FluidSynth that
// sounds pitches exactly gets them unchanged. Negative pitches are computed
// exactly by FluidSynth and are sent unchanged. Callers always pass exact
// absolute cents.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "synth_engine/intonation.h"
#include "synth_engine/note_scheduler.h"
#include "synth_engine/note_tap.h"
#include "synth_engine/soundfont_file.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_audio_driver_t;

namespace tonvela::synth {

using settings::NUM_MIDI_KEYS;
inline constexpr int PREVIEW_CHANNEL = 1;
inline constexpr int PREVIEW_NOTE = 69;

// A SoundFont that FluidSynth could not load. The engine keeps the SoundFont it
// had (and its instrument), so it stays fully usable.
class SoundFontLoadError : public std::runtime_error {
public:
    SoundFontLoadError(std::filesystem::path path, SoundFontProblem problem, std::string reason = {});
    const std::filesystem::path& path() const { return _path; }
    SoundFontProblem problem() const { return _problem; }
    // FluidSynth's own words (English), for diagnostics; may be empty. What
    // a user reads is describe_soundfont_problem(problem()).
    const std::string& reason() const { return _reason; }

private:
    std::filesystem::path _path;
    SoundFontProblem _problem;
    std::string _reason;
};

// How far a SoundFont read has come, shared with the thread that reads it:
// it counts the bytes it has read, and gives up (SoundFontProblem::cancelled)
// soon after `cancel` is set.
struct SoundFontReadProgress {
    std::atomic<std::uint64_t> bytes_read{0};
    std::atomic<bool> cancel{false};
};

// A SoundFont read from its file by SynthEngine::read_soundfont, waiting for
// SynthEngine::use_soundfont. Dropping it frees what was read.
class LoadedSoundFont {
public:
    ~LoadedSoundFont();
    LoadedSoundFont(const LoadedSoundFont&) = delete;
    LoadedSoundFont& operator=(const LoadedSoundFont&) = delete;
    const std::filesystem::path& path() const;

private:
    friend class SynthEngine;
    struct Parts;
    explicit LoadedSoundFont(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> _parts;
};

class SynthEngine {
public:
    struct Options {
        // Driver name; no value means settings::AUDIO_DRIVER, and then FluidSynth's default.
        std::optional<std::string> audio_driver = std::nullopt;
        // Frames per audio period and number of periods; no value means
        // settings::AUDIO_PERIOD_SIZE and settings::AUDIO_PERIODS.
        std::optional<int> audio_period_size = std::nullopt;
        std::optional<int> audio_periods = std::nullopt;
        // False creates no audio driver at all: the synthesizer is then rendered
        // by hand with render() (offline tests, benchmarks, rendering to files).
        bool start_audio = true;
        // True reads a SoundFont's samples only for the presets a channel
        // selects (FluidSynth's synth.dynamic-sample-loading): an engine that
        // plays one instrument of FluidR3_GM then holds a few MiB of samples
        // instead of 142 MiB and loads in a fraction of the time.
        bool load_samples_on_demand = false;
        // False turns FluidSynth's reverb and chorus off: the instrument's
        // measurement wants the dry tone (and renders faster).
        bool effects = true;
        // With no audio output (none asked for, or none that opens), render
        // into nothing at the audio rate on a thread of the engine's own, so
        // that a MIDI file's notes go on being started and shown on time
        // rather than waiting for an output. The window wants this; an
        // engine rendered by hand with render() must not have it.
        bool clock_without_output = false;
        // The project's reference tones (settings::REFERENCE_SOUNDFONT_PATH),
        // loaded beside the main SoundFont with settings::REFERENCE_BANK_OFFSET
        // and kept through SoundFont changes; none loads nothing. A file that
        // does not load leaves the engine without them (reference_error()).
        std::optional<std::filesystem::path> reference_soundfont = std::nullopt;
    };

    // The audio drivers this FluidSynth was built with ("alsa", "pulseaudio", ...).
    static std::vector<std::string> available_audio_drivers();
    // The range FluidSynth accepts for an integer setting such as
    // "audio.period-size"; no value for an unknown or non-integer setting.
    static std::optional<std::pair<int, int>> integer_setting_range(const std::string& name);

    // Opens FluidSynth and its audio output, then loads `soundfont_path` and
    // selects the default instrument on both channels. A missing or broken
    // SoundFont does not throw here: the engine runs without one (silent) and
    // startup_error() says why. A failed audio driver leaves the engine working
    // but unheard (has_audio_driver() is false). Throws std::runtime_error only
    // when FluidSynth cannot create its settings or its synthesizer.
    explicit SynthEngine(const std::filesystem::path& soundfont_path = settings::SOUNDFONT_PATH);
    SynthEngine(const std::filesystem::path& soundfont_path, const Options& options);
    ~SynthEngine();  // closes if close() was not called
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Loads the new SoundFont before unloading the old one and selects the last
    // chosen instrument from it on both channels: read_soundfont, then
    // use_soundfont. Throws SoundFontLoadError when it cannot be loaded; the
    // previous SoundFont then stays loaded and selected.
    void load_soundfont(const std::filesystem::path& path);

    // Reads a SoundFont for use_soundfont; any thread (a worker, for large
    // files take seconds), while the engine goes on playing. The file is
    // checked first (check_soundfont_file): nothing but a regular file is
    // opened. FluidSynth's messages during the read go nowhere but the
    // error's reason, and the DLS reader's GLib criticals nowhere at all.
    // `samples_on_demand` as Options::load_samples_on_demand of the engine
    // that will use it. Throws SoundFontLoadError.
    static std::unique_ptr<LoadedSoundFont> read_soundfont(const std::filesystem::path& path,
                                                           SoundFontReadProgress* progress = nullptr,
                                                           bool samples_on_demand = false);
    // Puts a SoundFont read by read_soundfont in place of the current one and
    // selects the remembered instrument from it. Controlling thread; takes
    // a moment however large the file.
    void use_soundfont(std::unique_ptr<LoadedSoundFont> soundfont);

    // Selects bank/program on the main and preview channels and remembers it
    // for later SoundFont changes. Banks from settings::REFERENCE_BANK_OFFSET
    // up come from the reference tones, the others from the main SoundFont. A
    // program the SoundFont lacks, or a SoundFont that is not loaded, leaves
    // both channels without an instrument (silent) rather than on the previous one.
    void select_instrument(int bank, int program);

    // Releases every note of the main channel, then of the preview channel. Any thread.
    void all_notes_off();
    // Stops every voice of both channels at once, release tails included.
    void all_sounds_off();

    // Main channel, any thread. Keys or velocities outside 0-127, and keys
    // the playing tuning leaves silent (set_silent_keys), are dropped without
    // a FluidSynth call.
    void note_on(int midi_note, int velocity = 100);
    void note_off(int midi_note);
    // The keys the playing tuning leaves silent (a keyboard mapping's unmapped
    // keys): no note-on reaches them from any source until the next call.
    void set_silent_keys(const std::array<bool, NUM_MIDI_KEYS>& silent);
    // False for a key outside 0-127 or one set silent. Any thread.
    bool key_sounds(int midi_note) const;

    // A MIDI file's notes, started by the renderer on the synthesizer's
    // sample clock (note_scheduler.h), once the output has run for 0.2 s.
    // Replaces what was scheduled before, whose held notes end. Returns the
    // schedule's serial, for stop_notes and notes_progress().serial.
    std::uint64_t play_notes(std::shared_ptr<const TimedNotes> notes);
    // Ends schedule `serial` if it is still the current one: none of its
    // notes starts any more and the renderer ends those it started.
    void stop_notes(std::uint64_t serial);
    // How far the renderer has played the current schedule.
    ScheduleProgress notes_progress() const;

    // A copy of every note of the main channel, from every source and thread,
    // for whoever passes them on (note_tap.h); written only while it listens.
    // Lives as long as the engine, closed or not.
    NoteTap& note_tap() { return *_note_tap; }

    // Defines the main tuning (bank 0, program 0, named `name`) from 128 absolute
    // cents in key order and activates it on the main channel at once, so held
    // notes change pitch without a new attack.
    void apply_tuning(std::span<const double, NUM_MIDI_KEYS> cents_table, const std::string& name = "tuning");

    // Preview channel: key 69 retuned to `cents` (absolute), the other keys in
    // equal temperament with A4 = 440 Hz. preview_retune slides a sounding
    // preview note without a new attack. The main tuning is never touched.
    void preview_note_on(double cents, int velocity = 100);
    void preview_retune(double cents);
    void preview_note_off();

    // Deletes the audio driver, the synthesizer and the settings; calling it
    // again does nothing. No other operation may be called afterwards (notes and
    // tunings are then ignored, render() throws std::logic_error).
    void close();

    // The audio output's health, for the window to check about once a second
    // (GUI thread). `playing` while the driver renders; when it has rendered
    // nothing since the previous two checks (the sound server went away) the
    // driver is closed and opened again on the same synthesizer, so the
    // SoundFont, instrument, tunings and held notes stay as they were.
    // `unavailable` while no output can be opened; each check tries again.
    // `off` for an engine made without audio output.
    enum class AudioState { playing, unavailable, off };
    AudioState check_audio_output();
    // Why the output is unavailable, in Spanish, as the end of a sentence:
    // "no se pudo abrir el dispositivo «default» del controlador de audio
    // «alsa»: no responde el servidor de sonido". Empty while it plays.
    const std::string& audio_error() const { return _audio_error; }
    // What FluidSynth and the sound libraries said about it, in their own
    // (English) words, for a log; empty when they said nothing.
    const std::string& audio_error_detail() const { return _audio_error_detail; }

    // The measured intonation of the instrument that plays (intonation.h):
    // `bank`/`program` of `soundfont`, the file it comes from (the reference
    // tones' own file for theirs, without the bank offset); a measurement of another
    // instrument (the choice changed meanwhile) is ignored and returns false.
    // While `correct` is true and the instrument is pitched, every key with a
    // measured offset is sent that much lower or higher, so that it sounds
    // the pitch asked of it; the main and preview tunings are sent again at
    // once. Choosing another instrument or SoundFont forgets the measurement.
    bool set_intonation(const InstrumentIntonation& intonation, const std::filesystem::path& soundfont, int bank, int program);
    void set_intonation_correction(bool correct);
    bool intonation_correction() const { return _correct_intonation; }
    const std::optional<InstrumentIntonation>& intonation() const { return _intonation; }
    // Cents subtracted from `key`'s pitch as sent: its measured offset while
    // correcting, else 0.
    double intonation_correction_cents(int key) const;

    // The pitch (absolute cents) FluidSynth sounds for `key` given `cents` by
    // apply_tuning: the whole cent nearest to it where FluidSynth floors
    // pitches (see the top of this file), `cents` itself where it does not;
    // plus the instrument's measured offset where it is known and not
    // corrected (with the correction, what is left of it after rounding).
    // For predictions of what is heard, such as the beats of two keys.
    double sounding_cents(int key, double cents) const;

    // --- Observation, for the window and for tests -----------------------
    bool is_closed() const;
    bool has_audio_driver() const;
    bool has_soundfont() const;
    std::optional<int> soundfont_id() const { return _sfid; }
    // The reference tones, when they loaded; why they did not, otherwise.
    bool has_reference_soundfont() const { return _h && _reference_sfid.has_value(); }
    std::optional<int> reference_soundfont_id() const { return _reference_sfid; }
    const std::string& reference_error() const { return _reference_error; }
    // The reference tones' file, as given (empty without them).
    const std::filesystem::path& reference_path() const { return _reference_path; }
    // The file of the current SoundFont; empty while there is none.
    const std::filesystem::path& soundfont_path() const { return _soundfont_path; }
    // Why the constructor's SoundFont did not load; empty when it did.
    const std::string& startup_error() const { return _startup_error; }
    int current_bank() const { return _current_bank; }
    int current_program() const { return _current_program; }
    // The tuning a channel plays, read back from FluidSynth, in the caller's
    // exact cents (the half-cent correction removed). No value when none is active.
    std::optional<std::array<double, NUM_MIDI_KEYS>> channel_tuning(int channel) const;
    // The preset a channel plays, read back from FluidSynth; no value when the
    // channel has none.
    struct ChannelInstrument {
        int soundfont_id;
        int bank;
        int program;
    };
    std::optional<ChannelInstrument> channel_instrument(int channel) const;
    // Renders `frames` stereo frames into the two buffers (only without an
    // audio driver; the driver renders by itself otherwise, and this throws
    // std::logic_error).
    void render(float* left, float* right, int frames);
    int active_voice_count() const;

private:
    struct Handles;
    // The audio driver's render callback; `data` is the Handles.
    static int _render_for_driver(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
    static int _render_blocks(Handles& handles, int len, int nfx, float* fx[], int nout, float* out[]);
    void _start_silent_clock();
    void _stop_silent_clock();
    // Opens `driver` (no value or empty: FluidSynth's default) on the settings
    // as they are; an unknown driver leaves the engine unheard.
    void _start_audio_only(const std::optional<std::string>& driver);
    bool _open_audio_driver();
    void _retune_preview(double cents);
    void _send_main_tuning();
    // The table as FluidSynth gets it: intonation and rounding corrections added.
    double _fluid_pitch(int key, double cents) const;
    // Moves a read SoundFont into the synthesizer; its id, or FLUID_FAILED.
    int _adopt(LoadedSoundFont& soundfont);
    // Takes SoundFont `id` out of the synthesizer and frees it off the
    // calling thread.
    void _retire_soundfont(int id);
    // Loads the reference tones beside the main SoundFont (constructor only).
    void _load_reference_soundfont(const std::filesystem::path& path);

    // Declared before the handles: the rendering thread may write to it until they go.
    std::unique_ptr<NoteTap> _note_tap = std::make_unique<NoteTap>();
    std::unique_ptr<Handles> _h;
    double _pitch_correction;  // cents added to non-negative pitches
    bool _samples_on_demand = false;
    std::optional<int> _sfid;
    std::optional<int> _reference_sfid;
    std::string _reference_error;
    std::filesystem::path _soundfont_path;
    std::filesystem::path _reference_path;
    std::string _startup_error;
    std::string _audio_error;
    std::string _audio_error_detail;
    int _current_bank = settings::DEFAULT_INSTRUMENT_BANK;
    int _current_program = settings::DEFAULT_INSTRUMENT_PROGRAM;
    // What apply_tuning and the preview were last given, to send again when
    // the intonation correction changes.
    std::optional<std::array<double, NUM_MIDI_KEYS>> _main_tuning;
    std::string _main_tuning_name;
    std::optional<double> _preview_cents;
    std::optional<InstrumentIntonation> _intonation;
    bool _correct_intonation = true;
};

}  // namespace tonvela::synth
