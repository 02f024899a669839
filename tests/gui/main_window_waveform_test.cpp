// The window's oscilloscope controls: the check box, the zoom and gain sliders
// with their labels, and the arrow keys that move them from anywhere.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "gui/waveform_widget.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::MainWindow;

namespace {

// TearDown runs before the window member is destroyed, so the recorder is stopped while the window
// still exists, whatever state a test left the check box in.
struct OscilloscopeTest : ::testing::Test {
    MainWindow window{gui::test::window_options()};
    void SetUp() override { window.show(); }
    void TearDown() override { window.oscilloscope()->recorder().stop(); }

    // Gives each dependent widget's isHidden flag in the order dependent_widgets() lists them, so
    // a test can compare all nine at once. isHidden reflects hide() on the widget itself, while
    // isVisible also needs every ancestor shown.
    std::vector<bool> hidden() const {
        std::vector<bool> flags;
        for (const QWidget* widget : window.oscilloscope()->dependent_widgets()) flags.push_back(widget->isHidden());
        return flags;
    }
};

// Gives an empty string for any widget that is not a QLabel, so a wrong widget in a key-cap
// position makes the list comparison fail instead of dereferencing a null cast.
QString text_of(const QWidget* widget) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label != nullptr ? label->text() : QString();
}

}  // namespace

TEST_F(OscilloscopeTest, StartsSwitchedOffOnTheDefaultZoomAndGain) {
    EXPECT_EQ(window.oscilloscope()->enabled_check()->text(), "Onda real (loopback):");
    EXPECT_FALSE(window.oscilloscope()->enabled_check()->isChecked());
    EXPECT_FALSE(window.oscilloscope()->enabled_check()->isHidden());
    // No recorder thread exists until the box is ticked.
    EXPECT_FALSE(window.oscilloscope()->recorder().has_thread());

    // The nine dependent widgets, in their order, all hidden.
    const auto& dependent = window.oscilloscope()->dependent_widgets();
    // Expected order: zoom label, ← cap, zoom slider, → cap, waveform, gain label, ↑ cap, gain
    // slider, ↓ cap. The caps at positions 1, 3, 6 and 8 are labels naming the arrow keys that
    // move the slider beside them.
    ASSERT_EQ(dependent.size(), 9U);
    EXPECT_EQ(dependent[0], window.oscilloscope()->zoom_label());
    EXPECT_EQ(dependent[2], window.oscilloscope()->zoom_slider());
    EXPECT_EQ(dependent[4], window.oscilloscope()->waveform());
    EXPECT_EQ(dependent[5], window.oscilloscope()->gain_label());
    EXPECT_EQ(dependent[7], window.oscilloscope()->gain_slider());
    EXPECT_EQ((QStringList{text_of(dependent[1]), text_of(dependent[3]), text_of(dependent[6]), text_of(dependent[8])}),
              (QStringList{"←", "→", "↑", "↓"}));
    // Each key cap is a fixed 20 by 20 pixel square.
    for (const int cap : {1, 3, 6, 8}) EXPECT_EQ(dependent[std::size_t(cap)]->size(), QSize(20, 20));
    EXPECT_EQ(hidden(), std::vector<bool>(9, true));

    EXPECT_EQ(window.oscilloscope()->zoom_label()->text(), "Zoom: 0.02 s");
    EXPECT_EQ(window.oscilloscope()->gain_label()->text(), "Zoom vert.: 8.0x");
    EXPECT_EQ(window.oscilloscope()->zoom_slider()->minimum(), 0);
    EXPECT_EQ(window.oscilloscope()->zoom_slider()->maximum(), 6);
    // Index 1 of the seven zoom steps is 0.02 s, matching the label and the waveform's window
    // below.
    EXPECT_EQ(window.oscilloscope()->zoom_slider()->value(), 1);
    EXPECT_EQ(window.oscilloscope()->gain_slider()->minimum(), 1);
    EXPECT_EQ(window.oscilloscope()->gain_slider()->maximum(), 40);
    // The gain slider holds twice the gain: 16 shows as 8.0x, and its 1 to 40 range spans 0.5x to
    // 20.0x.
    EXPECT_EQ(window.oscilloscope()->gain_slider()->value(), 16);
    EXPECT_EQ(window.oscilloscope()->waveform()->window_seconds(), 0.02);
    EXPECT_EQ(window.oscilloscope()->waveform()->vertical_gain(), 8.0);
}

