#include "gui/tuning_comparison.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QImage>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "screen_pixels.h"
#include "tuning_engine/registry.h"

namespace tonvela::gui {
namespace {

using tuning::AVAILABLE_TUNINGS;
using tuning::get_tuning;

constexpr int WIDTH = 900;  // axis span 720: 0.6 pixel per cent, 60 per semitone
constexpr double C4_HZ = 261.626;

// The selection the window starts with: meantone and Werckmeister hidden.
const std::set<std::string> DEFAULT_SELECTION = {"equal", "pythagorean", "just_5limit", "harmonic_series"};

int row_centre(int row) { return 62 + 32 * row + 16; }

std::unique_ptr<TuningComparisonWidget> make_chart(const std::set<std::string>& selection = DEFAULT_SELECTION) {
    auto chart = std::make_unique<TuningComparisonWidget>(AVAILABLE_TUNINGS);
    chart->set_selected_ids(selection);
    chart->set_root_freq(C4_HZ);
    chart->resize(WIDTH, 266);
    return chart;
}

// --- Geometry -----------------------------------------------------------------

TEST(TuningComparisonGeometry, AxisSpansOneOctaveBetweenTheMargins) {
    EXPECT_DOUBLE_EQ(TuningComparisonWidget::x_for_cents(0, WIDTH), 156.0);
    EXPECT_DOUBLE_EQ(TuningComparisonWidget::x_for_cents(400, WIDTH), 396.0);  // the E column
    EXPECT_DOUBLE_EQ(TuningComparisonWidget::x_for_cents(1200, WIDTH), 876.0);
    EXPECT_DOUBLE_EQ(TuningComparisonWidget::x_for_cents(700, WIDTH) - TuningComparisonWidget::x_for_cents(600, WIDTH),
                     60.0);

    struct Case {
        double x;
        double width;
        double cents;
    };
    const Case cases[] = {
        {396.0, WIDTH, 400.0}, {156.0, WIDTH, 0.0},   {876.0, WIDTH, 1200.0},
        {100.0, WIDTH, 0.0},   {2000.0, WIDTH, 1200.0},  // clamped to the octave
        {170.0, 180.0, 0.0},   {170.0, 150.0, 0.0},      // no axis at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " width " << c.width);
        EXPECT_NEAR(TuningComparisonWidget::cents_from_c_for_x(c.x, c.width), c.cents, 1e-9);
    }
}

TEST(TuningComparisonGeometry, DotsSitAtTheirDeviationFromTheEqualColumn) {
    auto chart = make_chart();
    struct Case {
        const char* id;
        int tonic;
        int degree;
        double x;  // hand-computed: column + (cents - 100 * degree) * 0.6
    };
    const Case cases[] = {
        {"just_5limit", 0, 4, 387.79},       // 5/4, 13.69 cents flat of the E column at 396
        {"pythagorean", 0, 4, 400.69},       // 81/64, 7.82 cents sharp
        {"just_5limit", 2, 4, 507.79},       // tonic D: its third sits in the F# column (516)
        {"just_5limit", 11, 1, 163.04},      // tonic B: 16/15 lands in the C column
        {"harmonic_series", 0, 11, 737.30},  // 7/4, 131.17 cents flat of the B column (816)
        {"harmonic_series", 5, 0, 456.0},    // the tonic is always on its column
        // Tonic D: the degree of the C column, 95.3 cents flat of it, is drawn
        // where it sounds, in the B column (816) of the same octave, rather
        // than left of the axis over the row names (x 99).
        {"harmonic_series", 2, 10, 818.81},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " tonic " << c.tonic << " degree " << c.degree);
        chart->set_base_pitch_class(c.tonic);
        EXPECT_NEAR(chart->dot_x(get_tuning(c.id), c.degree, WIDTH), c.x, 0.005);
    }

