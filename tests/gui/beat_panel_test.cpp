// The beat panel: which pairs it lists and in what order, how it writes them,
// what the measured column says in each state, and that its size never moves.

#include "gui/beat_panel.h"

#include "audio_capture/loopback.h"
#include "gui/beat_measurer.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

using tonvela::audio_capture::BeatMeasurement;
using tonvela::gui::BeatPair;
using tonvela::gui::BeatPanel;
using tonvela::gui::beat_pairs;

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

constexpr double C4 = 261.6256;

// Equal temperament on C4, computed here rather than by the tuning engine.
std::vector<double> equal(const std::vector<int>& notes) {
    std::vector<double> freqs;
    for (int note : notes) freqs.push_back(C4 * std::exp2((note - 60) / 12.0));
    return freqs;
}

QStringList row(const BeatPanel& panel, int r) {
    QStringList cells;
    for (int c = 0; c < BeatPanel::COLUMN_COUNT; ++c) cells << panel.cell_text(r, static_cast<BeatPanel::Column>(c));
    return cells;
}

}  // namespace

TEST(BeatPairs, NeighboursFirstThenWiderPairsAndSilentKeysLeftOut) {
    const std::vector<int> notes{60, 62, 64, 67, 72};
    std::vector<double> freqs = equal(notes);
    freqs[1] = 0.0;  // D4 does not sound in this tuning
    const auto pairs = beat_pairs(notes, freqs, 0, false);
    QStringList names;
    for (const BeatPair& pair : pairs) names << pair.name;
    EXPECT_EQ(names, (QStringList{"C4–E4", "E4–G4", "G4–C5", "C4–G4", "E4–C5", "C4–C5"}));
    EXPECT_EQ(pairs[0].interval, "3.ª mayor");
    EXPECT_EQ(pairs[2].interval, "4.ª justa");
    EXPECT_EQ(pairs[5].interval, "8.ª");
    ASSERT_TRUE(pairs[0].beats.ratio);
    EXPECT_EQ(pairs[0].beats.ratio->p, 5);
    EXPECT_NEAR(pairs[0].beats.beats_per_second, 10.382, 1e-3);

    // Names follow the key: in Db major the note 61 is Db, its fifth Ab.
    EXPECT_EQ(beat_pairs({61, 68}, equal({61, 68}), 1, false).front().name, "Db4–Ab4");
    EXPECT_TRUE(beat_pairs({60}, equal({60}), 0, false).empty());
}

