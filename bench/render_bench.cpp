// Rendering a MIDI file to audio files: speed as a multiple of real time and
// peak memory, against the fluidsynth command-line program's own fast render
// (-F) of the same file and SoundFont, measured in the same run:
//   - fluidsynth -ni -F out.wav -r 44100 SF MID, as a process;
//   - one tuning to FLAC 24 and to WAV 24, through the renderer in a process
//     of its own (reading the MIDI file and loading the SoundFont included);
//   - the six built-in tunings to FLAC 24 in parallel, one worker per core;
//   - with --tonvela, `tonvela --render` itself as a process, for one tuning.
// Every case runs in a fresh process, so each peak resident memory
// (getrusage's ru_maxrss of the child) is its own. Medians over --runs runs,
// the cases interleaved so that a drift of the machine touches them alike.
// Prints figures; asserts nothing.
//
//   render_bench [--midi PATH] [--sf2 PATH] [--program N] [--runs N] [--tonvela PATH]
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "render/file_names.h"
#include "render/renderer.h"
#include "tuning_engine/registry.h"

using namespace tonvela;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double wall_s = 0.0;
    double audio_s = 0.0;  // seconds of audio written, all files together
    double peak_mib = 0.0;
    bool ok = false;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double audio_seconds(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
    if (handle == nullptr) return 0.0;
    sf_close(handle);
    return static_cast<double>(info.frames) / info.samplerate;
}

double audio_seconds_in(const fs::path& folder) {
    double total = 0.0;
    for (const auto& entry : fs::directory_iterator(folder)) total += audio_seconds(entry.path());
    return total;
}

void empty_folder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

double peak_mib(const rusage& usage) { return static_cast<double>(usage.ru_maxrss) / 1024.0; }

// Runs `work` in a child process; its wall time is measured there.
Sample in_child(const std::function<bool()>& work, const fs::path& folder) {
    empty_folder(folder);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const auto start = Clock::now();
        const bool ok = work();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double result[2] = {wall, ok ? 1.0 : 0.0};
        (void)!write(fds[1], result, sizeof result);
        _exit(0);
    }
    close(fds[1]);
    double result[2] = {0.0, 0.0};
    const bool got = read(fds[0], result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Sample sample;
    sample.wall_s = result[0];
    sample.ok = got && result[1] != 0.0;
    sample.peak_mib = peak_mib(usage);
    sample.audio_s = audio_seconds_in(folder);
    return sample;
}

// Runs a program; its wall time is measured from fork to exit.
Sample program(const std::vector<std::string>& arguments, const fs::path& folder) {
    empty_folder(folder);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Sample sample;
    sample.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    sample.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    sample.peak_mib = peak_mib(usage);
    sample.audio_s = audio_seconds_in(folder);
    return sample;
}

bool render_tunings(const fs::path& midi, const fs::path& sf2, int program, const fs::path& folder,
                    const std::vector<const tuning::ChromaticTuning*>& tunings, render::AudioFormat format) {
    const int tonic = 60;
    const double reference = 261.6255653006;
    std::vector<std::string> slugs;
    for (const auto* t : tunings) slugs.push_back(render::tuning_slug(*t));
    const auto outputs = render::output_paths(folder, midi, slugs, tonic, format);
    std::vector<render::RenderJob> jobs;
    for (std::size_t i = 0; i < tunings.size(); ++i) {
        jobs.push_back({tunings[i]->key_frequencies(tonic, reference), tunings[i]->id(), outputs[i]});
    }
    render::RenderBatch batch(render::read_performance(midi), {sf2, 0, program, std::nullopt}, format, std::move(jobs));
    batch.wait();
    for (const auto& result : batch.results()) {
        if (result.status != render::RenderStatus::written) {
            std::fprintf(stderr, "render_bench: %s\n", result.error.c_str());
            return false;
        }
    }
    return true;
}

struct Case {
    std::string label;
    std::function<Sample()> run;
    std::vector<Sample> samples;
};

}  // namespace

