#include "gui/info_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

using tonvela::gui::InfoPanel;

// Readable failure messages; found by argument-dependent lookup, so global.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
static void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }

namespace {

std::array<QString, 4> values(const InfoPanel& panel) {
    return {panel.value_text(0), panel.value_text(1), panel.value_text(2), panel.value_text(3)};
}

// Equal temperament from a reference frequency on the tonic note, computed here
// rather than taken from the tuning engine: the panel only formats what it gets.
std::vector<double> equal_freqs(const std::vector<int>& notes, int tonic_note, double reference_hz) {
    std::vector<double> freqs;
    for (int note : notes) freqs.push_back(reference_hz * std::pow(2.0, (note - tonic_note) / 12.0));
    return freqs;
}

// Switches both the Qt default locale and the C library's to Spanish, where a
// decimal comma is the rule, and restores both on destruction.
class SpanishLocale {
public:
    SpanishLocale() : _saved_c(std::setlocale(LC_ALL, nullptr)) {
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        c_locale_set = std::setlocale(LC_ALL, "es_ES.UTF-8") != nullptr;
    }
    ~SpanishLocale() {
        std::setlocale(LC_ALL, _saved_c.c_str());
        QLocale::setDefault(_saved_qt);
    }
    bool c_locale_set = false;

private:
    std::string _saved_c;
    QLocale _saved_qt;
};

void check_examples() {
    InfoPanel panel;
    const std::array<QString, 4> empty{"-", "-", "-", "-"};
    EXPECT_EQ(values(panel), empty);

    struct Case {
        const char* what;
        std::vector<int> notes;
        std::vector<double> freqs;
        int tonic_pitch_class;
        std::array<QString, 4> expected;
    };
    const Case cases[] = {
        {"C major triad at 261.626 Hz", {60, 64, 67}, equal_freqs({60, 64, 67}, 60, 261.626), 0,
         {"C4, E4, G4", "60, 64, 67", "261.626 Hz, 329.628 Hz, 391.996 Hz", "4, 4, 4"}},
        {"Db major at 277.183 Hz", {62, 71}, equal_freqs({62, 71}, 61, 277.183), 1,
         {"D4, Cb4", "62, 71", "293.665 Hz, 493.884 Hz", "4, 4"}},
        {"no frequency table yet", {59, 60}, {0.0, 0.0}, 0, {"B3, C4", "59, 60", "0.000 Hz, 0.000 Hz", "3, 4"}},
        {"low and high notes", {0, 127}, {8.1757989156437, 12543.853951415975}, 7,
         {"C-1, G9", "0, 127", "8.176 Hz, 12543.854 Hz", "-1, 9"}},
        {"nothing sounds", {}, {}, 0, empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel.show_notes(c.notes, c.freqs, c.tonic_pitch_class);
        EXPECT_EQ(values(panel), c.expected);
    }
}

}  // namespace

TEST(InfoPanel, ShowsTheSoundingNotes) { check_examples(); }

TEST(InfoPanel, FrequenciesKeepTheDecimalPointUnderSpanishLocale) {
    SpanishLocale spanish;
    // Without the Spanish C locale installed, the Qt default locale still
    // catches formatting through QLocale; scripts/setup.sh generates it for CI.
    if (!spanish.c_locale_set) std::cerr << "note: es_ES.UTF-8 is not installed; C-library locale not switched\n";
    ASSERT_EQ(QLocale().decimalPoint(), QString(","));
    check_examples();
}

namespace {

// Counts the layout requests a widget receives.
class LayoutRequests : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

}  // namespace

TEST(InfoPanel, ItsSizeNeverFollowsTheNotesAndLongRowsEndInAnEllipsisWithTheWholeRowAsTooltip) {
    // Notes of a piece change the texts many times a second: a layout of the
    // whole window each time would hold up the notes behind it, and a panel
    // that grew with the notes pushed the window wider than the screen.
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* panel = new InfoPanel;
    row->addWidget(panel);
    row->addStretch();
    LayoutRequests requests;
    window.installEventFilter(&requests);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    const QSize size = panel->size();

    struct Step {
        const char* what;
        std::vector<int> notes;
        bool cut;  // the frequency row does not fit
    };
    const Step steps[] = {
        {"a chord", {60, 64, 67}, false},
        {"four voices", {48, 60, 64, 67}, true},
        {"every key of a glissando", {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76}, true},
        {"silence", {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        requests.count = 0;
        panel->show_notes(step.notes, equal_freqs(step.notes, 60, 261.626), 0);
        QTest::qWait(20);
        EXPECT_EQ(requests.count, 0) << "layout requests";
        EXPECT_EQ(panel->size(), size);
        const QLabel* shown = panel->value_label(InfoPanel::FREQUENCY_ROW);
        const QString whole = panel->value_text(InfoPanel::FREQUENCY_ROW);
        EXPECT_EQ(shown->text() != whole, step.cut) << shown->text().toStdString();
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->width());
        if (step.cut) {
            // Whole frequencies, then "…": never "391.9 H…".
            EXPECT_TRUE(shown->text().endsWith(QStringLiteral(" Hz, …"))) << shown->text().toStdString();
            EXPECT_TRUE(whole.startsWith(shown->text().chopped(1)));
            EXPECT_EQ(shown->toolTip(), whole);
        } else {
            EXPECT_TRUE(shown->toolTip().isEmpty());
        }
    }
}

