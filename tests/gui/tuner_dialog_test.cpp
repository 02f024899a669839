// "Afinador": what the tuner shows for a tone played into it by a capture
// service of the test's own (a sine, silence or a failure), against the
// playing tuning; the hold, smoothing and strobe with the time passed in; the
// input selector and its memory; and where the needle lands in the pixels.
#include "gui/tuner_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "music_theory/notes.h"
#include "support/eventually.h"
#include "tuning_engine/registry.h"

using namespace tonvela;
using gui::PlayingTuning;
using gui::TunerDialog;
using gui::TunerDisplay;
using gui::TunerReadout;
using gui::TunerTracker;
using namespace std::chrono_literals;

// Readable failure messages; found by argument-dependent lookup, so global.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Plays a sine (or silence) into every stream it opens, at the pace of real
// audio, or fails as a sound server that is not there. Its settings may
// change while a capture thread reads.
class ToneService : public audio_capture::CaptureService {
public:
    // Written by the test thread and read by the capture thread inside Stream::read, hence atomic.
    // open_streams counts live Stream objects (constructor up, destructor down); opens counts only
    // calls to open that got past the failure check.
    std::atomic<double> frequency_hz{440.0};
    std::atomic<double> amplitude{0.5};
    std::atomic<bool> failing{false};
    std::atomic<int> open_streams{0};
    std::atomic<int> opens{0};

    // _last_device is written by open and read by the test, possibly on different threads, so both
    // sides take _lock.
    std::string last_device() {
        const std::lock_guard guard(_lock);
        return _last_device;
    }

    audio_capture::Speaker default_speaker() override {
        fail_if_failing();
        return {"fake_sink", "Altavoces de prueba"};
    }
    // The loopback id is the speaker id with ".monitor" appended: "fake_sink" gives
    // "fake_sink.monitor".
    audio_capture::LoopbackDevice loopback_of(const audio_capture::Speaker& speaker) override {
        fail_if_failing();
        return {speaker.id + ".monitor", speaker.id};
    }
    // When failing, open throws before it records the device or counts an open, so opens and
    // last_device only reflect streams that were made; the block size is ignored.
    std::unique_ptr<audio_capture::CaptureStream> open(const audio_capture::LoopbackDevice& device, int samplerate,
                                                       int channels, int /*block_frames*/) override {
        fail_if_failing();
        {
            const std::lock_guard guard(_lock);
            _last_device = device.id;
        }
        ++opens;
        return std::make_unique<Stream>(*this, samplerate, channels);
    }

private:
    // The first CaptureError argument is the text the dialog test expects inside its red message;
    // the second is the detail.
    void fail_if_failing() const {
        if (failing) throw audio_capture::CaptureError("no hay un servidor de sonido en marcha", "Connection refused");
    }

    class Stream : public audio_capture::CaptureStream {
    public:
        // Channels are clamped to at least 1 so read never divides by zero.
        Stream(ToneService& service, int samplerate, int channels)
            : _service(service), _rate(samplerate), _channels(std::max(channels, 1)),
              _start(std::chrono::steady_clock::now()) {
            ++_service.open_streams;
        }
        ~Stream() override { --_service.open_streams; }

        // Paces the caller to real audio: frames are counted first, then the call waits until that
        // many frames would have played since the stream started, then fills the block with the
        // sine.
        bool read(std::span<float> out, const std::stop_token& stop) override {
            // Frames are whole interleaved groups; with a size not divisible by the channel count,
            // the trailing samples are left untouched.
            const auto frames = static_cast<long long>(out.size()) / _channels;
            _frames += frames;
            // Due time for all frames so far, e.g. 4800 frames at 48000 Hz is 100 ms after _start,
            // so a slow caller is not made to wait again.
            const auto due = _start + std::chrono::nanoseconds(_frames * 1'000'000'000LL / _rate);
            while (std::chrono::steady_clock::now() < due) {
                if (stop.stop_requested()) return false;
                // Sleeps in slices of at most 5 ms so a stop request is noticed quickly and read
                // returns false without filling the block.
                std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(due - std::chrono::steady_clock::now(), 5ms));
            }
            // Checked after the wait, so setting failing takes effect at the next block even on an
            // open stream.
            _service.fail_if_failing();
            // Frequency and amplitude are read once per block; a change shows from the next block
            // on.
            const double step = 2.0 * std::numbers::pi * _service.frequency_hz / _rate;
            const double amplitude = _service.amplitude;
            for (long long frame = 0; frame < frames; ++frame) {
                const auto value = static_cast<float>(amplitude * std::sin(_phase));
                // Phase carries over between calls so the tone has no seam at block edges; fmod
                // keeps it within one turn.
                _phase = std::fmod(_phase + step, 2.0 * std::numbers::pi);
                // Every channel of a frame gets the same sample, interleaved as frame * channels +
                // channel.
                for (int channel = 0; channel < _channels; ++channel) out[static_cast<std::size_t>(frame * _channels + channel)] = value;
            }
            return true;
        }

