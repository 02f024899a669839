#include "synth_engine/engine.h"

#include "synth_engine/pitch_rounding.h"

#include <fluidsynth.h>
#include <glib.h>
#ifdef TONVELA_HAVE_ALSA
// Only the error handling (which needs va_list first): asoundlib.h would
// bring macros (MIDI_CHANNELS...) that clash with this file's names.
#include <cstdarg>
#include <alsa/error.h>
#endif

#include "synth_engine/fluid_handles.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <cmath>
#include <mutex>
#include <thread>
#include <string_view>
#include <utility>
#include <vector>

#include <cstdio>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonvela::synth {

namespace {

constexpr double GAIN = 0.2;
constexpr double SAMPLE_RATE = 44100.0;
// Only two channels ever sound: settings::MIDI_CHANNEL (0), on which the keys,
// MIDI files and MIDI input all play, and PREVIEW_CHANNEL (1). 16 is the
// least FluidSynth accepts (its default; it refuses 2).
constexpr int MIDI_CHANNELS = 16;
constexpr const char* PREVIEW_TUNING_NAME = "preview";
constexpr int PREVIEW_TUNING_PROGRAM = settings::TUNING_PROGRAM + 1;
// Added to non-negative pitches when FluidSynth drops their fraction (see engine.h).
constexpr double PITCH_CORRECTION_CENTS = 0.5;
constexpr int SETTING_TEXT_BUFFER = 32;
// Rendering rests after half a second below -100 dBFS with no voice sounding.
constexpr float REST_LEVEL = 1e-5F;
constexpr std::uint64_t REST_AFTER_FRAMES = static_cast<std::uint64_t>(SAMPLE_RATE / 2);
// A MIDI file starts once the output has rendered this long (0.2 s): the
// first periods of a new output can be taken in a burst or dropped while the
// sound server starts its stream, which bunched a file's first notes.
constexpr std::uint64_t OUTPUT_SETTLE_FRAMES = 8820;

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

bool is_midi_value(int value) { return value >= 0 && value <= 127; }

double to_fluid_pitch(double cents, double correction) { return cents >= 0.0 ? cents + correction : cents; }

// A corrected value is never below the correction itself, and an uncorrected
// (negative) one is below zero, so the two cannot be confused.
double from_fluid_pitch(double pitch, double correction) { return pitch >= 0.0 ? pitch - correction : pitch; }

void check(int result, const char* what) {
    if (result != FLUID_OK) throw std::runtime_error(std::string("FluidSynth: ") + what + " failed");
}

// --- Log routing --------------------------------------------------------
// FluidSynth reports why a SoundFont did not load only through its log. Errors,
// warnings and notes are routed through here once per process: on a thread
// that is loading a SoundFont they are kept for the caller, everywhere else
// they go on to whatever handled them before (stderr by default).

using LogMessages = std::vector<std::pair<int, std::string>>;

thread_local LogMessages* t_captured_log = nullptr;
// Set on an audio driver's thread by its first block. What FluidSynth logs
// there is the output failing ("The audio device error: Input/output error"
// when the sound server goes away), which the engine's owner notices and says
// in Spanish; FluidSynth's English line is not printed beside it.
thread_local bool t_on_audio_thread = false;
std::atomic<fluid_log_function_t> g_previous_error_log{fluid_default_log_function};
std::atomic<fluid_log_function_t> g_previous_warning_log{fluid_default_log_function};
std::atomic<fluid_log_function_t> g_previous_info_log{fluid_default_log_function};
std::once_flag g_log_routing_installed;

void forward_log(int level, const char* message) {
    const fluid_log_function_t previous = level == FLUID_ERR    ? g_previous_error_log.load()
                                          : level == FLUID_WARN ? g_previous_warning_log.load()
                                                                : g_previous_info_log.load();
    // FluidSynth does not hand back the user data of a replaced handler; its
    // default handler needs none.
    if (previous != nullptr) previous(level, message, nullptr);
}

void route_log(int level, const char* message, void* /*data*/) {
    if (t_captured_log != nullptr) {
        t_captured_log->emplace_back(level, message != nullptr ? message : "");
        return;
    }
    if (t_on_audio_thread) return;
    forward_log(level, message);
}

// FluidSynth's DLS reader (libinstpatch) reports a file it refuses with GLib
// criticals in GLib's default domain ("** CRITICAL **: ipatch_..."), which
// GLib prints in English on stderr. In this program only libinstpatch logs in
// that domain, and only about files FluidSynth hands it: the program says in
// Spanish what became of the file. So its messages are never printed: kept
// with the rest on a thread that captures, dropped everywhere else (a
// message can also come from a synthesizer created or freed outside any
// capture, such as a reader freed on a thread of its own).
void route_glib_log(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message, gpointer /*data*/) {
    if (t_captured_log != nullptr) t_captured_log->emplace_back(FLUID_WARN, message != nullptr ? message : "");
}

#ifdef TONVELA_HAVE_ALSA
// alsa-lib prints its own failures on stderr ("ALSA lib pcm.c:2666:(...)
// Unknown PCM default"), in English and again at every attempt while no
// output opens, and FluidSynth's ALSA driver then says the same in its own
// log. They are kept on a thread that captures (the reason an output did not
// open) and dropped elsewhere, such as on a driver's thread whose server went
// away: the window says so itself.
void route_alsa_error(const char* /*file*/, int /*line*/, const char* /*function*/, int error, const char* format, ...) {
    if (t_captured_log == nullptr || format == nullptr) return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    (void)std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string message = text;
    if (error != 0) message += std::string(": ") + snd_strerror(error);
    t_captured_log->emplace_back(FLUID_ERR, std::move(message));
}
#endif

// Before any synthesizer exists: creating or freeing one can already log.
void install_log_routing() {
    std::call_once(g_log_routing_installed, [] {
        g_previous_error_log = fluid_set_log_function(FLUID_ERR, route_log, nullptr);
        g_previous_warning_log = fluid_set_log_function(FLUID_WARN, route_log, nullptr);
        // An unknown audio driver is followed by the list of known ones, as information.
        g_previous_info_log = fluid_set_log_function(FLUID_INFO, route_log, nullptr);
        (void)g_log_set_handler(nullptr,
                                static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                                route_glib_log, nullptr);
#ifdef TONVELA_HAVE_ALSA
        (void)snd_lib_error_set_handler(route_alsa_error);
#endif
    });
}

// The correction the engine adds to pitches (see engine.h). The routing goes
// in first: the probe behind it creates the process's first synthesizer.
double pitch_correction_cents() {
    install_log_routing();
    return fluidsynth_floors_cents() ? PITCH_CORRECTION_CENTS : 0.0;
}

// --- SoundFont files ----------------------------------------------------
// FluidSynth is handed "tonvela-sf2:<size>:<mtime>:<path>", a name only the
// file callbacks below can open. FluidSynth's own readers, tried when ours
// refuses the file (the DLS one blocks on a FIFO), then fail at once on a
// name that does not exist, and a cancelled read is not read again by them.
// The size and time keep FluidSynth's sample cache, keyed by the name, from
// handing out the samples of an older version of the same file.
constexpr std::string_view SOUNDFONT_NAME_PREFIX = "tonvela-sf2:";
// Reads are split so that progress moves and a cancel is seen within one part.
constexpr std::size_t READ_PART_BYTES = std::size_t{4} << 20U;

thread_local SoundFontReadProgress* t_read_progress = nullptr;

struct SoundFontFile {
    std::FILE* file = nullptr;
    SoundFontReadProgress* progress = nullptr;
};

std::string soundfont_name(const std::filesystem::path& path, std::string_view utf8_path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) info = {};
    return std::string(SOUNDFONT_NAME_PREFIX) + std::to_string(info.st_size) + ":" +
           std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
           std::string(utf8_path);
}

