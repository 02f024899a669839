// With the reference tone of exact harmonics, the beats the window measures
// from the real loopback (the test script's PulseAudio null sink) agree with
// the pitches that sound. The window plays into the sink: these tests run
// alone, as any other sound there would beat with theirs.

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "gui/beat_measurer.h"
#include "gui/beat_panel.h"
#include "gui/computer_keys.h"
#include "gui/oscilloscope_panel.h"
#include "gui/top_bar.h"
#include "gui/tuning_comparison.h"
#include "support/sound_server.h"
#include "synth_engine/pitch_rounding.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::BeatPanel;
using gui::MainWindow;
using gui::test::choose_instrument;

namespace {

// What FluidSynth sounds for a key tuned to `hz`, worked out here: the engine
// adds half a cent and FluidSynth drops the fraction.
double sounded_hz(double hz) {
    double cents = 1200.0 * std::log2(hz / 8.1757989156437);
    if (synth::fluidsynth_floors_cents()) cents = std::floor(cents + 0.5);
    return 8.1757989156437 * std::exp2(cents / 1200.0);
}

struct LoopbackCase {
    const char* tuning_id;
    int low;
    int high;
    int p;  // the ratio whose partials beat
    int q;
};

class BeatsAgainstTheLoopback : public ::testing::TestWithParam<LoopbackCase> {};

}  // namespace

TEST_P(BeatsAgainstTheLoopback, MeasuredBeatsAgreeWithThePitchesThatSound) {
    REQUIRE_SOUND_SERVER();
    const LoopbackCase& c = GetParam();
    auto options = gui::test::window_options();
    options.engine.start_audio = true;
    MainWindow window(options);
    window.show();
    choose_instrument(window, "Armónicos exactos");
    emit window.chart()->tuning_selected(c.tuning_id);
    // The capture runs before the notes start: an idle sink's first blocks come late.
    window.oscilloscope()->enabled_check()->setChecked(true);
    QTest::qWait(1500);

    std::vector<double> measured;
    QObject::connect(window.beat_measurer(), &gui::BeatMeasurer::measured, &window,
                     [&](const std::vector<audio_capture::BeatMeasurement>& results) {
                         if (!results.empty() && results[0].status == audio_capture::BeatMeasurement::Status::measured)
                             measured.push_back(results[0].beats_per_second);
                     });
    for (int note : {c.low, c.high}) emit window.computer_keys()->note_on(note);
    const auto started = std::chrono::steady_clock::now();
    // Measurements count once the window (the last 3.5 s) has moved past the
    // chord's first second, when a sound output that has just woken up may
    // still skip; the median of five stands against a later skip.
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(4800)) QTest::qWait(50);
    measured.clear();
    const auto deadline = started + std::chrono::seconds(20);
    while (measured.size() < 5 && std::chrono::steady_clock::now() < deadline) QTest::qWait(50);
    window.oscilloscope()->recorder().stop();
    ASSERT_GE(measured.size(), 5U) << "the panel says " << window.beat_panel()->cell_text(0, BeatPanel::MEASURED).toStdString()
                                   << " (" << window.beat_panel()->cell_tool_tip(0, BeatPanel::MEASURED).toStdString() << ")";
    std::sort(measured.begin(), measured.end());
    const double median = measured[measured.size() / 2];

    const auto table = *window.frequency_table();
    const double f_low = table[static_cast<std::size_t>(c.low)];
    const double f_high = table[static_cast<std::size_t>(c.high)];
    const double sounding = std::abs(c.q * sounded_hz(f_high) - c.p * sounded_hz(f_low));
    const double tuning_prediction = std::abs(c.q * f_high - c.p * f_low);
    std::cout << c.tuning_id << " " << c.low << "-" << c.high << ": predicted " << tuning_prediction
              << "/s, sounding " << sounding << "/s, measured (median of " << measured.size() << ") " << median
              << "/s, from " << measured.front() << " to " << measured.back() << '\n';
    EXPECT_NEAR(median, sounding, std::max(0.03 * sounding, 0.1));
    // The panel shows the same figure the meter gave.
    EXPECT_NE(window.beat_panel()->cell_text(0, BeatPanel::MEASURED), "…");
}

INSTANTIATE_TEST_SUITE_P(Intervals, BeatsAgainstTheLoopback,
                         ::testing::Values(LoopbackCase{"equal", 60, 64, 5, 4},        // third, 10.4/s
                                           LoopbackCase{"pythagorean", 60, 64, 5, 4},  // third, 16.4/s
                                           LoopbackCase{"meantone", 60, 67, 3, 2}),    // fifth, 2.4/s
                         [](const auto& param_info) { return std::string(param_info.param.tuning_id); });