    private:
        ToneService& _service;
        int _rate;
        int _channels;
        std::chrono::steady_clock::time_point _start;
        long long _frames = 0;
        double _phase = 0.0;
    };

    std::mutex _lock;
    std::string _last_device;
};

// The id of the second entry of SOURCES, the fixture's remembered input.
const QString MICROPHONE = QStringLiteral("alsa_input.pci.analog-stereo");
// The third field marks a monitor; the monitor is listed first here so the dialog test can see
// that inputs are put before it.
const std::vector<audio_capture::InputSource> SOURCES{
    {"alsa_output.pci.analog-stereo.monitor", "Monitor of Audio interno", true},
    {"alsa_input.pci.analog-stereo", "Micrófono interno", false},
    {"alsa_input.usb.line", "Entrada de línea USB", false},
};

// Builds what the dialog measures against from the registry tuning: key frequencies for the given
// tonic and reference, e.g. playing("equal", 60, C4_EQUAL).
PlayingTuning playing(const std::string& id, int tonic_note, double reference_hz) {
    const tuning::ChromaticTuning& system = tuning::get_tuning(id);
    PlayingTuning tuning;
    tuning.id = id;
    tuning.name = QString::fromStdString(system.display_name());
    tuning.tonic_note = tonic_note;
    tuning.reference_hz = reference_hz;
    tuning.key_frequencies = system.key_frequencies(tonic_note, reference_hz);
    tuning.degree_cents = system.degree_cents();
    return tuning;
}

// Used as the reference with tonic 60, so C4 sits at its equal-tempered pitch in every tuning and
// targets differ only by the tuning's own intervals.
const double C4_EQUAL = music_theory::equal_tempered_freq(60);

// Waits for `condition` while the dialog's timer runs.
bool shows(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    // Processes events on each poll so the dialog's timer fires and its display updates; true if
    // the condition held before the limit.
    return test::eventually(
        [&] {
            QApplication::processEvents();
            return condition();
        },
        limit);
}

// The number in "+19.6 c" / "−1.3 c" / "0.0 c".
double cents_in(QString text) {
    text.replace(QStringLiteral("\u2212"), QStringLiteral("-"));
    // Drops the trailing " c".
    text.chop(2);
    return text.toDouble();
}

// Each test gets its own temporary directory and ToneService, so remembered inputs and stream
// counters never leak between tests.
class TunerDialogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<ToneService> service = std::make_shared<ToneService>();

    QString settings_file() const { return dir.filePath(QStringLiteral("tonvela.ini")); }
    // The microphone is chosen: the server's default input is looked up on
    // the real sound server, which this service does not stand for.
    void SetUp() override { remember(MICROPHONE); }
    // The QSettings object is a temporary, destroyed at the end of the statement, which writes the
    // value to the file before any dialog reads it.
    void remember(const QString& id) const {
        QSettings(settings_file(), QSettings::IniFormat).setValue(TunerDialog::INPUT_SETTINGS_KEY, id);
    }
    // Every dialog gets the test's service and settings file, and a lister returning a copy of the
    // given sources instead of asking a sound server.
    std::unique_ptr<TunerDialog> make_dialog(std::vector<audio_capture::InputSource> sources = SOURCES) {
        auto dialog = std::make_unique<TunerDialog>(nullptr, service, settings_file());
        dialog->set_source_lister([sources] { return sources; });
        return dialog;
    }
};

std::vector<QString> combo_texts(const QComboBox& combo) {
    std::vector<QString> texts;
    for (int i = 0; i < combo.count(); ++i) {
        // Items with empty text are left out, so only named entries are compared.
        if (!combo.itemText(i).isEmpty()) texts.push_back(combo.itemText(i));
    }
    return texts;
}

}  // namespace

// --- What a tone shows ---------------------------------------------------------

