// What the comparison chart costs the GUI thread to paint, shown at the size
// it has in the window (1200 pixels wide) with four and with six rows:
//   - a note: the sounding degrees change and the event loop paints what that
//     dirtied (the case that repeats after nearly every note of a piece);
//   - a full repaint with nothing changed (an expose, a window resize);
//   - a tonic change, which redraws every layer of the chart.
// Medians of this thread's CPU time in milliseconds, so that a busy machine
// shows as little as it can. Run under a display (xvfb-run) or with
// QT_QPA_PLATFORM=offscreen.
//
//   chart_paint_bench [--frames N]
#include <QApplication>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gui/tuning_comparison.h"
#include "tuning_engine/registry.h"

namespace {

// Counts its paints, so that a figure never comes from a frame that painted nothing.
class CountedChart : public tonvela::gui::TuningComparisonWidget {
public:
    using TuningComparisonWidget::TuningComparisonWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        TuningComparisonWidget::paintEvent(event);
    }
};

double thread_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <class F>
double median_ms(int runs, F&& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = thread_ms();
        work(i);
        times.push_back(thread_ms() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void measure(const char* label, const std::set<std::string>& selection, int frames) {
    CountedChart chart(tonvela::tuning::AVAILABLE_TUNINGS);
    chart.set_selected_ids(selection);
    chart.set_root_freq(261.626);
    chart.set_playing_tuning_id("equal");
    chart.resize(1200, chart.minimumHeight());
    chart.show();
    QApplication::processEvents();
    chart.paints = 0;

    // Chords as a piece plays them: one to three degrees lit at a time.
    const std::vector<std::set<int>> chords = {{0}, {0, 4}, {0, 4, 7}, {4, 7}, {7}, {}, {2}, {2, 5}, {2, 5, 9}, {11}};
    const double note = median_ms(frames, [&](int i) {
        chart.set_active_degrees(chords[static_cast<std::size_t>(i) % chords.size()]);
        QApplication::processEvents();
    });
    const int note_paints = chart.paints;
    const double full = median_ms(frames, [&](int) { chart.repaint(); });
    const double tonic = median_ms(frames, [&](int i) {
        chart.set_base_pitch_class(i % 12);
        QApplication::processEvents();
    });
    if (note_paints < frames * 9 / 10) std::printf("(only %d paints for %d notes)\n", note_paints, frames);
    std::printf("%-8s %14.3f %14.3f %14.3f\n", label, note, full, tonic);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[++i]));
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    std::printf("comparison chart, 1200 px wide, platform %s, ms of CPU per frame (median of %d)\n",
                QGuiApplication::platformName().toUtf8().constData(), frames);
    std::printf("%-8s %14s %14s %14s\n", "rows", "note", "full repaint", "tonic change");
    measure("4", {"equal", "pythagorean", "just_5limit", "harmonic_series"}, frames);
    std::set<std::string> all;
    for (const auto* system : tonvela::tuning::AVAILABLE_TUNINGS) all.insert(system->id());
    measure("6", all, frames);
    return 0;
}
