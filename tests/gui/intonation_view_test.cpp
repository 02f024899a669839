// The intonation plot and its dialog: the plot's geometry, the summary in
// words (in any locale), and where a painted dot lands.
#include "gui/intonation_view.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

using tonvela::gui::intonation_summary;
using tonvela::gui::IntonationDialog;
using tonvela::gui::IntonationView;
using tonvela::gui::signed_cents_text;
using tonvela::synth::InstrumentIntonation;

// Readable failure messages; found by argument-dependent lookup, so global.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

InstrumentIntonation pitched() {
    InstrumentIntonation intonation;
    intonation.pitched = true;
    return intonation;
}

void measure(InstrumentIntonation& intonation, int key, double offset, double vibrato = 0.0) {
    auto& k = intonation.keys[static_cast<std::size_t>(key)];
    k.sounds = true;
    k.offset_cents = offset;
    k.vibrato_cents = vibrato;
}

void sounds_unmeasured(InstrumentIntonation& intonation, int key) {
    intonation.keys[static_cast<std::size_t>(key)].sounds = true;
}

// What a SoundFont preset with vibrato looks like: keys 21-108 sound, the
// offset constant within each sample zone (-30.1 c in the lowest, +9.5 c the
// highest, a jump of 9 c at key 76), a vibrato of ±20 c at A4 narrowing to ±8 c
// away from it, and two keys near the top that sound without a measurable pitch.
InstrumentIntonation plausible() {
    struct Zone {
        int first_key;
        double offset;
    };
    const Zone zones[] = {{21, -30.1}, {36, -12.4}, {48, 2.0}, {60, 5.1}, {66, 6.6},
                          {76, -2.4},  {88, 9.5},   {100, 3.2}};
    InstrumentIntonation intonation = pitched();
    for (int key = 21; key <= 108; ++key) {
        double offset = 0.0;
        for (const Zone& zone : zones) {
            if (key >= zone.first_key) offset = zone.offset;
        }
        measure(intonation, key, offset, std::max(8.0, 20.0 - 0.5 * std::abs(key - 69)));
    }
    for (int key : {106, 107}) intonation.keys[static_cast<std::size_t>(key)].offset_cents.reset();
    return intonation;
}

// Switches both Qt's default locale and the C library's to Spanish, where a
// decimal comma is the rule; restores both on destruction.
class SpanishLocale {
public:
    SpanishLocale() : _saved_c(std::setlocale(LC_ALL, nullptr)) {
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        std::setlocale(LC_ALL, "es_ES.UTF-8");  // may be missing; Qt's default changes all the same
    }
    ~SpanishLocale() {
        std::setlocale(LC_ALL, _saved_c.c_str());
        QLocale::setDefault(_saved_qt);
    }
    SpanishLocale(const SpanishLocale&) = delete;
    SpanishLocale& operator=(const SpanishLocale&) = delete;

private:
    std::string _saved_c;
    QLocale _saved_qt;
};

}  // namespace

// --- Geometry -------------------------------------------------------------------------

TEST(IntonationGeometry, KeysSpreadEvenlyAcrossThePlotInOrder) {
    IntonationView view;
    view.resize(700, 300);
    const QRectF plot = view.plot_rect();
    const double column = plot.width() / 128.0;
    for (int key = 0; key < 128; ++key) {
        SCOPED_TRACE(key);
        EXPECT_NEAR(view.x_for_key(key), plot.left() + (key + 0.5) * column, 1e-9);
    }
    EXPECT_GT(view.x_for_key(0), plot.left());
    EXPECT_LT(view.x_for_key(127), plot.right());
}

TEST(IntonationGeometry, ZeroIsCentredAndTheRangeFillsThePlot) {
    IntonationView view;
    view.resize(700, 300);
    InstrumentIntonation data = pitched();
    measure(data, 60, -30.1);
    view.set_intonation(data);
    const QRectF plot = view.plot_rect();
    ASSERT_GT(plot.height(), 150.0);
    EXPECT_DOUBLE_EQ(view.y_for_cents(0.0), plot.center().y());
    EXPECT_NEAR(view.y_for_cents(view.cents_range()), plot.top(), 1e-9);
    EXPECT_NEAR(view.y_for_cents(-view.cents_range()), plot.bottom(), 1e-9);
    EXPECT_LT(view.y_for_cents(9.5), view.y_for_cents(-30.1));  // sharper is higher
}

