// The audio path measured through the program's own engine: for one FluidSynth
// driver, period size and period count, how late a note is heard, whether a
// held note drops out while the machine is loaded, and what the engine and the
// sound server cost while nothing sounds. The sound is heard on the default
// sink's monitor of a PulseAudio server (the suite's null sink, for example).
//
//   audio_path --sf2 SINE.sf2 [--driver NAME] [--period-size N] [--periods N]
//              [--latency-runs N] [--hold-seconds S] [--idle-seconds S]
//
// Latency: the time from the fluid_synth_noteon call to the first sample above
// 0.002 on the monitor. Reads of 256 frames are timestamped when they return;
// a sample's time is its read's return time less the frames after it. The
// capture's own delay is in every figure alike, so the figures compare paths;
// they are not absolute. Dropouts: a run of at least 2 ms below 0.01 inside a
// held 440 Hz sine (whose zero crossings last one sample) counts as one.
// Idle: CPU of this process and of the server over the given seconds, in % of
// one core, with the engine open and nothing played, its output checked once a
// second as the window does; the first note after it is reported apart.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "synth_engine/engine.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RATE = 44100;
constexpr std::size_t READ_FRAMES = 256;

struct Capture {
    std::mutex lock;
    std::vector<float> samples;
    std::vector<std::pair<std::size_t, Clock::time_point>> reads;  // end index, return time
    std::atomic<bool> stop{false};
    std::string error;
};

void record(Capture& capture) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, RATE, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = READ_FRAMES * sizeof(float);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "audio_path", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec,
                                      nullptr, &attr, &error);
    if (stream == nullptr) {
        const std::lock_guard guard(capture.lock);
        capture.error = pa_strerror(error);
        return;
    }
    std::vector<float> block(READ_FRAMES);
    while (!capture.stop) {
        if (pa_simple_read(stream, block.data(), block.size() * sizeof(float), &error) < 0) break;
        const auto now = Clock::now();
        const std::lock_guard guard(capture.lock);
        capture.samples.insert(capture.samples.end(), block.begin(), block.end());
        capture.reads.emplace_back(capture.samples.size(), now);
    }
    pa_simple_free(stream);
}

// Time at which sample `index` was produced, from the read that returned it.
std::optional<Clock::time_point> time_of(const Capture& capture, std::size_t index) {
    for (const auto& [end, when] : capture.reads) {
        if (index < end) {
            return when - std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(static_cast<double>(end - index) / RATE));
        }
    }
    return std::nullopt;
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double cpu_seconds_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return NAN;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The server this process talks to: its pid file in XDG_RUNTIME_DIR, else any.
int server_pid() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
        std::ifstream file(std::string(runtime) + "/pulse/pid");
        int pid = -1;
        if (file >> pid && pid > 0) return pid;
    }
    FILE* pipe = popen("pidof -s pulseaudio", "r");
    if (pipe == nullptr) return -1;
    int pid = -1;
    if (std::fscanf(pipe, "%d", &pid) != 1) pid = -1;
    pclose(pipe);
    return pid;
}

