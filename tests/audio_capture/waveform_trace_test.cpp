// The oscilloscope's trace: the trigger search, the window a frame reads from
// the recorder's ring, and the column extremes, on synthetic signals.
#include "audio_capture/waveform_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "audio_capture/capture_service.h"
#include "audio_capture/loopback.h"

using namespace tonvela::audio_capture;

namespace {

constexpr double RATE = 44100.0;
constexpr std::size_t SEARCH = 11025;  // a quarter second
constexpr double PI = std::numbers::pi;

// A recorder that never captures (its service is never asked): the tests fill
// its ring by hand and read it as the oscilloscope does.
class NoService : public CaptureService {
public:
    Speaker default_speaker() override { throw CaptureError("not used"); }
    LoopbackDevice loopback_of(const Speaker&) override { throw CaptureError("not used"); }
    std::unique_ptr<CaptureStream> open(const LoopbackDevice&, int, int, int) override {
        throw CaptureError("not used");
    }
};

struct Scope {
    LoopbackRecorder recorder{44100, 3.5, 1024, std::make_shared<NoService>()};
    WaveformTrace trace;

    // Fills the whole ring with signal(n), n = 0 for the oldest sample.
    void fill(const std::function<double(std::size_t)>& signal) {
        std::vector<float> ring(recorder.capacity());
        for (std::size_t n = 0; n < ring.size(); ++n) ring[n] = static_cast<float>(signal(n));
        recorder.push(ring);
    }
    std::vector<float> read(std::size_t window = 882) { return trace.read_window(recorder, double(window) / RATE); }
    // What a frame shows without a trigger: the W newest samples but the last.
    std::vector<float> untriggered(std::size_t window) const {
        const auto ring = recorder.snapshot();
        return {ring.end() - 1 - static_cast<std::ptrdiff_t>(window), ring.end() - 1};
    }
    // Ring index of the search region's first sample.
    std::size_t region_start(std::size_t window) const { return recorder.capacity() - (window + SEARCH + 1); }
};

std::function<double(std::size_t)> sine(double amplitude, double hz, double phase = 0.0) {
    return [=](std::size_t n) { return amplitude * std::sin(2.0 * PI * hz * static_cast<double>(n) / RATE + phase); };
}

}  // namespace

// --- Trigger search ------------------------------------------------------------------