void* open_soundfont_file(const char* name) {
    std::string_view text(name != nullptr ? name : "");
    if (!text.starts_with(SOUNDFONT_NAME_PREFIX)) return nullptr;
    text.remove_prefix(SOUNDFONT_NAME_PREFIX.size());
    for (int field = 0; field < 2; ++field) {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return nullptr;
        text.remove_prefix(colon + 1);
    }
    const std::string path(text);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return new SoundFontFile{file, t_read_progress};
}

int read_soundfont_file(void* buffer, fluid_long_long_t count, void* handle) {
    auto* file = static_cast<SoundFontFile*>(handle);
    if (count < 0) return FLUID_FAILED;
    auto* bytes = static_cast<char*>(buffer);
    auto left = static_cast<std::size_t>(count);
    while (left > 0) {
        if (file->progress != nullptr && file->progress->cancel.load(std::memory_order_relaxed)) return FLUID_FAILED;
        const std::size_t part = std::min(left, READ_PART_BYTES);
        if (std::fread(bytes, 1, part, file->file) != part) return FLUID_FAILED;
        if (file->progress != nullptr) file->progress->bytes_read.fetch_add(part, std::memory_order_relaxed);
        bytes += part;
        left -= part;
    }
    return FLUID_OK;
}

int seek_soundfont_file(void* handle, fluid_long_long_t offset, int origin) {
    return ::fseeko(static_cast<SoundFontFile*>(handle)->file, static_cast<off_t>(offset), origin) == 0 ? FLUID_OK : FLUID_FAILED;
}

fluid_long_long_t tell_soundfont_file(void* handle) {
    const off_t at = ::ftello(static_cast<SoundFontFile*>(handle)->file);
    return at < 0 ? FLUID_FAILED : static_cast<fluid_long_long_t>(at);
}

int close_soundfont_file(void* handle) {
    auto* file = static_cast<SoundFontFile*>(handle);
    const int result = std::fclose(file->file);
    delete file;
    return result == 0 ? FLUID_OK : FLUID_FAILED;
}

// Captures nest: an inner one hands the thread back to the outer one.
class LogCapture {
public:
    LogCapture() : _outer(t_captured_log) { t_captured_log = &_messages; }
    ~LogCapture() { stop(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void stop() {
        if (t_captured_log == &_messages) t_captured_log = _outer;
    }
    std::string joined() const {
        std::string reason;
        for (const auto& [level, text] : _messages) {
            if (!reason.empty()) reason += "; ";
            reason += text;
        }
        return reason;
    }

private:
    LogMessages* _outer;
    LogMessages _messages;
};

// FluidSynth does not promise that two threads may create or delete
// synthesizers at the same moment; SoundFonts are read and instruments
// measured on threads of their own.
std::mutex g_synth_lifetime_mutex;

FluidSynthPtr create_synth(fluid_settings_t* settings) {
    const std::lock_guard lock(g_synth_lifetime_mutex);
    // A new synthesizer looks for presets on every channel and warns that
    // there are none yet: noise, before any SoundFont is loaded.
    LogCapture quiet;
    return FluidSynthPtr(new_fluid_synth(settings));
}

void delete_synth(FluidSynthPtr& synth) {
    const std::lock_guard lock(g_synth_lifetime_mutex);
    synth.reset();
}


// While it lives, the calling thread runs under SCHED_FIFO, so that threads it
// starts inherit that policy. The sound system's client library (libpulse,
// also behind ALSA's pulse plugin) starts its I/O thread while the driver
// opens, at the opener's priority: at a normal priority, two busy cores starve
// it and the output drops out every few tens of milliseconds, however large
// the buffer, although FluidSynth's own rendering thread is realtime. Without
// the right to realtime scheduling this does nothing, and nothing else changes.
class RealtimeScope {
public:
    explicit RealtimeScope(int priority) {
#ifdef __linux__
        const pthread_t self = pthread_self();
        if (priority <= 0 || pthread_getschedparam(self, &_policy, &_param) != 0) return;
        sched_param raised{};
        raised.sched_priority = priority;
        _raised = pthread_setschedparam(self, SCHED_FIFO, &raised) == 0;
#else
        (void)priority;
#endif
    }
    ~RealtimeScope() {
#ifdef __linux__
        if (_raised) (void)pthread_setschedparam(pthread_self(), _policy, &_param);
#endif
    }
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

private:
#ifdef __linux__
    int _policy = SCHED_OTHER;
    sched_param _param{};
#endif
    bool _raised = false;
};

// Why an audio output did not open, as the end of a Spanish sentence: which
// driver and device were asked for, and the cause where FluidSynth's and the
// sound libraries' own (English) words tell it.
std::string describe_audio_failure(fluid_settings_t* settings, std::string_view log) {
    char text[SETTING_TEXT_BUFFER] = {};
    (void)fluid_settings_copystr(settings, "audio.driver", text, SETTING_TEXT_BUFFER);
    const std::string driver = text;
    const auto said = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return log.find(word) != std::string_view::npos; });
    };
    if (said({"Couldn't find the requested audio driver"})) return "FluidSynth no tiene el controlador de audio «" + driver + "»";

    std::string what = "no se pudo abrir el controlador de audio «" + driver + "»";
    const std::string device_setting = "audio." + driver + ".device";
    std::fill(std::begin(text), std::end(text), '\0');
    if (fluid_settings_get_type(settings, device_setting.c_str()) == FLUID_STR_TYPE &&
        fluid_settings_copystr(settings, device_setting.c_str(), text, SETTING_TEXT_BUFFER) == FLUID_OK && text[0] != '\0') {
        what = "no se pudo abrir el dispositivo «" + std::string(text) + "» del controlador de audio «" + driver + "»";
    }
    if (said({"Connection refused", "Unable to connect", "Connection terminated", "pa_simple_new", "Failed to connect to Jack",
              "server is not running"}))
        return what + ": no responde el servidor de sonido";
    if (said({"Device or resource busy"})) return what + ": otro programa lo está usando";
    if (said({"Permission denied"})) return what + ": falta permiso para usarlo";
    if (said({"cannot find card", "Unknown PCM", "No such file or directory", "No such device"}))
        return what + ": no hay tarjeta de sonido ni servidor de sonido";
    return what;
}

