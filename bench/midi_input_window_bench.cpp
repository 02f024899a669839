// How long a message from the MIDI input takes, inside the program, from its
// arrival (stamped by the MIDI system's thread when it is queued) to the
// synthesizer's fluid_synth_noteon call, with the window shown; and how many
// messages a second the window plays without falling behind.
//
// The window runs on the generated sine SoundFont without audio output; the
// messages come from the MIDI input service's test double, sent from another
// thread as a MIDI system's thread would. This program interposes
// fluid_synth_noteon to stamp each call.
//   midi_input_window_bench [--notes N] [--rate PER_SECOND] [--no-audio]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest/QTest>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/main_window.h"
#include "support/fake_midi_input_service.h"

struct _fluid_synth_t;

namespace {

using Clock = std::chrono::steady_clock;

std::mutex calls_mutex;
struct NoteOn {
    Clock::time_point at;
    int key;
};
std::vector<NoteOn> noteon_times;  // main channel only, in call order

}  // namespace

extern "C" int fluid_synth_noteon(_fluid_synth_t* synth, int chan, int key, int vel) {
    static const auto next = reinterpret_cast<int (*)(_fluid_synth_t*, int, int, int)>(dlsym(RTLD_NEXT, "fluid_synth_noteon"));
    if (next == nullptr) std::abort();
    const auto now = Clock::now();
    if (chan == 0) {
        const std::lock_guard lock(calls_mutex);
        noteon_times.push_back({now, key});
    }
    return next(synth, chan, key, vel);
}

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    int notes = 1000;
    double rate = 200.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--notes") == 0) notes = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rate") == 0) rate = std::atof(argv[i + 1]);
    }
    QApplication app(argc, argv);
    tonvela::midi_input::FakeMidiInputService* fake = nullptr;
    tonvela::gui::MainWindow::Options options;
    options.soundfont_path = TONVELA_BENCH_SINE_SF2;
    // With the sound output (the default one, through the sound server) the
    // synthesizer renders as in use; --no-audio measures without it.
    options.engine.start_audio = !(argc > 1 && std::strcmp(argv[argc - 1], "--no-audio") == 0);
    options.settings_file = QDir::temp().filePath(QStringLiteral("tonvela-midi-bench.ini"));
    options.midi_input = [&fake] {
        auto service = std::make_unique<tonvela::midi_input::FakeMidiInputService>();
        fake = service.get();
        return service;
    };
    tonvela::gui::MainWindow window(options);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the window was not shown\n");

    // Paced notes: each note-on's arrival against its fluid_synth_noteon.
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(notes));
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const auto period = std::chrono::duration<double>(1.0 / rate);
        const auto start = Clock::now();
        for (int i = 0; i < notes; ++i) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(period * i));
            const auto key = static_cast<std::uint8_t>(48 + i % 24);
            sent[static_cast<std::size_t>(i)] = Clock::now();
            fake->send_from_own({0x90, key, 100});
            fake->send_from_own({0x80, key, 0});
        }
        done = true;
    });
    while (!done || fake->has_events()) QTest::qWait(1);
    sender.join();
    QTest::qWait(50);
    std::vector<double> latencies;
    {
        const std::lock_guard lock(calls_mutex);
        // In order, each sent note to the first call for its key after the previous match.
        std::size_t call = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const int key = 48 + static_cast<int>(i % 24);
            while (call < noteon_times.size() && noteon_times[call].key != key) ++call;
            if (call == noteon_times.size()) {
                std::fprintf(stderr, "note %zu never reached the synthesizer\n", i);
                return 1;
            }
            latencies.push_back(ms(noteon_times[call++].at - sent[i]));
        }
        noteon_times.clear();
    }
    std::printf("MIDI input to fluid_synth_noteon, %d notes at %.0f/s, window shown: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                notes, rate, percentile(latencies, 0.5), percentile(latencies, 0.99),
                *std::max_element(latencies.begin(), latencies.end()));

    // A flood: as fast as the sending thread can queue, a millisecond's rest
    // after each 100 notes, while the window plays what it can.
    constexpr int FLOOD_PAIRS = 20000;
    const auto flood_start = Clock::now();
    std::atomic<bool> flooded{false};
    std::thread flooder([&] {
        for (int i = 0; i < FLOOD_PAIRS; ++i) {
            const auto key = static_cast<std::uint8_t>(36 + i % 48);
            fake->send_from_own({0x90, key, 100});
            fake->send_from_own({0x80, key, 0});
            if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        flooded = true;
    });
    while (!flooded || fake->has_events()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    flooder.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - flood_start).count();
    std::size_t played = 0;
    {
        const std::lock_guard lock(calls_mutex);
        played = noteon_times.size();
    }
    std::printf("flood: %d messages in %.3f s, %.0f messages/s played, %zu of %d note-ons reached the synthesizer, %llu dropped\n",
                2 * FLOOD_PAIRS, seconds, 2 * FLOOD_PAIRS / seconds, played, FLOOD_PAIRS,
                static_cast<unsigned long long>(fake->stats().dropped));
    return 0;
}