TEST_F(TunerDialogTest, AToneShowsItsNearestKeyTheTargetAndTheCentsOfThePlayingTuning) {
    // Expected targets from closed formulas: quarter-comma meantone's fifth is
    // a quarter of two octaves and a pure third (5/1), so its E is a pure
    // third above C and its A three fifths up less an octave; Werckmeister
    // III's A lies 888.270 c above C.
    const double meantone_fifth = 1200.0 * std::log2(5.0) / 4.0;
    // A tone and tuning, with the note name and the target frequency the display must show.
    struct Case {
        const char* tuning;
        double tone_hz;
        QString name;
        double target_hz;
    };
    // 445 Hz reads as A4 at +19.56 c; 415 Hz reads as A♭4, whose equal target is about 415.30 Hz,
    // so −1.26 c; the meantone E is exactly 1.25 times C.
    const Case cases[] = {
        {"equal", 440.0, "A4", 440.0},
        {"equal", 445.0, "A4", 440.0},
        {"equal", 415.0, "A\u266D4", 440.0 * std::exp2(-1.0 / 12.0)},
        {"werckmeister3", 440.0, "A4", C4_EQUAL * std::exp2(888.270 / 1200.0)},
        {"meantone", 329.63, "E4", C4_EQUAL * 1.25},
        {"meantone", 440.0, "A4", C4_EQUAL * std::exp2((3.0 * meantone_fifth - 1200.0) / 1200.0)},
    };
    // One dialog serves all cases; set_playing_tuning and the tone change between them.
    auto dialog = make_dialog();
    dialog->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tuning) + " " + std::to_string(c.tone_hz));
        dialog->set_playing_tuning(playing(c.tuning, 60, C4_EQUAL));
        service->frequency_hz = c.tone_hz;
        // Expected deviation, e.g. 1200 · log2(445 / 440) ≈ 19.56 c.
        const double cents = 1200.0 * std::log2(c.tone_hz / c.target_hz);
        const TunerDisplay& display = *dialog->display();
        // Waits for a live reading within 0.1 c of the expected value, since smoothing approaches
        // a new tone over several updates.
        ASSERT_TRUE(shows([&] {
            const auto& target = display.readout().target;
            return target && display.readout().live && std::abs(target->cents - cents) < 0.1;
        })) << display.cents_text().toStdString();

        EXPECT_EQ(display.note_text(), c.name);
        EXPECT_EQ(display.target_text(),
                  QStringLiteral("Objetivo: %1 Hz (%2)").arg(QString::number(c.target_hz, 'f', 2), c.name));
        EXPECT_NEAR(cents_in(display.cents_text()), cents, 0.15);
        // Below 0.05 c the text starts with "0" ("0.0 c"), otherwise with "+" or the Unicode
        // minus.
        const QChar sign = std::abs(cents) < 0.05 ? QChar(u'0') : cents > 0.0 ? QChar(u'+') : QChar(u'\u2212');
        EXPECT_EQ(display.cents_text().front(), sign) << "the sign of any deviation is shown";
        const QString frequency = display.frequency_text();
        ASSERT_TRUE(frequency.startsWith(QStringLiteral("Frecuencia: ")) && frequency.endsWith(QStringLiteral(" Hz")));
        // mid(12) skips "Frecuencia: " and chopped(3) drops " Hz".
        EXPECT_NEAR(frequency.mid(12).chopped(3).toDouble(), c.tone_hz, 0.05);
        EXPECT_EQ(display.message_text(), QString());
        EXPECT_TRUE(display.tuning_text().contains(QString::fromStdString(tuning::get_tuning(c.tuning).display_name())));
    }
}

TEST_F(TunerDialogTest, ANewPlayingTuningRetargetsTheReadingAtOnce) {
    auto dialog = make_dialog();
    dialog->show();
    // Before any tuning is set, A at 440 Hz is the target.
    ASSERT_TRUE(shows([&] { return dialog->display()->note_text() == QStringLiteral("A4"); }));
    EXPECT_EQ(dialog->display()->target_text(), QStringLiteral("Objetivo: 440.00 Hz (A4)"));

    // A low pitch, A4 = 430 Hz: the same tone is now 40 c sharp of A4.
    dialog->set_playing_tuning(playing("werckmeister3", 69, 430.0));
    // No event processed in between: the display already measures against it.
    const TunerDisplay& display = *dialog->display();
    // Checked without processing events: set_playing_tuning must update the readout synchronously.
    ASSERT_TRUE(display.readout().target.has_value());
    EXPECT_EQ(display.readout().target->key, 69);
    EXPECT_DOUBLE_EQ(display.readout().target->target_hz, 430.0);
    EXPECT_EQ(display.target_text(), QStringLiteral("Objetivo: 430.00 Hz (A4)"));
    // 440 Hz against A4 = 430 Hz is 1200 · log2(440 / 430) ≈ 39.8 c sharp.
    EXPECT_NEAR(display.readout().target->cents, 1200.0 * std::log2(440.0 / 430.0), 0.15);
    EXPECT_EQ(display.tuning_text(), QStringLiteral("Afinación: Werckmeister III · tónica A"));
}

