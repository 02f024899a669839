// The MIDI transport of the main window, driven through its real buttons and
// slider with real MIDI files, played on the engine's own clock (no sound
// output here: the engine renders into nothing at the audio rate).
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/info_panel.h"
#include "gui/piano_keyboard.h"
#include "gui/tuning_comparison.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::MainWindow;
using gui::test::calls_to;
using midi_playback::MidiPlayer;
using synth::test::clear_fluid_calls;
using synth::test::fluid_calls;

namespace {

// An off time that never comes: the file has no note-off for that note.
constexpr std::uint32_t NEVER = UINT32_MAX;

// One note of a test file: where it starts and stops in milliseconds, its key, and its velocity.
// An off time of NEVER leaves the note without a note-off event.
struct TimedNote {
    std::uint32_t on_ms;
    std::uint32_t off_ms;
    int note;
    int velocity = 90;
};

// A format 0 file in which one tick is one millisecond (1000 ticks per
// quarter at 60 bpm); its length is `end_ms`.
void write_midi(const QString& path, std::vector<TimedNote> notes, std::uint32_t end_ms) {
    // One timed MIDI event as raw bytes, placed at an absolute millisecond before sorting.
    struct Event {
        std::uint32_t ms;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Event> events;
    for (const TimedNote& n : notes) {
        // By the MIDI standard, 0x90 and 0x80 are note-on and note-off on channel 0. The note-off
        // is written with velocity 0.
        events.push_back({n.on_ms, {0x90, static_cast<std::uint8_t>(n.note), static_cast<std::uint8_t>(n.velocity)}});
        if (n.off_ms != NEVER) events.push_back({n.off_ms, {0x80, static_cast<std::uint8_t>(n.note), 0}});
    }
    // The end-of-track meta event, at end_ms, fixes the file's length. With no notes and end_ms 0,
    // the file ends at once.
    events.push_back({end_ms, {0xFF, 0x2F, 0x00}});
    // The sort is stable so that events at the same millisecond keep the order they were pushed
    // in. For example, {100,1500,60} followed by {1500,1900,67} writes key 60's note-off before
    // key 67's note-on, and an end that coincides with the last note-off stays after it.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.ms < b.ms; });

    // The track begins with a tempo event at delta 0; together with the header's division, this is
    // what makes one tick one millisecond.
    std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
    std::uint32_t now = 0;
    for (const Event& e : events) {
        // The events are sorted, so each delta is the non-negative gap to the previous event. If a
        // note's off time comes before its on time, it is simply written earlier.
        std::uint32_t delta = e.ms - now;
        now = e.ms;
        std::vector<std::uint8_t> vlq = {static_cast<std::uint8_t>(delta & 0x7F)};
        while ((delta >>= 7) != 0) vlq.insert(vlq.begin(), static_cast<std::uint8_t>(0x80 | (delta & 0x7F)));
        track.insert(track.end(), vlq.begin(), vlq.end());
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k'};
    // The track length goes in four big-endian bytes; a 300-byte track, for example, gives 00 00
    // 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(track.size() >> shift));
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// The three transport states whose button and slider pattern expect_state checks.
enum class State { no_file, playing, ready };

// A fixture holding one window, a temporary folder for the test files, and the answer the window's
// open dialog will give.
struct TransportTest : ::testing::Test {
    MainWindow window{gui::test::window_options()};
    QTemporaryDir dir;
    QString chosen;  // what the open dialog answers; empty cancels

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The chooser reads chosen at the moment of each click, so tests can change the answer
        // between clicks without setting the chooser again.
        window.set_file_chooser([this](QWidget*, const QString&, const QString&, const QString&) { return chosen; });
        // Clears the call log once the window has been built, so call counts cover only what each
        // test itself does.
        clear_fluid_calls();
    }

    QString file(const char* name, std::vector<TimedNote> notes, std::uint32_t end_ms) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        write_midi(path, std::move(notes), end_ms);
        return path;
    }

    // Sets the dialog's answer and clicks "open". A file that reads correctly starts playing
    // straight away.
    void open(const QString& path) {
        chosen = path;
        QTest::mouseClick(window.transport()->open_button(), Qt::LeftButton);
    }

    void expect_state(State state, const QString& file_label) {
        // "Open" is disabled only while a file is playing, and "replay" is enabled only when a
        // file is ready; the slider needs a file at all.
        EXPECT_EQ(window.transport()->open_button()->isEnabled(), state != State::playing);
        EXPECT_EQ(window.transport()->replay_button()->isEnabled(), state == State::ready);
        // "Detener" silences every source at any time.
        EXPECT_TRUE(window.transport()->stop_button()->isEnabled());
        EXPECT_EQ(window.transport()->position_slider()->isEnabled(), state != State::no_file);
        EXPECT_EQ(window.transport()->file_label()->text(), file_label);
    }

    // Blocks the GUI thread, without delivering anything, until the
    // synthesizer has started `key` on the main channel: the window has not
    // heard of it yet.
    static void wait_for_sounding(int key) {
        // Polls the synthesizer's call log with plain sleeps for up to five seconds. No events are
        // processed in the meantime, so the window's queued notice of the note is still waiting
        // when this returns.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (calls_to("noteon", 0, key) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The note must have started exactly once; a timeout shows up as zero.
        ASSERT_EQ(calls_to("noteon", 0, key), 1);
    }

    // Builds a style option from the slider's current range and position, so the style reports the
    // handle's rectangle where the real widget draws it. A press at its centre grabs the handle
    // instead of paging the slider.
    QPoint handle_centre() {
        QSlider* slider = window.transport()->position_slider();
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.subControls = QStyle::SC_All;
        return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    }

    // Presses the slider's handle with the mouse, moves it to `value` as a
    // drag would, and releases it.
    void drag_handle_to(int value) {
        const QPoint handle = handle_centre();
        QTest::mousePress(window.transport()->position_slider(), Qt::LeftButton, {}, handle);
        // Pressing the handle puts the transport into seeking mode, which the value change and
        // release below depend on.
        ASSERT_TRUE(window.transport()->is_seeking());
        // Setting the value while the button is held stands in for a drag; the seek takes effect
        // only on release.
        window.transport()->position_slider()->setValue(value);
        QTest::mouseRelease(window.transport()->position_slider(), Qt::LeftButton, {}, handle);
    }
};

}  // namespace

TEST_F(TransportTest, StateTableThroughTheButtons) {
    expect_state(State::no_file, "Sin archivo MIDI");
    // Without a file, both the position and the length read zero.
    EXPECT_EQ(window.transport()->position_label()->text(), "0:00 / 0:00");

    // An empty answer is a cancelled dialog; the state must not change.
    chosen.clear();  // cancelled dialog
    QTest::mouseClick(window.transport()->open_button(), Qt::LeftButton);
    expect_state(State::no_file, "Sin archivo MIDI");

    const QString long_file = file("largo.mid", {{50, 9000, 60}}, 10000);
    open(long_file);
    expect_state(State::playing, "largo.mid");
    EXPECT_EQ(window.transport()->position_label()->text(), "0:00 / 0:10");

    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);
    expect_state(State::ready, "largo.mid");
    // The dialog still answers largo.mid, so "open" in the ready state reads that file again and
    // plays it.
    QTest::mouseClick(window.transport()->open_button(), Qt::LeftButton);  // still answers largo.mid
    expect_state(State::playing, "largo.mid");
    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);

    chosen.clear();
    QTest::mouseClick(window.transport()->open_button(), Qt::LeftButton);
    // Cancelling while ready keeps the file that was loaded.
    expect_state(State::ready, "largo.mid");

    QTest::mouseClick(window.transport()->replay_button(), Qt::LeftButton);
    expect_state(State::playing, "largo.mid");
    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);

    // The end of the file makes the transport ready; a replay starts at 0:00.
    open(file("corto.mid", {{10, 150, 62}}, 200));
    expect_state(State::playing, "corto.mid");
    // The file is 200 ms long, so it soon reaches its end and becomes ready on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.transport()->replay_button()->isEnabled(); }, 3000));
    expect_state(State::ready, "corto.mid");
    // At the end, the slider stands well past its middle, the end of a 0–1000 range.
    EXPECT_GT(window.transport()->position_slider()->value(), 500);
    QTest::mouseClick(window.transport()->replay_button(), Qt::LeftButton);
    expect_state(State::playing, "corto.mid");
    EXPECT_EQ(window.transport()->position_slider()->value(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.transport()->replay_button()->isEnabled(); }, 3000));
    // The log was cleared only in SetUp, so key 62 counts once for the first play and once for the
    // replay.
    EXPECT_EQ(calls_to("noteon", 0, 62), 2);
}

