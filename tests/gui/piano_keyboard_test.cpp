#include "gui/piano_keyboard.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "screen_pixels.h"

using tonvela::gui::PianoKeyboardWidget;

// Readable failure messages; found by argument-dependent lookup, so global.
static void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
static void PrintTo(const QColor& c, std::ostream* os) { *os << c.name().toStdString(); }
static void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// note_on / note_off in the order they were emitted, as "on 60" / "off 60".
struct NoteLog {
    explicit NoteLog(PianoKeyboardWidget& keyboard) {
        QObject::connect(&keyboard, &PianoKeyboardWidget::note_on, [this](int n) { events.push_back("on " + std::to_string(n)); });
        QObject::connect(&keyboard, &PianoKeyboardWidget::note_off, [this](int n) { events.push_back("off " + std::to_string(n)); });
    }
    std::vector<std::string> events;
};

// Default range 48..83: C4 (60) is the 8th white key, x 280..319; C#4 covers
// x 308..331 and y 0..66; D4 is x 320..359, D#4 x 348..371; E4 x 360..399.
constexpr QPoint C4_UPPER{285, 30};
constexpr QPoint C4_UNDER_CSHARP{312, 30};
constexpr QPoint D4_UPPER{335, 30};
constexpr QPoint C4_LOWER{285, 90};
constexpr QPoint C4_LOWER_RIGHT{312, 90};
constexpr QPoint D4_LOWER{335, 90};
constexpr QPoint E4_LOWER{380, 90};
constexpr QPoint OUTSIDE{900, 30};

QColor pixel(const QImage& image, QPoint p) { return image.pixelColor(p); }

}  // namespace

TEST(PianoKeyboard, DefaultGeometryAndHitTesting) {
    PianoKeyboardWidget keyboard;
    EXPECT_EQ(keyboard.first_note(), 48);
    EXPECT_EQ(keyboard.last_note(), 83);
    EXPECT_EQ(keyboard.white_notes().size(), 21u);
    EXPECT_EQ(keyboard.black_notes().size(), 15u);
    EXPECT_EQ(keyboard.size(), QSize(840, 107));
    EXPECT_EQ(keyboard.minimumSize(), keyboard.maximumSize());

    EXPECT_EQ(keyboard.white_rect(48), QRect(0, 0, 40, 107));
    EXPECT_EQ(keyboard.white_rect(83), QRect(800, 0, 40, 107));
    EXPECT_EQ(keyboard.black_rect(49), QRect(28, 0, 24, 67));
    EXPECT_EQ(keyboard.black_rect(61), QRect(308, 0, 24, 67));
    EXPECT_EQ(keyboard.black_rect(82), QRect(788, 0, 24, 67));

    struct Case {
        QPoint pos;
        std::optional<int> note;
    };
    const Case cases[] = {
        {{0, 0}, 48},       {{27, 10}, 48},     {{28, 10}, 49},   {{51, 66}, 49},
        {{52, 10}, 50},     {{119, 10}, 52},    {{120, 10}, 53},  // E|F: no black key between
        {{312, 60}, 61},    {{312, 66}, 61},    {{312, 67}, 60},  // under C#4: y 66 is its last row
        {{308, 67}, 60},    {{331, 66}, 61},    {{332, 66}, 62},  {{319, 100}, 60},
        {{320, 100}, 62},   {{839, 106}, 83},
        {{840, 50}, std::nullopt}, {{-1, 50}, std::nullopt}, {{10, 107}, std::nullopt},
        {{400, -1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.pos.x() << "," << c.pos.y());
        EXPECT_EQ(keyboard.note_at(c.pos), c.note);
    }
}

TEST(PianoKeyboard, MouseSequencesEmitInOrder) {
    enum Kind { Press, Move, Release };
    struct Step {
        Kind kind;
        QPoint pos;
        Qt::MouseButton button = Qt::LeftButton;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"press and release a black key", {{Press, {312, 60}}, {Release, {312, 60}}}, {"on 61", "off 61"}},
        {"press at y 67 under C# plays C", {{Press, {312, 67}}, {Release, {312, 67}}}, {"on 60", "off 60"}},
        {"slide across the upper part",
         {{Press, C4_UPPER}, {Move, C4_UNDER_CSHARP}, {Move, D4_UPPER}, {Release, D4_UPPER}},
         {"on 60", "off 60", "on 61", "off 61", "on 62", "off 62"}},
        {"slide across the lower part",
         {{Press, C4_LOWER}, {Move, C4_LOWER_RIGHT}, {Move, D4_LOWER}, {Release, D4_LOWER}},
         {"on 60", "off 60", "on 62", "off 62"}},
        {"drag out and back",
         {{Press, C4_UPPER}, {Move, OUTSIDE}, {Move, C4_UPPER}, {Move, D4_UPPER}, {Release, D4_UPPER}},
         {"on 60", "off 60"}},
        {"second button pressed and released while a key is held",
         {{Press, C4_LOWER}, {Press, E4_LOWER, Qt::RightButton}, {Release, E4_LOWER, Qt::RightButton},
          {Release, C4_LOWER}},
         {"on 60", "off 60"}},
        {"first button released before the second",
         {{Press, C4_LOWER}, {Press, E4_LOWER, Qt::RightButton}, {Release, C4_LOWER},
          {Release, E4_LOWER, Qt::RightButton}},
         {"on 60", "off 60"}},
        {"slide with a second button down ends with the first button",
         {{Press, C4_LOWER}, {Press, C4_LOWER, Qt::RightButton}, {Move, D4_LOWER},
          {Release, D4_LOWER, Qt::RightButton}, {Release, D4_LOWER}},
         {"on 60", "off 60", "on 62", "off 62"}},
        {"after dragging out, a second button starts and ends its own note",
         {{Press, C4_LOWER}, {Move, OUTSIDE}, {Press, E4_LOWER, Qt::RightButton}, {Release, E4_LOWER},
          {Release, E4_LOWER, Qt::RightButton}},
         {"on 60", "off 60", "on 64", "off 64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PianoKeyboardWidget keyboard;
        NoteLog log(keyboard);
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Press: QTest::mousePress(&keyboard, step.button, {}, step.pos); break;
                case Move: QTest::mouseMove(&keyboard, step.pos); break;
                case Release: QTest::mouseRelease(&keyboard, step.button, {}, step.pos); break;
            }
        }
        EXPECT_EQ(log.events, c.expected);
        EXPECT_FALSE(keyboard.mouse_note().has_value());
        EXPECT_TRUE(keyboard.active_notes().empty()) << "a note the mouse started is still lit";
    }
}