double own_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::string sf2;
    tonvela::synth::SynthEngine::Options options;
    int latency_runs = 20;
    double hold_seconds = 20.0;
    double idle_seconds = 30.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--sf2") sf2 = value;
        else if (name == "--driver") options.audio_driver = value;
        else if (name == "--period-size") options.audio_period_size = std::atoi(value);
        else if (name == "--periods") options.audio_periods = std::atoi(value);
        else if (name == "--latency-runs") latency_runs = std::atoi(value);
        else if (name == "--hold-seconds") hold_seconds = std::atof(value);
        else if (name == "--idle-seconds") idle_seconds = std::atof(value);
        else {
            std::fprintf(stderr, "audio_path: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (sf2.empty()) {
        std::fprintf(stderr, "audio_path: --sf2 is required\n");
        return 2;
    }

    tonvela::synth::SynthEngine engine(sf2, options);
    if (!engine.has_audio_driver() || !engine.has_soundfont()) {
        std::fprintf(stderr, "audio_path: no audio driver or no SoundFont (%s)\n", engine.startup_error().c_str());
        return 1;
    }
    std::array<double, tonvela::synth::NUM_MIDI_KEYS> equal{};
    for (int key = 0; key < tonvela::synth::NUM_MIDI_KEYS; ++key) equal[key] = key * 100.0;
    engine.apply_tuning(equal, "equal");

    // Idle first, before the capture stream wakes the server.
    double idle_own = NAN;
    double idle_server = NAN;
    if (idle_seconds > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const int server = server_pid();
        const double own0 = own_cpu_seconds();
        const double server0 = server > 0 ? cpu_seconds_of(server) : NAN;
        const auto t0 = Clock::now();
        // As the window does: the engine's check about once a second.
        while (std::chrono::duration<double>(Clock::now() - t0).count() < idle_seconds) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            (void)engine.check_audio_output();
        }
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        idle_own = 100.0 * (own_cpu_seconds() - own0) / wall;
        idle_server = server > 0 ? 100.0 * (cpu_seconds_of(server) - server0) / wall : NAN;
    }

    Capture capture;
    std::thread recorder(record, std::ref(capture));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the first reads of an idle monitor are slow

    std::vector<double> latencies;
    std::optional<double> first_latency;
    for (int run = 0; run < latency_runs; ++run) {
        std::size_t from = 0;
        {
            const std::lock_guard guard(capture.lock);
            from = capture.samples.size();
        }
        const auto pressed = Clock::now();
        engine.note_on(69, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        engine.note_off(69);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const std::lock_guard guard(capture.lock);
        for (std::size_t i = from; i < capture.samples.size(); ++i) {
            if (std::fabs(capture.samples[i]) > 0.002F) {
                if (const auto heard = time_of(capture, i); heard && *heard > pressed) {
                    const double ms = std::chrono::duration<double, std::milli>(*heard - pressed).count();
                    if (run == 0 && idle_seconds > 0) first_latency = ms;
                    else latencies.push_back(ms);
                }
                break;
            }
        }
    }

    int dropouts = 0;
    if (hold_seconds > 0) {
        std::size_t from = 0;
        {
            const std::lock_guard guard(capture.lock);
            from = capture.samples.size();
        }
        engine.note_on(69, 100);
        std::this_thread::sleep_for(std::chrono::duration<double>(hold_seconds));
        engine.note_off(69);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::lock_guard guard(capture.lock);
        std::size_t first = from;
        while (first < capture.samples.size() && std::fabs(capture.samples[first]) < 0.01F) ++first;
        std::size_t last = capture.samples.size();
        while (last > first && std::fabs(capture.samples[last - 1]) < 0.01F) --last;
        std::size_t quiet = 0;
        for (std::size_t i = first; i < last; ++i) {
            if (std::fabs(capture.samples[i]) < 0.01F) {
                if (++quiet == RATE / 500) ++dropouts;  // 2 ms
            } else {
                quiet = 0;
            }
        }
        if (const char* save = std::getenv("AUDIO_PATH_SAVE"); save != nullptr) {
            if (FILE* out = std::fopen(save, "wb"); out != nullptr) {
                std::fwrite(capture.samples.data() + first, sizeof(float), last - first, out);
                std::fclose(out);
            }
        }
        const double heard = static_cast<double>(last - first) / RATE;
        if (heard < hold_seconds * 0.9) std::fprintf(stderr, "audio_path: only %.2f s of the held note heard\n", heard);
    }
    capture.stop = true;
    recorder.join();
    if (!capture.error.empty()) {
        std::fprintf(stderr, "audio_path: capture failed: %s\n", capture.error.c_str());
        return 1;
    }

    std::printf("driver %s period-size %d periods %d: latency median %.1f ms (min %.1f, max %.1f, n %zu); "
                "first note after the idle time %.1f ms; dropouts %d in %.0f s held; idle cpu %.1f %% (server %.1f %%)\n",
                options.audio_driver.value_or("default").c_str(), options.audio_period_size.value_or(0),
                options.audio_periods.value_or(0), median(latencies),
                latencies.empty() ? NAN : *std::min_element(latencies.begin(), latencies.end()),
                latencies.empty() ? NAN : *std::max_element(latencies.begin(), latencies.end()), latencies.size(),
                first_latency.value_or(NAN), dropouts, hold_seconds, idle_own, idle_server);
    return 0;
}