TEST(IntonationGeometry, RangeHoldsEveryOffsetWithItsVibratoOnAFewGridLines) {
    struct Case {
        const char* what;
        std::optional<InstrumentIntonation> data;
        double range;
        double step;
    };
    InstrumentIntonation flat = pitched();
    measure(flat, 60, 2.0);
    InstrumentIntonation exactly_ten = pitched();
    measure(exactly_ten, 60, -4.0, 6.0);
    InstrumentIntonation twenty_one = pitched();
    measure(twenty_one, 60, 1.0, 20.0);
    InstrumentIntonation thirty = pitched();
    measure(thirty, 30, -30.1);
    InstrumentIntonation wide = pitched();
    measure(wide, 60, 50.0, 45.0);
    // Only measured keys count: a key that sounds without a pitch, a silent
    // key's leftovers and a value that is not a number do not widen the axis.
    InstrumentIntonation ignored = pitched();
    measure(ignored, 60, 3.0);
    sounds_unmeasured(ignored, 61);
    ignored.keys[61].vibrato_cents = 80.0;
    ignored.keys[62].vibrato_cents = 90.0;
    measure(ignored, 63, std::numeric_limits<double>::quiet_NaN());
    measure(ignored, 64, std::numeric_limits<double>::infinity());
    measure(ignored, 65, 1.0, std::numeric_limits<double>::infinity());
    const Case cases[] = {
        {"not measured yet", std::nullopt, 10.0, 5.0},
        {"nothing measured", pitched(), 10.0, 5.0},
        {"a few cents", flat, 10.0, 5.0},
        {"offset and vibrato reach exactly 10", exactly_ten, 10.0, 5.0},
        {"21 c", twenty_one, 30.0, 10.0},
        {"-30.1 c", thirty, 40.0, 10.0},
        {"the plausible preset (-30.1 c)", plausible(), 40.0, 10.0},
        {"95 c", wide, 100.0, 50.0},
        {"unmeasured and non-finite keys", ignored, 10.0, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntonationView view;
        view.set_intonation(c.data);
        EXPECT_DOUBLE_EQ(view.cents_range(), c.range);
        EXPECT_DOUBLE_EQ(view.grid_step_cents(), c.step);
    }
}

// --- Texts ----------------------------------------------------------------------------

TEST(IntonationSummary, SignedCentsUseARealMinusAndADecimalPointInAnyLocale) {
    struct Case {
        double cents;
        int decimals;
        QString text;
    };
    const Case cases[] = {
        {-30.14, 1, "−30.1 c"}, {9.5, 1, "+9.5 c"}, {20.0, 1, "+20.0 c"}, {-0.04, 1, "0.0 c"},
        {10.0, 0, "+10 c"},     {0.0, 0, "0 c"},    {-5.0, 0, "−5 c"},    {-1234.5, 1, "−1234.5 c"},
    };
    for (const bool spanish : {false, true}) {
        std::optional<SpanishLocale> locale;
        if (spanish) locale.emplace();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.cents << (spanish ? " (es_ES)" : ""));
            EXPECT_EQ(signed_cents_text(c.cents, c.decimals), c.text);
        }
    }
}