int main(int argc, char** argv) {
    fs::path midi = TONVELA_BENCH_MIDI;
    fs::path sf2 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    std::optional<fs::path> tonvela;
    int runs = 5;
    int program_number = 0;  // fluidsynth plays the file's own programs: piano, as it has none
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--midi") == 0 && has_value) {
            midi = argv[++i];
        } else if (std::strcmp(argv[i], "--sf2") == 0 && has_value) {
            sf2 = argv[++i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && has_value) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--program") == 0 && has_value) {
            program_number = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--tonvela") == 0 && has_value) {
            tonvela = argv[++i];
        } else {
            std::fprintf(stderr, "usage: render_bench [--midi PATH] [--sf2 PATH] [--program N] [--runs N] [--tonvela PATH]\n");
            return 2;
        }
    }
    std::random_device random;
    const fs::path work = fs::temp_directory_path() / ("tonvela-render-bench-" + std::to_string(random()));
    const fs::path out = work / "out";
    const std::vector<const tuning::ChromaticTuning*> one = {&tuning::get_tuning("equal")};
    const std::vector<const tuning::ChromaticTuning*>& six = tuning::AVAILABLE_TUNINGS;

    std::vector<Case> cases;
    cases.push_back({"fluidsynth -F (process, WAV 16)", [&] {
                         return program({"fluidsynth", "-ni", "-F", (out / "fluidsynth.wav").string(), "-r", "44100",
                                         sf2.string(), midi.string()},
                                        out);
                     }, {}});
    cases.push_back({"one tuning, FLAC 24 (renderer)", [&] {
                         return in_child([&] { return render_tunings(midi, sf2, program_number, out, one, render::AudioFormat::flac24); }, out);
                     }, {}});
    cases.push_back({"one tuning, WAV 24 (renderer)", [&] {
                         return in_child([&] { return render_tunings(midi, sf2, program_number, out, one, render::AudioFormat::wav24); }, out);
                     }, {}});
    cases.push_back({"six tunings, FLAC 24, parallel", [&] {
                         return in_child([&] { return render_tunings(midi, sf2, program_number, out, six, render::AudioFormat::flac24); }, out);
                     }, {}});
    if (tonvela) {
        cases.push_back({"tonvela --render, one tuning, FLAC", [&] {
                             return program({tonvela->string(), "--render", midi.string(), "--tuning", "equal", "--soundfont",
                                             sf2.string(), "--instrument", "0:" + std::to_string(program_number), "--out",
                                             out.string()},
                                            out);
                         }, {}});
    }

    for (int run = 0; run < runs; ++run) {
        for (Case& c : cases) c.samples.push_back(c.run());
    }
    fs::remove_all(work);

    auto stat = [](const Case& c, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& s : c.samples) values.push_back(s.*field);
        return median(values);
    };
    std::printf("render_bench: %s with %s (program %d), %u cores, median of %d runs\n", midi.filename().c_str(),
                sf2.filename().c_str(), program_number, std::thread::hardware_concurrency(), runs);
    std::printf("%-38s %9s %9s %12s %10s\n", "case", "wall s", "audio s", "x realtime", "peak MiB");
    for (const Case& c : cases) {
        const bool all_ok = std::all_of(c.samples.begin(), c.samples.end(), [](const Sample& s) { return s.ok; });
        const double wall = stat(c, &Sample::wall_s);
        const double audio = stat(c, &Sample::audio_s);
        std::printf("%-38s %9.3f %9.2f %12.1f %10.1f%s\n", c.label.c_str(), wall, audio, wall > 0 ? audio / wall : 0.0,
                    stat(c, &Sample::peak_mib), all_ok ? "" : "  (failed)");
    }
    const double fluid = stat(cases[0], &Sample::wall_s);
    const double single = stat(cases[1], &Sample::wall_s);
    const double parallel = stat(cases[3], &Sample::wall_s);
    std::printf("ratio time one tuning FLAC / fluidsynth -F: %.3f (aim <= 1)\n", fluid > 0 ? single / fluid : 0.0);
    std::printf("ratio time six tunings / one tuning: %.3f (aim < 4 on two cores)\n", single > 0 ? parallel / single : 0.0);
    std::printf("ratio peak memory one tuning / fluidsynth -F: %.3f\n",
                stat(cases[0], &Sample::peak_mib) > 0 ? stat(cases[1], &Sample::peak_mib) / stat(cases[0], &Sample::peak_mib) : 0.0);
    return 0;
}
