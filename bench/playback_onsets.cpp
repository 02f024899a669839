// When the notes of a MIDI file are heard. A 150-note piece (irregular gaps
// of 90-260 ms, 45 ms sine notes) is opened in the real window, shown, with
// its oscilloscope on, playing through FluidSynth's default audio output into
// the PulseAudio server's default sink; the sink's monitor is recorded from
// before the file is opened. Each note's onset is found in the recording and
// compared with its time in the file:
//   error = (onset - first onset) - (file time - first file time)
// so the output's constant latency drops out and the first note counts too.
// Each note is matched with the onset nearest its place (within 50 ms): an
// output dropout inside a note shows as an extra onset, counted apart. The
// drift between file time and sound is the slope of a straight-line fit of
// onset against file time, in parts per million.
//
// Then a 2 MB file (about 260,000 notes) is opened: how long opening it
// takes, and the GUI thread's longest stall meanwhile (the largest gap
// between ticks of a 1 ms timer).
//
//   playback_onsets [--runs N] [--stress]
//
// --stress runs `stress-ng --cpu 2` for the whole of each run. Needs a
// PulseAudio server whose default sink is a null sink (scripts/bench.sh
// starts one) and a display or QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gui/main_window.h"
#include "gui/midi_transport.h"
#include "gui/oscilloscope_panel.h"

namespace {

using tonvela::gui::MainWindow;
constexpr int RATE = 44100;

// The default sink's monitor, recorded on a thread of its own.
class Recorder {
public:
    Recorder() {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, RATE, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = 4096;
        int error = 0;
        _pa = pa_simple_new(nullptr, "playback_onsets", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "onsets", &spec, nullptr,
                            &attr, &error);
        if (_pa == nullptr) {
            std::fprintf(stderr, "playback_onsets: no PulseAudio server: %s\n", pa_strerror(error));
            std::exit(2);
        }
        _thread = std::thread([this] {
            std::vector<float> block(1024);
            while (!_stop) {
                int error2 = 0;
                if (pa_simple_read(_pa, block.data(), block.size() * sizeof(float), &error2) < 0) break;
                const std::lock_guard guard(_lock);
                _samples.insert(_samples.end(), block.begin(), block.end());
            }
        });
    }
    ~Recorder() {
        _stop = true;
        _thread.join();
        pa_simple_free(_pa);
    }
    std::vector<float> samples() {
        const std::lock_guard guard(_lock);
        return _samples;
    }

private:
    pa_simple* _pa = nullptr;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::mutex _lock;
    std::vector<float> _samples;
};

void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (n-- > 0) out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

// A format 0 file, one tick a millisecond; notes as (on ms, off ms, key).
void write_midi(const std::string& path, const std::vector<std::array<std::uint32_t, 3>>& notes) {
    struct Event {
        std::uint32_t ms;
        std::uint8_t status, key, velocity;
    };
    std::vector<Event> events;
    for (const auto& n : notes) {
        events.push_back({n[0], 0x90, static_cast<std::uint8_t>(n[2]), 100});
        events.push_back({n[1], 0x80, static_cast<std::uint8_t>(n[2]), 0});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.ms < b.ms; });
    std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
    std::uint32_t now = 0;
    for (const Event& e : events) {
        put_vlq(track, e.ms - now);
        now = e.ms;
        track.insert(track.end(), {e.status, e.key, e.velocity});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(track.size() >> shift));
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// Sample indices where the sound rises above `level` after at least 20 ms below it.
std::vector<double> onsets(const std::vector<float>& samples) {
    constexpr float LEVEL = 0.01F;
    constexpr std::size_t QUIET = RATE / 50;
    std::vector<double> found;
    std::size_t quiet = QUIET;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) < LEVEL) {
            ++quiet;
            continue;
        }
        if (quiet >= QUIET) found.push_back(static_cast<double>(i));
        quiet = 0;
    }
    return found;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

