// Key-to-sound latency of the program, side by side with the fluidsynth
// command-line program in the same run, both heard on the default sink's
// monitor of a PulseAudio server:
//   - tonvela: an X key press of "a" (the base C of the computer keyboard),
//     sent with XTest to the shown window;
//   - fluidsynth: "noteon 0 60 100" written to its shell's standard input.
// Both are alive for the whole run and take their turns, so a change of the
// machine's load reaches both alike. Give both a pure-sine SoundFont, so that
// the onset is one clear edge: the program through its installed data folder,
// fluidsynth through --sf2.
//
//   key_latency --program EXE --sf2 SF2 [--runs N] [--threshold T]
//               [--fluidsynth PATH] [--fluidsynth-args "ARGS"]
//
// One clock for the input and the sound: the time just before the input
// leaves this process, and the time the first sample above T (absolute,
// 0.002 by default) was produced. A capture read returns no earlier than its
// last sample was produced, so the earliest-returning reads of the stream fix
// the line from sample index to time; the capture's own latency shifts both
// targets alike. Needs DISPLAY (an X server with XTEST) and a sound server.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int SAMPLE_RATE = 44100;
constexpr std::size_t READ_SAMPLES = 256;  // 5.8 ms: the finer the reads, the finer the time line

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The default sink's monitor, read on a thread of its own; every read is
// kept with the time it returned.
class MonitorCapture {
public:
    struct Read {
        Clock::time_point returned;
        std::size_t end;  // samples captured up to and including this read
    };

    MonitorCapture() {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, SAMPLE_RATE, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(READ_SAMPLES * sizeof(float));
        int error = 0;
        _stream = pa_simple_new(nullptr, "key_latency", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "onsets", &spec,
                                nullptr, &attr, &error);
        if (_stream == nullptr) {
            _error = pa_strerror(error);
            return;
        }
        _thread = std::thread([this] { _run(); });
    }
    ~MonitorCapture() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
        if (_stream != nullptr) pa_simple_free(_stream);
    }
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    const std::string& error() const { return _error; }
    bool failed() const { return !_error.empty() || _read_failed; }

    std::size_t size() {
        std::lock_guard lock(_mutex);
        return _samples.size();
    }

    // Whether the last `seconds` of sound stayed below `threshold` and the
    // stream is flowing (a read came back in the last 100 ms).
    bool quiet(double seconds, float threshold) {
        std::lock_guard lock(_mutex);
        const auto span = static_cast<std::size_t>(seconds * SAMPLE_RATE);
        if (_reads.empty() || _samples.size() < span || Clock::now() - _reads.back().returned > 100ms) return false;
        return std::all_of(_samples.end() - static_cast<std::ptrdiff_t>(span), _samples.end(),
                           [threshold](float s) { return std::abs(s) < threshold; });
    }

    std::optional<std::size_t> first_above(std::size_t from, float threshold) {
        std::lock_guard lock(_mutex);
        for (std::size_t i = from; i < _samples.size(); ++i) {
            if (std::abs(_samples[i]) >= threshold) return i;
        }
        return std::nullopt;
    }

    // The time at which sample `index` was produced: the line through the
    // reads of [since, until] that came back soonest after their data.
    std::optional<Clock::time_point> time_of(std::size_t index, Clock::time_point since, Clock::time_point until) {
        std::lock_guard lock(_mutex);
        std::optional<double> offset_ms;
        const Clock::time_point origin = since;
        for (const Read& read : _reads) {
            if (read.returned < since || read.returned > until) continue;
            const double offset = ms_between(origin, read.returned) - 1e3 * static_cast<double>(read.end) / SAMPLE_RATE;
            if (!offset_ms || offset < *offset_ms) offset_ms = offset;
        }
        if (!offset_ms) return std::nullopt;
        const double at_ms = *offset_ms + 1e3 * static_cast<double>(index + 1) / SAMPLE_RATE;
        return origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(at_ms));
    }