struct AudioDriverDeleter {
    void operator()(fluid_audio_driver_t* p) const { delete_fluid_audio_driver(p); }
};

struct TuningId {
    int bank;
    int program;
};

}  // namespace

// The synthesizer that read a SoundFont keeps the reader whose file
// callbacks the SoundFont refers to; it lives as long as the SoundFont.
struct LoadedSoundFont::Parts {
    std::filesystem::path path;
    FluidSettingsPtr settings;
    FluidSynthPtr reader;
    fluid_sfont_t* sfont = nullptr;    // in `reader` until use_soundfont moves it
    fluid_sfont_t* adopted = nullptr;  // then in the engine's synthesizer

    ~Parts() {
        delete_synth(reader);
        settings.reset();
    }
};

LoadedSoundFont::LoadedSoundFont(std::unique_ptr<Parts> parts) : _parts(std::move(parts)) {}
LoadedSoundFont::~LoadedSoundFont() = default;
const std::filesystem::path& LoadedSoundFont::path() const { return _parts->path; }

struct SynthEngine::Handles {
    FluidSettingsPtr settings;
    FluidSynthPtr synth;
    // The readers of the SoundFonts this synthesizer was given (see above),
    // and the threads freeing those it no longer plays: a 1 GiB SoundFont
    // takes about 100 ms to free. A reader outlives them all, since
    // FluidSynth frees a SoundFont whose samples still sound (a release
    // tail) later, from a timer that its reader's deletion waits for.
    std::vector<std::unique_ptr<LoadedSoundFont::Parts>> readers;
    std::vector<std::jthread> freeing;
    std::unique_ptr<fluid_audio_driver_t, AudioDriverDeleter> driver;
    // Counted by the driver's thread at every block it renders: a count that
    // stops moving means the output is gone (a sound server that went away
    // ends the driver's thread or leaves it failing before it renders).
    std::atomic<std::uint64_t> rendered_frames{0};
    std::uint64_t frames_at_last_check = 0;
    // The driver's thread alone (a new driver starts after the old thread was
    // joined): how long the output has been silent with no voice sounding, and
    // whether rendering rests until the next voice.
    std::uint64_t quiet_frames = 0;
    bool resting = false;

    int checks_without_progress = 0;
    bool driver_counts_frames = false;  // the driver renders through _render_for_driver
    bool audio_wanted = false;
    // FluidSynth can dump a tuning but not say which one a channel plays.
    std::array<std::optional<TuningId>, 2> channel_tunings;

    // A MIDI file's notes, started by whichever thread renders.
    NoteScheduler scheduler;
    // Where a copy of every main-channel note goes (the engine's, which outlives these handles).
    NoteTap* tap = nullptr;
    // Frames rendered since the current output opened, by its thread: a file
    // starts only once the output has been running for a moment.
    std::atomic<std::uint64_t> frames_since_open{0};
    // Keys the playing tuning leaves silent: a note-on for one is dropped,
    // from whatever thread it comes. Two words of 64 keys.
    std::array<std::atomic<std::uint64_t>, 2> silent_keys{};
    // Renders into nothing at the audio rate while there is no output, so
    // that scheduled notes go on (engines that ask for it).
    bool silent_clock_wanted = false;
    std::jthread silent_clock;
    // Where the render position within the current block stands, for the
    // thread that renders (one at a time: the driver's or the silent clock's).
    std::uint64_t block_offset = 0;