TEST_F(OscilloscopeTest, TheCheckBoxShowsTheOscilloscopeAndRunsTheRecorder) {
    // The click lands 5 pixels from the left edge at mid-height, a point inside the box whatever
    // the width of its text.
    QTest::mouseClick(window.oscilloscope()->enabled_check(), Qt::LeftButton, {}, QPoint(5, window.oscilloscope()->enabled_check()->height() / 2));
    ASSERT_TRUE(window.oscilloscope()->enabled_check()->isChecked());
    EXPECT_EQ(hidden(), std::vector<bool>(9, false));
    EXPECT_TRUE(window.oscilloscope()->waveform()->isVisible());
    EXPECT_TRUE(window.oscilloscope()->recorder().has_thread());

    // Unticking without a click still hides all nine widgets and ends the recorder thread, as the
    // click path does.
    window.oscilloscope()->enabled_check()->setChecked(false);
    EXPECT_EQ(hidden(), std::vector<bool>(9, true));
    EXPECT_FALSE(window.oscilloscope()->recorder().has_thread());

    window.oscilloscope()->enabled_check()->setChecked(true);
    EXPECT_TRUE(window.oscilloscope()->recorder().has_thread());
    window.close();  // closing stops the recorder
    EXPECT_FALSE(window.oscilloscope()->recorder().has_thread());
}

TEST_F(OscilloscopeTest, SlidersSetTheWindowAndGainWithTheirLabels) {
    // One label per zoom step, indexed by slider values 0 to 6. Walking down from 6 from the
    // default 1, each setValue differs from the value before, so the label and waveform are
    // updated on every step.
    const char* zoom_labels[] = {"Zoom: 0.01 s", "Zoom: 0.02 s", "Zoom: 0.05 s", "Zoom: 0.1 s",
                                 "Zoom: 0.5 s",  "Zoom: 1 s",    "Zoom: 2 s"};
    for (int index = 6; index >= 0; --index) {
        window.oscilloscope()->zoom_slider()->setValue(index);
        EXPECT_EQ(window.oscilloscope()->zoom_label()->text(), zoom_labels[index]);
        EXPECT_EQ(window.oscilloscope()->waveform()->window_seconds(), gui::ZOOM_STEPS_SECONDS[std::size_t(index)]);
    }
    // Raw values are halved and shown with one decimal: 1 gives 0.5x, 17 gives 8.5x, 40 gives
    // 20.0x.
    const std::pair<int, const char*> gains[] = {{1, "Zoom vert.: 0.5x"}, {17, "Zoom vert.: 8.5x"}, {40, "Zoom vert.: 20.0x"}};
    for (const auto& [raw, label] : gains) {
        window.oscilloscope()->gain_slider()->setValue(raw);
        EXPECT_EQ(window.oscilloscope()->gain_label()->text(), label);
        EXPECT_EQ(window.oscilloscope()->waveform()->vertical_gain(), raw / 2.0);
    }
}

TEST_F(OscilloscopeTest, ArrowKeysMoveTheSlidersFromAnyWidgetAndAreConsumedAtTheEnds) {
    QComboBox* combo = window.top_bar()->instrument_combo();
    const int instrument = combo->currentIndex();
    QSlider* octave = window.octave_bar()->slider();
    const int octave_value = octave->value();

    // The oscilloscope is off: the hidden sliders move all the same.
    QTest::keyClick(combo, Qt::Key_Down);
    // Down, sent to the instrument combo, lowers the gain from 16 to 15 (7.5x) instead of changing
    // the instrument.
    EXPECT_EQ(window.oscilloscope()->gain_slider()->value(), 15);
    EXPECT_EQ(window.oscilloscope()->gain_label()->text(), "Zoom vert.: 7.5x");
    // Two Ups sent to the octave slider raise the gain from 15 to 17. Right then moves the zoom
    // from index 1 to 2 (0.05 s), and Left sent to the combo brings it back to 1.
    QTest::keyClick(octave, Qt::Key_Up);
    QTest::keyClick(octave, Qt::Key_Up);
    EXPECT_EQ(window.oscilloscope()->gain_slider()->value(), 17);
    QTest::keyClick(octave, Qt::Key_Right);
    EXPECT_EQ(window.oscilloscope()->zoom_slider()->value(), 2);
    EXPECT_EQ(window.oscilloscope()->waveform()->window_seconds(), 0.05);
    QTest::keyClick(combo, Qt::Key_Left);
    EXPECT_EQ(window.oscilloscope()->zoom_slider()->value(), 1);

    // Each End pairs a slider set to one of its limits with the key that would push it past that
    // limit.
    struct End {
        QSlider* slider;
        int value;
        Qt::Key key;
    };
    for (const End& end : {End{window.oscilloscope()->zoom_slider(), 6, Qt::Key_Right}, End{window.oscilloscope()->zoom_slider(), 0, Qt::Key_Left},
                           End{window.oscilloscope()->gain_slider(), 40, Qt::Key_Up}, End{window.oscilloscope()->gain_slider(), 1, Qt::Key_Down}}) {
        SCOPED_TRACE(end.value);
        end.slider->setValue(end.value);
        // At the limit the key is still swallowed: the slider stays put, and neither the octave
        // slider nor the combo receives the key.
        QTest::keyClick(octave, end.key);
        QTest::keyClick(combo, end.key);
        EXPECT_EQ(end.slider->value(), end.value);
    }
    // None of these keys reached the widgets they were sent to.
    EXPECT_EQ(combo->currentIndex(), instrument);
    EXPECT_EQ(octave->value(), octave_value);
}

