// How well the tuner's ear (audio_capture/pitch_detector.h) reads what the
// program plays. Keys 36, 48, 60, 72 and 84 are rendered offline through
// FluidSynth, 0.5 s of silence and then the key held for 2 s, in three
// tunings (equal temperament, quarter-comma meantone, Werckmeister III; tonic
// C4 at 261.626 Hz), sent as the window sends them (tuning::key_cents_table,
// the instrument's measured intonation corrected), dry (effects off, as the
// intonation is measured), on three instruments: the project's pure sine
// (TONVELA_BENCH_SINE_SF2), and FluidR3_GM's piano (0:0) and harpsichord
// (0:6). Each render is fed to a PitchDetector in blocks of 512 samples, as
// the listener feeds it, and read after every block.
//
// Per case it prints:
//   - expected: the pitch the engine predicts for the key
//     (SynthEngine::sounding_cents: the table's pitch as FluidSynth rounds it,
//     plus whatever of the instrument's measured offset the correction leaves);
//   - err: the mean of the readings over the note minus the expected pitch;
//     vs-track: the same mean minus the project's offline estimator
//     (synth_engine/pitch_track.h, estimate_tone on the same render), which
//     measures the instrument's real pitch rather than the engine's model;
//   - sd and min..max: the spread of the readings, in cents;
//   - first: onset to the first reading; stable: onset to the first reading
//     within 1 cent of the final value (the median of the note's second
//     second); share: the part of the 2 s with a reading.
// Keys 36-84 are all Cs, the tonic: the three tunings give them the same
// pitch, so their rows differ only by FluidSynth's whole-cent rounding. The
// SoundFont instruments' spread is mostly their own: their samples' pitch
// bends 10-20 cents flat in the first 0.1 s, layers beat, the harpsichord's
// C4 fundamental drifts by 13 cents as it fades, and the piano's C2 tail by 20
// (Fourier peaks over 0.1 s of the same renders agree); their readings stop
// where they fall under PitchDetector::SILENCE_DB.
// Then the detector's CPU time per second of audio (median of 5 passes over
// all the renders), and the listener's (its capture thread, fed the same
// audio by a capture service that delivers it at once).
//
//   tuner_accuracy [--soundfont PATH] [--sine PATH]
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio_capture/pitch_detector.h"
#include "audio_capture/tuner_listener.h"
#include "synth_engine/engine.h"
#include "synth_engine/intonation_measure.h"
#include "synth_engine/pitch_track.h"
#include "tuning_engine/base.h"
#include "tuning_engine/registry.h"

using namespace tonvela;

