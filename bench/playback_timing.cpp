// How late the notes of a MIDI file reach the synthesizer. A dense 30 s file
// is played through the window's own transport (the real MidiPlayer thread,
// queued signals, the window's note handlers on a shown window); for every
// note-on and note-off three instants are compared with its time in the file,
// counted from the player's start instant: when the player thread emits it,
// when fluid_synth_noteon / fluid_synth_noteoff is called for it (this
// program interposes both), and when the window has handled it on the GUI
// thread. Conditions, each played --runs times:
//   idle   the window alone;
//   scope  the window with its oscilloscope switched on (its check box), which
//          records the sound server's monitor: it needs a PulseAudio server;
//   busy   the GUI thread kept busy by a large widget repainted every few ms.
//
//   playback_timing [--runs N] [--conditions idle,scope,busy] [--driver NAME]
//                   [--repaint-ms M] [--lines L] [--hidden]
//
// --hidden leaves the main window unshown, so that its own repaints (of the
// keyboard, the chart and the info panel after each note) cost nothing: what
// remains is the transport's share.
//
// --driver picks FluidSynth's audio driver: "file" (the default) renders in
// real time into the temporary folder and needs no sound card, but then the
// oscilloscope draws the silence of the server's monitor; "pulseaudio" plays
// into the server, so the oscilloscope draws the piece itself. When the
// default cannot start, "pulseaudio" is tried.
//
// The ballast is a 1600 x 1000 widget: a gradient and L antialiased lines
// across it (100 by default), repainted every M ms (4 by default).
//
// Prints, per condition, the median over the runs of each run's median, 99th
// percentile and maximum error in milliseconds (and the worst run's maximum),
// at each of the three instants, so that the thread's share and the GUI
// thread's share show apart; then how long FluidSynth's note calls took, and
// where the GUI thread's time went, per note played. Before the runs: the
// note handler's cost and one repaint of the window and of its parts.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/info_panel.h"
#include "gui/main_window.h"
#include "gui/midi_transport.h"
#include "gui/oscilloscope_panel.h"
#include "gui/piano_keyboard.h"
#include "gui/tuning_comparison.h"
#include "gui/waveform_widget.h"
#include "midi_playback/note_events.h"

namespace {

using Clock = std::chrono::steady_clock;
using tonvela::gui::MainWindow;
using tonvela::midi_playback::MidiPlayer;

constexpr std::uint32_t PIECE_MS = 30000;
constexpr std::uint32_t FIRST_NOTE_MS = 500;  // leaves time to attach the probes

// Six voices in separate registers (no key is shared, so every note-on and
// note-off is its own event), notes of 60 to 250 ms, and every 2 s a
// six-note chord struck at once: about 80 note events a second.
std::vector<std::uint8_t> dense_piece() {
    struct Event {
        std::uint32_t ms;
        std::uint8_t status, note, velocity;
    };
    std::vector<Event> events;
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const std::uint32_t lengths[] = {60, 90, 125, 180, 250};
    for (std::uint8_t voice = 0; voice < 6; ++voice) {
        const auto lowest = static_cast<std::uint8_t>(36 + 12 * voice);
        for (std::uint32_t t = FIRST_NOTE_MS + 7 * voice; t < PIECE_MS - 300;) {
            if (t % 2000 < 260) {  // the chords' moments belong to the chords
                t = (t / 2000) * 2000 + 260;
                continue;
            }
            const std::uint32_t length = lengths[next(5)];
            // Never the chords' key of this register, which a long note could still hold.
            const std::uint32_t offset = next(11);
            const auto note = static_cast<std::uint8_t>(lowest + (offset >= 4 ? offset + 1 : offset));
            events.push_back({t, 0x90, note, static_cast<std::uint8_t>(60 + next(50))});
            events.push_back({t + length - 20, 0x80, note, 0});
            t += length;
        }
    }
    for (std::uint32_t t = 2000; t < PIECE_MS - 300; t += 2000) {
        for (std::uint8_t voice = 0; voice < 6; ++voice) {
            const auto note = static_cast<std::uint8_t>(36 + 12 * voice + 4);
            events.push_back({t, 0x90, note, 90});
            events.push_back({t + 200, 0x80, note, 0});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.ms < b.ms; });

    // Format 0, 1000 ticks a quarter at 60 bpm: one tick is one millisecond.
    std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
    std::uint32_t now = 0;
    auto put_vlq = [&track](std::uint32_t v) {
        std::uint8_t groups[4];
        int count = 0;
        do {
            groups[count++] = v & 0x7F;
            v >>= 7;
        } while (v != 0);
        while (count-- > 0) track.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
    };
    for (const Event& e : events) {
        put_vlq(e.ms - now);
        now = e.ms;
        track.insert(track.end(), {e.status, e.note, e.velocity});
    }
    put_vlq(PIECE_MS - now);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(track.size() >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Stands for a heavy view: a full-window gradient and a few thousand
// antialiased lines, repainted synchronously by a timer.
class Ballast : public QWidget {
public:
    explicit Ballast(int lines) : _lines(lines) { resize(1600, 1000); }
    double total_paint_ms = 0.0;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(paints % 255, 40, 90));
        gradient.setColorAt(1, QColor(20, 200, 255 - paints % 255));
        painter.fillRect(rect(), gradient);
        for (int i = 0; i < _lines; ++i) {
            painter.setPen(QColor((i * 7) % 255, (i * 13) % 255, (i * 29 + paints) % 255));
            painter.drawLine(i % width(), 0, width() - i % width(), height());
        }
        total_paint_ms += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        ++paints;
    }

private:
    int _lines;
};

// The instants at which FluidSynth is asked to start or stop a note on the
// main channel, whichever thread asks, and how long it takes to answer (its
// lock is shared with the thread that renders the sound). Filled by the
// interposed calls below while `recording` is set; read once a run has finished.
struct SynthCallLog {
    static constexpr std::size_t CAPACITY = 1 << 14;
    std::atomic<bool> recording{false};
    std::atomic<std::size_t> count{0};
    std::array<Clock::time_point, CAPACITY> times;
    std::atomic<std::int64_t> calls{0}, busy_ns{0}, longest_ns{0};