    // How many of the `remaining` frames to render lie in the current block;
    // where a block begins, the scheduled notes due there start first.
    int next_block_part(int remaining) {
        if (block_offset == 0) {
            scheduler.on_block(BLOCK_FRAMES, [this](bool on, int note, int velocity) { play_scheduled(on, note, velocity); });
        }
        const int part = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(remaining), BLOCK_FRAMES - block_offset));
        block_offset = (block_offset + static_cast<std::uint64_t>(part)) % BLOCK_FRAMES;
        return part;
    }

    // A scheduled note, from the thread that renders.
    void play_scheduled(bool on, int note, int velocity) {
        if (!on) {
            (void)fluid_synth_noteoff(synth.get(), settings::MIDI_CHANNEL, note);
            tap_note(TappedNote::Kind::note_off, note, 0);
        } else if (!key_silent(note)) {
            (void)fluid_synth_noteon(synth.get(), settings::MIDI_CHANNEL, note, velocity);
            tap_note(TappedNote::Kind::note_on, note, velocity);
        }
    }

    void tap_note(TappedNote::Kind kind, int note, int velocity) const {
        if (tap != nullptr && tap->listening()) {
            (void)tap->write({kind, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity)});
        }
    }

    bool key_silent(int key) const {
        return (silent_keys[static_cast<std::size_t>(key) / 64].load(std::memory_order_relaxed) >> (key % 64)) & 1U;
    }

    // Each handle was created on the one before it, so they go in reverse.
    ~Handles() {
        silent_clock = {};
        driver.reset();
        freeing.clear();  // joins
        delete_synth(synth);
        readers.clear();
        settings.reset();
    }
};

// Drivers other than JACK hand no effect buffers; the reverb and chorus are
// then mixed into the dry pair, as FluidSynth's plain driver does, so the
// sound is the same as with new_fluid_audio_driver.
//
// With no voice sounding and the effects' tails faded below REST_LEVEL for
// REST_AFTER_FRAMES, rendering rests: the driver's buffers arrive zeroed and
// stay so, which is what FluidSynth would have rendered, less an inaudible
// residue. Rendering silence through the reverb and chorus otherwise costs
// several percent of a core all the time. A note-on counts as a voice at
// once, and whatever was queued meanwhile (tunings, programs) is applied when
// rendering resumes, before that voice's first block.
int SynthEngine::_render_for_driver(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
    auto* handles = static_cast<SynthEngine::Handles*>(data);
    t_on_audio_thread = true;
    handles->rendered_frames.fetch_add(static_cast<std::uint64_t>(len), std::memory_order_relaxed);
    return _render_blocks(*handles, len, nfx, fx, nout, out);
}

// Renders `len` frames a block at a time, starting the scheduled notes due at
// each block's start: FluidSynth starts voices only there, so splitting the
// call any finer would gain nothing.
int SynthEngine::_render_blocks(Handles& handles, int len, int nfx, float* fx[], int nout, float* out[]) {
    constexpr int MAX_BUFFERS = 16;
    if (len <= 0 || nout > MAX_BUFFERS || nfx > MAX_BUFFERS) return FLUID_FAILED;
    fluid_synth_t* synth = handles.synth.get();
    float* out_part[MAX_BUFFERS];
    float* fx_part[MAX_BUFFERS];
    int result = FLUID_OK;
    for (int done = 0; done < len;) {
        const int part = handles.next_block_part(len - done);
        for (int i = 0; i < nout; ++i) out_part[i] = out[i] + done;
        for (int i = 0; i < nfx; ++i) fx_part[i] = fx[i] + done;
        done += part;

        const bool sounding = fluid_synth_get_active_voice_count(synth) > 0;
        if (!sounding && handles.resting) continue;
        if (nfx == 0 && nout >= 2) {
            float* mixed_fx[4] = {out_part[0], out_part[1], out_part[0], out_part[1]};
            result = fluid_synth_process(synth, part, 4, mixed_fx, nout, out_part);
        } else {
            result = fluid_synth_process(synth, part, nfx, fx_part, nout, out_part);
        }
        float peak = 0.0F;
        for (int channel = 0; channel < nout; ++channel) {
            for (int i = 0; i < part; ++i) peak = std::max(peak, std::fabs(out_part[channel][i]));
        }
        handles.quiet_frames = (sounding || peak >= REST_LEVEL) ? 0 : handles.quiet_frames + static_cast<std::uint64_t>(part);
        handles.resting = handles.quiet_frames >= REST_AFTER_FRAMES;
    }
    handles.frames_since_open.fetch_add(static_cast<std::uint64_t>(len), std::memory_order_relaxed);
    return result;
}

SoundFontLoadError::SoundFontLoadError(std::filesystem::path path, SoundFontProblem problem, std::string reason)
    : std::runtime_error("el SoundFont «" + utf8(path) + "» " + describe_soundfont_problem(problem)),
      _path(std::move(path)),
      _problem(problem),
      _reason(std::move(reason)) {}

std::vector<std::string> SynthEngine::available_audio_drivers() {
    FluidSettingsPtr settings(new_fluid_settings());
    std::vector<std::string> names;
    if (!settings) return names;
    fluid_settings_foreach_option(
        settings.get(), "audio.driver", &names,
        [](void* data, const char* /*name*/, const char* option) {
            static_cast<std::vector<std::string>*>(data)->emplace_back(option);
        });
    return names;
}

std::optional<std::pair<int, int>> SynthEngine::integer_setting_range(const std::string& name) {
    FluidSettingsPtr settings(new_fluid_settings());
    if (!settings || fluid_settings_get_type(settings.get(), name.c_str()) != FLUID_INT_TYPE) return std::nullopt;
    int low = 0;
    int high = 0;
    if (fluid_settings_getint_range(settings.get(), name.c_str(), &low, &high) != FLUID_OK) return std::nullopt;
    return std::pair{low, high};
}

SynthEngine::SynthEngine(const std::filesystem::path& soundfont_path) : SynthEngine(soundfont_path, Options{}) {}