namespace {

constexpr double RATE = 44100.0;
constexpr int SILENCE_FRAMES = 22050;  // 0.5 s before the note
constexpr int HELD_FRAMES = 88200;     // 2 s
constexpr std::size_t BLOCK = 512;
constexpr int VELOCITY = 100;
constexpr int TONIC = 60;
constexpr double TONIC_HZ = 261.626;
constexpr std::array<int, 5> KEYS = {36, 48, 60, 72, 84};
constexpr std::array<const char*, 3> TUNINGS = {"equal", "meantone", "werckmeister3"};
constexpr double STABLE_CENTS = 1.0;
constexpr int CPU_PASSES = 5;

struct Instrument {
    const char* name;
    std::filesystem::path soundfont;
    int bank;
    int program;
};

double cents_between(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Silence, then the key held; mono.
std::vector<float> render_key(synth::SynthEngine& engine, int key) {
    std::vector<float> left(SILENCE_FRAMES + HELD_FRAMES);
    std::vector<float> right(left.size());
    engine.all_sounds_off();
    engine.render(left.data(), right.data(), 64);  // lets the stop take effect
    engine.render(left.data(), right.data(), SILENCE_FRAMES);
    engine.note_on(key, VELOCITY);
    engine.render(left.data() + SILENCE_FRAMES, right.data() + SILENCE_FRAMES, HELD_FRAMES);
    engine.note_off(key);
    std::vector<float> mono(left.size());
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5F * (left[i] + right[i]);
    return mono;
}

struct Read {
    double time_s;  // from the onset, at the end of the block
    double hz;
};

std::vector<Read> listen(std::span<const float> render) {
    audio_capture::PitchDetector detector;
    std::vector<Read> reads;
    for (std::size_t from = 0; from < render.size(); from += BLOCK) {
        const std::size_t n = std::min(BLOCK, render.size() - from);
        detector.push(render.subspan(from, n));
        if (const auto reading = detector.reading()) {
            reads.push_back({static_cast<double>(from + n - SILENCE_FRAMES) / RATE, reading->frequency_hz});
        }
    }
    return reads;
}

struct Figures {
    double expected_hz = 0.0;
    double error_cents = NAN;
    double versus_track_cents = NAN;
    double sd_cents = NAN;
    double min_cents = NAN;
    double max_cents = NAN;
    double first_ms = NAN;
    double stable_ms = NAN;
    double share = 0.0;
    bool octave_or_worse = false;
};

Figures measure(std::span<const float> render, double expected_hz) {
    Figures f;
    f.expected_hz = expected_hz;
    const std::vector<Read> reads = listen(render);
    std::vector<double> note;
    std::vector<double> second_half;
    for (const Read& r : reads) {
        const double c = cents_between(r.hz, expected_hz);
        if (r.time_s <= 0.0) continue;  // in the silence: counted nowhere (there are none)
        if (std::abs(c) > 600.0) f.octave_or_worse = true;
        note.push_back(c);
        if (r.time_s > 1.0) second_half.push_back(c);
    }
    const double blocks = static_cast<double>(HELD_FRAMES) / static_cast<double>(BLOCK);
    f.share = static_cast<double>(note.size()) / blocks;
    if (note.empty()) return f;
    double sum = 0.0;
    for (double c : note) sum += c;
    f.error_cents = sum / static_cast<double>(note.size());
    double squares = 0.0;
    for (double c : note) squares += (c - f.error_cents) * (c - f.error_cents);
    f.sd_cents = std::sqrt(squares / static_cast<double>(note.size()));
    f.min_cents = *std::min_element(note.begin(), note.end());
    f.max_cents = *std::max_element(note.begin(), note.end());
    const double final_cents = second_half.empty() ? note.back() : median(second_half);
    for (const Read& r : reads) {
        if (r.time_s <= 0.0) continue;
        if (std::isnan(f.first_ms)) f.first_ms = 1000.0 * r.time_s;
        if (std::abs(cents_between(r.hz, expected_hz) - final_cents) <= STABLE_CENTS) {
            f.stable_ms = 1000.0 * r.time_s;
            break;
        }
    }
    const synth::ToneEstimate track =
        synth::estimate_tone(render.subspan(SILENCE_FRAMES), RATE, expected_hz);
    if (track.offset_cents) f.versus_track_cents = f.error_cents - *track.offset_cents;
    return f;
}

// A capture service that hands out the same audio, over and over, as fast as
// it is read, and counts the frames it delivered.
class ReplayService : public audio_capture::CaptureService {
public:
    explicit ReplayService(std::vector<float> audio) : _audio(std::move(audio)) {}
    audio_capture::Speaker default_speaker() override { return {"replay", "replay"}; }
    audio_capture::LoopbackDevice loopback_of(const audio_capture::Speaker&) override { return {"replay", "replay"}; }
    std::unique_ptr<audio_capture::CaptureStream> open(const audio_capture::LoopbackDevice&, int, int, int) override {
        return std::make_unique<Stream>(*this);
    }
    std::uint64_t frames() const { return _frames; }

private:
    class Stream : public audio_capture::CaptureStream {
    public:
        explicit Stream(ReplayService& service) : _service(service) {}
        bool read(std::span<float> out, const std::stop_token& stop) override {
            if (stop.stop_requested()) return false;
            for (float& v : out) {
                v = _service._audio[_at];
                _at = (_at + 1) % _service._audio.size();
            }
            _service._frames += out.size();
            return true;
        }

    private:
        ReplayService& _service;
        std::size_t _at = 0;
    };

    std::vector<float> _audio;
    std::atomic<std::uint64_t> _frames{0};
};

void print_cents(double value) {
    if (std::isnan(value)) std::printf(" %8s", "-");
    else std::printf(" %+8.3f", value);
}

void print_ms(double value) {
    if (std::isnan(value)) std::printf(" %6s", "-");
    else std::printf(" %6.0f", value);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path soundfont = TONVELA_BENCH_SOUNDFONT;
    std::filesystem::path sine = TONVELA_BENCH_SINE_SF2;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--soundfont") == 0) soundfont = argv[i + 1];
        else if (std::strcmp(argv[i], "--sine") == 0) sine = argv[i + 1];
    }
    const std::array<Instrument, 3> instruments = {{
        {"sine", sine, 0, 0},
        {"piano", soundfont, 0, 0},
        {"harpsichord", soundfont, 0, 6},
    }};

    std::vector<float> all_audio;
    std::printf("%-11s %-13s %4s %10s %8s %8s %8s %8s %8s %6s %6s %6s\n", "instrument", "tuning", "key", "expected",
                "err", "vs-track", "sd", "min", "max", "first", "stable", "share");
    for (const Instrument& instrument : instruments) {
        synth::SynthEngine::Options options;
        options.start_audio = false;
        options.load_samples_on_demand = true;
        options.effects = false;
        synth::SynthEngine engine(std::filesystem::path{}, options);
        try {
            engine.load_soundfont(instrument.soundfont);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot load %s: %s\n", instrument.soundfont.c_str(), e.what());
            return 1;
        }
        engine.select_instrument(instrument.bank, instrument.program);
        const std::optional<synth::InstrumentIntonation> intonation =
            synth::measure_intonation({instrument.soundfont, instrument.bank, instrument.program});
        if (intonation) engine.set_intonation(*intonation, instrument.soundfont, instrument.bank, instrument.program);

        std::vector<double> errors;
        std::vector<double> track_errors;
        std::vector<double> firsts;
        std::vector<double> stables;
        std::vector<double> shares;
        double worst_sd = 0.0;
        bool octave = false;
        for (const char* id : TUNINGS) {
            const tuning::ChromaticTuning& system = tuning::get_tuning(id);
            const tuning::FrequencyTable cents = tuning::key_cents_table(system.key_frequencies(TONIC, TONIC_HZ));
            engine.apply_tuning(cents, system.id());
            for (const int key : KEYS) {
                const std::vector<float> render = render_key(engine, key);
                all_audio.insert(all_audio.end(), render.begin(), render.end());
                const double expected_cents = engine.sounding_cents(key, cents[static_cast<std::size_t>(key)]);
                const double expected_hz = tuning::MIDI0_FREQ_HZ * std::exp2(expected_cents / 1200.0);
                const Figures f = measure(render, expected_hz);
                std::printf("%-11s %-13s %4d %10.3f", instrument.name, id, key, expected_hz);
                print_cents(f.error_cents);
                print_cents(f.versus_track_cents);
                print_cents(f.sd_cents);
                print_cents(f.min_cents);
                print_cents(f.max_cents);
                print_ms(f.first_ms);
                print_ms(f.stable_ms);
                std::printf(" %5.0f%%%s\n", 100.0 * f.share, f.octave_or_worse ? "  OCTAVE" : "");
                if (!std::isnan(f.error_cents)) errors.push_back(std::abs(f.error_cents));
                if (!std::isnan(f.versus_track_cents)) track_errors.push_back(std::abs(f.versus_track_cents));
                if (!std::isnan(f.first_ms)) firsts.push_back(f.first_ms);
                if (!std::isnan(f.stable_ms)) stables.push_back(f.stable_ms);
                if (!std::isnan(f.sd_cents)) worst_sd = std::max(worst_sd, f.sd_cents);
                shares.push_back(f.share);
                octave = octave || f.octave_or_worse;
            }
        }
        const auto largest = [](const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); };
        std::printf("%-11s summary: |err| median %.3f max %.3f c; |vs-track| median %.3f max %.3f c; sd max %.3f c; "
                    "first median %.0f max %.0f ms; stable median %.0f max %.0f ms; share median %.0f%% min %.0f%%; "
                    "octave errors: %s\n\n",
                    instrument.name, median(errors), largest(errors), median(track_errors), largest(track_errors), worst_sd,
                    median(firsts), largest(firsts), median(stables), largest(stables), 100.0 * median(shares),
                    100.0 * (shares.empty() ? 0.0 : *std::min_element(shares.begin(), shares.end())), octave ? "yes" : "none");
    }