    // Equal temperament falls on the columns for every tonic, MIDI notes included.
    for (int tonic_note = 60; tonic_note <= 71; ++tonic_note) {
        chart->set_base_pitch_class(tonic_note);
        for (int degree = 0; degree < 12; ++degree) {
            EXPECT_NEAR(chart->dot_x(get_tuning("equal"), degree, WIDTH), 156.0 + 60.0 * ((tonic_note + degree) % 12),
                        1e-9);
        }
    }
}

TEST(TuningComparisonGeometry, HeaderNamesTheColumnsInTheTonicsKeyAndBoldsItsScale) {
    // By column (pitch class C = 0 to B = 11), spelled as the key signature
    // spells them; a header hard-wired to C major or shifted by a column fails.
    struct Case {
        int tonic;
        std::array<const char*, 12> names;
        std::array<bool, 12> bold;
    };
    const Case cases[] = {
        {2,  // D major: D E F# G A B C#
         {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"},
         {false, true, true, false, true, false, true, true, false, true, false, true}},
        {5,  // F major: F G A Bb C D E
         {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"},
         {true, false, true, false, true, true, false, true, false, true, true, false}},
    };
    auto chart = make_chart();
    for (const auto& c : cases) {
        chart->set_base_pitch_class(c.tonic);
        for (const double width : {double(WIDTH), 1200.0}) {
            const auto labels = TuningComparisonWidget::header_labels(c.tonic, width);
            for (int column = 0; column < 12; ++column) {
                SCOPED_TRACE(testing::Message() << "tonic " << c.tonic << " width " << width << " column " << column);
                const auto& label = labels[static_cast<std::size_t>(column)];
                EXPECT_EQ(label.name.toStdString(), c.names[static_cast<std::size_t>(column)]);
                EXPECT_EQ(label.bold, c.bold[static_cast<std::size_t>(column)]);
                // Over its column, where the equal-tempered row puts the dot of that pitch class.
                EXPECT_NEAR(label.x, 156.0 + column * (width - 180.0) / 12.0, 1e-9);
                EXPECT_DOUBLE_EQ(label.x, TuningComparisonWidget::x_for_cents(100.0 * column, width));
                EXPECT_NEAR(chart->dot_x(get_tuning("equal"), (column - c.tonic + 12) % 12, width), label.x, 1e-9);
            }
        }
    }
    // A MIDI note works as the tonic.
    EXPECT_EQ(TuningComparisonWidget::header_labels(62, WIDTH)[6].name, QString("F#"));
    EXPECT_TRUE(TuningComparisonWidget::header_labels(62, WIDTH)[6].bold);
}

TEST(TuningComparisonGeometry, RowsFollowTheRegistryAndSetTheMinimumHeight) {
    TuningComparisonWidget chart(AVAILABLE_TUNINGS);
    EXPECT_EQ(chart.minimumHeight(), 266);  // everything selected at first

    struct Case {
        std::set<std::string> ids;
        std::vector<int> positions;
        int min_height;
    };
    const Case cases[] = {
        {DEFAULT_SELECTION, {0, 1, 4, 5}, 202},
        {{"werckmeister3", "equal", "just_5limit"}, {0, 3, 4}, 170},
        {{"harmonic_series"}, {5}, 106},
        {{}, {}, 106},
        {{"nonexistent"}, {}, 106},
    };
    for (const auto& c : cases) {
        chart.set_selected_ids(c.ids);
        std::vector<int> positions;
        for (const auto& visible : chart.visible_tunings()) {
            positions.push_back(visible.registry_position);
            EXPECT_EQ(visible.tuning, AVAILABLE_TUNINGS[static_cast<std::size_t>(visible.registry_position)]);
        }
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(chart.minimumHeight(), c.min_height);
    }
}

TEST(TuningComparisonGeometry, PreviewLabelStaysInsideTheWidget) {
    struct Case {
        const char* what;
        QPointF point;
        double width;
        QRectF rect;  // for a 60-pixel text in a 16-pixel line: label 72 x 22
    };
    const Case cases[] = {
        {"centred above", {400, 142}, WIDTH, {364, 108, 72, 22}},
        {"below when too high", {400, 20}, WIDTH, {364, 32, 72, 22}},
        {"pushed right of the left edge", {10, 142}, WIDTH, {2, 108, 72, 22}},
        {"pushed left of the right edge", {890, 142}, WIDTH, {826, 108, 72, 22}},
        {"right edge wins when both bind", {25, 142}, 50, {-24, 108, 72, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TuningComparisonWidget::preview_label_rect(c.point, 60, 16, c.width), c.rect);
    }
}

// --- Hit tests and frequencies ----------------------------------------------------

TEST(TuningComparisonHitTest, BandRowsAndSelectorStrip) {
    auto chart = make_chart();
    struct Case {
        QPoint pos;
        bool in_band;
        const char* row_id;       // nullptr: no row
        const char* selector_id;  // nullptr: not on a selector
    };
    const Case cases[] = {
        {{400, 31}, false, nullptr, nullptr},  {{400, 32}, true, nullptr, nullptr},
        {{400, 61}, true, nullptr, nullptr},   {{14, 62}, true, "equal", "equal"},  // band and first row share y 62
        {{14, 63}, false, "equal", "equal"},   {{4, 93}, false, "equal", "equal"},
        {{24, 94}, false, "pythagorean", "pythagorean"},
        {{25, 94}, false, "pythagorean", nullptr},
        {{3, 94}, false, "pythagorean", nullptr},
        {{14, 189}, false, "harmonic_series", "harmonic_series"},
        {{14, 190}, false, nullptr, nullptr},  // below the last of four rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos.x() << "," << c.pos.y());
        EXPECT_EQ(TuningComparisonWidget::is_in_glissando_band(c.pos), c.in_band);
        const auto* row = chart->tuning_at(c.pos);
        EXPECT_EQ(row ? row->id() : std::string("-"), c.row_id ? c.row_id : "-");
        const auto* selector = chart->selector_at(c.pos);
        EXPECT_EQ(selector ? selector->id() : std::string("-"), c.selector_id ? c.selector_id : "-");
    }

    chart->set_selected_ids({});
    EXPECT_EQ(chart->tuning_at({14, 78}), nullptr);
    EXPECT_FALSE(chart->hit_test({156, 78}));
}

TEST(TuningComparisonHitTest, ClosestDotWinsAndTheLowerDegreeOnATie) {
    auto chart = make_chart();
    // Row 2 (just intonation), tonic C: the E dot at 387.79, the F dot at 454.7.
    struct Case {
        QPoint pos;
        std::optional<int> degree;
    };
    const Case cases[] = {
        {{388, 126}, 4}, {{388, 157}, 4},  // anywhere in the row's height
        {{397, 142}, 4}, {{398, 142}, std::nullopt}, {{377, 142}, std::nullopt}, {{378, 142}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos.x() << "," << c.pos.y());
        const auto hit = chart->hit_test(c.pos);
        ASSERT_EQ(hit.has_value(), c.degree.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->tuning->id(), "just_5limit");
        EXPECT_EQ(hit->degree, *c.degree);
        EXPECT_EQ(hit->row, 2);
    }

    // At width 300 the semitones are 10 pixels apart, so several dots qualify.
    chart->resize(300, 266);
    EXPECT_EQ(chart->hit_test({170, 78})->degree, 1);  // 4 from degree 1, 6 from degree 2
    EXPECT_EQ(chart->hit_test({175, 78})->degree, 2);  // 9 from degree 1, 1 from degree 2

    // Two degrees at one place: an exact tie, whatever the rounding.
    tuning::ChromaticTuning doubled("doubled", "Doble",
                                    {1.0, 1.0, 1.125, 1.2, 1.25, 4.0 / 3, 1.4, 1.5, 1.6, 5.0 / 3, 1.8, 1.875});
    TuningComparisonWidget tie_chart(std::vector<const tuning::ChromaticTuning*>{&doubled});
    tie_chart.resize(WIDTH, 106);
    for (const int x : {150, 156, 163}) {
        const auto hit = tie_chart.hit_test({x, 78});
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->degree, 0) << "x " << x;
    }
}

TEST(TuningComparisonHitTest, ADotIsHitFromExactlyTenPixelsAwayOnEitherSide) {
    auto chart = make_chart();
    // The top row is equal temperament: its dots sit on the columns, 60 pixels
    // apart, each only a rounding error off its integer x. Only the horizontal
    // distance counts, at any height of the row.
    for (int degree = 0; degree < 12; ++degree) {
        const int column_x = 156 + 60 * degree;
        for (const int y : {63, 78, 93}) {
            SCOPED_TRACE(testing::Message() << "degree " << degree << " y " << y);
            for (const int offset : {-10, 10}) {
                const auto hit = chart->hit_test({column_x + offset, y});
                ASSERT_TRUE(hit) << "offset " << offset;
                EXPECT_EQ(hit->degree, degree);
                EXPECT_EQ(hit->tuning->id(), "equal");
            }
            EXPECT_FALSE(chart->hit_test({column_x - 11, y}));
            EXPECT_FALSE(chart->hit_test({column_x + 11, y}));
        }
    }
}

TEST(TuningComparisonFrequency, DotsRiseFromTheCAtOrBelowTheTonic) {
    auto chart = make_chart();
    const auto& just = get_tuning("just_5limit");
    chart->set_base_pitch_class(62);  // tonic D
    chart->set_root_freq(293.665);
    EXPECT_DOUBLE_EQ(chart->effective_ratio(just, 10), 0.9);  // the C column, below the tonic
    EXPECT_DOUBLE_EQ(chart->effective_ratio(just, 9), 5.0 / 3);
    EXPECT_DOUBLE_EQ(chart->effective_ratio(just, 0), 1.0);
    EXPECT_NEAR(293.665 * chart->effective_ratio(just, 10), 264.30, 0.005);
    EXPECT_NEAR(293.665 * chart->effective_ratio(just, 9), 489.44, 0.005);

    // The harmonic series from D: its 7/4 (degree 11, the C# column) is 31
    // cents flat of C and its degree 10 (the C column) 5 cents sharp of B, so
    // both are drawn at the right end of the axis and sound above the tonic.
    const auto& harmonic = get_tuning("harmonic_series");
    EXPECT_DOUBLE_EQ(chart->effective_ratio(harmonic, 11), 1.75);
    EXPECT_NEAR(chart->effective_ratio(harmonic, 10), std::sqrt(13.0 * 14.0) / 8.0, 1e-12);
    EXPECT_NEAR(chart->dot_x(harmonic, 11, WIDTH), 156.0 + 0.6 * (200.0 + 1200.0 * std::log2(1.75)), 1e-9);

    // Left to right, every row rises in pitch, whatever the tonic; a dot
    // folded to the other end of the axis may leave its column's order.
    for (int tonic = 0; tonic < 12; ++tonic) {
        chart->set_base_pitch_class(tonic);
        for (const auto* system : AVAILABLE_TUNINGS) {
            std::vector<std::pair<double, double>> x_and_ratio;
            for (int degree = 0; degree < 12; ++degree) {
                x_and_ratio.emplace_back(chart->dot_x(*system, degree, WIDTH), chart->effective_ratio(*system, degree));
            }
            std::sort(x_and_ratio.begin(), x_and_ratio.end());
            for (std::size_t i = 1; i < x_and_ratio.size(); ++i) {
                EXPECT_GT(x_and_ratio[i].first, x_and_ratio[i - 1].first) << system->id() << " tonic " << tonic;
                EXPECT_GT(x_and_ratio[i].second, x_and_ratio[i - 1].second) << system->id() << " tonic " << tonic;
            }
        }
    }
}

TEST(TuningComparisonFrequency, BandIsAnEqualOctaveFromTheCBelowTheTonic) {
    auto chart = make_chart();
    EXPECT_NEAR(chart->freq_for_x(156, WIDTH), 261.626, 1e-9);
    EXPECT_NEAR(chart->freq_for_x(876, WIDTH), 523.252, 1e-9);
    EXPECT_NEAR(chart->freq_for_x(396, WIDTH), 329.63, 0.005);
    EXPECT_NEAR(chart->freq_for_x(10, WIDTH), 261.626, 1e-9);

    chart->set_base_pitch_class(2);
    chart->set_root_freq(293.665);
    EXPECT_NEAR(chart->freq_for_x(156, WIDTH), 293.665 / std::pow(2.0, 2.0 / 12), 1e-9);
    EXPECT_NEAR(chart->freq_for_x(276, WIDTH), 293.665, 1e-9);  // the D column
    EXPECT_NEAR(chart->freq_for_x(876, WIDTH), 293.665 * std::pow(2.0, 10.0 / 12), 1e-9);
}

// --- Mouse ------------------------------------------------------------------------

class TuningComparisonMouse : public testing::Test {
protected:
    void SetUp() override {
        chart->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chart.get()));
    }

    // Each signal's emission count, in declaration order.
    std::vector<qsizetype> counts() const {
        return {preview_on.count(), preview_off.count(), started.count(),
                changed.count(),    stopped.count(),     selected.count()};
    }

    std::unique_ptr<TuningComparisonWidget> chart = make_chart();
    QSignalSpy preview_on{chart.get(), &TuningComparisonWidget::note_preview_on};
    QSignalSpy preview_off{chart.get(), &TuningComparisonWidget::note_preview_off};
    QSignalSpy started{chart.get(), &TuningComparisonWidget::glissando_started};
    QSignalSpy changed{chart.get(), &TuningComparisonWidget::glissando_changed};
    QSignalSpy stopped{chart.get(), &TuningComparisonWidget::glissando_stopped};
    QSignalSpy selected{chart.get(), &TuningComparisonWidget::tuning_selected};
};

TEST_F(TuningComparisonMouse, PressReleaseSignalsByPlace) {
    using Counts = std::vector<qsizetype>;
    struct Case {
        const char* what;
        QPoint pos;
        Counts after_press;  // preview_on, preview_off, started, changed, stopped, selected
        Counts after_release;
    };
    const Case cases[] = {
        {"band top edge", {400, 32}, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0}},
        {"band bottom edge", {400, 62}, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0}},
        {"caption left of the band", {40, 40}, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0}},
        {"first row, E dot", {396, 63}, {1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}},
        {"selector edge", {24, 78}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 1}},
        {"past the selector", {25, 78}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"header", {396, 20}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"row between dots", {426, 78}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"below the rows", {396, 200}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto* spy : {&preview_on, &preview_off, &started, &changed, &stopped, &selected}) spy->clear();
        QTest::mousePress(chart.get(), Qt::LeftButton, {}, c.pos);
        EXPECT_EQ(counts(), c.after_press);
        QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, c.pos);
        EXPECT_EQ(counts(), c.after_release);
        EXPECT_FALSE(chart->preview());
        EXPECT_FALSE(chart->pressed());
        EXPECT_FALSE(chart->dragging_glissando());
    }
}

