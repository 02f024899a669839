// How late the notes of a MIDI file reach the main window. A dense 30 s file
// is played through the window's own transport (the real MidiPlayer thread,
// queued signals, the window's note handlers on a shown window); for every
// note-on and note-off the time at which it has been handled on the GUI
// thread is compared with its time in the file, counted from the player's
// start instant. Two conditions: the window alone, and the GUI thread kept
// busy by a large widget repainted every few milliseconds.
//
//   playback_timing [--runs N] [--repaint-ms M] [--lines L] [--hidden]
//
// --hidden leaves the main window unshown, so that its own repaints (of the
// keyboard, the chart and the info panel after each note) cost nothing: what
// remains is the transport's share.
//
// The ballast is a 1600 x 1000 widget: a gradient and L antialiased lines
// across it (100 by default), repainted every M ms (4 by default).
//
// Prints, per condition, the median over the runs of each run's median, 99th
// percentile and maximum error in milliseconds (and the worst run's maximum),
// both when the player thread emits each note and when the GUI thread has
// handled it, so that the thread's share and the GUI thread's share show apart.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gui/info_panel.h"
#include "gui/main_window.h"
#include "gui/piano_keyboard.h"
#include "gui/tuning_comparison.h"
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

struct Figures {
    double median_ms, p99_ms, max_ms;
};

struct RunFigures {
    Figures emitted;  // by the player thread
    Figures handled;  // on the GUI thread, after the window's handler
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

Figures figures_of(const std::vector<Clock::time_point>& times, Clock::time_point start,
                   const std::vector<double>& note_times) {
    std::vector<double> errors_ms;
    errors_ms.reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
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

    window._on_open_midi();
    MidiPlayer* player = window.midi_player.data();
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

    if (handled.size() != note_times.size() || emitted->size() != note_times.size()) {
        std::fprintf(stderr, "handled %zu and emitted %zu notes of %zu\n", handled.size(), emitted->size(),
                     note_times.size());
        std::exit(1);
    }
    const Clock::time_point start{std::chrono::nanoseconds(start_bound->load())};
    return {figures_of(*emitted, start, note_times), figures_of(handled, start, note_times)};
}

double median_of(std::vector<double> values) { return percentile(std::move(values), 0.5); }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show up as they come
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int runs = 3;
    int repaint_ms = 4;
    int lines = 100;
    bool hidden = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hidden") == 0) hidden = true;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--repaint-ms") == 0) repaint_ms = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--lines") == 0) lines = std::max(0, std::atoi(argv[i + 1]));
    }
    QApplication app(argc, argv);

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
    QDir::setCurrent(dir.path());
    MainWindow::Options options;
    options.soundfont_path = TONVELA_BENCH_SINE_SF2;
    options.engine.audio_driver = "file";
    MainWindow window(options);
    if (!window.engine().has_audio_driver()) {
        std::fprintf(stderr, "FluidSynth's file driver did not start\n");
        return 1;
    }
    window.set_file_chooser([&path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    if (!hidden) window.show();

    {
        // What the GUI thread spends outside the transport: the window's own
        // note handling and one full repaint of the window.
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        constexpr int NOTES = 400;
        for (int i = 0; i < NOTES; ++i) window._on_external_note_on(48 + i % 36, 90);
        for (int i = 0; i < NOTES; ++i) window._on_external_note_off(48 + i % 36);
        const double handler_us = static_cast<double>(timer.nsecsElapsed()) / 1e3 / (2 * NOTES);
        timer.restart();
        constexpr int REPAINTS = 20;
        for (int i = 0; i < REPAINTS; ++i) window.repaint();
        const double window_paint_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6 / REPAINTS;
        std::printf("window's note handler: %.1f us a note; full repaint of the window: %.2f ms\n", handler_us, window_paint_ms);
        auto paint_ms = [](QWidget* widget) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < REPAINTS; ++i) widget->repaint();
            return static_cast<double>(t.nsecsElapsed()) / 1e6 / REPAINTS;
        };
        std::printf("  of which: keyboard %.2f ms, comparison chart %.2f ms, info panel %.2f ms\n",
                    paint_ms(window.keyboard), paint_ms(window.comparison_widget), paint_ms(window.info_panel));
    }
    std::printf("%zu note events in %.0f s (%.0f a second); %d run(s) per condition\n", note_times.size(),
                PIECE_MS / 1000.0, static_cast<double>(note_times.size()) / (PIECE_MS / 1000.0), runs);
    std::printf("%-44s %10s %10s %10s %14s\n", "condition / where measured", "median ms", "p99 ms", "max ms",
                "worst max ms");
    for (const bool busy : {false, true}) {
        Ballast ballast(lines);
        QTimer repaint_timer;
        if (busy) {
            ballast.show();
            QObject::connect(&repaint_timer, &QTimer::timeout, &ballast, [&ballast] { ballast.repaint(); });
            repaint_timer.start(repaint_ms);
        }
        std::vector<RunFigures> results;
        for (int run = 0; run < runs; ++run) results.push_back(play_once(window, note_times));
        repaint_timer.stop();

        char condition[64];
        if (busy) {
            std::snprintf(condition, sizeof condition, "GUI busy (repaint every %d ms)", repaint_ms);
        } else {
            std::snprintf(condition, sizeof condition, "window idle");
        }
        for (const bool on_gui : {false, true}) {
            std::vector<double> medians, p99s, maxima;
            for (const RunFigures& r : results) {
                const Figures& f = on_gui ? r.handled : r.emitted;
                medians.push_back(f.median_ms);
                p99s.push_back(f.p99_ms);
                maxima.push_back(f.max_ms);
            }
            char label[96];
            std::snprintf(label, sizeof label, "%s / %s", condition, on_gui ? "handled on GUI thread" : "emitted by player");
            std::printf("%-44s %10.3f %10.3f %10.3f %14.3f\n", label, median_of(medians), median_of(p99s),
                        median_of(maxima), *std::max_element(maxima.begin(), maxima.end()));
        }
        if (busy && ballast.paints > 0) {
            std::printf("  ballast: %d paints, %.2f ms each on average\n", ballast.paints,
                        ballast.total_paint_ms / ballast.paints);
        }
    }
    window.close();
    return 0;
}
