#include "midi_playback/player.h"
#include "synth_engine/engine.h"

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
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mp = tonvela::midi_playback;

namespace {

using Clock = std::chrono::steady_clock;

const QString DATA_DIR = QStringLiteral(TONVELA_MIDI_TEST_DATA);

constexpr int RATE = 44100;
// FluidSynth starts a note where a 64-frame block begins: the nearest one.
constexpr int HALF_BLOCK = 32;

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
};

class Recorder {
public:
    explicit Recorder(mp::MidiPlayer& player) {
        QObject::connect(&player, &mp::MidiPlayer::note_on, &player, [this](int n, int v) { _run.push_back({Emission::on, n, v}); });
        QObject::connect(&player, &mp::MidiPlayer::note_off, &player, [this](int n) { _run.push_back({Emission::off, n}); });
        QObject::connect(&player, &mp::MidiPlayer::position_changed, &player,
                         [this](double s) { _run.push_back({Emission::position, -1, -1, s}); });
        QObject::connect(&player, &mp::MidiPlayer::playback_finished, &player, [this] { _run.push_back({Emission::finished}); });
    }
    const std::vector<Emission>& run() const { return _run; }
    bool finished() const { return !_run.empty() && _run.back().kind == Emission::finished; }

private:
    std::vector<Emission> _run;
};

// An engine rendered by hand, as the audio driver would render it: the
// synthesizer's clock is the frames rendered here, whatever the wall clock says.
class OfflineEngine {
public:
    OfflineEngine() : engine(TONVELA_SINE_SF2, options()) {}

    static tonvela::synth::SynthEngine::Options options() {
        tonvela::synth::SynthEngine::Options o;
        o.start_audio = false;
        return o;
    }

    // Renders `seconds` in uneven slices (so that block starts fall inside
    // them), letting the player look at the progress between slices.
    void render(double seconds) {
        const int total = static_cast<int>(seconds * RATE);
        for (int done = 0; done < total;) {
            const int slice = std::min(441, total - done);
            std::vector<float> left(static_cast<std::size_t>(slice));
            std::vector<float> right(static_cast<std::size_t>(slice));
            engine.render(left.data(), right.data(), slice);
            audio.insert(audio.end(), left.begin(), left.end());
            done += slice;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            QCoreApplication::sendPostedEvents();
        }
    }
    // Lets the player's display timer run until it has seen everything rendered.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(mp::MidiPlayer::DISPLAY_INTERVAL_MS + 2));
            QCoreApplication::processEvents();
        }
    }
    // Frames at which the sound rises from silence.
    std::vector<std::size_t> onsets() const {
        std::vector<std::size_t> found;
        std::size_t quiet = 1000;
        for (std::size_t i = 0; i < audio.size(); ++i) {
            if (std::fabs(audio[i]) < 1e-4F) {
                ++quiet;
                continue;
            }
            if (quiet >= 1000) found.push_back(i);
            quiet = 0;
        }
        return found;
    }

    tonvela::synth::SynthEngine engine;
    std::vector<float> audio;
};

std::shared_ptr<const std::vector<mp::NoteEvent>> events_of(const QString& path) {
    return std::make_shared<const std::vector<mp::NoteEvent>>(mp::read_midi_file(path).events);
}

struct Note {
    Emission::Kind kind;
    int note;
    int velocity;
    double time;  // seconds from the beginning of the file
};

// Positions never go back and never start before the offset; every note is
// reported after a position at or past its time, in file order, with its
// velocity; playback_finished comes once, last.
void check_run(const std::vector<Emission>& run, const std::vector<Note>& notes, double offset) {
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(run.back().kind, Emission::finished);
    EXPECT_EQ(std::count_if(run.begin(), run.end(), [](const Emission& e) { return e.kind == Emission::finished; }), 1);
    std::size_t next_note = 0;
    double last_position = offset;
    for (const Emission& e : run) {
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
        EXPECT_GE(last_position, want.time - double(HALF_BLOCK) / RATE - 1e-9);
    }
    EXPECT_EQ(next_note, notes.size());
}

class MidiPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }

    // Percussion note 38 at 0.105 s, released by a velocity-0 note-on at
    // 0.205 s; at 0.205 s also note 62 struck, then released by a note-off at
    // 0.305 s.
    QString four_events() {
        return write_file(_dir, "four.mid",
                          {{105, {0x99, 38, 90}}, {205, {0x99, 38, 0}}, {205, {0x90, 62, 70}}, {305, {0x80, 62, 40}}});
    }

    QTemporaryDir _dir;
};