TEST_F(TunerDialogTest, SilenceRestsAndAStoppedToneIsHeldBeforeItFades) {
    service->amplitude = 0.0;
    auto dialog = make_dialog();
    dialog->show();
    const TunerDisplay& display = *dialog->display();
    // A third of a second of silence captured shows nothing.
    ASSERT_TRUE(shows([&] { return service->open_streams > 0; }));
    // Waits until a stream is open, then gives the silent capture 300 ms in which no frequency may
    // appear.
    ASSERT_FALSE(shows([&] { return display.readout().frequency_hz.has_value(); }, 300ms));
    EXPECT_EQ(display.note_text(), QStringLiteral("—"));
    EXPECT_EQ(display.cents_text(), QStringLiteral("—"));
    EXPECT_EQ(display.frequency_text(), QStringLiteral("Frecuencia: —"));
    EXPECT_EQ(display.target_text(), QStringLiteral("Objetivo: —"));
    EXPECT_EQ(display.message_text(), QStringLiteral("Tocá una nota sostenida"));
    EXPECT_FALSE(display.message_is_error());

    service->amplitude = 0.5;
    ASSERT_TRUE(shows([&] { return display.readout().live && display.note_text() == QStringLiteral("A4"); }));
    service->amplitude = 0.0;
    // Once the tone stops, live drops first while the reading is held; the clock starts there.
    ASSERT_TRUE(shows([&] { return !display.readout().live; }));
    const auto silent_since = std::chrono::steady_clock::now();
    EXPECT_EQ(display.note_text(), QStringLiteral("A4"));
    // The time until the frequency disappears must be the hold plus the fade, within the bounds
    // below.
    ASSERT_TRUE(shows([&] { return !display.readout().frequency_hz.has_value(); }));
    const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - silent_since).count();
    // Held for a second, then faded for 0.4 s; the poll adds up to 30 ms.
    EXPECT_GT(held, gui::TUNER_HOLD_SECONDS + gui::TUNER_FADE_SECONDS - 0.1);
    EXPECT_LT(held, gui::TUNER_HOLD_SECONDS + gui::TUNER_FADE_SECONDS + 0.5);
    EXPECT_EQ(display.message_text(), QStringLiteral("Tocá una nota sostenida"));
}

TEST_F(TunerDialogTest, AListenerErrorShowsInRedAndGoesWhenCaptureWorksAgain) {
    service->failing = true;
    auto dialog = make_dialog();
    dialog->resize(520, 420);
    dialog->show();
    const TunerDisplay& display = *dialog->display();
    ASSERT_TRUE(shows([&] { return display.message_is_error(); }));
    EXPECT_EQ(display.message_text(),
              QStringLiteral("No se puede escuchar la entrada: no hay un servidor de sonido en marcha; reintentando…"));
    EXPECT_EQ(display.note_text(), QStringLiteral("—"));
    EXPECT_EQ(display.frequency_text(), QStringLiteral("Frecuencia: —"));
    // Red text where the note's name goes.
    const QImage shot = dialog->display()->grab().toImage();
    // Counts strongly red pixels (red above 150, green and blue below 90); more than 50 shows the
    // error drawn in red.
    int red = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            red += pixel.red() > 150 && pixel.green() < 90 && pixel.blue() < 90;
        }
    }
    EXPECT_GT(red, 50);

    service->failing = false;
    // Ten seconds, since the listener recovers only on one of its retries.
    ASSERT_TRUE(shows([&] { return display.note_text() == QStringLiteral("A4"); }, 10s));
    EXPECT_FALSE(display.message_is_error());
    EXPECT_EQ(display.message_text(), QString());
}

// --- Listening only while shown, and the input -------------------------------

TEST_F(TunerDialogTest, ListensOnlyWhileShownAndEscClosesIt) {
    auto dialog = make_dialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Afinador"));
    EXPECT_FALSE(dialog->isModal());
    EXPECT_FALSE(dialog->is_listening());
    // Constructing the dialog opens no stream; listening starts with show.
    EXPECT_EQ(service->opens, 0);

    dialog->show();
    EXPECT_TRUE(dialog->is_listening());
    ASSERT_TRUE(shows([&] { return service->open_streams == 1; }));
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->is_listening());
    // Plain eventually, without processing events: the stream count falls once the capture thread
    // has dropped its Stream.
    EXPECT_TRUE(test::eventually([&] { return service->open_streams == 0; }));
    EXPECT_FALSE(dialog->display()->readout().frequency_hz.has_value());

    dialog->show();
    EXPECT_TRUE(shows([&] { return dialog->display()->note_text() == QStringLiteral("A4"); }));
    dialog->close();
    EXPECT_TRUE(test::eventually([&] { return service->open_streams == 0; }));

    // Fits a laptop's screen with room to spare.
    EXPECT_LE(dialog->width(), 640);
    EXPECT_LE(dialog->height(), 520);
}