TEST_F(TuningComparisonMouse, GlissandoFollowsThePointerAndHoldsAtTheEnds) {
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, {40, 40});
    ASSERT_EQ(started.count(), 1);
    EXPECT_NEAR(started.at(0).at(0).toDouble(), 261.626, 1e-9);
    ASSERT_TRUE(chart->preview());
    EXPECT_EQ(chart->preview()->point, QPointF(156, 47));
    EXPECT_EQ(chart->preview()->color, QColor("#455a64"));

    // The drag may leave the band and the widget.
    QTest::mouseMove(chart.get(), {396, 300});
    QTest::mouseMove(chart.get(), {2000, 10});
    QTest::mouseMove(chart.get(), {2000, 10});
    ASSERT_EQ(changed.count(), 3);
    EXPECT_NEAR(changed.at(0).at(0).toDouble(), 329.63, 0.005);
    EXPECT_NEAR(changed.at(1).at(0).toDouble(), 523.252, 1e-9);
    EXPECT_NEAR(changed.at(2).at(0).toDouble(), 523.252, 1e-9);
    EXPECT_EQ(chart->preview()->point, QPointF(876, 47));

    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, {2000, 10});
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(preview_on.count() + preview_off.count(), 0);
    EXPECT_FALSE(chart->preview());
    EXPECT_FALSE(chart->dragging_glissando());
    QTest::mouseMove(chart.get(), {500, 40});
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(TuningComparisonMouse, DotPreviewHoldsItsDotUntilRelease) {
    // Just intonation's E, row 2, tonic C.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, {388, 130});
    ASSERT_EQ(preview_on.count(), 1);
    EXPECT_NEAR(preview_on.at(0).at(0).toDouble(), 261.626 * 5 / 4, 1e-9);
    EXPECT_EQ(chart->pressed(), std::make_pair(std::string("just_5limit"), 4));
    ASSERT_TRUE(chart->preview());
    EXPECT_NEAR(chart->preview()->point.x(), 387.79, 0.005);
    EXPECT_EQ(chart->preview()->point.y(), 142.0);
    EXPECT_EQ(chart->preview()->color, QColor("#c62828"));

    QTest::mouseMove(chart.get(), {600, 40});
    chart->set_root_freq(440.0);  // a sounding preview keeps its frequency
    EXPECT_NEAR(chart->preview()->freq_hz, 261.626 * 5 / 4, 1e-9);
    EXPECT_EQ(started.count() + changed.count() + preview_off.count(), 0);

    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, {600, 40});
    EXPECT_EQ(preview_off.count(), 1);
    EXPECT_FALSE(chart->pressed());
    EXPECT_FALSE(chart->preview());
}

