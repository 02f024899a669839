// Figures for the oscilloscope's trace, without a window: at each zoom step,
// on two beating sines, reading a frame's window from the recorder's ring
// (trigger search included) and the extremes of its 766 pixel columns; then
// one push of a 1024-sample block into the ring, one snapshot of it and one
// copy of the newest samples a frame reads. Medians of this thread's CPU
// time, so that a busy machine shows as little as it can. Painting is
// measured by waveform_paint_bench.
//
//   waveform_bench [--frames N]
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio_capture/capture_service.h"
#include "audio_capture/loopback.h"
#include "waveform_bench_support.h"
#include "audio_capture/waveform_trace.h"

using namespace tonvela;

namespace {

// The zoom slider's window lengths (gui::ZOOM_STEPS_SECONDS) and the columns
// of an 800-pixel-wide oscilloscope.
constexpr std::array<double, 7> ZOOM_STEPS_SECONDS{0.01, 0.02, 0.05, 0.1, 0.5, 1.0, 2.0};
constexpr double DEFAULT_WINDOW_SECONDS = 0.02;
constexpr int COLUMNS = 766;

// The ring is filled by hand: nothing is ever captured.
class NoService : public audio_capture::CaptureService {
public:
    audio_capture::Speaker default_speaker() override { throw audio_capture::CaptureError("not used"); }
    audio_capture::LoopbackDevice loopback_of(const audio_capture::Speaker&) override {
        throw audio_capture::CaptureError("not used");
    }
    std::unique_ptr<audio_capture::CaptureStream> open(const audio_capture::LoopbackDevice&, int, int, int) override {
        throw audio_capture::CaptureError("not used");
    }
};

using bench::fill_with_beats;
using bench::median;
using bench::median_micros;
using bench::thread_micros;

void trace_costs(int frames) {
    audio_capture::LoopbackRecorder recorder(44100, 3.5, 1024, std::make_shared<NoService>());
    fill_with_beats(recorder);
    audio_capture::WaveformTrace trace;
    std::vector<float> window;
    std::printf("%-10s %14s %14s %14s\n", "window", "read (us)", "columns (us)", "of 33 ms");
    for (double seconds : ZOOM_STEPS_SECONDS) {
        for (int i = 0; i < 10; ++i) trace.read_window_into(recorder, seconds, window);
        const double read = median_micros(frames, [&] { trace.read_window_into(recorder, seconds, window); });
        std::size_t sink = 0;
        const double columns = median_micros(frames, [&] { sink += audio_capture::column_extremes(window, COLUMNS).max.size(); });
        std::printf("%-10s %14.1f %14.1f %13.2f%%\n", (std::to_string(seconds).substr(0, 4) + " s").c_str(), read,
                    columns, 100.0 * (read + columns) / 33000.0);
        if (sink == 0) std::puts("");
    }
}

void ring_costs() {
    audio_capture::LoopbackRecorder recorder(44100, 3.5, 1024, std::make_shared<NoService>());
    const std::vector<float> block(1024, 0.25F);
    const double push = median_micros(5000, [&] { recorder.push(block); });
    std::size_t sink = 0;
    const double snapshot = median_micros(1000, [&] { sink += recorder.snapshot().size(); });
    // What a frame at the default zoom copies: the trigger search and the window after it.
    const auto frame_samples =
        static_cast<std::size_t>(recorder.samplerate * (audio_capture::TRIGGER_SEARCH_SECONDS + DEFAULT_WINDOW_SECONDS)) + 1;
    std::vector<float> latest;
    const double copy_latest = median_micros(1000, [&] {
        recorder.snapshot_latest(frame_samples, latest);
        sink += latest.size();
    });
    std::printf("push of 1024 samples: %.1f us; snapshot of %zu samples: %.1f us; newest %zu samples: %.1f us\n", push,
                recorder.capacity(), snapshot, frame_samples, copy_latest);
    if (sink == 0) std::puts("");
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[++i]));
    }
    trace_costs(frames);
    ring_costs();
    return 0;
}
