// Figures for the oscilloscope widget (its trace alone: waveform_bench):
//   - one frame (reading the window and painting it into an 800 x 150 image)
//     at each zoom step, on two beating sines: medians of this thread's CPU
//     time, so that a busy machine shows as little as it can;
//   - with --cpu SECONDS, the program's CPU share per thread (the real main
//     window, the default SoundFont and audio output, a held C major chord)
//     with the oscilloscope off and on, twice in turn, SECONDS each. It needs
//     a sound server, and a display or QT_QPA_PLATFORM=offscreen. Linux only
//     (it reads /proc).
//
//   waveform_paint_bench [--frames N] [--cpu SECONDS]
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "audio_capture/loopback.h"
#include "waveform_bench_support.h"
#include "audio_capture/waveform_trace.h"
#include "gui/main_window.h"
#include "gui/oscilloscope_panel.h"
#include "gui/waveform_widget.h"

using namespace tonvela;

namespace {

using bench::fill_with_beats;
using bench::median;
using bench::median_micros;
using bench::thread_micros;

void frame_costs(int frames) {
    audio_capture::LoopbackRecorder recorder;
    fill_with_beats(recorder);
    gui::WaveformWidget widget(recorder);
    // The read alone, as the widget does it at the start of each frame.
    audio_capture::WaveformTrace trace;
    std::vector<float> window;
    widget.resize(800, 150);
    QImage image(800, 150, QImage::Format_ARGB32_Premultiplied);
    std::printf("%-10s %14s %14s %14s\n", "window", "read (us)", "frame (us)", "of 33 ms");
    for (double seconds : gui::ZOOM_STEPS_SECONDS) {
        widget.set_window_seconds(seconds);
        for (int i = 0; i < 10; ++i) widget.render(&image);
        const double read = median_micros(frames, [&] { trace.read_window_into(recorder, seconds, window); });
        const double frame = median_micros(frames, [&] { widget.render(&image); });
        std::printf("%-10s %14.1f %14.1f %13.2f%%\n", (std::to_string(seconds).substr(0, 4) + " s").c_str(), read, frame,
                    100.0 * frame / 33000.0);
    }
}

// CPU time (seconds) of each thread of this process, by thread id, with its name.
struct ThreadTime {
    std::string name;
    double seconds;
};
std::map<int, ThreadTime> thread_times() {
    std::map<int, ThreadTime> times;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream file(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double ticks = 0.0;
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14 || index == 15) ticks += std::stod(field);  // utime, stime
        }
        times[std::stoi(entry.path().filename().string())] = {stat.substr(open + 1, close - open - 1), ticks / tick};
    }
    return times;
}

// Share of one core used over `seconds` of the event loop, in %, per thread
// group: the GUI thread, the loopback thread, everything else.
std::map<std::string, double> cpu_shares(int seconds) {
    const auto before = thread_times();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const auto after = thread_times();
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    std::map<std::string, double> shares;
    for (const auto& [tid, time] : after) {
        const auto old = before.find(tid);
        const double used = time.seconds - (old != before.end() ? old->second.seconds : 0.0);
        const std::string group = tid == getpid() ? "GUI thread" : time.name == "loopback" ? "loopback thread" : "other threads";
        shares[group] += 100.0 * used / elapsed;
        shares["whole program"] += 100.0 * used / elapsed;
    }
    return shares;
}

void cpu_comparison(int seconds) {
    gui::MainWindow window;
    window.show();
    if (!window.engine().has_audio_driver()) std::puts("(no audio output: the synthesizer renders nothing)");
    for (int note : {60, 64, 67}) window.engine().note_on(note);
    cpu_shares(2);  // settle: first paints, SoundFont pages
    // Off and on alternate twice, so that a drift of the machine's load shows.
    std::map<std::string, std::vector<double>> off;
    std::map<std::string, std::vector<double>> on;
    for (int round = 0; round < 2; ++round) {
        window.oscilloscope()->enabled_check()->setChecked(false);
        for (const auto& [group, share] : cpu_shares(seconds)) off[group].push_back(share);
        window.oscilloscope()->enabled_check()->setChecked(true);
        for (const auto& [group, share] : cpu_shares(seconds)) on[group].push_back(share);
    }
    const auto error = window.oscilloscope()->recorder().error();
    window.oscilloscope()->enabled_check()->setChecked(false);
    for (int note : {60, 64, 67}) window.engine().note_off(note);
    auto mean = [](const std::vector<double>& values) {
        double sum = 0.0;
        for (double v : values) sum += v;
        return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
    };
    std::printf("CPU, chord held, %d s per phase, off/on twice in turn (platform %s), %% of one core:\n", seconds,
                QGuiApplication::platformName().toUtf8().constData());
    std::printf("  %-16s %16s %16s %10s\n", "", "off", "on", "on - off");
    for (const char* group : {"GUI thread", "loopback thread", "other threads", "whole program"}) {
        std::vector<double> o = off[group];
        std::vector<double> n = on[group];
        o.resize(2, 0.0);
        n.resize(2, 0.0);
        std::printf("  %-16s %7.2f %7.2f  %7.2f %7.2f  %+9.2f\n", group, o[0], o[1], n[0], n[1], mean(n) - mean(o));
    }
    if (error) std::printf("  recorder error: %s\n", error->c_str());
    window.close();
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 200;
    int cpu = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--cpu") == 0) cpu = std::max(0, std::atoi(argv[++i]));
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    frame_costs(frames);
    if (cpu > 0) cpu_comparison(cpu);
    return 0;
}