SynthEngine::SynthEngine(const std::filesystem::path& soundfont_path, const Options& options)
    : _h(std::make_unique<Handles>()),
      _pitch_correction(pitch_correction_cents()) {
    _h->tap = _note_tap.get();
    _h->settings.reset(new_fluid_settings());
    if (!_h->settings) throw std::runtime_error("FluidSynth: cannot create settings");
    fluid_settings_t* settings = _h->settings.get();
    check(fluid_settings_setnum(settings, "synth.gain", GAIN), "setting synth.gain");
    check(fluid_settings_setnum(settings, "synth.sample-rate", SAMPLE_RATE), "setting synth.sample-rate");
    check(fluid_settings_setint(settings, "synth.midi-channels", MIDI_CHANNELS), "setting synth.midi-channels");
    if (options.load_samples_on_demand)
        check(fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1), "setting synth.dynamic-sample-loading");
    if (!options.effects) {
        check(fluid_settings_setint(settings, "synth.reverb.active", 0), "setting synth.reverb.active");
        check(fluid_settings_setint(settings, "synth.chorus.active", 0), "setting synth.chorus.active");
    }

    _h->synth = create_synth(settings);
    if (!_h->synth) throw std::runtime_error("FluidSynth: cannot create the synthesizer");
    _samples_on_demand = options.load_samples_on_demand;
    // FluidSynth 2.3 mixes its first blocks from memory that new_fluid_synth
    // allocated but never initialised (memcheck shows it). In a process whose
    // heap has been used before, as any GUI's has, that memory can hold NaN
    // patterns, which its own drivers' write path turned into up to a second
    // of full-scale samples: a thump at every start. A system reset clears it
    // before the first block, whichever way the blocks are rendered.
    {
        // The reset selects presets on every channel and warns that there are
        // none yet: noise before any SoundFont is loaded.
        LogCapture quiet;
        check(fluid_synth_system_reset(_h->synth.get()), "resetting the synthesizer");
    }

    const std::optional<int> period_size = options.audio_period_size ? options.audio_period_size : settings::AUDIO_PERIOD_SIZE;
    const std::optional<int> periods = options.audio_periods ? options.audio_periods : settings::AUDIO_PERIODS;
    if (period_size) check(fluid_settings_setint(settings, "audio.period-size", *period_size), "setting audio.period-size");
    if (periods) check(fluid_settings_setint(settings, "audio.periods", *periods), "setting audio.periods");

    _h->silent_clock_wanted = options.clock_without_output;
    if (options.start_audio) _start_audio_only(options.audio_driver ? options.audio_driver : settings::AUDIO_DRIVER);
    _start_silent_clock();

    if (!soundfont_path.empty()) {
        try {
            load_soundfont(soundfont_path);
        } catch (const SoundFontLoadError& error) {
            _startup_error = error.what();
        }
    }
    if (options.reference_soundfont) _load_reference_soundfont(*options.reference_soundfont);
}

void SynthEngine::_load_reference_soundfont(const std::filesystem::path& path) {
    fluid_synth_t* synth = _h->synth.get();
    _reference_path = path;
    int id = FLUID_FAILED;
    try {
        std::unique_ptr<LoadedSoundFont> loaded = read_soundfont(path, nullptr, _samples_on_demand);
        id = _adopt(*loaded);
    } catch (const SoundFontLoadError& error) {
        _reference_error = error.what();
        return;
    }
    if (id == FLUID_FAILED) {
        _reference_error = SoundFontLoadError(path, SoundFontProblem::refused).what();
        return;
    }
    // Fails only for an unknown id.
    (void)fluid_synth_set_bank_offset(synth, id, settings::REFERENCE_BANK_OFFSET);
    _reference_sfid = id;
    // Adding a SoundFont selects presets afresh on every channel; and the
    // remembered instrument may be one of the reference tones.
    select_instrument(_current_bank, _current_program);
}

SynthEngine::~SynthEngine() { close(); }

void SynthEngine::_start_audio_only(const std::optional<std::string>& driver) {
    fluid_settings_t* settings = _h->settings.get();

    // No driver named: FluidSynth's default. The driver's device setting is
    // left as FluidSynth has it.
    std::string driver_name = driver.value_or("");
    if (driver_name.empty()) {
        char current[SETTING_TEXT_BUFFER] = {};
        if (fluid_settings_copystr(settings, "audio.driver", current, SETTING_TEXT_BUFFER) == FLUID_OK) {
            driver_name = current;
        }
    }
    if (driver_name.empty()) return;  // nothing to open: the engine stays unheard

    // A driver FluidSynth does not know is refused here or by
    // new_fluid_audio_driver below; either way the engine goes on unheard.
    if (fluid_settings_setstr(settings, "audio.driver", driver_name.c_str()) != FLUID_OK) return;

    _h->audio_wanted = true;
    _open_audio_driver();
}

bool SynthEngine::_open_audio_driver() {
    // One thread renders at a time: the silent clock gives way to the output.
    _stop_silent_clock();
    _h->frames_since_open.store(0, std::memory_order_relaxed);
    // FluidSynth says why a driver did not open only through its log.
    LogCapture capture;
    {
        const RealtimeScope realtime(settings::AUDIO_CLIENT_REALTIME_PRIORITY);
        // FluidSynth's file driver has no callback mode: it renders through
        // the synthesizer itself and is not watched for stalls.
        char name[SETTING_TEXT_BUFFER] = {};
        (void)fluid_settings_copystr(_h->settings.get(), "audio.driver", name, SETTING_TEXT_BUFFER);
        _h->driver_counts_frames = std::string_view(name) != "file";
        if (_h->driver_counts_frames)
            _h->driver.reset(new_fluid_audio_driver2(_h->settings.get(), _render_for_driver, _h.get()));
        else
            _h->driver.reset(new_fluid_audio_driver(_h->settings.get(), _h->synth.get()));
    }
    capture.stop();
    _h->frames_at_last_check = _h->rendered_frames.load(std::memory_order_relaxed);
    _h->checks_without_progress = 0;
    if (_h->driver) {
        _audio_error.clear();
        _audio_error_detail.clear();
        return true;
    }
    _audio_error_detail = capture.joined();
    _audio_error = describe_audio_failure(_h->settings.get(), _audio_error_detail);
    _start_silent_clock();
    return false;
}

SynthEngine::AudioState SynthEngine::check_audio_output() {
    if (!_h || !_h->audio_wanted) return AudioState::off;
    if (_h->driver && !_h->driver_counts_frames) return AudioState::playing;
    if (_h->driver) {
        const std::uint64_t frames = _h->rendered_frames.load(std::memory_order_relaxed);
        if (frames != _h->frames_at_last_check) {
            _h->frames_at_last_check = frames;
            _h->checks_without_progress = 0;
            return AudioState::playing;
        }
        // One quiet interval can be a scheduling hiccup on a loaded machine;
        // two mean the output has stopped.
        if (++_h->checks_without_progress < 2) return AudioState::playing;
        _h->driver.reset();
        _h->block_offset = 0;
        _audio_error = "la salida de sonido dejó de avanzar";
    }
    return _open_audio_driver() ? AudioState::playing : AudioState::unavailable;
}

