#pragma once
// What the two oscilloscope benchmarks share: CPU-time medians and a recorder
// filled with two sines 2 Hz apart (a beat).

#include <time.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio_capture/loopback.h"

namespace tonvela::bench {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// CPU time of this thread: the machine may be shared, and time spent waiting
// for a core is not the work's cost.
inline double thread_micros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

template <class F>
double median_micros(int runs, F&& work) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const double start = thread_micros();
        work();
        times.push_back(thread_micros() - start);
    }
    return median(times);
}

inline void fill_with_beats(audio_capture::LoopbackRecorder& recorder) {
    std::vector<float> ring(recorder.capacity());
    for (std::size_t n = 0; n < ring.size(); ++n) {
        const double t = static_cast<double>(n) / recorder.samplerate;
        ring[n] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 440.0 * t) +
                                     0.1 * std::sin(2.0 * std::numbers::pi * 442.0 * t));
    }
    recorder.push(ring);
}

}  // namespace tonvela::bench