TEST_F(TuningComparisonMouse, TonicDJustRowPreviewsBelowAndAboveTheTonic) {
    chart->set_base_pitch_class(62);
    chart->set_root_freq(293.665);
    const int y = row_centre(2);
    const auto& just = get_tuning("just_5limit");
    for (const auto& [degree, freq] : {std::pair{10, 264.30}, std::pair{9, 489.44}}) {
        const int x = static_cast<int>(std::lround(chart->dot_x(just, degree, WIDTH)));
        QTest::mousePress(chart.get(), Qt::RightButton, {}, {x, y});  // any button previews
        QTest::mouseRelease(chart.get(), Qt::RightButton, {}, {x, y});
        ASSERT_EQ(preview_on.count(), 1);
        EXPECT_NEAR(preview_on.takeFirst().at(0).toDouble(), freq, 0.005) << "degree " << degree;
    }
    EXPECT_EQ(preview_off.count(), 2);
}

TEST_F(TuningComparisonMouse, SelectorAsksForTheTuningAndChangesNothing) {
    chart->set_playing_tuning_id("equal");
    for (const auto& [y, id] : {std::pair{row_centre(0), "equal"}, std::pair{row_centre(1), "pythagorean"}}) {
        QTest::mousePress(chart.get(), Qt::LeftButton, {}, {14, y});
        QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, {14, y});
        ASSERT_EQ(selected.count(), 1);
        EXPECT_EQ(selected.takeFirst().at(0).toString(), QString(id));
    }
    EXPECT_EQ(chart->playing_tuning_id(), "equal");  // only the window moves it
    EXPECT_FALSE(chart->pressed());
    EXPECT_FALSE(chart->preview());
    EXPECT_EQ(preview_on.count() + preview_off.count() + started.count() + stopped.count(), 0);
}