private:
    void _run() {
        std::vector<float> block(READ_SAMPLES);
        while (!_stop) {
            int error = 0;
            if (pa_simple_read(_stream, block.data(), block.size() * sizeof(float), &error) < 0) {
                _read_failed = true;
                return;
            }
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(_mutex);
            _samples.insert(_samples.end(), block.begin(), block.end());
            _reads.push_back({now, _samples.size()});
        }
    }

    pa_simple* _stream = nullptr;
    std::string _error;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _read_failed{false};
    std::mutex _mutex;
    std::vector<float> _samples;
    std::vector<Read> _reads;
};

struct Child {
    pid_t pid = -1;
    int stdin_fd = -1;

    void stop() {
        if (stdin_fd >= 0) close(stdin_fd);
        stdin_fd = -1;
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// Starts `command` with its output thrown away; with `pipe_stdin`, its
// standard input is a pipe kept by the caller.
std::optional<Child> spawn(const std::vector<std::string>& command, bool pipe_stdin) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (pipe_stdin && pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe_stdin) posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Child child;
    const int spawned = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_stdin) close(fds[0]);
    if (spawned != 0) {
        if (pipe_stdin) close(fds[1]);
        return std::nullopt;
    }
    child.stdin_fd = fds[1];
    return child;
}

bool has_exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

std::optional<std::string> window_name(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return std::nullopt;
    std::string text(name);
    XFree(name);
    return text;
}

// Waits for a top-level window called `title` to be mapped; the caller has
// selected SubstructureNotify on the root window before starting its client.
std::optional<Window> wait_for_window(Display* display, const char* title, pid_t client, std::chrono::seconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            if (window_name(display, event.xmap.window) == std::optional<std::string>(title)) return event.xmap.window;
        }
        if (has_exited(client)) return std::nullopt;
        poll(&fd, 1, 50);
    }
    return std::nullopt;
}

struct Target {
    const char* name;
    std::function<void()> press;
    std::function<void()> release;
    std::vector<double> latencies_ms;
    int failures = 0;
};

// One note: waits for silence, sends the input, finds the onset.
void measure_once(MonitorCapture& capture, Target& target, float threshold) {
    const Clock::time_point quiet_deadline = Clock::now() + 5s;
    while (!capture.quiet(0.15, threshold) && Clock::now() < quiet_deadline) std::this_thread::sleep_for(10ms);
    // Random phase against the audio and capture periods, so that their
    // steps spread over the runs instead of landing on one value.
    std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 23000));
    const std::size_t from = capture.size();
    const Clock::time_point sent = Clock::now();
    target.press();
    std::optional<std::size_t> onset;
    const Clock::time_point deadline = sent + 3s;
    while (!(onset = capture.first_above(from, threshold)) && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(60ms);  // a few reads after the onset, to fix the time line
    target.release();
    if (!onset) {
        ++target.failures;
        return;
    }
    const auto produced = capture.time_of(*onset, sent - 2s, Clock::now());
    if (!produced) {
        ++target.failures;
        return;
    }
    target.latencies_ms.push_back(ms_between(sent, *produced));
}