TEST(PianoKeyboard, ExternalNotesAndRangeChangesAreSilent) {
    PianoKeyboardWidget keyboard;
    NoteLog log(keyboard);

    keyboard.set_external_active(50, true);
    keyboard.set_external_active(70, true);
    keyboard.set_external_active(10, true);  // outside the range: stored, not drawn
    keyboard.set_range(48, 83);              // same range: the out-of-range note survives
    EXPECT_EQ(keyboard.active_notes(), (std::set<int>{10, 50, 70}));

    QTest::mousePress(&keyboard, Qt::LeftButton, {}, keyboard.white_rect(52).center());
    keyboard.set_range(60, 95);
    EXPECT_EQ(keyboard.active_notes(), (std::set<int>{70}));
    EXPECT_EQ(keyboard.size(), QSize(840, 107));
    EXPECT_EQ(keyboard.white_x(60), 0);
    // The held mouse note fell out of the range but is still ended by the mouse.
    QTest::mouseRelease(&keyboard, Qt::LeftButton, {}, QPoint(10, 90));
    EXPECT_EQ(log.events, (std::vector<std::string>{"on 52", "off 52"}));

    // A key lit by the computer keyboard and clicked: the mouse release darkens it.
    const QPoint a4 = keyboard.white_rect(69).center() + QPoint(0, 30);
    keyboard.set_external_active(69, true);
    QTest::mouseClick(&keyboard, Qt::LeftButton, {}, a4);
    EXPECT_FALSE(keyboard.active_notes().contains(69));
    keyboard.set_external_active(70, false);
    EXPECT_TRUE(keyboard.active_notes().empty());
}