TEST_F(TunerDialogTest, InputsComeBeforeMonitorsAndTheChoiceIsRemembered) {
    // An empty remembered id, so the dialog starts on the server's default entry.
    remember(QString());
    {
        auto dialog = make_dialog();
        dialog->show();
        const std::vector<QString> expected{"Predeterminada del sistema", "Micrófono interno", "Entrada de línea USB",
                                            "Monitor de Audio interno"};
        EXPECT_EQ(combo_texts(*dialog->source_combo()), expected);
        EXPECT_EQ(dialog->selected_source_id(), "") << "nothing remembered: the server's default";

        QComboBox& combo = *dialog->source_combo();
        // Entries carry the source id as item data, so the choice is found by id.
        combo.setCurrentIndex(combo.findData(QStringLiteral("alsa_output.pci.analog-stereo.monitor")));
        EXPECT_EQ(dialog->selected_source_id(), "alsa_output.pci.analog-stereo.monitor");
        EXPECT_TRUE(shows([&] { return service->last_device() == "alsa_output.pci.analog-stereo.monitor"; }))
            << service->last_device();
    }
    // The dialog is destroyed by now, and the choice is in the settings file.
    EXPECT_EQ(QSettings(settings_file(), QSettings::IniFormat).value(TunerDialog::INPUT_SETTINGS_KEY).toString(),
              QStringLiteral("alsa_output.pci.analog-stereo.monitor"));

    // The next time, also after the device was away for a while: "Actualizar"
    // finds it again.
    auto sources = std::make_shared<std::vector<audio_capture::InputSource>>(SOURCES.begin() + 1, SOURCES.end());
    // The list lives in a shared vector so the test can change it after show and before the
    // refresh click.
    auto dialog = make_dialog();
    dialog->set_source_lister([sources] { return *sources; });
    dialog->show();
    EXPECT_EQ(dialog->selected_source_id(), "");
    EXPECT_EQ(QSettings(settings_file(), QSettings::IniFormat).value(TunerDialog::INPUT_SETTINGS_KEY).toString(),
              QStringLiteral("alsa_output.pci.analog-stereo.monitor"))
        << "an absent device is not forgotten";
    *sources = SOURCES;
    // Index 3 below shows an extra input placed after the other inputs but before the monitor.
    sources->push_back({"bluez_source.headset", "Auriculares", false});
    QTest::mouseClick(dialog->refresh_button(), Qt::LeftButton);
    EXPECT_EQ(dialog->selected_source_id(), "alsa_output.pci.analog-stereo.monitor");
    EXPECT_EQ(combo_texts(*dialog->source_combo())[3], QStringLiteral("Auriculares"));
    EXPECT_TRUE(shows([&] { return service->last_device() == "alsa_output.pci.analog-stereo.monitor"; }));
}

TEST_F(TunerDialogTest, AnInputListThatFailsLeavesTheDefaultAndSaysWhy) {
    auto dialog = std::make_unique<TunerDialog>(nullptr, service, settings_file());
    // A lister that throws, as with no sound server running.
    dialog->set_source_lister([]() -> std::vector<audio_capture::InputSource> {
        throw audio_capture::CaptureError("no hay un servidor de sonido en marcha", "Connection refused");
    });
    dialog->show();
    EXPECT_EQ(combo_texts(*dialog->source_combo()), std::vector<QString>{"Predeterminada del sistema"});
    EXPECT_EQ(dialog->source_error_text(),
              QStringLiteral("No se pudieron listar las entradas: no hay un servidor de sonido en marcha."));
    // The server's default input is listened to all the same.
    EXPECT_EQ(dialog->selected_source_id(), "");
    EXPECT_TRUE(dialog->is_listening());
}

// "Monitor of X" becomes "Monitor de X"; a name already in Spanish is left alone; another monitor
// name gets the prefix.
TEST(TunerSourceLabel, MonitorsAreNamedInSpanishOnce) {
    EXPECT_EQ(TunerDialog::source_label({"m", "Monitor of Audio interno", true}), QStringLiteral("Monitor de Audio interno"));
    EXPECT_EQ(TunerDialog::source_label({"m", "Monitor de Audio interno", true}), QStringLiteral("Monitor de Audio interno"));
    EXPECT_EQ(TunerDialog::source_label({"m", "HDMI", true}), QStringLiteral("Monitor de HDMI"));
    EXPECT_EQ(TunerDialog::source_label({"mic", "Micrófono", false}), QStringLiteral("Micrófono"));
    // An input with an empty name is labelled with its id.
    EXPECT_EQ(TunerDialog::source_label({"mic.id", "", false}), QStringLiteral("mic.id"));
}

// --- The tracker, with the time passed in --------------------------------------

namespace {

// A listening state with a pitch reading; a new sequence number marks a fresh block, and the
// reading's other fields stay fixed.
audio_capture::TunerListener::State heard(double hz, std::uint64_t sequence) {
    audio_capture::TunerListener::State state;
    state.listening = true;
    state.reading = audio_capture::PitchReading{hz, 0.99, -12.0, 0.0};
    state.sequence = sequence;
    return state;
}

// Listening but with no reading, as when the capture is quiet.
audio_capture::TunerListener::State silent(std::uint64_t sequence) {
    audio_capture::TunerListener::State state;
    state.listening = true;
    state.sequence = sequence;
    return state;
}

// Equal temperament with key 69 (A4) at 440 Hz.
TunerTracker equal_tracker() {
    TunerTracker tracker;
    tracker.set_key_frequencies(tuning::get_tuning("equal").key_frequencies(69, 440.0));
    return tracker;
}

}  // namespace