TEST_F(TuningComparisonMouse, FurtherButtonsAreIgnoredDuringAGlissando) {
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, {396, 40});
    QTest::mousePress(chart.get(), Qt::RightButton, {}, {396, 78});   // on a dot
    QTest::mousePress(chart.get(), Qt::MiddleButton, {}, {500, 50});  // in the band
    QTest::mouseRelease(chart.get(), Qt::RightButton, {}, {396, 78});
    QTest::mouseRelease(chart.get(), Qt::MiddleButton, {}, {500, 50});
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(preview_on.count() + preview_off.count() + stopped.count(), 0);
    EXPECT_TRUE(chart->dragging_glissando());
    EXPECT_FALSE(chart->pressed());

    QTest::mouseMove(chart.get(), {456, 40});
    EXPECT_EQ(changed.count(), 1);
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, {456, 40});
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(chart->dragging_glissando());
    EXPECT_FALSE(chart->preview());
}

TEST_F(TuningComparisonMouse, FurtherButtonsAreIgnoredDuringADotPreview) {
    QTest::mousePress(chart.get(), Qt::RightButton, {}, {396, 78});
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, {400, 40});  // in the band
    QTest::mousePress(chart.get(), Qt::MiddleButton, {}, {14, 110});  // on a selector
    QTest::mouseMove(chart.get(), {500, 40});
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, {500, 40});
    QTest::mouseRelease(chart.get(), Qt::MiddleButton, {}, {500, 40});
    EXPECT_EQ(preview_on.count(), 1);
    EXPECT_EQ(started.count() + changed.count() + stopped.count() + selected.count() + preview_off.count(), 0);
    EXPECT_EQ(chart->pressed(), std::make_pair(std::string("equal"), 4));

    QTest::mouseRelease(chart.get(), Qt::RightButton, {}, {500, 40});
    EXPECT_EQ(preview_off.count(), 1);
    EXPECT_FALSE(chart->pressed());
    EXPECT_FALSE(chart->preview());

    // Back to idle: the next press is heard again.
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, {400, 40});
    EXPECT_EQ(started.count(), 1);
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, {400, 40});
}

