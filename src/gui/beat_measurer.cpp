/*
 * Builds the version history dialog. It loads the changelog file and renders each version as an
 * HTML heading with a bulleted list of its changes. The result is shown in a read-only text view.
 */
#include "gui/beat_measurer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio_capture/loopback.h"

namespace tonvela::gui {

BeatMeasurer::BeatMeasurer(const audio_capture::LoopbackRecorder& recorder, QObject* parent)
    : QObject(parent), _recorder(recorder), _timer(new QTimer(this)), _since(std::chrono::steady_clock::now()) {
    _timer->setInterval(INTERVAL_MS);
    connect(_timer, &QTimer::timeout, this, &BeatMeasurer::_tick);
}

BeatMeasurer::~BeatMeasurer() {
    if (_job.valid()) _job.wait();
}

void BeatMeasurer::set_pairs(std::vector<Pair> pairs) {
    if (pairs == _pairs) return;
    _pairs = std::move(pairs);
    _restart();
}

void BeatMeasurer::set_running(bool running) {
    if (running == _running) return;
    _running = running;
    _restart();
}

void BeatMeasurer::_restart() {
    // Results of an analysis still running belong to the old pairs: dropped.
    ++_generation;
    _since = std::chrono::steady_clock::now();
    if (_running && !_pairs.empty()) {
        _timer->start();
    } else {
        _timer->stop();
    }
}

void BeatMeasurer::_tick() {
    if (_job.valid()) {
        if (_job.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        std::vector<audio_capture::BeatMeasurement> results = _job.get();
        if (_job_generation == _generation && results.size() == _pairs.size()) emit measured(results);
    }

    // Only what was recorded since the notes changed, once it has reached the capture.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - _since).count() -
                           LATENCY_SECONDS;
    if (seconds < audio_capture::MIN_BEAT_WINDOW_SECONDS) return;
    const auto wanted = static_cast<std::size_t>(std::floor(seconds * _recorder.samplerate));
    std::vector<float> samples;
    _recorder.snapshot_latest(std::min(wanted, _recorder.capacity()), samples);

    _job_generation = _generation;
    // The samples move to the analysis, which alone reads them.
    _job = std::async(std::launch::async, [samples = std::move(samples), pairs = _pairs, rate = _recorder.samplerate] {
        std::vector<audio_capture::BeatMeasurement> results;
        results.reserve(pairs.size());
        for (const Pair& pair : pairs) {
            results.push_back(audio_capture::measure_beats(samples, rate, pair.f_low, pair.f_high, pair.p, pair.q));
        }
        return results;
    });
}

}  // namespace tonvela::gui