TEST(TunerTracking, TheNeedleFollowsWithinATenthOfASecondAndJumpsToANewNote) {
    TunerTracker tracker = equal_tracker();
    std::uint64_t sequence = 0;
    double t = 0.0;
    // Updates every 0.03 s for 0.3 s.
    for (; t < 0.3; t += 0.03) tracker.update(heard(440.0, ++sequence), t);
    EXPECT_NEAR(tracker.readout().target->cents, 0.0, 1e-6) << "a first reading shows at once";

    const double sharp = 1200.0 * std::log2(442.0 / 440.0);  // +7.85 c
    // The first reading after the change moves the needle only part of the way.
    tracker.update(heard(442.0, ++sequence), t);
    const double first_step = tracker.readout().target->cents;
    EXPECT_GT(first_step, 0.0);
    EXPECT_LT(first_step, sharp) << "smoothed";
    const double change_at = t;
    // Updates continue until 0.1 s after the change.
    for (t += 0.03; t < change_at + 0.1; t += 0.03) tracker.update(heard(442.0, ++sequence), t);
    EXPECT_NEAR(tracker.readout().target->cents, sharp, 0.05 * sharp) << "95 % of the way within 100 ms";

    // B4: a new note, not a string being turned.
    tracker.update(heard(493.88, ++sequence), t += 0.03);
    EXPECT_EQ(tracker.readout().target->key, 71);
    EXPECT_NEAR(*tracker.readout().frequency_hz, 493.88, 1e-6);
}

TEST(TunerTracking, AReadingIsHeldForASecondThenFadesToRest) {
    TunerTracker tracker = equal_tracker();
    std::uint64_t sequence = 0;
    tracker.update(heard(445.0, ++sequence), 0.0);
    tracker.update(heard(445.0, ++sequence), 0.03);
    struct Case {
        double after_s;
        double presence;
    };
    // Seconds after the last reading at 0.03: full presence through the one-second hold, then a
    // linear fade over 0.4 s, e.g. 1.2 s gives (1.4 − 1.2) / 0.4 = 0.5 and 1.39 s gives 0.025.
    const Case cases[] = {{0.03, 1.0}, {0.99, 1.0}, {1.2, 0.5}, {1.39, 0.025}, {1.41, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after_s);
        tracker.update(silent(++sequence), 0.03 + c.after_s);
        EXPECT_FALSE(tracker.readout().live);
        EXPECT_NEAR(tracker.readout().presence, c.presence, 1e-6);
        EXPECT_EQ(tracker.readout().frequency_hz.has_value(), c.presence > 0.0);
        if (c.presence > 0.0) {
            EXPECT_EQ(tracker.readout().target->key, 69);
        }
    }
}

TEST(TunerTracking, AStalledCaptureCountsAsSilenceAndAnErrorRestsAtOnce) {
    TunerTracker tracker = equal_tracker();
    // Sequence 7 repeated means the capture delivers no new block.
    tracker.update(heard(440.0, 7), 0.0);
    tracker.update(heard(440.0, 7), 0.25);
    EXPECT_TRUE(tracker.readout().live);
    // Between 0.25 s and 0.35 s of an unchanged block the reading stops being live, yet stays
    // held.
    tracker.update(heard(440.0, 7), 0.35);
    EXPECT_FALSE(tracker.readout().live) << "the same block for 0.35 s";
    EXPECT_TRUE(tracker.readout().frequency_hz.has_value()) << "held";

    // An error clears the frequency at once instead of holding it, and the next fresh block clears
    // the error.
    auto failed = heard(440.0, 8);
    failed.error = "se desconectó la entrada; reintentando…";
    tracker.update(failed, 0.4);
    EXPECT_FALSE(tracker.readout().frequency_hz.has_value());
    EXPECT_EQ(tracker.readout().error, failed.error);
    tracker.update(heard(440.0, 9), 0.45);
    EXPECT_TRUE(tracker.readout().error.empty());
    EXPECT_TRUE(tracker.readout().live);
}