pid_t start_stress() {
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("stress-ng", "stress-ng", "--cpu", "2", "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void stop_stress(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

struct RunResult {
    double p50 = NAN, p99 = NAN, max = NAN, drift_ppm = NAN;
    int found = 0, expected = 0, extra = 0;
};

RunResult play_once(const std::string& path, const std::vector<double>& times, bool stress) {
    MainWindow::Options options;
    options.soundfont_path = TONVELA_BENCH_SINE_SF2;
    QTemporaryDir settings;
    options.settings_file = settings.filePath(QStringLiteral("ajustes.ini"));
    MainWindow window(options);
    window.show();
    window.oscilloscope()->enabled_check()->setChecked(true);
    const pid_t stress_pid = stress ? start_stress() : -1;
    // Both the output and the recording run before the file starts.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    RunResult result;
    {
        Recorder recorder;
        wait.restart();
        while (wait.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        window.open_midi_file(QString::fromStdString(path));
        while (!window.transport()->replay_button()->isEnabled()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        wait.restart();
        while (wait.elapsed() < 800) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const std::vector<double> heard = onsets(recorder.samples());
        result.expected = static_cast<int>(times.size());
        if (!heard.empty()) {
            // Each note is matched with the onset nearest its expected place
            // (within 50 ms); a dropout inside a note makes an extra onset,
            // which is counted apart.
            std::vector<double> errors;
            std::vector<double> xs;
            std::vector<double> ys;
            for (std::size_t i = 0; i < times.size(); ++i) {
                const double expected = heard[0] + (times[i] - times[0]) * RATE;
                const auto nearest = std::min_element(heard.begin(), heard.end(), [&](double a, double b) {
                    return std::fabs(a - expected) < std::fabs(b - expected);
                });
                const double error_ms = (*nearest - expected) / RATE * 1000.0;
                if (std::fabs(error_ms) > 50.0) continue;
                if (std::getenv("ONSETS_TRACE") != nullptr) std::fprintf(stderr, "%zu %.3f %.3f\n", i, times[i], error_ms);
                errors.push_back(std::fabs(error_ms));
                xs.push_back(times[i]);
                ys.push_back(*nearest / RATE);
            }
            result.found = static_cast<int>(errors.size());
            result.extra = static_cast<int>(heard.size()) - result.found;
            result.p50 = percentile(errors, 0.50);
            result.p99 = percentile(errors, 0.99);
            result.max = percentile(errors, 1.0);
            // Least-squares slope of onset (s) against file time (s).
            double mx = 0, my = 0;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                mx += xs[i];
                my += ys[i];
            }
            mx /= static_cast<double>(xs.size());
            my /= static_cast<double>(xs.size());
            double sxy = 0, sxx = 0;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                sxy += (xs[i] - mx) * (ys[i] - my);
                sxx += (xs[i] - mx) * (xs[i] - mx);
            }
            result.drift_ppm = (sxy / sxx - 1.0) * 1e6;
        }
    }
    stop_stress(stress_pid);
    window.close();
    return result;
}

void open_large_file(const QTemporaryDir& dir) {
    // About 2 MB: 260,000 short notes.
    std::vector<std::array<std::uint32_t, 3>> notes;
    for (std::uint32_t i = 0; i < 260000; ++i) notes.push_back({i * 4, i * 4 + 2, 48 + i % 36});
    const std::string path = dir.filePath(QStringLiteral("grande.mid")).toStdString();
    write_midi(path, notes);
    std::ifstream size_of(path, std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<long long>(size_of.tellg());

    MainWindow::Options options;
    options.soundfont_path = TONVELA_BENCH_SINE_SF2;
    options.engine.start_audio = false;
    QTemporaryDir settings;
    options.settings_file = settings.filePath(QStringLiteral("ajustes.ini"));
    MainWindow window(options);
    window.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    QElapsedTimer ticks;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = ticks.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(1);
    QElapsedTimer opening;
    ticks.start();
    opening.start();
    // Opened from inside the event loop, as a click would.
    QTimer::singleShot(0, [&] { window.open_midi_file(QString::fromStdString(path)); });
    while (window.transport()->current_file() == std::nullopt) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double open_ms = static_cast<double>(opening.nsecsElapsed()) / 1e6;
    ticker.stop();
    window.transport()->stop();
    std::printf("open %.1f MB file (%zu notes): %.0f ms; longest GUI stall meanwhile %.1f ms\n",
                static_cast<double>(bytes) / 1e6, notes.size(), open_ms, static_cast<double>(longest) / 1e6);
}

}  // namespace

int main(int argc, char* argv[]) {
    int runs = 3;
    bool stress = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--stress") == 0) stress = true;
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;

    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> gap(90, 260);
    std::vector<std::array<std::uint32_t, 3>> notes;
    std::vector<double> times;
    std::uint32_t at = 0;
    for (int i = 0; i < 150; ++i) {
        notes.push_back({at, at + 45, static_cast<std::uint32_t>(60 + (i * 7) % 24)});
        times.push_back(at / 1000.0);
        at += gap(random);
    }
    const std::string path = dir.filePath(QStringLiteral("pieza.mid")).toStdString();
    write_midi(path, notes);

    std::printf("onset error of the notes as heard (ms), %s, window shown, oscilloscope on\n",
                stress ? "stress-ng --cpu 2" : "quiet machine");
    std::printf("run  p50    p99    max    drift_ppm  found    extra_onsets\n");
    for (int run = 0; run < runs; ++run) {
        const RunResult r = play_once(path, times, stress);
        std::printf("%-4d %-6.2f %-6.2f %-6.2f %-10.1f %d/%d  %d\n", run + 1, r.p50, r.p99, r.max, r.drift_ppm, r.found,
                    r.expected, r.extra);
        std::fflush(stdout);
    }
    open_large_file(dir);
    return 0;
}