bool write_all(int fd, const std::string& text) {
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::string program;
    std::string sf2;
    std::string fluidsynth = "fluidsynth";
    std::string fluidsynth_args = "-n -a alsa -g 0.2 -r 44100";
    int runs = 15;
    float threshold = 0.002F;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--program") program = argv[i + 1];
        else if (option == "--sf2") sf2 = argv[i + 1];
        else if (option == "--fluidsynth") fluidsynth = argv[i + 1];
        else if (option == "--fluidsynth-args") fluidsynth_args = argv[i + 1];
        else if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--threshold") threshold = std::strtof(argv[i + 1], nullptr);
    }
    if (program.empty() || sf2.empty()) {
        std::fprintf(stderr, "usage: key_latency --program EXE --sf2 SF2 [--runs N] [--threshold T]\n");
        return 2;
    }
    std::srand(12345);

    MonitorCapture capture;
    if (capture.failed()) {
        std::fprintf(stderr, "key_latency: cannot capture the default sink's monitor: %s\n", capture.error().c_str());
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    int xtest_event = 0, xtest_error = 0, xtest_major = 0, xtest_minor = 0;
    if (display == nullptr || !XTestQueryExtension(display, &xtest_event, &xtest_error, &xtest_major, &xtest_minor)) {
        std::fprintf(stderr, "key_latency: needs an X display with the XTEST extension\n");
        return 1;
    }

    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::optional<Child> app = spawn({program}, false);
    const std::optional<Window> window =
        app ? wait_for_window(display, "Tonvela", app->pid, 30s) : std::nullopt;
    if (!window) {
        std::fprintf(stderr, "key_latency: %s showed no \"Tonvela\" window\n", program.c_str());
        if (app) app->stop();
        return 1;
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, *window, &attributes);
    XTestFakeMotionEvent(display, -1, attributes.x + attributes.width / 2, attributes.y + attributes.height / 2,
                         CurrentTime);
    XSetInputFocus(display, *window, RevertToParent, CurrentTime);
    XSync(display, False);
    const auto key_a = static_cast<unsigned int>(XKeysymToKeycode(display, XK_a));

    std::vector<std::string> fluid_command = {fluidsynth};
    std::istringstream words(fluidsynth_args);
    for (std::string word; words >> word;) fluid_command.push_back(word);
    fluid_command.push_back(sf2);
    signal(SIGPIPE, SIG_IGN);
    std::optional<Child> cli = spawn(fluid_command, true);
    if (!cli) {
        std::fprintf(stderr, "key_latency: cannot start %s\n", fluidsynth.c_str());
        app->stop();
        return 1;
    }
    std::this_thread::sleep_for(2s);  // SoundFonts loaded, both audio streams running
    if (has_exited(app->pid) || has_exited(cli->pid)) {
        std::fprintf(stderr, "key_latency: a target ended before the first note\n");
        return 1;
    }

    Target ours{"tonvela (X key press)",
                [&] {
                    XTestFakeKeyEvent(display, key_a, True, CurrentTime);
                    XFlush(display);
                },
                [&] {
                    XTestFakeKeyEvent(display, key_a, False, CurrentTime);
                    XFlush(display);
                },
                {}};
    Target peer{"fluidsynth (shell noteon)", [&] { write_all(cli->stdin_fd, "noteon 0 60 100\n"); },
                [&] { write_all(cli->stdin_fd, "noteoff 0 60\n"); }, {}};

    // One note of each first, unmeasured: the idle monitor's first data can be seconds late.
    measure_once(capture, ours, threshold);
    measure_once(capture, peer, threshold);
    ours.latencies_ms.clear();
    peer.latencies_ms.clear();
    ours.failures = peer.failures = 0;
    for (int run = 0; run < runs; ++run) {
        measure_once(capture, run % 2 ? peer : ours, threshold);
        measure_once(capture, run % 2 ? ours : peer, threshold);
    }
    const bool capture_failed = capture.failed();
    app->stop();
    cli->stop();
    XCloseDisplay(display);
    if (capture_failed) {
        std::fprintf(stderr, "key_latency: the capture stream failed\n");
        return 1;
    }

    std::printf("key-to-sound latency: input sent -> first sample above %.4f on the monitor; %d notes each, "
                "alternating\n",
                static_cast<double>(threshold), runs);
    std::printf("%-28s %10s %10s %10s %6s\n", "target", "median ms", "min ms", "max ms", "lost");
    for (const Target* target : {&ours, &peer}) {
        if (target->latencies_ms.empty()) {
            std::printf("%-28s %10s %10s %10s %6d\n", target->name, "-", "-", "-", target->failures);
            continue;
        }
        const auto [low, high] = std::minmax_element(target->latencies_ms.begin(), target->latencies_ms.end());
        std::printf("%-28s %10.2f %10.2f %10.2f %6d\n", target->name, median(target->latencies_ms), *low, *high,
                    target->failures);
    }
    for (const Target* target : {&ours, &peer}) {
        std::printf("%s, each note in order (ms):", target->name);
        for (double ms : target->latencies_ms) std::printf(" %.1f", ms);
        std::printf("\n");
    }
    if (ours.latencies_ms.empty() || peer.latencies_ms.empty()) return 1;
    std::printf("ratio tonvela/fluidsynth (medians): %.3f\n", median(ours.latencies_ms) / median(peer.latencies_ms));
    return 0;
}