TEST(TunerTracking, TheStrobeDriftsByTheDeviationRightWhenSharpLeftWhenFlat) {
    for (const double cents : {10.0, 20.0, -10.0, 0.0}) {
        SCOPED_TRACE(cents);
        TunerTracker tracker = equal_tracker();
        const double hz = 440.0 * std::exp2(cents / 1200.0);
        tracker.update(heard(hz, 1), 0.0);
        // The phase is a fraction of one band, so a difference is folded into −0.5..0.5 to undo a
        // wrap.
        const double start = tracker.readout().strobe_phase;
        tracker.update(heard(hz, 2), 0.1);  // a tenth of a band or less: no wrap in doubt
        double moved = tracker.readout().strobe_phase - start;
        if (moved > 0.5) moved -= 1.0;
        if (moved < -0.5) moved += 1.0;
        // Proportional, with the sign of the deviation (positive: to the right).
        EXPECT_NEAR(moved, cents * gui::TUNER_STROBE_BANDS_PER_SECOND_PER_CENT * 0.1, 1e-9);
        // The hold keeps the pattern still.
        const double held_at = tracker.readout().strobe_phase;
        // A silent update starts the hold, which keeps the phase where it was.
        tracker.update(silent(3), 0.2);
        EXPECT_EQ(tracker.readout().strobe_phase, held_at);
    }
}

// --- The display's texts and pixels --------------------------------------------

namespace {

TunerReadout reading_of(int key, double target_hz, double cents) {
    TunerReadout readout;
    // Frequency derived from target and cents: 311.127 Hz · 2^(4.94 / 1200) ≈ 312.02 Hz, the text
    // expected below.
    readout.frequency_hz = target_hz * std::exp2(cents / 1200.0);
    readout.target = tuning::TunerTarget{key, target_hz, cents};
    readout.presence = 1.0;
    readout.live = true;
    return readout;
}

// Switches Qt's default locale and the C library's to Spanish, where a decimal
// comma is the rule, and the note naming as asked; restores all three.
class SpanishNames {
public:
    // Saves the C locale name and the note naming before changing them.
    explicit SpanishNames(music_theory::NoteNaming naming)
        : _saved_c(std::setlocale(LC_ALL, nullptr)), _saved_naming(music_theory::note_naming()) {
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        std::setlocale(LC_ALL, "es_ES.UTF-8");  // may be missing; Qt's default changes all the same
        music_theory::set_note_naming(naming);
    }
    // Restores the C locale and naming; Qt's default goes back to QLocale::c().
    ~SpanishNames() {
        std::setlocale(LC_ALL, _saved_c.c_str());
        QLocale::setDefault(QLocale::c());
        music_theory::set_note_naming(_saved_naming);
    }
    // Not copyable, so the restore runs exactly once.
    SpanishNames(const SpanishNames&) = delete;
    SpanishNames& operator=(const SpanishNames&) = delete;

private:
    std::string _saved_c;
    music_theory::NoteNaming _saved_naming;
};

}  // namespace