void SynthEngine::load_soundfont(const std::filesystem::path& path) {
    if (!_h) return;
    use_soundfont(read_soundfont(path, nullptr, _samples_on_demand));
}

std::unique_ptr<LoadedSoundFont> SynthEngine::read_soundfont(const std::filesystem::path& path,
                                                             SoundFontReadProgress* progress, bool samples_on_demand) {
    if (const auto problem = check_soundfont_file(path)) throw SoundFontLoadError(path, *problem);
    install_log_routing();

    auto parts = std::make_unique<LoadedSoundFont::Parts>();
    parts->path = path;
    parts->settings.reset(new_fluid_settings());
    if (!parts->settings) throw std::runtime_error("FluidSynth: cannot create settings");
    fluid_settings_t* settings = parts->settings.get();
    // A reader plays nothing: the least it can be made with.
    (void)fluid_settings_setint(settings, "synth.polyphony", 1);
    (void)fluid_settings_setint(settings, "synth.reverb.active", 0);
    (void)fluid_settings_setint(settings, "synth.chorus.active", 0);
    if (samples_on_demand) (void)fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);

    LogCapture capture;
    parts->reader = create_synth(settings);
    if (!parts->reader) throw std::runtime_error("FluidSynth: cannot create the synthesizer");
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (loader == nullptr) throw std::runtime_error("FluidSynth: cannot create a SoundFont loader");
    (void)fluid_sfloader_set_callbacks(loader, open_soundfont_file, read_soundfont_file, seek_soundfont_file,
                                       tell_soundfont_file, close_soundfont_file);
    fluid_synth_add_sfloader(parts->reader.get(), loader);

    t_read_progress = progress;
    const int id = fluid_synth_sfload(parts->reader.get(), soundfont_name(path, utf8(path)).c_str(), 0);
    t_read_progress = nullptr;
    capture.stop();
    if (id == FLUID_FAILED) {
        const bool cancelled = progress != nullptr && progress->cancel.load();
        throw SoundFontLoadError(path, cancelled ? SoundFontProblem::cancelled : SoundFontProblem::refused, capture.joined());
    }
    parts->sfont = fluid_synth_get_sfont_by_id(parts->reader.get(), id);
    if (parts->sfont == nullptr) throw SoundFontLoadError(path, SoundFontProblem::refused);
    return std::unique_ptr<LoadedSoundFont>(new LoadedSoundFont(std::move(parts)));
}

int SynthEngine::_adopt(LoadedSoundFont& soundfont) {
    LoadedSoundFont::Parts& parts = *soundfont._parts;
    if (parts.sfont == nullptr) return FLUID_FAILED;
    // Adding or removing a SoundFont selects presets afresh on every channel,
    // and warns about each channel it finds none for: noise, as the engine
    // selects its own two channels' instrument next.
    LogCapture quiet;
    (void)fluid_synth_remove_sfont(parts.reader.get(), parts.sfont);
    const int id = fluid_synth_add_sfont(_h->synth.get(), parts.sfont);
    quiet.stop();
    if (id == FLUID_FAILED) {
        // Back where it was, to be freed with its reader.
        (void)fluid_synth_add_sfont(parts.reader.get(), parts.sfont);
        return FLUID_FAILED;
    }
    parts.adopted = parts.sfont;
    parts.sfont = nullptr;
    _h->readers.push_back(std::move(soundfont._parts));
    return id;
}

void SynthEngine::_retire_soundfont(int id) {
    fluid_synth_t* synth = _h->synth.get();
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(synth, id);
    const auto reader = std::find_if(_h->readers.begin(), _h->readers.end(),
                                     [&](const auto& parts) { return sfont != nullptr && parts->adopted == sfont; });
    if (reader == _h->readers.end()) {
        // Fails only for an id FluidSynth does not know, which leaves nothing to free.
        (void)fluid_synth_sfunload(synth, id, 0);
        return;
    }
    {
        LogCapture quiet;  // the presets selected afresh on every channel
        (void)fluid_synth_remove_sfont(synth, sfont);
    }
    // Back to the synthesizer that read it, which frees it on a thread of
    // its own, or later if its samples still sound here.
    LoadedSoundFont::Parts* parts = reader->get();
    parts->adopted = nullptr;
    _h->freeing.emplace_back([parts, sfont] {
        LogCapture quiet;  // the reader's channels find no presets
        const int reader_id = fluid_synth_add_sfont(parts->reader.get(), sfont);
        if (reader_id != FLUID_FAILED) (void)fluid_synth_sfunload(parts->reader.get(), reader_id, 0);
    });
}

void SynthEngine::use_soundfont(std::unique_ptr<LoadedSoundFont> soundfont) {
    if (!_h || !soundfont || !soundfont->_parts) return;
    const std::filesystem::path path = soundfont->path();
    const int new_id = _adopt(*soundfont);
    if (new_id == FLUID_FAILED) throw SoundFontLoadError(path, SoundFontProblem::refused);

    if (_sfid) _retire_soundfont(*_sfid);
    _sfid = new_id;
    _soundfont_path = path;
    select_instrument(_current_bank, _current_program);
}

void SynthEngine::select_instrument(int bank, int program) {
    _current_bank = bank;
    _current_program = program;
    if (!_h) return;
    // A measurement belongs to one preset of one file.
    if (_intonation) {
        _intonation.reset();
        _send_main_tuning();
        if (_preview_cents) _retune_preview(*_preview_cents);
    }
    fluid_synth_t* synth = _h->synth.get();
    // The reference tones' banks carry their offset; FluidSynth removes it
    // when it looks the preset up in that SoundFont.
    const std::optional<int> sfid = bank >= settings::REFERENCE_BANK_OFFSET ? _reference_sfid : _sfid;
    for (int channel : {settings::MIDI_CHANNEL, PREVIEW_CHANNEL}) {
        // FluidSynth keeps the previous preset when the program is missing,
        // which may belong to a SoundFont that has just been unloaded.
        if (!sfid || fluid_synth_program_select(synth, channel, *sfid, bank, program) != FLUID_OK)
            (void)fluid_synth_unset_program(synth, channel);
    }
}