TEST_F(TuningComparisonMouse, TooltipShowsTheRowsDescription) {
    QToolTip::hideText();
    QElapsedTimer timer;
    timer.start();
    while (QToolTip::isVisible() && timer.elapsed() < 3000) QTest::qWait(20);

    auto ask = [this](QPoint pos) {
        QHelpEvent request(QEvent::ToolTip, pos, chart->mapToGlobal(pos));
        return QApplication::sendEvent(chart.get(), &request);
    };
    EXPECT_TRUE(ask({400, 40}));  // the band: consumed, nothing shown
    EXPECT_FALSE(QToolTip::isVisible());

    EXPECT_TRUE(ask({300, row_centre(1)}));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), get_tuning("pythagorean").description());
    QToolTip::hideText();
}

TEST_F(TuningComparisonMouse, NameBoxTooltipNamesTheTuningInFull) {
    std::set<std::string> every;
    for (const auto* system : AVAILABLE_TUNINGS) every.insert(system->id());
    chart->set_selected_ids(every);
    auto ask = [](TuningComparisonWidget& widget, QPoint pos) {
        QHelpEvent request(QEvent::ToolTip, pos, widget.mapToGlobal(pos));
        QApplication::sendEvent(&widget, &request);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string("(none)");
    };
    const auto labels = chart->name_labels();
    ASSERT_EQ(labels.size(), AVAILABLE_TUNINGS.size());
    for (std::size_t row = 0; row < labels.size(); ++row) {
        const auto& system = *AVAILABLE_TUNINGS[row];
        SCOPED_TRACE(system.id());
        const QRectF box = labels[row].box;
        const std::string expected = system.display_name() + "\n\n" + system.description();
        for (const QPointF corner : {box.topLeft(), box.center(), box.bottomRight() - QPointF(1, 1)}) {
            EXPECT_EQ(ask(*chart, corner.toPoint()), expected);
        }
    }
    // A tuning without a description: its name alone.
    tuning::ChromaticTuning bare("bare", "Una afinación de nombre muy largo",
                                 {1.0, 1.05, 1.1, 1.2, 1.25, 4.0 / 3, 1.4, 1.5, 1.6, 5.0 / 3, 1.8, 1.875});
    TuningComparisonWidget bare_chart(std::vector<const tuning::ChromaticTuning*>{&bare});
    bare_chart.resize(WIDTH, 106);
    EXPECT_EQ(ask(bare_chart, bare_chart.name_labels().at(0).box.center().toPoint()), bare.display_name());
    QToolTip::hideText();
}