TEST(IntonationSummary, DescribesEachKindOfMeasurementInAnyLocale) {
    const QString vibrato_warning =
        "Este instrumento tiene vibrato (hasta ±%1 c): su altura oscila y sus batimentos se mezclan con ella. "
        "Para comparar afinaciones conviene «Seno exacto» o «Armónicos exactos».";
    struct Case {
        const char* what;
        std::optional<InstrumentIntonation> data;
        QString line;
        QString warning;
    };
    InstrumentIntonation drums;  // pitched == false, even where a key got a value
    measure(drums, 38, 12.0, 30.0);
    InstrumentIntonation single = pitched();
    measure(single, 60, 3.0, 0.04);
    InstrumentIntonation unmeasurable = pitched();
    sounds_unmeasured(unmeasurable, 60);
    // The warning looks at keys 36-96 only: the ±30 c below them and the
    // ±40 c above are left out, and ±5 c itself is not enough.
    InstrumentIntonation edges = pitched();
    measure(edges, 35, -0.04, 30.0);
    measure(edges, 36, 1.0, 5.0);
    measure(edges, 96, 0.5, 6.0);
    measure(edges, 97, 0.5, 40.0);
    sounds_unmeasured(edges, 98);
    InstrumentIntonation steady = edges;
    steady.keys[96].vibrato_cents = 5.0;

    const Case cases[] = {
        {"not measured yet", std::nullopt, "Midiendo la entonación…", ""},
        {"unpitched", drums, "Instrumento sin altura definida (percusión o ruido): no se corrige.", ""},
        {"nothing measurable", unmeasurable, "No se pudo medir la altura de ninguna tecla: no se corrige.", ""},
        {"one key", single, "Desvío del SoundFont antes de corregir: +3.0 c (tecla 60, C4); sin vibrato.", ""},
        {"plausible preset", plausible(),
         "Desvío del SoundFont antes de corregir: de −30.1 c a +9.5 c (teclas 21–108, A0–C8); "
         "vibrato hasta ±20.0 c. 2 teclas suenan sin altura medible: no se corrigen.",
         vibrato_warning.arg("20.0")},
        {"vibrato just over 5 c at key 96", edges,
         "Desvío del SoundFont antes de corregir: de 0.0 c a +1.0 c (teclas 35–97, B1–C#7); "
         "vibrato hasta ±40.0 c. 1 tecla suena sin altura medible: no se corrige.",
         vibrato_warning.arg("6.0")},
        {"vibrato of 5 c in the middle", steady,
         "Desvío del SoundFont antes de corregir: de 0.0 c a +1.0 c (teclas 35–97, B1–C#7); "
         "vibrato hasta ±40.0 c. 1 tecla suena sin altura medible: no se corrige.",
         ""},
    };
    for (const bool spanish : {false, true}) {
        std::optional<SpanishLocale> locale;
        if (spanish) locale.emplace();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (spanish ? " (es_ES)" : ""));
            const auto summary = intonation_summary(c.data);
            EXPECT_EQ(summary.line, c.line);
            EXPECT_EQ(summary.warning, c.warning);
        }
    }
}

TEST(IntonationDialog, FollowsTheMeasurementWhileOpenAndCloses) {
    IntonationDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Entonación del instrumento");
    dialog.set_instrument("Violín");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.heading_text(), "Violín");
    EXPECT_EQ(dialog.summary_text(), "Midiendo la entonación…");
    EXPECT_FALSE(dialog.view().intonation().has_value());

    dialog.set_intonation(plausible());
    EXPECT_EQ(dialog.summary_text(), intonation_summary(plausible()).line);
    EXPECT_EQ(dialog.warning_text(), intonation_summary(plausible()).warning);
    EXPECT_DOUBLE_EQ(dialog.view().cents_range(), 40.0);
    QLabel* warning = nullptr;
    for (auto* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == dialog.warning_text()) warning = label;
    }
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisible());

    InstrumentIntonation steady = pitched();
    measure(steady, 60, 2.0);
    dialog.set_intonation(steady);
    EXPECT_EQ(dialog.warning_text(), "");
    EXPECT_FALSE(warning->isVisible());

    QPushButton* close = nullptr;
    for (auto* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == "Cerrar") close = button;
    }
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

// --- Painting -------------------------------------------------------------------------

TEST(IntonationPainting, DotAndVibratoBarLandWhereTheGeometrySays) {
    IntonationView view;
    view.resize(700, 300);
    InstrumentIntonation data = pitched();
    measure(data, 69, 6.6, 20.0);
    measure(data, 76, -2.4);
    view.set_intonation(data);
    const QImage image = view.grab().toImage();
    ASSERT_EQ(image.size(), view.size());

    // The dot's blue, or the bar's translucent blue over white or over the
    // keyboard's shade; nothing else in the plot is bluish.
    const auto blue = [&image](double x, double y) {
        const QColor c = image.pixelColor(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
        return c.blue() > c.red() + 30;
    };
    const double x69 = view.x_for_key(69);
    const double x76 = view.x_for_key(76);
    EXPECT_TRUE(blue(x69, view.y_for_cents(6.6)));
    EXPECT_TRUE(blue(x76, view.y_for_cents(-2.4)));
    // The bar reaches offset ± vibrato and stops there; no bar on a steady key.
    EXPECT_TRUE(blue(x69, view.y_for_cents(6.6 + 18.0)));
    EXPECT_TRUE(blue(x69, view.y_for_cents(6.6 - 18.0)));
    EXPECT_FALSE(blue(x69, view.y_for_cents(6.6 + 23.0)));
    EXPECT_FALSE(blue(x69, view.y_for_cents(6.6 - 23.0)));
    EXPECT_FALSE(blue(x76, view.y_for_cents(-2.4 + 6.0)));
    // Nothing where no key was measured.
    EXPECT_FALSE(blue(view.x_for_key(40), view.y_for_cents(6.6)));
}