void SynthEngine::all_notes_off() {
    if (!_h) return;
    // Fails only for a channel that does not exist.
    (void)fluid_synth_all_notes_off(_h->synth.get(), settings::MIDI_CHANNEL);
    (void)fluid_synth_all_notes_off(_h->synth.get(), PREVIEW_CHANNEL);
    _h->tap_note(TappedNote::Kind::all_notes_off, 0, 0);
}

void SynthEngine::all_sounds_off() {
    if (!_h) return;
    (void)fluid_synth_all_sounds_off(_h->synth.get(), settings::MIDI_CHANNEL);
    (void)fluid_synth_all_sounds_off(_h->synth.get(), PREVIEW_CHANNEL);
    _h->tap_note(TappedNote::Kind::all_notes_off, 0, 0);
}

void SynthEngine::note_on(int midi_note, int velocity) {
    if (!_h || !is_midi_value(midi_note) || !is_midi_value(velocity) || _h->key_silent(midi_note)) return;

    // With valid arguments FluidSynth fails only when the channel has no
    // instrument, and such a note is silent anyway.
    (void)fluid_synth_noteon(_h->synth.get(), settings::MIDI_CHANNEL, midi_note, velocity);
    _h->tap_note(TappedNote::Kind::note_on, midi_note, velocity);
}

void SynthEngine::note_off(int midi_note) {
    if (!_h || !is_midi_value(midi_note)) return;
    // Fails when the note is not sounding, which is no fault.
    (void)fluid_synth_noteoff(_h->synth.get(), settings::MIDI_CHANNEL, midi_note);
    _h->tap_note(TappedNote::Kind::note_off, midi_note, 0);
}

double SynthEngine::intonation_correction_cents(int key) const {
    if (!_correct_intonation || !_intonation || !_intonation->pitched || !is_midi_value(key)) return 0.0;
    return _intonation->keys[static_cast<std::size_t>(key)].offset_cents.value_or(0.0);
}

double SynthEngine::_fluid_pitch(int key, double cents) const {
    return to_fluid_pitch(cents - intonation_correction_cents(key), _pitch_correction);
}

bool SynthEngine::set_intonation(const InstrumentIntonation& intonation, const std::filesystem::path& soundfont, int bank,
                                 int program) {
    if (!_h || bank != _current_bank || program != _current_program) return false;
    const bool reference = bank >= settings::REFERENCE_BANK_OFFSET;
    if (soundfont != (reference ? _reference_path : _soundfont_path)) return false;
    _intonation = intonation;
    _send_main_tuning();
    if (_preview_cents) _retune_preview(*_preview_cents);
    return true;
}

void SynthEngine::set_intonation_correction(bool correct) {
    if (_correct_intonation == correct) return;
    _correct_intonation = correct;
    if (!_h || !_intonation) return;
    _send_main_tuning();
    if (_preview_cents) _retune_preview(*_preview_cents);
}

void SynthEngine::apply_tuning(std::span<const double, NUM_MIDI_KEYS> cents_table, const std::string& name) {
    if (!_h) return;
    std::array<double, NUM_MIDI_KEYS> table{};
    std::copy(cents_table.begin(), cents_table.end(), table.begin());
    _main_tuning = table;
    _main_tuning_name = name;
    _send_main_tuning();
}

void SynthEngine::_send_main_tuning() {
    if (!_h || !_main_tuning) return;
    std::array<double, NUM_MIDI_KEYS> pitches{};
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) pitches[key] = _fluid_pitch(key, (*_main_tuning)[key]);
    fluid_synth_t* synth = _h->synth.get();
    check(fluid_synth_activate_key_tuning(synth, settings::TUNING_BANK, settings::TUNING_PROGRAM, _main_tuning_name.c_str(),
                                          pitches.data(), 1),
          "defining the main tuning");
    check(fluid_synth_activate_tuning(synth, settings::MIDI_CHANNEL, settings::TUNING_BANK, settings::TUNING_PROGRAM, 1),
          "activating the main tuning");
    _h->channel_tunings[settings::MIDI_CHANNEL] = TuningId{settings::TUNING_BANK, settings::TUNING_PROGRAM};
}

void SynthEngine::_retune_preview(double cents) {
    _preview_cents = cents;
    std::array<double, NUM_MIDI_KEYS> pitches{};
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) pitches[key] = _fluid_pitch(key, key * 100.0);
    pitches[PREVIEW_NOTE] = _fluid_pitch(PREVIEW_NOTE, cents);
    fluid_synth_t* synth = _h->synth.get();
    check(fluid_synth_activate_key_tuning(synth, settings::TUNING_BANK, PREVIEW_TUNING_PROGRAM, PREVIEW_TUNING_NAME,
                                          pitches.data(), 1),
          "defining the preview tuning");
    check(fluid_synth_activate_tuning(synth, PREVIEW_CHANNEL, settings::TUNING_BANK, PREVIEW_TUNING_PROGRAM, 1),
          "activating the preview tuning");
    _h->channel_tunings[PREVIEW_CHANNEL] = TuningId{settings::TUNING_BANK, PREVIEW_TUNING_PROGRAM};
}

void SynthEngine::preview_note_on(double cents, int velocity) {
    if (!_h || !is_midi_value(velocity)) return;

    _retune_preview(cents);
    (void)fluid_synth_noteon(_h->synth.get(), PREVIEW_CHANNEL, PREVIEW_NOTE, velocity);
}

void SynthEngine::preview_retune(double cents) {
    if (!_h) return;
    _retune_preview(cents);
}