TEST_F(TransportTest, ALongFileNameIsCutInTheMiddleAndTheWindowKeepsItsWidth) {
    window.show();
    const int width = window.minimumSizeHint().width();
    const QString name = "coral_a_cuatro_voces_en_mesotonico_para_comparar_con_el_temperamento_igual.mid";
    open(file(name.toUtf8().constData(), {{0, 500, 60}}, 600));
    const QString shown = window.transport()->file_label()->text();
    // The name is cut in the middle with an ellipsis, keeping its start and its ".mid" ending; the
    // tooltip holds the whole name.
    EXPECT_TRUE(shown.startsWith("coral_a") && shown.endsWith(".mid") && shown.contains("…")) << shown.toStdString();
    EXPECT_EQ(window.transport()->file_label()->toolTip(), name);
    // Processing the pending events first lets any layout change caused by the new label happen
    // before the width is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.minimumSizeHint().width(), width);
}

TEST_F(TransportTest, NotesAFileLeavesSoundingEndWithIt) {
    // 64 is never released; 60 is, and a computer-keyboard note held by the
    // user meanwhile is not the file's to end.
    open(file("sin_final.mid", {{10, 100, 60}, {20, NEVER, 64}}, 200));
    // A note from the computer keyboard, held down while the file plays.
    emit window.computer_keys()->note_on(72);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.transport()->replay_button()->isEnabled(); }, 3000));
    expect_state(State::ready, "sin_final.mid");
    EXPECT_EQ(window.active_notes(), (std::set<int>{72}));
    // Key 64 never had a note-off in the file, so exactly one note-off comes from the end of the
    // file itself.
    EXPECT_EQ(calls_to("noteoff", 0, 64), 1);
    EXPECT_EQ(window.keyboard()->active_notes().count(64), 0U);
    EXPECT_EQ(window.keyboard()->active_notes().count(72), 1U);
    emit window.computer_keys()->note_off(72);
}

