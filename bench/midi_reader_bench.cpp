// Throughput of the MIDI file reader on a dense generated file, side by side
// with two other readers on the same file in the same run:
//   - python3-mido, iterating the file's messages with times in seconds;
//   - midicsv, converting the file to text (written to /dev/null).
// A peer that is not installed is skipped. Every figure is a median.
//
//   midi_reader_bench [--runs N] [--file PATH]
//
// "in process" times reading the file and building the player's note-event
// list (read_note_events, what the player's constructor does) inside this
// program; "as a process" times a whole run of this program doing the same
// once (start-up included), which is what the peers' figures are too, so the
// ratios use it.
#include "midi_playback/note_events.h"
#include "midi_playback/smf_reader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace mp = tonvela::midi_playback;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int NOTE_TRACKS = 3;
constexpr int NOTES_PER_TRACK = 110000;
constexpr std::uint16_t TICKS_PER_QUARTER = 480;

void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (n-- > 0) out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

void put_chunk(std::vector<std::uint8_t>& file, const char* id, const std::vector<std::uint8_t>& data) {
    file.insert(file.end(), id, id + 4);
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    file.insert(file.end(), data.begin(), data.end());
}

// Format 1: a tempo track that changes tempo every bar, and three note tracks
// of short notes, written with running status as most files are.
std::vector<std::uint8_t> dense_file() {
    std::uint32_t seed = 12345;
    auto random = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, NOTE_TRACKS + 1,
                                      TICKS_PER_QUARTER >> 8, TICKS_PER_QUARTER & 0xFF};
    std::vector<std::uint8_t> tempo;
    const std::uint32_t last_tick = NOTES_PER_TRACK * 60u;
    for (std::uint32_t tick = 0; tick < last_tick; tick += 4 * TICKS_PER_QUARTER) {
        const std::uint32_t us = 400000 + random(200000);
        put_vlq(tempo, tick == 0 ? 0 : 4 * TICKS_PER_QUARTER);
        tempo.insert(tempo.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                                   static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
    }
    tempo.insert(tempo.end(), {0x00, 0xFF, 0x2F, 0x00});
    put_chunk(file, "MTrk", tempo);

    for (int t = 0; t < NOTE_TRACKS; ++t) {
        std::vector<std::uint8_t> track = {0x00, static_cast<std::uint8_t>(0xC0 | t), 0x00};
        for (int i = 0; i < NOTES_PER_TRACK; ++i) {
            const auto note = static_cast<std::uint8_t>(36 + random(60));
            // Every fourth note starts the moment the previous one ends.
            put_vlq(track, (i == 0 || i % 4 == 1) ? 0 : 30);
            if (i == 0) track.push_back(static_cast<std::uint8_t>(0x90 | t));
            track.push_back(note);
            track.push_back(static_cast<std::uint8_t>(40 + random(80)));
            put_vlq(track, 30);
            track.push_back(note);
            track.push_back(0);  // note-on with velocity 0 ends it
        }
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        put_chunk(file, "MTrk", track);
    }
    return file;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Runs a command with its output thrown away; its wall-clock seconds, or no
// value when it could not run or failed.
std::optional<double> time_process(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return seconds;
}

std::optional<double> median_of_processes(const std::vector<std::string>& command, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const std::optional<double> t = time_process(command);
        if (!t) return std::nullopt;
        times.push_back(*t);
    }
    return median(times);
}

std::optional<std::string> python_with_mido() {
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (time_process({python, "-c", "import mido"})) return std::string(python);
    }
    return std::nullopt;
}

const char* MIDO_ITERATION =
    "import sys, mido\n"
    "n = 0\n"
    "for message in mido.MidiFile(sys.argv[1]):\n"
    "    n += 1\n"
    "print(n)\n";

void print_row(const char* what, double seconds, std::size_t events, std::uintmax_t bytes, double ours) {
    std::printf("%-34s %10.2f %14.0f %9.1f %10.1fx\n", what, seconds * 1e3,
                static_cast<double>(events) / seconds, static_cast<double>(bytes) / seconds / 1e6,
                seconds / ours);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load-once") == 0) {
        std::printf("%zu\n", mp::read_note_events(argv[2]).size());
        return 0;
    }
    int runs = 9;
    fs::path file = fs::temp_directory_path() / "tonvela_bench_dense.mid";
    bool generate = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--file") == 0) {
            file = argv[i + 1];
            generate = false;
        }
    }
    if (generate) {
        const std::vector<std::uint8_t> bytes = dense_file();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    const std::uintmax_t bytes = fs::file_size(file);
    const mp::MidiFile parsed = mp::read_smf(file);
    const std::size_t events = parsed.messages.size();
    std::size_t notes = 0;
    std::vector<double> in_process;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        notes = mp::read_note_events(file).size();
        in_process.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double ours_in_process = median(in_process);

    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::optional<double> ours_process =
        median_of_processes({self, "--load-once", file.string()}, runs);
    if (!ours_process) {
        std::fprintf(stderr, "could not run %s --load-once\n", self.c_str());
        return 1;
    }

    std::printf("file: %s, %.2f MB, %zu events (%zu note events), %d runs each\n\n",
                file.string().c_str(), static_cast<double>(bytes) / 1e6, events, notes, runs);
    std::printf("%-34s %10s %14s %9s %11s\n", "reader", "median ms", "events/s", "MB/s", "vs ours");
    print_row("tonvela (in process)", ours_in_process, events, bytes, ours_in_process);
    print_row("tonvela (as a process)", *ours_process, events, bytes, *ours_process);

    if (const std::optional<std::string> python = python_with_mido()) {
        const int peer_runs = std::max(1, std::min(runs, 3));  // a run takes seconds
        if (const auto t = median_of_processes({*python, "-c", MIDO_ITERATION, file.string()}, peer_runs)) {
            print_row("python3-mido (as a process)", *t, events, bytes, *ours_process);
        } else {
            std::printf("%-34s failed\n", "python3-mido");
        }
    } else {
        std::printf("%-34s skipped: not installed\n", "python3-mido");
    }
    if (const auto t = median_of_processes({"midicsv", file.string(), "/dev/null"}, runs)) {
        print_row("midicsv (as a process)", *t, events, bytes, *ours_process);
    } else {
        std::printf("%-34s skipped: not installed or failed\n", "midicsv");
    }
    std::printf("\nevents/s and MB/s: the file's events (all kinds) and bytes per second of wall-clock time;\n"
                "vs ours: how many times longer than tonvela as a process (in-process row: itself).\n");
    return 0;
}