// --- Pixels -------------------------------------------------------------------------

QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

void expect_color_near(QColor actual, QColor expected, int tolerance) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
}

TEST(TuningComparisonPaint, DotsSelectorAndHighlightInTheirColours) {
    auto chart = make_chart();
    chart->set_playing_tuning_id("equal");
    const QImage plain = chart->grab().toImage();
    const QColor background = pixel(plain, 2, 2);

    EXPECT_EQ(pixel(plain, 14, 78), QColor("#1565c0"));  // the playing tuning's selector, filled
    EXPECT_EQ(pixel(plain, 14, 110), background);        // Pythagorean's, hollow
    EXPECT_EQ(pixel(plain, 400, 110), QColor("#ef6c00"));  // Pythagorean E, 400.69
    EXPECT_EQ(pixel(plain, 387, 142), QColor("#c62828"));  // just E, 387.79
    EXPECT_EQ(pixel(plain, 390, 84), background);

    chart->set_active_degrees({4});
    const QImage lit = chart->grab().toImage();
    // The halo: the row colour at alpha 90 over the background.
    const QColor blue("#1565c0");
    auto blend = [&](int over, int under) { return (over * 90 + under * 165) / 255; };
    expect_color_near(pixel(lit, 390, 84),
                      QColor(blend(blue.red(), background.red()), blend(blue.green(), background.green()),
                             blend(blue.blue(), background.blue())),
                      3);
    // The white ring around the lit dot, over Pythagorean's guide.
    const QColor ring = pixel(lit, 400, 73);
    EXPECT_GE(std::min({ring.red(), ring.green(), ring.blue()}), 240) << ring.name().toStdString();
    // Other rows are not lit.
    EXPECT_EQ(pixel(lit, 400, 110), QColor("#ef6c00"));
    EXPECT_EQ(pixel(lit, 381, 148), pixel(plain, 381, 148));  // no halo on just intonation's E

    // Unchecking the playing tuning removes both the filled selector and the highlight.
    chart->set_selected_ids({"pythagorean", "just_5limit"});
    const QImage hidden = chart->grab().toImage();
    EXPECT_EQ(pixel(hidden, 14, 78), background);
    EXPECT_EQ(pixel(hidden, 390, 84), background);
}