    bool wanted(int channel) const {
        return channel == tonvela::settings::MIDI_CHANNEL && recording.load(std::memory_order_acquire);
    }
    void called(Clock::time_point begin, Clock::time_point end) {
        const std::size_t index = count.fetch_add(1, std::memory_order_relaxed);
        if (index < CAPACITY) times[index] = begin;
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count();
        ++calls;
        busy_ns += took;
        std::int64_t seen = longest_ns.load();
        while (took > seen && !longest_ns.compare_exchange_weak(seen, took)) {
        }
    }
};
SynthCallLog synth_calls;

// Where the GUI thread's time goes while a piece plays: every paint event
// by the class of the widget painted, the whole of each repaint pass (which
// includes the paints and the copy to the screen), layout requests and the
// queued calls (the player's notes and positions, with the window's handlers).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool timing = false;
    std::map<std::string, double> ms_by_kind;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing) return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        std::string kind;
        if (type == QEvent::Paint) {
            kind = std::string("paint: ") + receiver->metaObject()->className();
        } else if (type == QEvent::UpdateRequest) {
            kind = "repaint passes (all paints and the copy to the screen)";
        } else if (type == QEvent::LayoutRequest) {
            kind = "layout requests";
        } else if (type == QEvent::MetaCall) {
            kind = "queued calls (note and position handlers)";
        } else {
            return QApplication::notify(receiver, event);
        }
        const auto start = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        ms_by_kind[kind] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return result;
    }
};