TEST_F(TransportTest, AnUnreadableFileWarnsAndChangesNothing) {
    const QString broken = dir.filePath("roto.mid");
    std::ofstream(broken.toStdString()) << "MThd but not really";
    QString warning;
    // Arms a zero-delay timer before the open. The warning's modal dialog runs its own event loop,
    // which fires the timer, and the timer stores the text and accepts the box so that the open
    // can return.
    auto answer_warning = [&warning] {
        QTimer::singleShot(0, [&warning] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                warning = box->text();
                box->accept();
            }
        });
    };

    answer_warning();
    open(broken);
    EXPECT_TRUE(warning.startsWith("No se pudo abrir el archivo MIDI «roto.mid».\n\nMotivo: ")) << warning.toStdString();
    // A file that fails to read leaves no file, no length, and a label that still says there is
    // none.
    expect_state(State::no_file, "Sin archivo MIDI");
    EXPECT_EQ(window.transport()->position_label()->text(), "0:00 / 0:00");

    open(file("bueno.mid", {{10, 100, 60}}, 4000));
    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);
    warning.clear();
    answer_warning();
    open(broken);
    EXPECT_FALSE(warning.isEmpty());
    // A failed open after a good file keeps the good file in the ready state, with its full
    // 4-second length.
    expect_state(State::ready, "bueno.mid");
    EXPECT_EQ(window.transport()->current_file(), dir.filePath("bueno.mid"));
    EXPECT_DOUBLE_EQ(window.transport()->duration_seconds(), 4.0);
    // The stopped player has been released, and the failed read created no new one.
    EXPECT_TRUE(window.transport()->player().isNull());
}