TEST(BeatPairs, AWolfIsStillAFifthNamedAsAWolfAndAScaleNotOfTwelveIsNamedBySize) {
    // Quarter-comma meantone G#4 (C4 * 25/16) and Eb5 (C4 * 8 / 5^(3/4)), 737.6 cents.
    const double g_sharp4 = C4 * 25.0 / 16.0;
    const double e_flat5 = C4 * 8.0 / std::pow(5.0, 0.75);
    const auto wolf = beat_pairs({68, 75}, {g_sharp4, e_flat5}, 0, false).front();
    EXPECT_EQ(wolf.interval, "5.ª del lobo");
    EXPECT_EQ(wolf.beats.ratio->p, 3);
    EXPECT_NEAR(wolf.beats.beats_per_second, 25.539, 1e-3);
    // Its inversion, an octave above it and the meantone fifth beside it.
    struct Case {
        int low, high;
        double f_low, f_high;
        const char* interval;
    };
    const Case cases[] = {
        {75, 80, e_flat5, 2.0 * g_sharp4, "4.ª del lobo"},        // 462.4 cents
        {68, 87, g_sharp4, 2.0 * e_flat5, "12.ª del lobo"},
        {60, 67, C4, C4 * std::pow(5.0, 0.25), "5.ª justa"},      // 696.6 cents
        {67, 72, C4 * std::pow(5.0, 0.25), 2.0 * C4, "4.ª justa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        EXPECT_EQ(beat_pairs({c.low, c.high}, {c.f_low, c.f_high}, 0, false).front().interval, c.interval);
    }

    // 19 equal steps to the octave: keys 60 and 66 are six steps, 378.9 cents
    // apart, a major third by size, named by their nearest usual notes.
    const double step = std::exp2(1.0 / 19.0);
    const auto third = beat_pairs({60, 66}, {C4, C4 * std::pow(step, 6)}, 0, true).front();
    EXPECT_EQ(third.name, "C4–E4");
    EXPECT_EQ(third.interval, "3.ª mayor");
}

TEST(BeatPanelTest, NumbersHaveOneDecimalAPointAndNoNegativeZero) {
    using tonvela::gui::format_beats;
    using tonvela::gui::format_signed_cents;
    EXPECT_EQ(format_signed_cents(13.686), "+13.7 c");
    EXPECT_EQ(format_signed_cents(-5.377), "-5.4 c");
    EXPECT_EQ(format_signed_cents(-0.04), "+0.0 c");
    EXPECT_EQ(format_beats(10.3824), "10.4");
    EXPECT_EQ(format_beats(999.96), "≥1000");
}

TEST(BeatPanelTest, WritesEachPairsCellsAndTheMeasuredColumnSaysWhatItCan) {
    BeatPanel panel;
    EXPECT_EQ(panel.cell_text(0, BeatPanel::PAIR), "");
    panel.show_pairs(beat_pairs({60, 64, 67}, equal({60, 64, 67}), 0, false));
    EXPECT_EQ(row(panel, 0), (QStringList{"C4–E4", "3.ª mayor", "400.0 c", "5/4 +13.7 c", "10.4", ""}));
    EXPECT_EQ(row(panel, 1), (QStringList{"E4–G4", "3.ª menor", "300.0 c", "6/5 -15.6 c", "17.8", ""}));
    EXPECT_EQ(row(panel, 2), (QStringList{"C4–G4", "5.ª justa", "700.0 c", "3/2 -2.0 c", "0.9", ""}));
    EXPECT_EQ(panel.cell_text(3, BeatPanel::PAIR), "");
    EXPECT_EQ(panel.title_text(), "Batimentos por segundo");
    EXPECT_TRUE(panel.cell_tool_tip(0, BeatPanel::MEASURED).contains("Onda real"));

    panel.set_measuring(BeatPanel::Measuring::other_instrument);
    EXPECT_EQ(panel.cell_text(0, BeatPanel::MEASURED), "—");
    EXPECT_TRUE(panel.cell_tool_tip(0, BeatPanel::MEASURED).contains("Armónicos exactos"));

    panel.set_measuring(BeatPanel::Measuring::on);
    EXPECT_EQ(panel.cell_text(0, BeatPanel::MEASURED), "…");
    using Status = BeatMeasurement::Status;
    panel.show_measurements({{Status::measured, 10.33}, {Status::steady, 0.0}, {Status::no_partial, 0.0}});
    EXPECT_EQ(panel.cell_text(0, BeatPanel::MEASURED), "10.3");
    EXPECT_EQ(panel.cell_text(1, BeatPanel::MEASURED), "≈0");
    EXPECT_EQ(panel.cell_text(2, BeatPanel::MEASURED), "—");
    EXPECT_TRUE(panel.toolTip().contains("C4–E4 · 3.ª mayor · 400.0 c (5/4 +13.7 c) · 10.4 batimentos/s · medido: 10.3"))
        << panel.toolTip().toStdString();

    // Results for another list of pairs (the notes changed meanwhile) are dropped.
    panel.show_measurements({{Status::measured, 99.0}});
    EXPECT_EQ(panel.cell_text(0, BeatPanel::MEASURED), "10.3");
    // New notes start the measurement over.
    panel.show_pairs(beat_pairs({60, 64}, equal({60, 64}), 0, false));
    EXPECT_EQ(panel.cell_text(0, BeatPanel::MEASURED), "…");
}

TEST(BeatPanelTest, MorePairsThanRowsAreCountedInTheTitleAndAllListedInTheTooltip) {
    BeatPanel panel;
    panel.show();
    const QSize before = panel.sizeHint();
    const std::vector<int> notes{48, 55, 60, 64, 67, 70, 72, 76};  // 28 pairs
    panel.show_pairs(beat_pairs(notes, equal(notes), 0, false));
    EXPECT_EQ(panel.title_text(), "Batimentos (4 de 28)");
    EXPECT_EQ(panel.toolTip().count(QLatin1Char('\n')), 27);
    EXPECT_EQ(panel.sizeHint(), before);
    // The longest interval names fit; a ratio and distance wider than the
    // column (a minor ninth 48.9 cents above 32/15) ends in "…" and is whole
    // in the tooltip.
    const std::vector<int> wide{36, 66};  // C2 up a tritone and two octaves
    panel.show_pairs(beat_pairs(wide, equal(wide), 0, false));
    EXPECT_EQ(panel.cell_text(0, BeatPanel::INTERVAL), "tritono + 15.ª");
    EXPECT_EQ(panel.cell_tool_tip(0, BeatPanel::INTERVAL), "");
    EXPECT_EQ(panel.cell_text(0, BeatPanel::JUST), "—");
    panel.show_pairs(beat_pairs({60, 73}, {C4, C4 * 32.0 / 15.0 * std::exp2(48.9 / 1200.0)}, 0, false));
    EXPECT_EQ(panel.cell_text(0, BeatPanel::JUST), "32/15 +48.9 c");
    EXPECT_EQ(panel.cell_tool_tip(0, BeatPanel::JUST), "32/15 +48.9 c");
    EXPECT_EQ(panel.sizeHint(), before);
}

TEST(BeatMeasurerTest, TimesTheHeldChordInTheRecorderFromWhereItIsHeard) {
    // The recorder's ring as after a capture that lagged: silence, then the
    // equal third C4-E4 in tones of ten harmonics (1/k), which beat 10.38
    // times a second. Nothing but the chord may be timed.
    constexpr int RATE = 44100;
    const double f_low = C4;
    const double f_high = C4 * std::exp2(4.0 / 12.0);
    std::vector<float> ring(static_cast<std::size_t>(3.5 * RATE), 0.0F);
    for (std::size_t n = 2 * RATE; n < ring.size(); ++n) {
        const double t = static_cast<double>(n) / RATE;
        double v = 0.0;
        for (int k = 1; k <= 10; ++k) {
            v += (std::sin(2 * std::numbers::pi * k * f_low * t) + std::sin(2 * std::numbers::pi * k * f_high * t)) / k;
        }
        ring[n] = static_cast<float>(0.05 * v);
    }
    tonvela::audio_capture::LoopbackRecorder recorder;
    recorder.push(ring);

    tonvela::gui::BeatMeasurer measurer(recorder);
    std::vector<std::vector<BeatMeasurement>> measured;
    QObject::connect(&measurer, &tonvela::gui::BeatMeasurer::measured,
                     [&](const std::vector<BeatMeasurement>& results) { measured.push_back(results); });
    measurer.set_pairs({{f_low, f_high, 5, 4}});
    measurer.set_running(true);
    // The window grows with the time since the pairs were set: wait until it
    // reaches back past the silence.
    QTest::qWait(3600);
    measured.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !measured.empty(); }, 2000));
    ASSERT_EQ(measured.back().size(), 1U);
    ASSERT_EQ(measured.back()[0].status, BeatMeasurement::Status::measured);
    EXPECT_NEAR(measured.back()[0].beats_per_second, 10.382, 0.03);

    // Stopped, it measures nothing more.
    measurer.set_running(false);
    measured.clear();
    QTest::qWait(700);
    EXPECT_TRUE(measured.empty());
}