TEST(WaveformTrigger, FindsTheLatestArmedRiseThroughTheThreshold) {
    struct Case {
        const char* name;
        std::vector<float> region;
        double peak_reference;
        std::optional<std::size_t> index;
        double fraction;
    };
    // Peak reference 1: the threshold is 0.3.
    const Case cases[] = {
        {"dip then rise", {-1.0F, 0.0F, 1.0F}, 1.0, 1, 0.3},
        {"reaching the threshold exactly counts", {-1.0F, 0.0F, 0.3F}, 1.0, 1, 1.0},
        {"a jump from below -threshold only arms", {-1.0F, 1.0F, 1.0F, 1.0F}, 1.0, std::nullopt, 0.0},
        {"armed by the jump, crossing later", {-1.0F, 1.0F, -1.0F, 0.0F, 1.0F}, 1.0, 3, 0.3},
        {"wiggles above -threshold do not re-arm", {-1.0F, 0.0F, 1.0F, 0.2F, 0.5F, -0.2F, 0.5F}, 1.0, 1, 0.3},
        {"the latest of two crossings", {-1.0F, 0.0F, 1.0F, -1.0F, 0.2F, 0.4F}, 1.0, 4, 0.5},
        {"a rise without a dip", {0.0F, 1.0F, 0.0F, 1.0F}, 1.0, std::nullopt, 0.0},
        {"the last pair is tested", {-1.0F, -0.5F, 0.0F, 0.6F}, 1.0, 2, 0.5},
        {"silence", {-1.0F, 0.0F, 1.0F}, 1e-6, std::nullopt, 0.0},
        {"one sample", {-1.0F}, 1.0, std::nullopt, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto trigger = last_rising_zero_crossing(c.region, c.peak_reference);
        ASSERT_EQ(trigger.has_value(), c.index.has_value());
        if (!trigger) continue;
        EXPECT_EQ(trigger->index, *c.index);
        EXPECT_NEAR(trigger->fraction, c.fraction, 1e-6);
    }
}

// --- The window a frame draws --------------------------------------------------------

TEST(WaveformWindow, ASineIsDrawnFromItsLatestRiseThroughTheThreshold) {
    for (const double hz : {55.0, 220.0, 440.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(hz);
        Scope scope;
        const double amplitude = 0.5;
        scope.fill(sine(amplitude, hz));
        const std::vector<float> window = scope.read();
        const std::size_t w = 882;
        ASSERT_EQ(window.size(), w);

        // First frame after silence: the average is 5 % of the region's peak.
        double peak = 0.0;
        const auto ring = scope.recorder.snapshot();
        const std::size_t region = scope.region_start(w);
        for (std::size_t n = region; n < region + SEARCH; ++n) peak = std::max(peak, std::abs(double(ring[n])));
        EXPECT_DOUBLE_EQ(scope.trace.trigger_peak_ema(), 0.05 * peak);
        const double threshold = 0.3 * 0.05 * peak;
        EXPECT_NEAR(window[0], threshold, 1e-6);

        // The exact rising crossings of the threshold lie at (asin(t/A)/2pi + m) periods;
        // the trigger is the last whose sample pair lies inside the region.
        const double period = RATE / hz;
        const double offset = std::asin(threshold / amplitude) / (2.0 * PI) * period;
        double crossing = offset + std::floor((double(region + SEARCH) - 2.0 - offset) / period) * period;
        if (std::floor(crossing) > double(region + SEARCH - 2)) crossing -= period;
        // Linear interpolation between samples errs by at most A (2 pi f / rate)^2 / 8.
        const double step = 2.0 * PI * hz / RATE;
        const double tolerance = amplitude * step * step / 8.0 + 1e-5;
        double worst = 0.0;
        for (std::size_t k = 0; k < w; ++k) {
            const double expected = amplitude * std::sin(step * (crossing + double(k)));
            worst = std::max(worst, std::abs(window[k] - expected));
        }
        EXPECT_LE(worst, tolerance);
    }
}

TEST(WaveformWindow, BeatingCloseSinesStillTrigger) {
    Scope scope;
    const auto a = sine(0.25, 440.0);
    const auto b = sine(0.25, 442.0);
    scope.fill([&](std::size_t n) { return a(n) + b(n); });
    for (int frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE(frame);
        const auto window = scope.read();
        EXPECT_NEAR(window[0], 0.3 * scope.trace.trigger_peak_ema(), 1e-6);
        EXPECT_GT(window[1], window[0]);
    }
}

TEST(WaveformWindow, WithoutATriggerTheNewestSamplesRun) {
    struct Case {
        const char* name;
        std::function<double(std::size_t)> signal;
    };
    const std::size_t w = 882;
    const std::size_t capacity = 154350;
    const std::size_t region = capacity - (w + SEARCH + 1);
    const Case cases[] = {
        {"silence", [](std::size_t) { return 0.0; }},
        // A step from -0.5 to +0.5 in the middle of the region: armed, never crossed.
        {"a jump only arms", [=](std::size_t n) { return n < region + SEARCH / 2 ? -0.5 : 0.5; }},
        // 1.5 Hz: the region sees 135 degrees of it, falling from near the top
        // to well below zero; the rise that would follow the dip lies beyond it.
        {"a note too low for a dip and a rise to fit",
         [=](std::size_t n) { return 0.8 * std::sin(2.0 * PI * 1.5 * (double(n) - double(region)) / RATE + 100.0 * PI / 180.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scope scope;
        scope.fill(c.signal);
        EXPECT_EQ(scope.read(w), scope.untriggered(w));
    }
}

TEST(WaveformWindow, AfterASuddenDropTheThresholdTrailsUntilTheAverageComesDown) {
    Scope scope;
    scope.fill(sine(0.8, 440.0));
    for (int frame = 0; frame < 300; ++frame) scope.read();
    const double loud = scope.trace.trigger_peak_ema();
    ASSERT_NEAR(loud, 0.8, 1e-3);

    scope.fill(sine(0.1, 440.0));
    const auto ring = scope.recorder.snapshot();
    double quiet_peak = 0.0;
    for (std::size_t n = scope.region_start(882); n < scope.region_start(882) + SEARCH; ++n) {
        quiet_peak = std::max(quiet_peak, std::abs(double(ring[n])));
    }
    // The average falls as peak + (loud - peak) 0.95^n; the sine triggers
    // again once 0.3 x average is below its peaks.
    int expected_frame = 1;
    while (0.3 * (quiet_peak + (loud - quiet_peak) * std::pow(0.95, expected_frame)) >= quiet_peak) ++expected_frame;
    ASSERT_GT(expected_frame, 15);

    for (int frame = 1; frame < expected_frame; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(scope.read(), scope.untriggered(882));
    }
    const auto window = scope.read();
    EXPECT_NEAR(window[0], 0.3 * scope.trace.trigger_peak_ema(), 1e-6);
}

TEST(WaveformWindow, AWindowReadsTheWholePartOfRateTimesItsLength) {
    Scope scope;
    scope.fill(sine(0.5, 440.0));
    const std::pair<double, std::size_t> cases[] = {{0.01, 441},   {0.02, 882},   {0.05, 2205}, {0.1, 4410},
                                                    {0.5, 22050}, {1.0, 44100}, {2.0, 88200}};
    std::vector<float> reused(100000, 7.0F);  // resized to the window, whatever it held
    for (const auto& [seconds, length] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(scope.trace.read_window(scope.recorder, seconds).size(), length);
        scope.trace.read_window_into(scope.recorder, seconds, reused);
        EXPECT_EQ(reused.size(), length);
    }
}

TEST(WaveformWindow, ARingShorterThanSearchAndWindowGivesWhatItHolds) {
    // 0.3 s of ring: the quarter-second search leaves 0.05 s after it.
    LoopbackRecorder recorder(1000, 0.3, 16, std::make_shared<NoService>());
    recorder.push(std::vector<float>(recorder.capacity(), 0.25F));  // constant: never triggers
    WaveformTrace trace;
    EXPECT_EQ(trace.read_window(recorder, 0.02).size(), 20U);
    EXPECT_EQ(trace.read_window(recorder, 0.1), std::vector<float>(50, 0.25F));
    EXPECT_TRUE(trace.read_window(recorder, 0.0).empty());
}

// --- Columns -------------------------------------------------------------------------

TEST(WaveformColumns, ColumnsTakeTheirExtremesAndEmptyColumnsRepeatTheirEdgeSample) {
    for (const auto& [samples, columns] : {std::pair{441, 766}, std::pair{4410, 766}, std::pair{10, 3}}) {
        SCOPED_TRACE(testing::Message() << samples << " samples, " << columns << " columns");
        std::vector<float> window(static_cast<std::size_t>(samples));
        for (std::size_t n = 0; n < window.size(); ++n) window[n] = static_cast<float>(std::sin(0.37 * double(n * n % 101)));
        const auto extremes = column_extremes(window, columns);
        ASSERT_EQ(extremes.max.size(), static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            // Column c covers floor(c W / width) up to floor((c + 1) W / width), the last up to W.
            const auto from = static_cast<std::size_t>(double(c) * samples / columns);
            const auto to = c + 1 == columns ? window.size() : static_cast<std::size_t>(double(c + 1) * samples / columns);
            float high = window[from];
            float low = window[from];
            for (std::size_t n = from; n < to; ++n) {
                high = std::max(high, window[n]);
                low = std::min(low, window[n]);
            }
            ASSERT_EQ(extremes.max[std::size_t(c)], high) << c;
            ASSERT_EQ(extremes.min[std::size_t(c)], low) << c;
        }
    }
    EXPECT_TRUE(column_extremes({}, 10).max.empty());
    const std::vector<float> one{0.5F};
    EXPECT_TRUE(column_extremes(one, 0).max.empty());
}