// A file is read once, when it is opened: replays and seeks play what was
// read, even after the file has gone.
TEST_F(TransportTest, AFileIsReadOnceSoReplayPlaysWhatWasOpened) {
    const QString path = file("fugaz.mid", {{10, 100, 60}}, 4000);
    open(path);
    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);
    // The file is removed while the transport is ready; the replay below plays what was read when
    // the file was opened.
    QFile::remove(path);
    clear_fluid_calls();
    QTest::mouseClick(window.transport()->replay_button(), Qt::LeftButton);
    expect_state(State::playing, "fugaz.mid");
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls_to("noteon", 0, 60) == 1; }, 3000));
}

// A note the synthesizer started just before "Detener", before the window
// heard of it, ends with the stop and never shows.
TEST_F(TransportTest, ANoteStartedJustBeforeStopEndsAndNeverShows) {
    open(file("nota.mid", {{100, 5000, 60}}, 6000));
    wait_for_sounding(60);
    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);
    // The wait lets reports the stopped player queued before the stop reach the window; none of
    // them may bring the note back.
    QTest::qWait(200);  // whatever the stopped player could still report
    // The note can be ended either by its own note-off or by the channel-wide all-notes-off.
    EXPECT_GE(calls_to("noteoff", 0, 60) + calls_to("all_notes_off", 0), 1);
    EXPECT_EQ(window.engine().active_voice_count(), 0);
    EXPECT_TRUE(window.active_notes().empty());
    EXPECT_TRUE(window.keyboard()->active_notes().empty());
    expect_state(State::ready, "nota.mid");
}

// A seek right after the synthesizer started a note the window has not shown
// yet: the note ends, never shows, and the replaced player is released.
TEST_F(TransportTest, ASeekEndsWhatTheReplacedPlayerStartedAndReleasesIt) {
    open(file("dos.mid", {{100, 8000, 60}, {8000, 9000, 64}}, 10000));
    wait_for_sounding(60);
    // A guarded pointer becomes null once the player is deleted, which lets the test watch the
    // replaced player being released.
    const QPointer<MidiPlayer> replaced = window.transport()->player();
    // 500 of the 0–1000 slider range in a 10-second file is 5 s.
    drag_handle_to(500);  // from 5 s
    const QPointer<MidiPlayer> current = window.transport()->player();
    ASSERT_FALSE(current.isNull());
    ASSERT_NE(current.data(), replaced.data());

    ASSERT_TRUE(QTest::qWaitFor([&] { return replaced.isNull(); }, 3000));
    QTest::qWait(100);
    // At 5 s, key 60 (0.1–8 s) is not struck again and key 64 is not due until 8 s, so no voice is
    // sounding.
    EXPECT_EQ(window.engine().active_voice_count(), 0);
    EXPECT_TRUE(window.active_notes().empty());
    expect_state(State::playing, "dos.mid");
    EXPECT_EQ(window.transport()->player().data(), current.data());
    EXPECT_TRUE(current->is_playing());
    EXPECT_TRUE(window.transport()->position_label()->text().startsWith("0:05")) << window.transport()->position_label()->text().toStdString();
}

TEST_F(TransportTest, SeekingWhilePlaying) {
    // Length 4 s: key 60 from 0.05 s, key 62 struck during the hold, key 64 after the new position.
    open(file("busqueda.mid", {{50, 3500, 60}, {400, 1500, 62}, {3200, 3600, 64}}, 4000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.active_notes().count(60) == 1; }, 3000));

    QSlider* slider = window.transport()->position_slider();
    const QPoint handle = handle_centre();
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    ASSERT_TRUE(window.transport()->is_seeking());
    // The slider value and label are taken as the handle is pressed; while it is held, playback
    // goes on and the display stays still.
    const int held_value = slider->value();
    const QString held_label = window.transport()->position_label()->text();
    // The sound goes on while the display stands still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.active_notes().count(62) == 1; }, 3000));
    QTest::qWait(100);
    EXPECT_EQ(slider->value(), held_value);
    EXPECT_EQ(window.transport()->position_label()->text(), held_label);

    // 750 of 1000 in a 4-second file is 3 s. The log is cleared so that only the calls made by the
    // release are counted.
    slider->setValue(750);
    clear_fluid_calls();
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle);
    EXPECT_FALSE(window.transport()->is_seeking());
    // The release silences channel 0 once before playing from the new position.
    EXPECT_EQ(calls_to("all_notes_off", 0), 1);
    EXPECT_TRUE(window.active_notes().empty());
    EXPECT_TRUE(window.keyboard()->active_notes().empty());
    EXPECT_EQ(window.transport()->position_label()->text(), "0:03 / 0:04");
    EXPECT_EQ(slider->value(), 750);

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.active_notes().count(64) == 1; }, 3000));
    // Keys 60 and 62 began before 3 s, so they are not struck again; only key 64, at 3.2 s, plays.
    EXPECT_EQ(calls_to("noteon", 0, 60), 0);
    EXPECT_EQ(calls_to("noteon", 0, 62), 0);
    expect_state(State::playing, "busqueda.mid");
}