// Up on a spin box inside a dialog of the window leaves the spin box at 5 and raises the window's
// gain from 16 to 17.
TEST_F(OscilloscopeTest, ArrowKeysInADialogMoveTheSlidersInstead) {
    QDialog dialog(&window);
    auto* spin = new QSpinBox(&dialog);
    spin->setValue(5);
    (new QVBoxLayout(&dialog))->addWidget(spin);
    dialog.show();
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(spin->value(), 5);
    EXPECT_EQ(window.oscilloscope()->gain_slider()->value(), 17);
}

TEST_F(OscilloscopeTest, HeldArrowKeysMoveOnlyOnce) {
    // One plain press of Right, then five auto-repeat presses each of Right and of Up. Only the
    // plain press counts, so the zoom goes from 1 to 2 and the gain stays at 16, since every Up
    // carries the repeat flag.
    QTest::keyPress(window.top_bar()->instrument_combo(), Qt::Key_Right);
    for (int repeat = 0; repeat < 5; ++repeat) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), /*autorep=*/true);
        QApplication::sendEvent(window.top_bar()->instrument_combo(), &press);
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), /*autorep=*/true);
        QApplication::sendEvent(window.top_bar()->instrument_combo(), &up);
    }
    QTest::keyRelease(window.top_bar()->instrument_combo(), Qt::Key_Right);
    EXPECT_EQ(window.oscilloscope()->zoom_slider()->value(), 2);
    EXPECT_EQ(window.oscilloscope()->gain_slider()->value(), 16);
}

// Qt on X11 does not always mark a held key's repeats: they may come as a plain
// release and press, both stamped with the same server time.
TEST_F(OscilloscopeTest, HeldArrowKeysMoveOnlyOnceAlsoWhenRepeatsComeAsPlainReleaseAndPress) {
    QWidget* target = window.top_bar()->instrument_combo();
    // Builds key events without the repeat flag but with an explicit timestamp, so repetition can
    // only be told from the timing.
    const auto send = [&](QEvent::Type type, Qt::Key key, unsigned long timestamp) {
        QKeyEvent event(type, key, Qt::NoModifier);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::KeyPress, Qt::Key_Right, 1000);
    // Repeats every 33 ms from 1500 to 1980, each release and the following press sharing one
    // timestamp. The test expects them all to be read as the held key, so only the press at 1000
    // moves the zoom, from 1 to 2.
    for (unsigned long time = 1500; time < 2000; time += 33) {
        send(QEvent::KeyRelease, Qt::Key_Right, time);
        send(QEvent::KeyPress, Qt::Key_Right, time);
    }
    send(QEvent::KeyRelease, Qt::Key_Right, 2100);
    EXPECT_EQ(window.oscilloscope()->zoom_slider()->value(), 2);

    // The next press of the key is a new one, and so is a press of another key.
    send(QEvent::KeyPress, Qt::Key_Right, 2400);
    // The press at 2400 follows a release at 2100 with a different stamp, so it moves the zoom to
    // 3. Up pressed at 2500 shares Right's release stamp, yet it is a different key and raises the
    // gain to 17.
    send(QEvent::KeyRelease, Qt::Key_Right, 2500);
    send(QEvent::KeyPress, Qt::Key_Up, 2500);
    send(QEvent::KeyRelease, Qt::Key_Up, 2600);
    EXPECT_EQ(window.oscilloscope()->zoom_slider()->value(), 3);
    EXPECT_EQ(window.oscilloscope()->gain_slider()->value(), 17);
}