    // The detector alone, on every render one after the other.
    std::vector<double> per_second;
    for (int pass = 0; pass < CPU_PASSES; ++pass) {
        audio_capture::PitchDetector detector;
        const double start = thread_cpu_seconds();
        for (std::size_t from = 0; from < all_audio.size(); from += BLOCK) {
            detector.push(std::span<const float>(all_audio).subspan(from, std::min(BLOCK, all_audio.size() - from)));
            (void)detector.reading();
        }
        per_second.push_back((thread_cpu_seconds() - start) / (static_cast<double>(all_audio.size()) / RATE));
    }
    std::printf("detector CPU: %.2f ms per second of audio (%.2f %% of one core; median of %d passes over %.0f s)\n",
                1000.0 * median(per_second), 100.0 * median(per_second), CPU_PASSES,
                static_cast<double>(all_audio.size()) / RATE);

    // The listener: its thread reads blocks, feeds the detector and publishes
    // the state under its lock; the main thread polls as the window does.
    const auto service = std::make_shared<ReplayService>(all_audio);
    audio_capture::TunerListener listener(service);
    const double start = process_cpu_seconds();
    listener.start("replay");
    const auto wanted = static_cast<std::uint64_t>(all_audio.size());
    while (service->frames() < wanted) {
        (void)listener.state();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    listener.stop();
    const double spent = process_cpu_seconds() - start;
    const double audio_s = static_cast<double>(service->frames()) / RATE;
    std::printf("listener CPU (capture thread and polling, no sound server): %.2f ms per second of audio (%.2f %% of one core)\n",
                1000.0 * spent / audio_s, 100.0 * spent / audio_s);
    return 0;
}