TEST_F(TransportTest, ReleasingTheHandleWhileReadyPlaysFromThere) {
    open(file("listo.mid", {{100, 1500, 60}, {2100, 2500, 67}}, 4000));
    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);
    clear_fluid_calls();
    // 500 of 1000 in a 4-second file is 2 s, between key 60 (0.1–1.5 s) and key 67 (2.1 s).
    drag_handle_to(500);
    expect_state(State::playing, "listo.mid");
    EXPECT_EQ(window.transport()->position_label()->text(), "0:02 / 0:04");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.transport()->replay_button()->isEnabled(); }, 3000));
    EXPECT_EQ(calls_to("noteon", 0, 60), 0);
    EXPECT_EQ(calls_to("noteon", 0, 67), 1);
}

TEST_F(TransportTest, AClickOnTheGrooveSeeksToWhereItWasClicked) {
    open(file("clic.mid", {{100, 1500, 60}, {1500, 1900, 67}, {3700, 3900, 72}}, 4000));
    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);
    clear_fluid_calls();
    QSlider* slider = window.transport()->position_slider();
    // Three quarters along the groove, far from the handle at the start: the
    // handle's centre goes there (a page step would have moved it by 10).
    const QPoint where(slider->width() * 3 / 4, slider->height() / 2);
    QTest::mouseClick(slider, Qt::LeftButton, {}, where);
    EXPECT_GE(slider->value(), 650);
    EXPECT_LE(slider->value(), 900);
    expect_state(State::playing, "clic.mid");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.transport()->replay_button()->isEnabled(); }, 3000));
    EXPECT_EQ(calls_to("noteon", 0, 60), 0);
    EXPECT_EQ(calls_to("noteon", 0, 67), 0);
    // Only key 72, at 3.7 s, lies after the clicked position.
    EXPECT_EQ(calls_to("noteon", 0, 72), 1);
}

TEST_F(TransportTest, PositionDisplay) {
    struct Case {
        double length;
        double seconds;
        const char* label;
        // The range is 0 to 1000, so the value is seconds / length × 1000, clamped to the end and
        // rounded to nearest-even. 1 s of 16 s gives 62.5, which becomes 62.
        int slider;  // expected value; the slider starts at 400
    };
    const Case cases[] = {
        {200.0, 65.0, "1:05 / 3:20", 325},
        {200.0, 250.0, "4:10 / 3:20", 1000},  // beyond the end
        {16.0, 1.0, "0:01 / 0:16", 62},       // 62.5 to the even neighbour
        {16.0, 3.0, "0:03 / 0:16", 188},      // 187.5 likewise
        {4503.0, 4503.0, "75:03 / 75:03", 1000},
        {0.0, 0.0, "0:00 / 0:00", 400},  // a 0-length file leaves the slider alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QSlider slider;
        slider.setRange(0, gui::MidiTransport::SLIDER_RESOLUTION);
        slider.setValue(400);
        QLabel label;
        // Updates a bare slider and label, without any window, so the arithmetic is checked on its
        // own.
        gui::MidiTransport::show_position(&slider, &label, c.seconds, c.length);
        EXPECT_EQ(label.text(), c.label);
        EXPECT_EQ(slider.value(), c.slider);
    }

    const std::pair<double, const char*> formats[] = {
        {0.0, "0:00"}, {61.5, "1:01"}, {615.0, "10:15"}, {59.999, "0:59"}, {-3.0, "0:00"}, {4503.0, "75:03"}};
    for (const auto& [seconds, text] : formats) EXPECT_EQ(gui::format_seconds(seconds), text) << seconds;
}

