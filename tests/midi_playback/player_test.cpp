#include "midi_playback/player.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mp = tonvela::midi_playback;

namespace {

using Clock = std::chrono::steady_clock;

const QString DATA_DIR = QStringLiteral(TONVELA_MIDI_TEST_DATA);

// Latest acceptable emission after an event's due time: one scheduler
// wake-up on a busy 2-core machine, not a 0.05 s sleep too many.
constexpr double LATE_TOLERANCE = 0.03;

struct TimedBytes {
    std::uint32_t ms;  // absolute time of the event
    std::vector<std::uint8_t> bytes;
};

// Writes a format 0 file in which one tick is one millisecond (1000 ticks per
// quarter note at 60 bpm).
QString write_file(const QTemporaryDir& dir, const char* name, const std::vector<TimedBytes>& events) {
    std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
    std::uint32_t now = 0;
    auto put_vlq = [&track](std::uint32_t v) {
        std::uint8_t groups[4];
        int n = 0;
        do {
            groups[n++] = v & 0x7F;
            v >>= 7;
        } while (v != 0);
        while (n-- > 0) track.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    };
    for (const TimedBytes& e : events) {
        put_vlq(e.ms - now);
        now = e.ms;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8,
                                      'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(track.size() >> shift));
    file.insert(file.end(), track.begin(), track.end());
    const QString path = dir.filePath(QString::fromLatin1(name));
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return path;
}

struct Emission {
    enum Kind { on, off, position, finished } kind;
    int note = -1;
    int velocity = -1;
    double seconds = 0.0;  // of position_changed
    double at = 0.0;  // seconds since just before start(), measured on the player thread
};

// Records the signals on the player thread itself, so that emission times
// are exact and the order is the order of emission.
class Recorder {
public:
    explicit Recorder(mp::MidiPlayer& player) {
        QObject::connect(&player, &mp::MidiPlayer::note_on, &player,
                         [this](int n, int v) { add({Emission::on, n, v}); }, Qt::DirectConnection);
        QObject::connect(&player, &mp::MidiPlayer::note_off, &player,
                         [this](int n) { add({Emission::off, n}); }, Qt::DirectConnection);
        QObject::connect(&player, &mp::MidiPlayer::position_changed, &player,
                         [this](double s) { add({Emission::position, -1, -1, s}); },
                         Qt::DirectConnection);
        QObject::connect(&player, &mp::MidiPlayer::playback_finished, &player,
                         [this] { add({Emission::finished}); }, Qt::DirectConnection);
    }

    void mark_start() { _t0 = Clock::now(); }
    double seconds_since_start() const { return std::chrono::duration<double>(Clock::now() - _t0).count(); }

    std::vector<Emission> emissions() const {
        std::lock_guard lock(_mutex);
        return _emissions;
    }

private:
    void add(Emission e) {
        e.at = seconds_since_start();
        std::lock_guard lock(_mutex);
        _emissions.push_back(e);
    }

    Clock::time_point _t0 = Clock::now();
    mutable std::mutex _mutex;
    std::vector<Emission> _emissions;
};

std::vector<Emission> play(mp::MidiPlayer& player) {
    Recorder recorder(player);
    recorder.mark_start();
    player.start();
    EXPECT_TRUE(player.wait(5000));
    return recorder.emissions();
}

struct Note {
    Emission::Kind kind;
    int note;
    int velocity;
    double time;  // seconds from the beginning of the file
};

// What every run must show: positions never go back and never start before
// the offset; every note is preceded by a position at or past its time, and
// both that position and the note's emission come no later than
// LATE_TOLERANCE after the note is due (emission times counted from the
// first signal, which the player sends at its start instant, so that the
// thread's start-up does not count); playback_finished comes once, last.
void check_run(const std::vector<Emission>& run, const std::vector<Note>& notes, double offset) {
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(run.back().kind, Emission::finished);
    EXPECT_EQ(std::count_if(run.begin(), run.end(), [](const Emission& e) { return e.kind == Emission::finished; }), 1);

    std::size_t next_note = 0;
    double last_position = offset;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const Emission& e = run[i];
        if (e.kind == Emission::position) {
            EXPECT_GE(e.seconds, last_position);
            last_position = e.seconds;
            continue;
        }
        if (e.kind == Emission::finished) continue;
        SCOPED_TRACE("note signal " + std::to_string(next_note));
        ASSERT_LT(next_note, notes.size()) << "unexpected note " << e.note;
        const Note& want = notes[next_note++];
        EXPECT_EQ(e.kind, want.kind);
        EXPECT_EQ(e.note, want.note);
        if (want.kind == Emission::on) {
            EXPECT_EQ(e.velocity, want.velocity);
        }
        ASSERT_GT(i, 0u);
        ASSERT_EQ(run[i - 1].kind, Emission::position) << "a note signal without a position before it";
        EXPECT_GE(run[i - 1].seconds, want.time - 1e-9);
        EXPECT_LE(run[i - 1].seconds, want.time + LATE_TOLERANCE);
        EXPECT_LE(e.at - run.front().at, want.time - offset + LATE_TOLERANCE);
    }
    EXPECT_EQ(next_note, notes.size());
}

class MidiPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }

    // Percussion note 38 at 0.105 s, released by a velocity-0 note-on at
    // 0.205 s; at 0.205 s also note 62 struck, then released by a note-off at
    // 0.305 s. The times fall between multiples of the longest sleep, so a
    // player that always slept that long would be late.
    QString four_events() {
        return write_file(_dir, "four.mid",
                          {{105, {0x99, 38, 90}},
                           {205, {0x99, 38, 0}},
                           {205, {0x90, 62, 70}},
                           {305, {0x80, 62, 40}}});
    }

    QTemporaryDir _dir;
};