void SynthEngine::preview_note_off() {
    if (!_h) return;
    (void)fluid_synth_noteoff(_h->synth.get(), PREVIEW_CHANNEL, PREVIEW_NOTE);
}

void SynthEngine::_start_silent_clock() {
    if (!_h || !_h->silent_clock_wanted || _h->driver || _h->silent_clock.joinable()) return;
    _h->frames_since_open.store(0, std::memory_order_relaxed);
    Handles* handles = _h.get();
    _h->silent_clock = std::jthread([handles](std::stop_token stop) {
        using Clock = std::chrono::steady_clock;
        constexpr int PERIOD_FRAMES = 128;
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(PERIOD_FRAMES / SAMPLE_RATE));
        std::array<float, PERIOD_FRAMES> left{};
        std::array<float, PERIOD_FRAMES> right{};
        auto next = Clock::now();
        while (!stop.stop_requested()) {
            left.fill(0.0F);
            right.fill(0.0F);
            float* out[2] = {left.data(), right.data()};
            (void)_render_blocks(*handles, PERIOD_FRAMES, 0, nullptr, 2, out);
            next += period;
            // After a long stall (a suspended machine) time goes on from now
            // rather than rushing through what was missed.
            const auto now = Clock::now();
            if (now - next > std::chrono::milliseconds(100)) next = now;
            std::this_thread::sleep_until(next);
        }
    });
}

void SynthEngine::_stop_silent_clock() {
    if (_h) _h->silent_clock = {};
}

void SynthEngine::set_silent_keys(const std::array<bool, NUM_MIDI_KEYS>& silent) {
    if (!_h) return;
    std::array<std::uint64_t, 2> words{};
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) {
        if (silent[static_cast<std::size_t>(key)]) words[static_cast<std::size_t>(key / 64)] |= std::uint64_t{1} << (key % 64);
    }
    for (std::size_t i = 0; i < words.size(); ++i) _h->silent_keys[i].store(words[i], std::memory_order_relaxed);
}

bool SynthEngine::key_sounds(int midi_note) const {
    return is_midi_value(midi_note) && (!_h || !_h->key_silent(midi_note));
}

std::uint64_t SynthEngine::play_notes(std::shared_ptr<const TimedNotes> notes) {
    if (!_h) return 0;
    const std::uint64_t running = _h->frames_since_open.load(std::memory_order_relaxed);
    const std::uint64_t lead = running >= OUTPUT_SETTLE_FRAMES ? 0 : OUTPUT_SETTLE_FRAMES - running;
    return _h->scheduler.play(std::move(notes), _h->driver || _h->silent_clock.joinable() ? lead : 0);
}

void SynthEngine::stop_notes(std::uint64_t serial) {
    if (_h) _h->scheduler.stop(serial);
}

ScheduleProgress SynthEngine::notes_progress() const { return _h ? _h->scheduler.progress() : ScheduleProgress{}; }

void SynthEngine::close() {
    if (!_h) return;
    _h.reset();
    _intonation.reset();
    _sfid.reset();
    _reference_sfid.reset();
    _soundfont_path.clear();
}

double SynthEngine::sounding_cents(int key, double cents) const {
    const double sent = _fluid_pitch(key, cents);
    const double sounded = _pitch_correction > 0.0 && sent >= 0.0 ? std::floor(sent) : sent;
    double offset = 0.0;
    if (_intonation && _intonation->pitched && is_midi_value(key))
        offset = _intonation->keys[static_cast<std::size_t>(key)].offset_cents.value_or(0.0);
    return sounded + offset;
}

bool SynthEngine::is_closed() const { return !_h; }

bool SynthEngine::has_audio_driver() const { return _h && _h->driver; }

bool SynthEngine::has_soundfont() const { return _h && _sfid.has_value(); }

std::optional<std::array<double, NUM_MIDI_KEYS>> SynthEngine::channel_tuning(int channel) const {
    if (!_h || channel < 0 || channel >= static_cast<int>(_h->channel_tunings.size())) return std::nullopt;
    const auto& tuning = _h->channel_tunings[channel];
    if (!tuning) return std::nullopt;
    std::array<double, NUM_MIDI_KEYS> cents{};
    if (fluid_synth_tuning_dump(_h->synth.get(), tuning->bank, tuning->program, nullptr, 0, cents.data()) != FLUID_OK)
        return std::nullopt;
    for (int key = 0; key < NUM_MIDI_KEYS; ++key) {
        double& value = cents[static_cast<std::size_t>(key)];
        value = from_fluid_pitch(value, _pitch_correction) + intonation_correction_cents(key);
    }
    return cents;
}

std::optional<SynthEngine::ChannelInstrument> SynthEngine::channel_instrument(int channel) const {
    if (!_h) return std::nullopt;
    fluid_preset_t* preset = fluid_synth_get_channel_preset(_h->synth.get(), channel);
    if (preset == nullptr) return std::nullopt;
    fluid_sfont_t* sfont = fluid_preset_get_sfont(preset);
    return ChannelInstrument{sfont != nullptr ? fluid_sfont_get_id(sfont) : -1, fluid_preset_get_banknum(preset),
                             fluid_preset_get_num(preset)};
}

void SynthEngine::render(float* left, float* right, int frames) {
    if (!_h) throw std::logic_error("SynthEngine::render after close");
    if (has_audio_driver() || _h->silent_clock.joinable())
        throw std::logic_error("SynthEngine::render while an audio driver renders");
    if (frames < 0) throw std::invalid_argument("SynthEngine::render: negative frame count");
    Handles& handles = *_h;
    fluid_synth_t* synth = handles.synth.get();
    // Split where blocks begin, so that scheduled notes start where they
    // would under an audio driver; FluidSynth's output is the same.
    for (int done = 0; done < frames;) {
        const int part = handles.next_block_part(frames - done);
        check(fluid_synth_write_float(synth, part, left + done, 0, 1, right + done, 0, 1), "rendering");
        done += part;
    }
}

int SynthEngine::active_voice_count() const {
    if (!_h) return 0;
    return fluid_synth_get_active_voice_count(_h->synth.get());
}

}  // namespace tonvela::synth