TEST(TuningComparisonPaint, EveryTuningNameFitsInItsBoxWholeOnOneOrTwoLines) {
    std::set<std::string> every;
    for (const auto* system : AVAILABLE_TUNINGS) every.insert(system->id());
    auto chart = make_chart(every);
    const auto labels = chart->name_labels();
    ASSERT_EQ(labels.size(), AVAILABLE_TUNINGS.size());
    for (std::size_t row = 0; row < labels.size(); ++row) {
        const auto& label = labels[row];
        const QString name = QString::fromStdString(AVAILABLE_TUNINGS[row]->display_name());
        SCOPED_TRACE(name.toStdString() + " as " + label.text.toStdString());
        EXPECT_EQ(label.full_name, name);
        const QStringList lines = label.text.split(QLatin1Char('\n'));
        ASSERT_LE(lines.size(), 2);
        // Every built-in name is shown whole: a long one broken at a space.
        EXPECT_EQ(lines.join(QLatin1Char(' ')), name);
        const double height = lines.size() == 1 ? 24 : 30;
        EXPECT_EQ(label.box, QRectF(28, row_centre(static_cast<int>(row)) - height / 2, 116, height));
        for (const QString& line : lines) EXPECT_LE(QFontMetricsF(label.font).horizontalAdvance(line), label.box.width());
    }
    // The longest built-in name needs the second line.
    EXPECT_EQ(labels[2].text, QString::fromUtf8("Mesotónico\n(1/4 de coma)"));

    // A name too long even for two lines ends in "…" and stays in its box.
    const std::vector<std::string> long_words = {"Una", "afinación", "con", "un", "nombre", "larguísimo", "que",
                                                 "no", "entra", "ni", "en", "dos", "renglones"};
    std::string long_name;
    for (const auto& word : long_words) long_name += (long_name.empty() ? "" : " ") + word;
    const tonvela::tuning::ChromaticTuning named("long", long_name, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    TuningComparisonWidget single(std::vector<const tonvela::tuning::TuningSystem*>{&named});
    single.resize(WIDTH, 300);
    const auto cut = single.name_labels();
    ASSERT_EQ(cut.size(), 1U);
    EXPECT_EQ(cut[0].text.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(cut[0].text.endsWith(QChar(0x2026)));
    for (const QString& line : cut[0].text.split(QLatin1Char('\n')))
        EXPECT_LE(QFontMetricsF(cut[0].font).horizontalAdvance(line), cut[0].box.width());

    // The text is clipped to its box: a name too wide for it would show as
    // ink cut off at the box's left edge, x 28.
    const QImage image = chart->grab().toImage();
    for (int row = 0; row < 6; ++row) {
        int ink = 0;
        for (int y = row_centre(row) - 15; y < row_centre(row) + 15; ++y) ink += pixel(image, 28, y) != pixel(image, 2, 2);
        EXPECT_EQ(ink, 0) << AVAILABLE_TUNINGS[static_cast<std::size_t>(row)]->display_name();
    }
}

TEST(TuningComparisonPaint, NothingIsDrawnOverTheRowNamesAtAnyTonic) {
    // Every row shown, each tuning in turn playing with its twelve degrees lit.
    std::set<std::string> every;
    for (const auto* system : AVAILABLE_TUNINGS) every.insert(system->id());
    auto chart = make_chart(every);
    chart->set_active_degrees({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const double axis_start = TuningComparisonWidget::x_for_cents(0, WIDTH);
    const double axis_end = TuningComparisonWidget::x_for_cents(1200, WIDTH);
    for (const auto* playing : AVAILABLE_TUNINGS) {
        chart->set_playing_tuning_id(playing->id());
        // At tonic C every degree lies at or right of the C column (degree 0 on it).
        chart->set_base_pitch_class(0);
        const QImage at_c = chart->grab().toImage();
        for (int tonic = 1; tonic < 12; ++tonic) {
            SCOPED_TRACE(testing::Message() << playing->id() << " playing, tonic " << tonic);
            chart->set_base_pitch_class(tonic);
            for (const auto* system : AVAILABLE_TUNINGS) {
                for (int degree = 0; degree < 12; ++degree) {
                    const double x = chart->dot_x(*system, degree, WIDTH);
                    EXPECT_GE(x, axis_start - 1e-9) << system->id() << " degree " << degree;
                    EXPECT_LT(x, axis_end) << system->id() << " degree " << degree;
                }
            }
            // The name column (names, selectors, the band's caption: x up to
            // the name boxes' right edge at 144, below the header) looks
            // exactly as it does at tonic C: no dot, guide or halo reaches it.
            const QImage image = chart->grab().toImage();
            int drawn_over = 0;
            for (int y = 32; y < image.height(); ++y) {
                for (int x = 0; x <= 144; ++x) drawn_over += image.pixel(x, y) != at_c.pixel(x, y);
            }
            EXPECT_EQ(drawn_over, 0);
        }
    }
}

TEST(TuningComparisonPaint, RepaintsOnScreenMatchAChartDrawnAfresh) {
    // The shown chart keeps its layers between steps and repaints only what
    // each step dirtied (the sounding degrees repaint their own columns); a
    // chart given the same calls but never painted before draws the final
    // state from scratch. What is on screen must be the same picture.
    struct Step {
        const char* what;
        std::function<void(TuningComparisonWidget&)> apply;
    };
    const Step steps[] = {
        {"a chord sounds", [](auto& chart) { chart.set_active_degrees({0, 4, 7}); }},
        {"two of its notes end", [](auto& chart) { chart.set_active_degrees({4}); }},
        {"a neighbour joins", [](auto& chart) { chart.set_active_degrees({4, 5}); }},
        {"the tonic moves to D", [](auto& chart) { chart.set_base_pitch_class(2); }},
        {"notes in D", [](auto& chart) { chart.set_active_degrees({3, 11}); }},
        {"another tuning plays", [](auto& chart) { chart.set_playing_tuning_id("just_5limit"); }},
        {"every row shown",
         [](auto& chart) {
             std::set<std::string> every;
             for (const auto* system : AVAILABLE_TUNINGS) every.insert(system->id());
             chart.set_selected_ids(every);
         }},
        {"wider", [](auto& chart) { chart.resize(1100, 266); }},
        {"the playing row hidden", [](auto& chart) { chart.set_selected_ids({"equal", "pythagorean"}); }},
        {"silence", [](auto& chart) { chart.set_active_degrees({}); }},
    };
    auto shown = make_chart();
    shown->set_playing_tuning_id("equal");
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    std::vector<const Step*> done;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(*shown);
        QTest::qWait(20);
        done.push_back(&step);
        auto fresh = make_chart();
        fresh->set_playing_tuning_id("equal");
        for (const Step* earlier : done) earlier->apply(*fresh);
        EXPECT_EQ(test::differing_pixels(test::on_screen(*shown), test::grabbed(*fresh)), 0);
    }
}

}  // namespace
}  // namespace tonvela::gui
