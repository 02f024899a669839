#include "audio_capture/waveform_trace.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "audio_capture/loopback.h"

namespace tonvela::audio_capture {

namespace {

constexpr double SILENCE = 1e-6;

// Qt's raster engine paints with AVX code that can leave the upper halves of
// the vector registers dirty; plain SSE code that runs next on the same thread
// (the sample loops below, built for baseline x86-64) then pays for it on
// every instruction: measured 5x slower after a paint. Clearing that state
// first costs nothing.
void clear_upper_vector_state() {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__AVX__)
    static const bool has_avx = __builtin_cpu_supports("avx");
    if (has_avx) asm volatile("vzeroupper");
#endif
}

}  // namespace

std::optional<Trigger> last_rising_zero_crossing(std::span<const float> region, double peak_reference) {
    if (region.size() < 2 || peak_reference <= SILENCE) return std::nullopt;
    const double threshold = TRIGGER_LEVEL * peak_reference;
    bool armed = false;
    std::optional<std::size_t> crossing;
    for (std::size_t i = 0; i + 1 < region.size(); ++i) {
        const double v = region[i];
        if (v < -threshold) {
            armed = true;
        } else if (armed && v < threshold && threshold <= region[i + 1]) {
            crossing = i;
            armed = false;
        }
    }
    if (!crossing) return std::nullopt;
    const double v = region[*crossing];
    const double next = region[*crossing + 1];
    return Trigger{*crossing, (threshold - v) / (next - v)};
}

ColumnExtremes column_extremes(std::span<const float> window, int columns) {
    ColumnExtremes result;
    if (columns <= 0 || window.empty()) return result;
    const auto width = static_cast<std::size_t>(columns);
    result.max.resize(width);
    result.min.resize(width);
    const double per_column = static_cast<double>(window.size()) / static_cast<double>(columns);
    auto edge = [&](std::size_t c) {
        return c == width ? window.size() : static_cast<std::size_t>(static_cast<double>(c) * per_column);
    };
    std::size_t begin = 0;
    for (std::size_t c = 0; c < width; ++c) {
        const std::size_t end = edge(c + 1);
        if (end <= begin) {
            result.max[c] = result.min[c] = window[begin];
        } else {
            const auto [low, high] = std::minmax_element(window.begin() + static_cast<std::ptrdiff_t>(begin),
                                                         window.begin() + static_cast<std::ptrdiff_t>(end));
            result.max[c] = *high;
            result.min[c] = *low;
        }
        begin = end;
    }
    return result;
}

std::vector<float> WaveformTrace::read_window(const LoopbackRecorder& recorder, double window_seconds) {
    std::vector<float> samples;
    read_window_into(recorder, window_seconds, samples);
    return samples;
}

void WaveformTrace::read_window_into(const LoopbackRecorder& recorder, double window_seconds,
                                     std::vector<float>& samples) {
    clear_upper_vector_state();
    const double rate = recorder.samplerate;
    const auto window = static_cast<std::size_t>(rate * window_seconds);
    const auto search = static_cast<std::size_t>(rate * TRIGGER_SEARCH_SECONDS);
    // Only what this frame can use: the search region and the window after it.
    recorder.snapshot_latest(window + search + 1, _ring_copy);
    const std::span<const float> tail(_ring_copy);
    const std::span<const float> region = tail.first(std::min(search, tail.size()));

    float peak = 0.0F;
    for (float v : region) peak = std::max(peak, std::abs(v));
    _trigger_peak_ema += TRIGGER_PEAK_EMA_ALPHA * (peak - _trigger_peak_ema);

    std::size_t start = search;
    double fraction = 0.0;
    if (const auto trigger = last_rising_zero_crossing(region, _trigger_peak_ema)) {
        start = trigger->index;
        fraction = trigger->fraction;
    }
    // Only a ring shorter than a frame can leave fewer than `window` samples.
    const std::size_t count = start < tail.size() ? std::min(window, tail.size() - start) : 0;
    samples.resize(count);
    if (count == 0) return;
    // Every sample but possibly the last has its successor in the tail; keeping
    // the test out of the loop lets the compiler vectorise it.
    const std::size_t paired = start + count < tail.size() ? count : count - 1;
    const float* from = tail.data() + start;
    for (std::size_t k = 0; k < paired; ++k) {
        samples[k] = static_cast<float>(double(from[k]) * (1.0 - fraction) + double(from[k + 1]) * fraction);
    }
    if (paired < count) samples[paired] = from[paired];
}

}  // namespace tonvela::audio_capture