TEST_F(MidiPlayerTest, StartOffsetChoosesTheEventsAndVelocityZeroArrivesAsNoteOff) {
    const auto events = events_of(four_events());
    const Note drum_on{Emission::on, 38, 90, 0.105};
    const Note drum_off{Emission::off, 38, 0, 0.205};
    const Note tone_on{Emission::on, 62, 70, 0.205};
    const Note tone_off{Emission::off, 62, 0, 0.305};
    struct Case {
        double offset;
        std::vector<Note> notes;
    };
    const Case cases[] = {
        {0.0, {drum_on, drum_off, tone_on, tone_off}},    // before every event
        {0.105, {drum_on, drum_off, tone_on, tone_off}},  // exactly at the first
        {0.15, {drum_off, tone_on, tone_off}},            // a note-off of a note begun earlier still comes
        {0.205, {drum_off, tone_on, tone_off}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        OfflineEngine offline;
        mp::MidiPlayer player(offline.engine, events, c.offset);
        Recorder recorder(player);
        player.start();
        offline.render(0.4);
        OfflineEngine::settle();
        check_run(recorder.run(), c.notes, c.offset);
    }
}

// The notes sound where the file puts them in the rendered sound, to the
// nearest block start, however late the window looks at them.
TEST_F(MidiPlayerTest, NotesSoundOnTheSynthesizersClockNotTheWindows) {
    const QString path = write_file(_dir, "steps.mid",
                                    {{100, {0x90, 69, 100}}, {180, {0x80, 69, 0}},
                                     {400, {0x90, 72, 100}}, {480, {0x80, 72, 0}},
                                     {733, {0x90, 76, 100}}, {800, {0x80, 76, 0}}});
    OfflineEngine offline;
    mp::MidiPlayer player(offline.engine, events_of(path));
    Recorder recorder(player);
    player.start();
    // Rendered in one go, with the GUI thread's events held back the whole time.
    std::vector<float> left(RATE);
    std::vector<float> right(RATE);
    offline.engine.render(left.data(), right.data(), RATE);
    offline.audio = left;
    const std::vector<std::size_t> onsets = offline.onsets();
    ASSERT_EQ(onsets.size(), 3u);
    const int due[] = {4410, 17640, 32325};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_LE(std::abs(static_cast<int>(onsets[i]) - due[i]), HALF_BLOCK + 1);
    }
    // The window hears of them afterwards, all of them, in order.
    OfflineEngine::settle();
    EXPECT_TRUE(recorder.finished());
    std::vector<int> notes;
    for (const Emission& e : recorder.run()) {
        if (e.kind == Emission::on) notes.push_back(e.note);
        if (e.kind == Emission::off) notes.push_back(-e.note);
    }
    EXPECT_EQ(notes, (std::vector<int>{69, -69, 72, -72, 76, -76}));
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
        OfflineEngine offline;
        mp::MidiPlayer player(offline.engine, events_of(c.path), c.offset);
        Recorder recorder(player);
        if (c.stop_before_start) player.stop();
        player.start();
        QCoreApplication::processEvents();
        ASSERT_EQ(recorder.run().size(), 1u);
        EXPECT_EQ(recorder.run()[0].kind, Emission::finished);
    }
}

// A stop, or a new player for a seek, ends at once what the old one started:
// nothing more of it starts and its held notes are released.
TEST_F(MidiPlayerTest, StopAndReplacementEndTheNotesTheyStarted) {
    const QString path = write_file(_dir, "held.mid", {{0, {0x90, 60, 90}}, {10, {0x90, 64, 90}}, {5000, {0x80, 60, 0}}});
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "stopped");
        OfflineEngine offline;
        auto player = std::make_unique<mp::MidiPlayer>(offline.engine, events_of(path));
        Recorder recorder(*player);
        player->start();
        offline.render(0.1);
        OfflineEngine::settle();
        ASSERT_EQ(offline.engine.active_voice_count(), 2);
        std::unique_ptr<mp::MidiPlayer> next;
        if (replace) {
            // The seek point lies after both notes began: nothing of the new one sounds yet.
            next = std::make_unique<mp::MidiPlayer>(offline.engine, events_of(path), 4.0);
            next->start();
        } else {
            player->stop();
        }
        offline.render(1.5);
        OfflineEngine::settle();
        EXPECT_EQ(offline.engine.active_voice_count(), 0);
        EXPECT_TRUE(recorder.finished());
        const auto notes = std::count_if(recorder.run().begin(), recorder.run().end(),
                                         [](const Emission& e) { return e.kind == Emission::on || e.kind == Emission::off; });
        EXPECT_EQ(notes, 2);
    }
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

    const mp::MidiFileNotes file = mp::read_midi_file(DATA_DIR + "/mido_format0.mid");
    EXPECT_EQ(file.events.size(), events.size());
    EXPECT_NEAR(file.length_seconds, 2.0, 1e-12);
    EXPECT_THROW(mp::read_midi_file(DATA_DIR + "/broken_endless_vlq.mid"), mp::SmfError);
    EXPECT_THROW(mp::get_duration_seconds(DATA_DIR + "/no_such_file.mid"), mp::SmfError);
}

}  // namespace