template <typename Function>
Function real_function(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "cannot find the real %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

// The engine's calls resolve to these definitions in the executable; each
// stamps the instant and hands the call on to FluidSynth itself.
extern "C" {
int fluid_synth_noteon(_fluid_synth_t* synth, int chan, int key, int vel) {
    static const auto next = real_function<int (*)(_fluid_synth_t*, int, int, int)>("fluid_synth_noteon");
    if (!synth_calls.wanted(chan)) return next(synth, chan, key, vel);
    const auto begin = Clock::now();
    const int result = next(synth, chan, key, vel);
    synth_calls.called(begin, Clock::now());
    return result;
}
int fluid_synth_noteoff(_fluid_synth_t* synth, int chan, int key) {
    static const auto next = real_function<int (*)(_fluid_synth_t*, int, int)>("fluid_synth_noteoff");
    if (!synth_calls.wanted(chan)) return next(synth, chan, key);
    const auto begin = Clock::now();
    const int result = next(synth, chan, key);
    synth_calls.called(begin, Clock::now());
    return result;
}
}

namespace {

struct Figures {
    double median_ms, p99_ms, max_ms;
};

struct RunFigures {
    Figures emitted;  // by the player thread
    Figures synth;    // the FluidSynth call
    Figures handled;  // on the GUI thread, after the window's handler
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

Figures figures_of(const Clock::time_point* times, Clock::time_point start, const std::vector<double>& note_times) {
    std::vector<double> errors_ms;
    errors_ms.reserve(note_times.size());
    for (std::size_t i = 0; i < note_times.size(); ++i) {
        const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(note_times[i]));
        errors_ms.push_back(std::chrono::duration<double, std::milli>(times[i] - due).count());
    }
    return {percentile(errors_ms, 0.5), percentile(errors_ms, 0.99), *std::max_element(errors_ms.begin(), errors_ms.end())};
}

RunFigures play_once(MainWindow& window, const std::vector<double>& note_times) {
    std::vector<Clock::time_point> handled;
    handled.reserve(note_times.size());
    // Written by the player thread only, read after it has finished.
    auto emitted = std::make_shared<std::vector<Clock::time_point>>();
    emitted->reserve(note_times.size());
    // Each emission's position is start + elapsed read just before it, so
    // now - position is an upper bound of the start instant; the smallest
    // one over the run is within microseconds of it.
    auto start_bound = std::make_shared<std::atomic<std::int64_t>>(std::numeric_limits<std::int64_t>::max());

    synth_calls.count.store(0);
    synth_calls.recording.store(true, std::memory_order_release);
    window.transport()->open_button()->click();
    MidiPlayer* player = window.transport()->player().data();
    if (player == nullptr) {
        std::fprintf(stderr, "the piece did not start\n");
        std::exit(1);
    }
    QObject::connect(
        player, &MidiPlayer::position_changed, player,
        [start_bound](double seconds) {
            const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
            const auto bound = now_ns - static_cast<std::int64_t>(seconds * 1e9);
            std::int64_t seen = start_bound->load();
            while (bound < seen && !start_bound->compare_exchange_weak(seen, bound)) {
            }
        },
        Qt::DirectConnection);
    QObject::connect(
        player, &MidiPlayer::note_on, player, [emitted](int, int) { emitted->push_back(Clock::now()); },
        Qt::DirectConnection);
    QObject::connect(
        player, &MidiPlayer::note_off, player, [emitted](int) { emitted->push_back(Clock::now()); },
        Qt::DirectConnection);
    // Queued like the window's own connections and made after them, so each
    // runs right after the window has handled the same note.
    QObject::connect(player, &MidiPlayer::note_on, &window, [&handled](int, int) { handled.push_back(Clock::now()); });
    QObject::connect(player, &MidiPlayer::note_off, &window, [&handled](int) { handled.push_back(Clock::now()); });
    QEventLoop loop;
    QObject::connect(player, &MidiPlayer::playback_finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(static_cast<int>(PIECE_MS) + 10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The end of the piece silences the channel with all_notes_off, not
    // through the calls counted here.
    synth_calls.recording.store(false, std::memory_order_release);

    const std::size_t synth_count = synth_calls.count.load();
    if (handled.size() != note_times.size() || emitted->size() != note_times.size() || synth_count != note_times.size()) {
        std::fprintf(stderr, "handled %zu, emitted %zu and sent %zu notes to FluidSynth, of %zu\n", handled.size(),
                     emitted->size(), synth_count, note_times.size());
        std::exit(1);
    }
    const Clock::time_point start{std::chrono::nanoseconds(start_bound->load())};
    return {figures_of(emitted->data(), start, note_times), figures_of(synth_calls.times.data(), start, note_times),
            figures_of(handled.data(), start, note_times)};
}

double median_of(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Milliseconds of one repaint of `widget`, the median of `count`.
double repaint_ms(QWidget* widget, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        widget->repaint();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return median_of(times);
}

void print_paint_costs(MainWindow& window) {
    // What the GUI thread spends outside the transport: the window's own
    // note handling and one full repaint of the window and of its parts.
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    constexpr int NOTES = 400;
    // Each note ends before the next starts, so no voices pile up past the polyphony.
    for (int i = 0; i < NOTES; ++i) {
        emit window.transport()->note_on(48 + i % 36, 90);
        emit window.transport()->note_off(48 + i % 36);
    }
    const double handler_us = static_cast<double>(timer.nsecsElapsed()) / 1e3 / (2 * NOTES);
    constexpr int REPAINTS = 20;
    std::printf("window's note handler: %.1f us a note; full repaint of the window: %.2f ms\n", handler_us,
                repaint_ms(&window, REPAINTS));
    std::printf("  of which: keyboard %.2f ms, comparison chart %.2f ms, info panel %.2f ms", repaint_ms(window.keyboard(), REPAINTS),
                repaint_ms(window.chart(), REPAINTS), repaint_ms(window.info_panel(), REPAINTS));
    if (window.oscilloscope()->waveform()->isVisible()) {
        std::printf(", oscilloscope %.2f ms", repaint_ms(window.oscilloscope()->waveform(), REPAINTS));
    }
    std::printf("\n");
    // What one note changes on the chart: its highlight, then a repaint.
    timer.restart();
    int pending_paints = 0;
    for (int i = 0; i < REPAINTS; ++i) {
        emit window.transport()->note_on(60 + i % 12, 90);
        QApplication::processEvents();
        emit window.transport()->note_off(60 + i % 12);
        QApplication::processEvents();
        pending_paints += 2;
    }
    std::printf("  a note on and off with the event loop run after each: %.2f ms a note\n",
                static_cast<double>(timer.nsecsElapsed()) / 1e6 / pending_paints);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show up as they come
    // A real display (xvfb-run will do) when there is one: the window is painted as users see it.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int runs = 3;
    int repaint_every_ms = 4;
    int lines = 100;
    bool hidden = false;
    std::string conditions = "idle,scope,busy";
    std::string driver = "file";
    bool driver_named = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hidden") == 0) {
            hidden = true;
        } else if (i + 1 < argc) {
            if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[++i]));
            else if (std::strcmp(argv[i], "--repaint-ms") == 0) repaint_every_ms = std::max(1, std::atoi(argv[++i]));
            else if (std::strcmp(argv[i], "--lines") == 0) lines = std::max(0, std::atoi(argv[++i]));
            else if (std::strcmp(argv[i], "--conditions") == 0) conditions = argv[++i];
            else if (std::strcmp(argv[i], "--driver") == 0) {
                driver = argv[++i];
                driver_named = true;
            }
        }
    }
    TimedApplication app(argc, argv);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("denso.mid"));
    {
        const std::vector<std::uint8_t> bytes = dense_piece();
        std::ofstream(path.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<double> note_times;
    for (const auto& event : tonvela::midi_playback::read_note_events(path.toStdString())) note_times.push_back(event.time);

    // No sound card is needed: FluidSynth's "file" driver renders in real
    // time on a thread of its own, as an audio driver would, into the
    // temporary folder (without rendering, released voices would never free).
    // An engine that opens its drivers in callback mode cannot use that one
    // (FluidSynth has none for it): then, unless a driver was named, the
    // sound server's.
    QDir::setCurrent(dir.path());
    const auto open_window = [](const std::string& driver_name) {
        MainWindow::Options options;
        options.soundfont_path = TONVELA_BENCH_SINE_SF2;
        options.engine.audio_driver = driver_name;
        // The server's own driver drops out at short periods.
        if (driver_name == "pulseaudio") options.engine.audio_period_size = 1024;
        auto opened = std::make_unique<MainWindow>(options);
        if (!opened->engine().has_audio_driver()) opened.reset();
        return opened;
    };
    std::unique_ptr<MainWindow> opened = open_window(driver);
    if (!opened && !driver_named) {
        std::fprintf(stderr, "FluidSynth's %s driver did not start; trying pulseaudio\n", driver.c_str());
        driver = "pulseaudio";
        opened = open_window(driver);
    }
    if (!opened) {
        std::fprintf(stderr, "FluidSynth's %s driver did not start\n", driver.c_str());
        return 1;
    }
    MainWindow& window = *opened;
    window.set_file_chooser([&path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    if (!hidden) window.show();

    std::printf("platform %s, audio driver %s, window %s\n", QGuiApplication::platformName().toUtf8().constData(),
                driver.c_str(), hidden ? "hidden" : "shown");
    print_paint_costs(window);
    std::printf("%zu note events in %.0f s (%.0f a second); %d run(s) per condition\n", note_times.size(),
                PIECE_MS / 1000.0, static_cast<double>(note_times.size()) / (PIECE_MS / 1000.0), runs);
    std::printf("%-52s %10s %10s %10s %14s\n", "condition / where measured", "median ms", "p99 ms", "max ms",
                "worst max ms");
    std::istringstream condition_list(conditions);
    for (std::string condition; std::getline(condition_list, condition, ',');) {
        const bool busy = condition == "busy";
        const bool scope = condition == "scope";
        if (!busy && !scope && condition != "idle") {
            std::fprintf(stderr, "unknown condition %s\n", condition.c_str());
            return 1;
        }
        Ballast ballast(lines);
        QTimer repaint_timer;
        if (busy) {
            ballast.show();
            QObject::connect(&repaint_timer, &QTimer::timeout, &ballast, [&ballast] { ballast.repaint(); });
            repaint_timer.start(repaint_every_ms);
        }
        if (scope) {
            window.oscilloscope()->enabled_check()->setChecked(true);
            // Until the first blocks arrive the oscilloscope draws nothing of them.
            QEventLoop settle;
            QTimer::singleShot(3000, &settle, &QEventLoop::quit);
            settle.exec();
            if (const auto error = window.oscilloscope()->recorder().error()) {
                std::printf("  (the oscilloscope shows an error, not a wave: %s)\n", error->c_str());
            }
            print_paint_costs(window);
        }
        std::vector<RunFigures> results;
        synth_calls.calls = 0;
        synth_calls.busy_ns = 0;
        synth_calls.longest_ns = 0;
        app.ms_by_kind.clear();
        app.timing = true;
        for (int run = 0; run < runs; ++run) results.push_back(play_once(window, note_times));
        app.timing = false;
        repaint_timer.stop();
        if (scope) window.oscilloscope()->enabled_check()->setChecked(false);

        char label_of_condition[64];
        if (busy) {
            std::snprintf(label_of_condition, sizeof label_of_condition, "GUI busy (repaint every %d ms)", repaint_every_ms);
        } else {
            std::snprintf(label_of_condition, sizeof label_of_condition, scope ? "oscilloscope on" : "window idle");
        }
        for (const int where : {0, 1, 2}) {
            std::vector<double> medians, p99s, maxima;
            for (const RunFigures& r : results) {
                const Figures& f = where == 0 ? r.emitted : where == 1 ? r.synth : r.handled;
                medians.push_back(f.median_ms);
                p99s.push_back(f.p99_ms);
                maxima.push_back(f.max_ms);
            }
            static const char* const PLACES[] = {"emitted by player", "FluidSynth called", "handled on GUI thread"};
            char label[128];
            std::snprintf(label, sizeof label, "%s / %s", label_of_condition, PLACES[where]);
            std::printf("%-52s %10.3f %10.3f %10.3f %14.3f\n", label, median_of(medians), median_of(p99s),
                        median_of(maxima), *std::max_element(maxima.begin(), maxima.end()));
        }
        std::printf("  FluidSynth's note calls took %.1f us on average, %.1f us at the longest\n",
                    static_cast<double>(synth_calls.busy_ns) / 1e3 / static_cast<double>(std::max<std::int64_t>(1, synth_calls.calls)),
                    static_cast<double>(synth_calls.longest_ns) / 1e3);
        const double notes_played = static_cast<double>(runs) * static_cast<double>(note_times.size());
        std::printf("  GUI thread, us per note played:");
        for (const auto& [kind, ms] : app.ms_by_kind) std::printf("\n    %-62s %8.1f", kind.c_str(), 1e3 * ms / notes_played);
        std::printf("\n");
        if (busy && ballast.paints > 0) {
            std::printf("  ballast: %d paints, %.2f ms each on average\n", ballast.paints,
                        ballast.total_paint_ms / ballast.paints);
        }
    }
    window.close();
    return 0;
}