TEST_F(MidiPlayerTest, StartOffsetChoosesTheEventsAndVelocityZeroArrivesAsNoteOff) {
    const QString path = four_events();
    const Note drum_on{Emission::on, 38, 90, 0.105};
    const Note drum_off{Emission::off, 38, 0, 0.205};
    const Note tone_on{Emission::on, 62, 70, 0.205};
    const Note tone_off{Emission::off, 62, 0, 0.305};
    struct Case {
        double offset;
        std::vector<Note> notes;
    };
    const Case cases[] = {
        {0.0, {drum_on, drum_off, tone_on, tone_off}},  // before every event
        {0.105, {drum_on, drum_off, tone_on, tone_off}},  // exactly at the first
        {0.15, {drum_off, tone_on, tone_off}},  // a note-off of a note begun earlier still comes
        {0.205, {drum_off, tone_on, tone_off}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        mp::MidiPlayer player(path, c.offset);
        check_run(play(player), c.notes, c.offset);
    }
}

TEST_F(MidiPlayerTest, EqualTimesComeBackToBackEachAfterItsOwnPosition) {
    const QString path = write_file(_dir, "chord.mid",
                                    {{50, {0x90, 60, 80}}, {50, {0x90, 64, 81}}, {50, {0x90, 67, 82}}});
    mp::MidiPlayer player(path);
    const std::vector<Emission> run = play(player);
    check_run(run,
              {{Emission::on, 60, 80, 0.05}, {Emission::on, 64, 81, 0.05}, {Emission::on, 67, 82, 0.05}},
              0.0);
    // position, note, position, note, position, note, finished at the end.
    ASSERT_GE(run.size(), 7u);
    for (std::size_t i = run.size() - 7; i + 1 < run.size(); i += 2) {
        EXPECT_EQ(run[i].kind, Emission::position);
        EXPECT_EQ(run[i + 1].kind, Emission::on);
    }
}

TEST_F(MidiPlayerTest, NothingToPlayFinishesAtOnceWithoutAnyOtherSignal) {
    const QString no_notes = write_file(_dir, "no_notes.mid", {{100, {0xC0, 5}}, {400, {0xB0, 7, 100}}});
    const QString path = four_events();
    struct Case {
        const char* what;
        QString path;
        double offset;
        bool stop_before_start;
    };
    const Case cases[] = {
        {"file without notes", no_notes, 0.0, false},
        {"offset beyond the last note", path, 0.306, false},
        {"stopped before start", path, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mp::MidiPlayer player(c.path, c.offset);
        if (c.stop_before_start) player.stop();
        const std::vector<Emission> run = play(player);
        ASSERT_EQ(run.size(), 1u);
        EXPECT_EQ(run[0].kind, Emission::finished);
        // Well before the 0.3-0.4 s that the files' events span; the bound
        // leaves room for a slow thread start under a sanitizer.
        EXPECT_LT(run[0].at, 0.2);
    }
}

TEST_F(MidiPlayerTest, StopIsNoticedWithinOneShortSleep) {
    const QString path = write_file(_dir, "long_rest.mid", {{5000, {0x90, 60, 80}}});
    mp::MidiPlayer player(path);
    Recorder recorder(player);
    recorder.mark_start();
    player.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(130));
    const double stop_at = recorder.seconds_since_start();
    player.stop();
    ASSERT_TRUE(player.wait(2000));
    const std::vector<Emission> run = recorder.emissions();
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(run.back().kind, Emission::finished);
    EXPECT_LT(run.back().at - stop_at, 0.06);
    for (const Emission& e : run) {
        EXPECT_TRUE(e.kind == Emission::position || e.kind == Emission::finished);
    }
    // During the rest the position was reported at every wake-up.
    EXPECT_GE(run.size(), 3u);
}

TEST_F(MidiPlayerTest, SignalsReachTheGuiThreadInOrderAndFinishOnce) {
    mp::MidiPlayer player(four_events());
    QObject receiver;  // lives on this (the GUI) thread: deliveries are queued
    std::vector<int> notes;
    int finished = 0;
    QEventLoop loop;
    QObject::connect(&player, &mp::MidiPlayer::note_on, &receiver, [&](int n, int) {
        EXPECT_EQ(QThread::currentThread(), receiver.thread());
        notes.push_back(n);
    });
    QObject::connect(&player, &mp::MidiPlayer::note_off, &receiver, [&](int n) { notes.push_back(-n); });
    QObject::connect(&player, &mp::MidiPlayer::playback_finished, &receiver, [&] {
        ++finished;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    player.start();
    loop.exec();
    ASSERT_TRUE(player.wait(1000));
    QCoreApplication::processEvents();
    EXPECT_EQ(notes, (std::vector<int>{38, -38, 62, -62}));
    EXPECT_EQ(finished, 1);
}

TEST(MidiPlayerFile, NoteEventsKeepTheTimeOfDroppedMessagesAndUnreadableFilesThrow) {
    // In this file a tempo event 0.5 s in is followed, at the same instant, by
    // the drum note 36 (see data/mido_format0.mid.expected).
    const std::vector<mp::NoteEvent> events =
        mp::read_note_events(std::filesystem::path(TONVELA_MIDI_TEST_DATA) / "mido_format0.mid");
    ASSERT_EQ(events.size(), 8u);
    EXPECT_NEAR(events[4].time, 0.5, 1e-12);
    EXPECT_EQ(events[4].message.note, 36);
    EXPECT_NEAR(events[7].time, 1.625, 1e-12);
    EXPECT_EQ(events[7].message.kind, mp::MessageKind::note_off);
    EXPECT_NEAR(mp::get_duration_seconds(DATA_DIR + "/mido_format0.mid"), 2.0, 1e-12);

    EXPECT_THROW(mp::MidiPlayer(DATA_DIR + "/broken_endless_vlq.mid"), mp::SmfError);
    EXPECT_THROW(mp::get_duration_seconds(DATA_DIR + "/no_such_file.mid"), mp::SmfError);
}

}  // namespace
