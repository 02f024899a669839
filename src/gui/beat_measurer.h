#pragma once
// Measures, from what the loopback recorder captures, how fast each listed
// pair of sounding notes beats. Every few hundred milliseconds it copies the
// samples recorded since the notes last changed (the GUI thread's only cost,
// a copy) and analyses them on a thread of its own, whose result it hands on
// at a later tick: the window never waits for the analysis.

#include <QObject>

#include <chrono>
#include <future>
#include <vector>

#include "audio_capture/beat_meter.h"

class QTimer;

namespace tonvela::audio_capture {
class LoopbackRecorder;
}

namespace tonvela::gui {

class BeatMeasurer : public QObject {
    Q_OBJECT

public:
    // Two notes (Hz) and the ratio p/q their coinciding partials come from;
    // p = q = 0 for a pair with no ratio (measured as having no partial).
    struct Pair {
        double f_low;
        double f_high;
        int p;
        int q;
        friend bool operator==(const Pair&, const Pair&) = default;
    };

    static constexpr int INTERVAL_MS = 250;
    // A note reaches the capture this long after it starts, at most: the
    // sound output's buffers, the sound server's and the capture's blocks.
    // Samples younger than that may still hold the previous chord.
    static constexpr double LATENCY_SECONDS = 0.3;

    // `recorder` must outlive the measurer.
    explicit BeatMeasurer(const audio_capture::LoopbackRecorder& recorder, QObject* parent = nullptr);
    ~BeatMeasurer() override;  // waits for an analysis in progress (milliseconds)

    // The pairs to measure, in the order results come back. A list different
    // from the current one starts measuring afresh from now; the same list
    // changes nothing.
    void set_pairs(std::vector<Pair> pairs);
    // While running (the recorder records and there are pairs) it measures.
    void set_running(bool running);
    bool is_running() const { return _running; }

signals:
    // One result per pair of the latest set_pairs, in its order.
    void measured(const std::vector<audio_capture::BeatMeasurement>& results);

private:
    void _tick();
    void _restart();

    const audio_capture::LoopbackRecorder& _recorder;
    QTimer* _timer = nullptr;
    std::vector<Pair> _pairs;
    bool _running = false;
    std::chrono::steady_clock::time_point _since;
    // The analysis in progress, for the pairs of generation _job_generation.
    std::future<std::vector<audio_capture::BeatMeasurement>> _job;
    unsigned _generation = 0;
    unsigned _job_generation = 0;
};

}  // namespace tonvela::gui