TEST_F(TransportTest, AZeroLengthFileNeverMovesTheSlider) {
    open(file("diez.mid", {{100, 900, 60}}, 10000));
    // The slider is left at 500 by a 10-second file before the empty file is opened.
    drag_handle_to(500);
    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);
    open(file("vacio.mid", {}, 0));
    // The empty file ends straight away, which makes the transport ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.transport()->replay_button()->isEnabled(); }, 3000));
    EXPECT_EQ(window.transport()->position_label()->text(), "0:00 / 0:00");
    // The zero length leaves the slider where the previous file put it.
    EXPECT_EQ(window.transport()->position_slider()->value(), 500);
}

TEST_F(TransportTest, StopReleasesEveryNoteOfBothChannels) {
    open(file("acorde.mid", {{20, 9000, 60}, {20, 9000, 64}}, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.active_notes().size() == 2; }, 3000));
    // The G key from the computer keyboard gives G4, key 67, which joins the file's 60 and 64 as
    // an external note.
    QTest::keyPress(window.keyboard(), Qt::Key_G);  // G4 from the computer keyboard
    emit window.chart()->note_preview_on(440.0);              // a chart preview on channel 1
    ASSERT_EQ(window.external_active_notes(), (std::set<int>{60, 64, 67}));
    clear_fluid_calls();

    QTest::mouseClick(window.transport()->stop_button(), Qt::LeftButton);
    // "Detener" sends one all-notes-off on each of the two channels, covering the file, the
    // keyboard and the chart preview.
    EXPECT_EQ(calls_to("all_notes_off", 0), 1);
    EXPECT_EQ(calls_to("all_notes_off", 1), 1);
    EXPECT_TRUE(window.external_active_notes().empty());
    EXPECT_TRUE(window.active_notes().empty());
    EXPECT_TRUE(window.keyboard()->active_notes().empty());
    EXPECT_TRUE(window.chart()->active_degrees().empty());
    EXPECT_EQ(window.info_panel()->value_text(gui::InfoPanel::NOTE_ROW), "-");
    // Releases the key that was pressed, so the keyboard widget is not left with a held key.
    QTest::keyRelease(window.keyboard(), Qt::Key_G);
}

TEST(TransportLifetime, ClosingOrDestroyingTheWindowWhilePlaying) {
    QTemporaryDir dir;
    const QString path = dir.filePath("largo.mid");
    write_midi(path, {{10, 9000, 60}}, 10000);
    // Covers both endings: the window is closed and then destroyed, or destroyed while still open.
    for (const bool close_first : {true, false}) {
        SCOPED_TRACE(close_first ? "closed" : "destroyed without closing");
        QPointer<MidiPlayer> player;
        {
            MainWindow window(gui::test::window_options());
            window.set_file_chooser([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
            window.show();
            QTest::mouseClick(window.transport()->open_button(), Qt::LeftButton);
            player = window.transport()->player();
            ASSERT_TRUE(QTest::qWaitFor([&] { return window.active_notes().count(60) == 1; }, 3000));
            // Clears the log so that the order of silencing and synthesizer deletion can be read
            // from the close alone.
            clear_fluid_calls();
            if (close_first) {
                window.close();
                EXPECT_TRUE(window.engine().is_closed());
                EXPECT_TRUE(player.isNull() || !player->is_playing());
                // Silenced before the synthesizer went away.
                const auto& calls = fluid_calls();
                const auto silence = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.function == "all_notes_off"; });
                const auto gone = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.function == "delete_fluid_synth"; });
                // In the call log, all-notes-off comes before the synthesizer is deleted, so no
                // voice is left sounding into a deleted synthesizer.
                EXPECT_LT(silence, gone);
                EXPECT_NE(gone, calls.end());
                // Queued signals from the player arrive after the close but while the window still
                // exists.
                QTest::qWait(50);  // late signals reach a closed window
            }
        }
        // Either way, the player is gone once the window has been destroyed.
        EXPECT_TRUE(player.isNull());
    }
}