TEST(PianoKeyboard, ComputerKeyLabels) {
    PianoKeyboardWidget keyboard;
    keyboard.set_computer_key_base(60);
    const std::map<int, QString> expected{
        {60, "A"}, {61, "W"}, {62, "S"}, {63, "E"}, {64, "D"}, {65, "F"}, {66, "T"}, {67, "G"}, {68, "Y"},
        {69, "H"}, {70, "U"}, {71, "J"}, {72, "K"}, {73, "O"}, {74, "L"}, {75, "P"}, {76, ";"},
    };
    EXPECT_EQ(keyboard.key_labels(), expected);

    // Letters are drawn only inside the label bands: white keys y 82..106,
    // black keys y 46..66.
    const auto band_has_ink = [&](const QRect& band, const QColor& background) {
        const QImage image = keyboard.grab().toImage();
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left() + 2; x <= band.right() - 2; ++x)
                if (image.pixelColor(x, y) != background) return true;
        return false;
    };
    const QRect c4_band(280, 82, 40, 24);      // top row 82 to 105: the outline is row 106
    const QRect c4_above_band(280, 68, 40, 13);  // rows 68..80 of the same key stay plain
    const QRect b3_band(240, 82, 40, 24);      // 59 has no letter
    const QRect csharp4_band(308, 46, 24, 20);
    const QColor tint_60("#fbf1e4"), tint_59("#eaf1fb");
    EXPECT_TRUE(band_has_ink(c4_band, tint_60));
    EXPECT_FALSE(band_has_ink(c4_above_band, tint_60));
    EXPECT_FALSE(band_has_ink(b3_band, tint_59));
    EXPECT_TRUE(band_has_ink(csharp4_band, QColor(Qt::black)));

    keyboard.set_computer_key_base(std::nullopt);
    EXPECT_TRUE(keyboard.key_labels().empty());
    EXPECT_FALSE(band_has_ink(c4_band, tint_60));
    EXPECT_FALSE(band_has_ink(csharp4_band, QColor(Qt::black)));
}

TEST(PianoKeyboard, PaintsOctaveTintsAndSoundingKeys) {
    PianoKeyboardWidget keyboard;
    keyboard.set_external_active(64, true);
    keyboard.set_external_active(61, true);
    QTest::mousePress(&keyboard, Qt::LeftButton, {}, keyboard.white_rect(79).center() + QPoint(0, 30));

    // White keys sampled below the black keys, above the letters; black keys at their centre.
    const auto white_at = [&](const QImage& image, int note) { return pixel(image, {keyboard.white_x(note) + 20, 75}); };
    const auto black_at = [&](const QImage& image, int note) { return pixel(image, {keyboard.black_x(note) + 12, 33}); };
    QImage image = keyboard.grab().toImage();
    EXPECT_EQ(white_at(image, 48), QColor("#eaf1fb"));
    EXPECT_EQ(white_at(image, 59), QColor("#eaf1fb"));
    EXPECT_EQ(white_at(image, 60), QColor("#fbf1e4"));
    EXPECT_EQ(white_at(image, 72), QColor("#ffffff"));
    EXPECT_EQ(white_at(image, 83), QColor("#ffffff"));
    EXPECT_EQ(white_at(image, 64), QColor("#ffd54f"));
    EXPECT_EQ(white_at(image, 79), QColor("#ffd54f"));  // lit by the mouse
    EXPECT_EQ(black_at(image, 61), QColor("#ff8f00"));
    EXPECT_EQ(black_at(image, 63), QColor(Qt::black));
    EXPECT_EQ(pixel(image, {keyboard.white_x(60), 75}), QColor(Qt::black)) << "key outline";

    // The tint belongs to the absolute octave, not to the position in the strip.
    QTest::mouseRelease(&keyboard, Qt::LeftButton);
    keyboard.set_range(60, 95);
    image = keyboard.grab().toImage();
    EXPECT_EQ(white_at(image, 60), QColor("#fbf1e4"));
    EXPECT_EQ(white_at(image, 72), QColor("#ffffff"));
    EXPECT_EQ(white_at(image, 84), QColor("#eaf1fb"));
    EXPECT_EQ(white_at(image, 64), QColor("#ffd54f"));
}

TEST(PianoKeyboard, KeyByKeyRepaintsMatchAKeyboardDrawnAfresh) {
    using namespace tonvela::gui::test;
    // Each note repaints only its own key (and the keys overlapping it): what
    // is on screen must still be the picture of a keyboard drawn whole in the
    // same state, neighbours, outlines and letters included.
    PianoKeyboardWidget shown;
    shown.set_computer_key_base(60);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    struct Step {
        int note;
        bool active;
    };
    // A white key under two black ones, black keys on both sides of a white
    // one, the range's ends, and keys released again.
    const Step steps[] = {{62, true}, {61, true}, {63, true}, {48, true}, {83, true},
                          {62, false}, {61, false}, {66, true}, {65, true}, {83, false}};
    PianoKeyboardWidget fresh;
    fresh.set_computer_key_base(60);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.note << (step.active ? " on" : " off"));
        shown.set_external_active(step.note, step.active);
        fresh.set_external_active(step.note, step.active);
        QTest::qWait(20);
        EXPECT_EQ(differing_pixels(on_screen(shown), grabbed(fresh)), 0);
    }
}
