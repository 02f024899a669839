// Beats in the window: held notes list their pairs with the playing tuning's
// predictions, a chart dot's tooltip names its interval and beats, and with
// the reference tone of exact harmonics the beats measured from the real
// loopback (the test script's PulseAudio null sink) agree with what sounds.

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

#include "audio_capture/pulse_capture.h"
#include "gui/beat_measurer.h"
#include "gui/beat_panel.h"
#include "gui/computer_keys.h"
#include "gui/oscilloscope_panel.h"
#include "gui/top_bar.h"
#include "gui/tuning_comparison.h"
#include "synth_engine/pitch_rounding.h"
#include "tuning_engine/registry.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::BeatPanel;
using gui::MainWindow;

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

void hold(MainWindow& window, std::initializer_list<int> notes) {
    for (int note : notes) emit window.computer_keys()->note_on(note);
}

void choose_instrument(MainWindow& window, const QString& label) {
    QComboBox* combo = window.top_bar()->instrument_combo();
    combo->setCurrentIndex(combo->findText(label));
    ASSERT_EQ(combo->currentText(), label);
}

}  // namespace

TEST(WindowBeats, HeldNotesListTheirPairsWithThePlayingTuningsPredictions) {
    MainWindow window(gui::test::window_options());
    hold(window, {60, 64, 67});
    BeatPanel* panel = window.beat_panel();
    EXPECT_EQ(panel->cell_text(0, BeatPanel::PAIR), "C4–E4");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::PREDICTED), "10.4");

    // Another tuning re-tunes the held notes, and the readout follows at once.
    emit window.chart()->tuning_selected("pythagorean");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::SIZE), "407.8 c");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::JUST), "5/4 +21.5 c");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::PREDICTED), "16.4");

    // The meantone wolf F#4-Db5 (the chain runs from Db to F#) is still a
    // fifth: 3/2, 35.7 cents wide; 2 * 559.8715 - 3 * 365.6335 = 22.8 beats a second.
    emit window.chart()->tuning_selected("meantone");
    for (int note : {60, 64, 67}) emit window.computer_keys()->note_off(note);
    EXPECT_EQ(panel->cell_text(0, BeatPanel::PAIR), "");
    hold(window, {66, 73});
    EXPECT_EQ(panel->cell_text(0, BeatPanel::INTERVAL), "5.ª justa");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::JUST), "3/2 +35.7 c");
    EXPECT_EQ(panel->cell_text(0, BeatPanel::PREDICTED), "22.8");
}

TEST(WindowBeats, TheMeasuredColumnFollowsTheOscilloscopeAndTheInstrument) {
    MainWindow window(gui::test::window_options());
    window.show();
    hold(window, {60, 64});
    BeatPanel* panel = window.beat_panel();
    EXPECT_EQ(panel->measuring(), BeatPanel::Measuring::off);
    window.oscilloscope()->enabled_check()->setChecked(true);
    EXPECT_EQ(panel->measuring(), BeatPanel::Measuring::other_instrument);
    EXPECT_FALSE(window.beat_measurer()->is_running());
    choose_instrument(window, "Armónicos exactos");
    EXPECT_EQ(panel->measuring(), BeatPanel::Measuring::on);
    EXPECT_TRUE(window.beat_measurer()->is_running());
    window.oscilloscope()->enabled_check()->setChecked(false);
    EXPECT_EQ(panel->measuring(), BeatPanel::Measuring::off);
    EXPECT_FALSE(window.beat_measurer()->is_running());
    window.oscilloscope()->recorder().stop();
}

TEST(WindowBeats, AChartDotsTooltipGivesItsIntervalRatioAndBeatsAtTheReference) {
    MainWindow window(gui::test::window_options());
    const auto& chart = *window.chart();
    // Pythagorean E above C at 261.626 Hz: 81/64 = 407.82 cents, 21.51 cents
    // above 5/4; 4 * 331.1207 - 5 * 261.626 = 16.35 beats a second.
    EXPECT_EQ(chart.degree_beats_text(tuning::get_tuning("pythagorean"), 4),
              "C4–E4: 3.ª mayor, 407.8 c\nRazón justa más cercana: 5/4, +21.5 c\n"
              "Batidos previstos con C4 = 261.626 Hz: 16.4 por segundo");
    // With tonic A (440 Hz) the equal fifth A4-E5: 3 * 440 - 2 * 659.2551 = 1.49.
    window.top_bar()->tonic_combo()->setCurrentIndex(9);
    EXPECT_EQ(chart.degree_beats_text(tuning::get_tuning("equal"), 7),
              "A4–E5: 5.ª justa, 700.0 c\nRazón justa más cercana: 3/2, -2.0 c\n"
              "Batidos previstos con A4 = 440.000 Hz: 1.5 por segundo");
}

// --- Against the real loopback ------------------------------------------------------

namespace {

std::optional<std::string> no_sound_server() {
    try {
        audio_capture::PulseCaptureService().default_speaker();
        return std::nullopt;
    } catch (const audio_capture::CaptureError& e) {
        return std::string(e.what());
    }
}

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
    if (const auto why = no_sound_server()) {
        if (std::getenv("TONVELA_REQUIRE_PULSE") != nullptr) FAIL() << "no sound server: " << *why;
        GTEST_SKIP() << "no PulseAudio server reachable (" << *why << ")";
    }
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
    hold(window, {c.low, c.high});
    const auto started = std::chrono::steady_clock::now();
    // Once three seconds of the chord are in the capture, every measurement
    // counts; the median of five stands against a skip of the sound on a
    // loaded machine.
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(3)) QTest::qWait(50);
    measured.clear();
    const auto deadline = started + std::chrono::seconds(15);
    while (measured.size() < 5 && std::chrono::steady_clock::now() < deadline) QTest::qWait(50);
    window.oscilloscope()->recorder().stop();
    ASSERT_GE(measured.size(), 5U) << "the panel says " << window.beat_panel()->cell_text(0, BeatPanel::MEASURED).toStdString()
                                   << " (" << window.beat_panel()->cell_tool_tip(0, BeatPanel::MEASURED).toStdString() << ")";
    std::sort(measured.begin(), measured.end());
    const double median = measured[measured.size() / 2];

    const auto& table = *window.frequency_table();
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
