// Start-up time and resident memory of the program, side by side with the
// fluidsynth command-line program loading the same SoundFont and quitting,
// measured in the same run with the runs of the two interleaved:
//   - tonvela: from the spawn to the "Tonvela" window being mapped (an X
//     MapNotify, not a poll), then its memory after --settle-ms;
//   - fluidsynth: from the spawn to its shell's prompt (ready), and to its
//     exit after "quit" (loaded and quit), with its peak memory.
// Memory is compared peak to peak (VmHWM and ru_maxrss), which is what one
// can read of a process that has already quit; the program's VmRSS is shown
// beside it. One unmeasured run of each comes first, so that both find the
// SoundFont in the page cache.
//
//   startup_compare --program EXE [--sf2 SF2] [--runs N] [--settle-ms MS]
//                   [--fluidsynth PATH] [--fluidsynth-args "ARGS"]
//
// Without --sf2 only the program is measured. Needs DISPLAY.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// A "Vm..." field of /proc/<pid>/status in MiB, or no value.
std::optional<double> status_mib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
    }
    return std::nullopt;
}

std::optional<std::string> window_name(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return std::nullopt;
    std::string text(name);
    XFree(name);
    return text;
}

void end_process(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct ProgramRun {
    double shown_ms;
    double rss_mib;
    double peak_mib;
};

std::optional<ProgramRun> run_program(Display* display, const std::string& program, std::chrono::milliseconds settle) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);  // drops the events of earlier runs
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;

    std::optional<Clock::time_point> shown;
    const Clock::time_point deadline = start + 30s;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (!shown && Clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
        while (!shown && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // The mapping is seen at once; the name is asked for afterwards.
            const Clock::time_point at = Clock::now();
            if (event.type == MapNotify && window_name(display, event.xmap.window) == std::string("Tonvela")) shown = at;
        }
        if (!shown) poll(&fd, 1, 20);
    }
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    if (!shown) {
        end_process(pid);
        return std::nullopt;
    }
    std::this_thread::sleep_for(settle);
    const auto rss = status_mib(pid, "VmRSS");
    const auto peak = status_mib(pid, "VmHWM");
    end_process(pid);
    if (!rss || !peak) return std::nullopt;
    return ProgramRun{ms_between(start, *shown), *rss, *peak};
}

struct PeerRun {
    double ready_ms;
    double quit_ms;
    double peak_mib;
};

// fluidsynth with "quit" already waiting on its standard input: it reads it
// once its SoundFont is loaded and its shell starts.
std::optional<PeerRun> run_fluidsynth(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return std::nullopt;
    }
    const char quit[] = "quit\n";
    const bool queued = write(in[1], quit, sizeof quit - 1) == static_cast<ssize_t>(sizeof quit - 1);
    close(in[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = queued ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) : -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::optional<Clock::time_point> ready;
    std::string seen;
    char buffer[512];
    pollfd fd{out[0], POLLIN, 0};
    const Clock::time_point deadline = start + 30s;
    while (Clock::now() < deadline) {
        if (poll(&fd, 1, 100) <= 0) continue;
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
        if (!ready && seen.find("> ") != std::string::npos) ready = Clock::now();
    }
    close(out[0]);
    if (Clock::now() >= deadline) kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const Clock::time_point ended = Clock::now();
    if (!ready || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return PeerRun{ms_between(start, *ready), ms_between(start, ended), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    std::string program;
    std::string sf2;
    std::string fluidsynth = "fluidsynth";
    std::string fluidsynth_args = "-n -a alsa -g 0.2 -r 44100";
    int runs = 7;
    int settle_ms = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--program") program = argv[i + 1];
        else if (option == "--sf2") sf2 = argv[i + 1];
        else if (option == "--fluidsynth") fluidsynth = argv[i + 1];
        else if (option == "--fluidsynth-args") fluidsynth_args = argv[i + 1];
        else if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--settle-ms") settle_ms = std::max(0, std::atoi(argv[i + 1]));
    }
    if (program.empty()) {
        std::fprintf(stderr, "usage: startup_compare --program EXE [--sf2 SF2] [--runs N] [--settle-ms MS]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "startup_compare: needs an X display (DISPLAY)\n");
        return 1;
    }
    std::vector<std::string> peer_command = {fluidsynth};
    std::istringstream words(fluidsynth_args);
    for (std::string word; words >> word;) peer_command.push_back(word);
    peer_command.push_back(sf2);
    const bool with_peer = !sf2.empty();
    const std::chrono::milliseconds settle(settle_ms);

    if (!run_program(display, program, settle)) {
        std::fprintf(stderr, "startup_compare: %s showed no \"Tonvela\" window\n", program.c_str());
        return 1;
    }
    bool peer_ok = with_peer && run_fluidsynth(peer_command).has_value();
    if (with_peer && !peer_ok) std::fprintf(stderr, "startup_compare: %s failed; measuring the program alone\n",
                                            fluidsynth.c_str());

    std::vector<double> shown, rss, peak, ready, quit, peer_peak;
    std::vector<double> pair_ratios;  // each run's own ratio: robust to a load that drifts between runs
    for (int run = 1; run <= runs; ++run) {
        const auto ours = run_program(display, program, settle);
        const auto theirs = peer_ok ? run_fluidsynth(peer_command) : std::nullopt;
        std::printf("run %d:", run);
        if (ours) {
            shown.push_back(ours->shown_ms);
            rss.push_back(ours->rss_mib);
            peak.push_back(ours->peak_mib);
            std::printf("  tonvela shown %.0f ms, RSS %.1f MiB (peak %.1f)", ours->shown_ms, ours->rss_mib,
                        ours->peak_mib);
        } else {
            std::printf("  tonvela failed");
        }
        if (theirs) {
            ready.push_back(theirs->ready_ms);
            quit.push_back(theirs->quit_ms);
            peer_peak.push_back(theirs->peak_mib);
            std::printf(" | fluidsynth ready %.0f ms, quit %.0f ms, peak %.1f MiB", theirs->ready_ms, theirs->quit_ms,
                        theirs->peak_mib);
            if (ours) pair_ratios.push_back(ours->shown_ms / theirs->quit_ms);
        } else if (peer_ok) {
            std::printf(" | fluidsynth failed");
        }
        std::printf("\n");
    }
    XCloseDisplay(display);
    if (shown.empty()) return 1;

    std::printf("\nstart-up, medians of %d runs (after one warm-up run each)\n", runs);
    std::printf("%-34s %10s %12s %12s\n", "target", "time ms", "RSS MiB", "peak MiB");
    std::printf("%-34s %10.0f %12.1f %12.1f\n", "tonvela: window shown", median(shown), median(rss), median(peak));
    if (quit.empty()) return 0;
    std::printf("%-34s %10.0f %12s %12s\n", "fluidsynth: shell ready", median(ready), "", "");
    std::printf("%-34s %10.0f %12s %12.1f\n", "fluidsynth: loaded and quit", median(quit), "", median(peer_peak));
    std::printf("ratio time tonvela shown / fluidsynth loaded and quit: %.3f\n", median(shown) / median(quit));
    std::printf("ratio time tonvela shown / fluidsynth shell ready: %.3f\n", median(shown) / median(ready));
    std::printf("ratio peak memory tonvela / fluidsynth: %.3f\n", median(peak) / median(peer_peak));
    if (!pair_ratios.empty())
        std::printf("(median of each run's own time ratio to loaded and quit: %.3f)\n", median(pair_ratios));
    return 0;
}
