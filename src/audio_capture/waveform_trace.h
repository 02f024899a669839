#pragma once
// What the oscilloscope draws, computed apart from any drawing: the trigger
// that holds a periodic wave still from frame to frame, the window of samples
// a frame shows, and the extremes of each pixel column. Plain C++, so the
// benchmark measures it without a window and tests check it without Qt.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tonvela::audio_capture {

class LoopbackRecorder;

// How far back (seconds) a frame looks for its trigger: the frame shown is
// never older than this.
inline constexpr double TRIGGER_SEARCH_SECONDS = 0.25;
// The trigger threshold, as a fraction of the smoothed peak.
inline constexpr double TRIGGER_LEVEL = 0.3;
// How far the smoothed peak moves towards each frame's peak.
inline constexpr double TRIGGER_PEAK_EMA_ALPHA = 0.05;

struct Trigger {
    std::size_t index;  // the sample before the crossing
    double fraction;    // where between it and the next the threshold lies, in (0, 1]
};

// Despite its name, not a crossing of zero: a rising crossing of +-0.3 x peak
// (TRIGGER_LEVEL x peak_reference), so that noise around zero never fires it.
// A sample below -0.3 x peak arms the search; the next rise from a sample in
// [-0.3, +0.3) x peak to one at or above +0.3 x peak is a crossing and
// disarms it until the wave dips below -0.3 x peak again. The result is the
// latest such crossing (a single step from below -0.3 to above +0.3 x peak
// only arms). None for silence (reference 1e-6 or less), fewer than two
// samples, or no armed rise. With reference 1, {-1, 0, 1} has its trigger at
// index 1, fraction 0.3.
std::optional<Trigger> last_rising_zero_crossing(std::span<const float> region, double peak_reference);

// The largest and smallest sample of each of `columns` pixel columns. Column
// c covers the samples from floor(c x W / columns) up to the next column's
// first, the last column up to the end; a column that gets no sample (fewer
// samples than columns) repeats the one at its left edge. Empty for no
// samples or no columns.
struct ColumnExtremes {
    std::vector<float> max;
    std::vector<float> min;
};
ColumnExtremes column_extremes(std::span<const float> window, int columns);

// The oscilloscope's frame-to-frame state: the smoothed peak that sets the
// trigger threshold, and the buffer the recorder's newest samples are copied
// into. One thread at a time (the GUI thread, for the widget).
class WaveformTrace {
public:
    // The samples to draw this frame from `recorder`'s ring: the whole part of
    // samplerate x window_seconds of them, starting at the trigger in the
    // TRIGGER_SEARCH_SECONDS before them (interpolated to its sub-sample
    // place, so the first equals the threshold), or the newest such samples
    // but the very last when there is none. Updates the smoothed peak first.
    // Fewer samples only when the ring is shorter than the search and window.
    std::vector<float> read_window(const LoopbackRecorder& recorder, double window_seconds);
    // The same into `window`, which keeps its storage from frame to frame.
    void read_window_into(const LoopbackRecorder& recorder, double window_seconds, std::vector<float>& window);

    // The smoothed peak: starts at 0, moves TRIGGER_PEAK_EMA_ALPHA of the way
    // to each frame's peak over the search region, and is never reset.
    double trigger_peak_ema() const { return _trigger_peak_ema; }

private:
    double _trigger_peak_ema = 0.0;
    std::vector<float> _ring_copy;  // the newest samples, as many as a frame needs
};

}  // namespace tonvela::audio_capture