TEST(TunerDisplayTexts, NamesFollowTheTonicAndTheNamingNumbersKeepADecimalPoint) {
    using music_theory::NoteNaming;
    struct Case {
        int key;
        int tonic;
        NoteNaming naming;
        bool twelve_tone;
        QString name;
        QString tonic_name;
    };
    // Key 63 is E♭4 with an E♭ tonic but D♯4 with an E tonic; a tuning that is not twelve-tone
    // shows "Tecla 70" and "tecla 70" in the target.
    const Case cases[] = {
        {63, 63, NoteNaming::letters, true, "E\u266D4", "E\u266D"},
        {63, 64, NoteNaming::letters, true, "D\u266F4", "E"},
        {63, 63, NoteNaming::solfege, true, "Mi\u266D4", "Mi\u266D"},
        {69, 60, NoteNaming::solfege, true, "La4", "Do"},
        {70, 60, NoteNaming::letters, false, "Tecla 70", "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const SpanishNames spanish(c.naming);
        TunerDisplay display;
        // Cents and frequencies must keep a decimal point under the Spanish locale.
        display.set_tuning(QStringLiteral("Prueba"), c.tonic, c.twelve_tone);
        display.set_readout(reading_of(c.key, 311.127, 4.94));
        EXPECT_EQ(display.note_text(), c.name);
        EXPECT_EQ(display.tuning_text(), QStringLiteral("Afinación: Prueba · tónica ") + c.tonic_name);
        EXPECT_EQ(display.cents_text(), QStringLiteral("+4.9 c"));
        EXPECT_EQ(display.frequency_text(), QStringLiteral("Frecuencia: 312.02 Hz"));
        EXPECT_EQ(display.target_text(),
                  QStringLiteral("Objetivo: 311.13 Hz (%1)").arg(c.twelve_tone ? c.name : QStringLiteral("tecla 70")));
    }
    TunerDisplay display;
    // −12.04 shows with the Unicode minus; 0.03 rounds to "0.0 c" with no sign.
    display.set_readout(reading_of(69, 440.0, -12.04));
    EXPECT_EQ(display.cents_text(), QStringLiteral("\u221212.0 c"));
    display.set_readout(reading_of(69, 440.0, 0.03));
    EXPECT_EQ(display.cents_text(), QStringLiteral("0.0 c"));
}

TEST(TunerDisplayPixels, TheNeedleStandsAtItsCentsInTheColourOfItsState) {
    TunerDisplay display;
    display.resize(500, 300);
    display.set_tuning(QStringLiteral("Temperamento igual"), 60, true);
    // ±50 c span the scale, and 80 c is clamped to the right edge.
    EXPECT_DOUBLE_EQ(display.x_for_cents(-50.0), display.scale_rect().left());
    EXPECT_DOUBLE_EQ(display.x_for_cents(50.0), display.scale_rect().right());
    EXPECT_DOUBLE_EQ(display.x_for_cents(80.0), display.scale_rect().right());

    // Pixels of the needle's colour in a column 3 px wide around x, in the
    // middle of the scale's height (under the head, between the ticks).
    auto needle_pixels = [&](const QImage& shot, double x, QColor colour) {
        // Samples 17 rows around the scale's vertical centre in each of the three columns.
        const QRectF scale = display.scale_rect();
        int count = 0;
        for (int px = static_cast<int>(x) - 1; px <= static_cast<int>(x) + 1; ++px) {
            for (int y = static_cast<int>(scale.center().y()) - 8; y <= static_cast<int>(scale.center().y()) + 8; ++y) {
                const QColor p = shot.pixelColor(px, y);
                // A pixel counts when its summed channel difference from the colour is below 60.
                count += std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                             std::abs(p.blue() - colour.blue()) < 60;
            }
        }
        return count;
    };
    // The colour for 20 c off, and for −0.4 c the in-tune colour.
    const QColor off(0xd84315);
    const QColor in_tune(0x2e7d32);

    display.set_readout(reading_of(69, 440.0, 20.0));
    QImage shot = display.grab().toImage();
    EXPECT_GT(needle_pixels(shot, display.x_for_cents(20.0), off), 20);
    EXPECT_EQ(needle_pixels(shot, display.x_for_cents(0.0), off), 0);
    EXPECT_EQ(needle_pixels(shot, display.x_for_cents(-20.0), off), 0);

    display.set_readout(reading_of(69, 440.0, -0.4));
    shot = display.grab().toImage();
    EXPECT_GT(needle_pixels(shot, display.x_for_cents(-0.4), in_tune), 20);
    EXPECT_EQ(needle_pixels(shot, display.x_for_cents(20.0), off), 0);

    // At rest no coloured needle at all.
    display.set_readout(TunerReadout{});
    shot = display.grab().toImage();
    EXPECT_EQ(needle_pixels(shot, display.x_for_cents(0.0), in_tune), 0);
    EXPECT_EQ(needle_pixels(shot, display.x_for_cents(0.0), off), 0);
}

// With TONVELA_TUNER_SCREENSHOT=<name> saves the dialog as a user meets it:
// <name>.png with a tone 4.9 c sharp of E♭4 in E♭ major (Do Re Mi names in
// <name>-solfeo.png), <name>-reposo.png in silence, <name>-error.png without
// a sound server.
TEST_F(TunerDialogTest, Screenshot) {
    const char* name = std::getenv("TONVELA_TUNER_SCREENSHOT");
    // Skipped unless the environment variable names the files.
    if (name == nullptr) GTEST_SKIP() << "set TONVELA_TUNER_SCREENSHOT to save one";
    const QString base = QString::fromLocal8Bit(name);
    auto dialog = make_dialog();
    // Werckmeister III with tonic E♭ at its equal-tempered pitch, and a tone 4.9 c sharp of it.
    dialog->set_playing_tuning(playing("werckmeister3", 63, music_theory::equal_tempered_freq(63)));
    service->frequency_hz = music_theory::equal_tempered_freq(63) * std::exp2(4.9 / 1200.0);
    dialog->show();
    ASSERT_TRUE(shows([&] { return dialog->display()->readout().live; }));
    QTest::qWait(300);
    EXPECT_TRUE(dialog->grab().save(base + QStringLiteral(".png")));
    {
        // The naming is restored right after the solfège grab so the later shots use the previous
        // naming.
        const auto saved = music_theory::note_naming();
        music_theory::set_note_naming(music_theory::NoteNaming::solfege);
        EXPECT_TRUE(dialog->grab().save(base + QStringLiteral("-solfeo.png")));
        music_theory::set_note_naming(saved);
    }
    service->amplitude = 0.0;
    ASSERT_TRUE(shows([&] { return !dialog->display()->readout().frequency_hz; }));
    EXPECT_TRUE(dialog->grab().save(base + QStringLiteral("-reposo.png")));
    service->failing = true;
    ASSERT_TRUE(shows([&] { return dialog->display()->message_is_error(); }));
    EXPECT_TRUE(dialog->grab().save(base + QStringLiteral("-error.png")));
}
