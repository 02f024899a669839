// The tuner's input: the sound server's recording devices and the listener's
// capture thread, against a capture service of the test's own (a tone
// generator behind the same interface the PulseAudio service serves) and
// against real PulseAudio daemons: none at all, and a private one whose null
// sink the synthesizer plays into.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "audio_capture/tuner_listener.h"
#include "support/eventually.h"
#include "support/private_sound_server.h"
#include "support/scoped_env.h"
#include "synth_engine/engine.h"

using namespace std::chrono_literals;
using tonvela::audio_capture::CaptureError;
using tonvela::audio_capture::CaptureService;
using tonvela::audio_capture::CaptureStream;
using tonvela::audio_capture::InputSource;
using tonvela::audio_capture::LoopbackDevice;
using tonvela::audio_capture::Speaker;
using tonvela::audio_capture::TunerListener;
using tonvela::test::eventually;
using tonvela::test::ScopedEnv;

namespace {

double cents(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

// Devices that play a sine each, at the pace of real time; any other device
// fails to open, as a missing one does, until it is added.
class ToneService : public CaptureService {
public:
    explicit ToneService(std::map<std::string, double> tones) : _tones(std::move(tones)) {}

    Speaker default_speaker() override { throw CaptureError("sin salida"); }
    LoopbackDevice loopback_of(const Speaker&) override { throw CaptureError("sin salida"); }

    std::unique_ptr<CaptureStream> open(const LoopbackDevice& device, int samplerate, int channels,
                                        int block_frames) override {
        ++_opens;
        EXPECT_EQ(samplerate, 44100);
        EXPECT_EQ(channels, 1);
        EXPECT_GT(block_frames, 0);
        const std::lock_guard guard(_lock);
        const auto tone = _tones.find(device.id);
        if (tone == _tones.end()) throw CaptureError("no se encontró el dispositivo «" + device.id + "»");
        return std::make_unique<Stream>(tone->second, samplerate);
    }

    void add(const std::string& id, double hz) {
        const std::lock_guard guard(_lock);
        _tones[id] = hz;
    }
    int opens() const { return _opens; }

private:
    class Stream : public CaptureStream {
    public:
        Stream(double hz, int rate) : _step(2.0 * std::numbers::pi * hz / rate), _rate(rate) {}
        bool read(std::span<float> out, const std::stop_token& stop) override {
            std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(out.size()) / _rate));
            if (stop.stop_requested()) return false;
            for (float& v : out) {
                v = static_cast<float>(0.3 * std::sin(_step * static_cast<double>(_n++)));
            }
            return true;
        }

    private:
        double _step;
        int _rate;
        long long _n = 0;
    };

    std::mutex _lock;
    std::map<std::string, double> _tones;
    std::atomic<int> _opens{0};
};

bool reads_near(const TunerListener& listener, double hz) {
    const TunerListener::State state = listener.state();
    return state.reading && std::abs(cents(state.reading->frequency_hz, hz)) < 0.1;
}

}  // namespace

TEST(TunerListener, ReadsTheChosenInputAndSwitchesAndStopsPromptly) {
    const auto service = std::make_shared<ToneService>(std::map<std::string, double>{{"la", 440.0}, {"mi", 329.628}});
    TunerListener listener(service);
    EXPECT_FALSE(listener.state().listening);

    listener.start("la");
    EXPECT_TRUE(listener.state().listening);
    ASSERT_TRUE(eventually([&] { return reads_near(listener, 440.0); }, 3s));
    const TunerListener::State state = listener.state();
    EXPECT_TRUE(state.error.empty());
    ASSERT_TRUE(eventually([&] { return listener.state().sequence > state.sequence; }, 1s)) << "no new block";

    listener.start("mi");
    ASSERT_TRUE(eventually([&] { return reads_near(listener, 329.628); }, 3s));

    const auto asked = std::chrono::steady_clock::now();
    listener.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 200ms);
    EXPECT_FALSE(listener.state().listening);
    EXPECT_FALSE(listener.state().reading.has_value());
    EXPECT_EQ(service->opens(), 2);
}

// A device that cannot be opened: the reason in Spanish, a new attempt every
// half second, and listening again by itself once the device is there.
TEST(TunerListener, SaysWhyItCannotListenAndTriesAgainUntilItCan) {
    const auto service = std::make_shared<ToneService>(std::map<std::string, double>{});
    TunerListener listener(service);
    listener.start("usb-mic");
    ASSERT_TRUE(eventually([&] { return !listener.state().error.empty(); }, 2s));
    EXPECT_EQ(listener.state().error, "no se encontró el dispositivo «usb-mic»; reintentando…");
    EXPECT_TRUE(listener.state().listening);
    EXPECT_FALSE(listener.state().reading.has_value());
    ASSERT_TRUE(eventually([&] { return service->opens() >= 3; }, 2s));

    service->add("usb-mic", 220.0);
    ASSERT_TRUE(eventually([&] { return reads_near(listener, 220.0); }, 3s));
    EXPECT_TRUE(listener.state().error.empty());
    // A stop during the wait between attempts is not held up by it either.
    listener.start("gone");
    ASSERT_TRUE(eventually([&] { return !listener.state().error.empty(); }, 2s));
    const auto asked = std::chrono::steady_clock::now();
    listener.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 200ms);
}

TEST(TunerListener, WithoutASoundServerItSaysSoInSpanishAndKeepsTrying) {
    const ScopedEnv no_server("PULSE_SERVER", "unix:/nonexistent/tonvela-no-server");
    try {
        (void)tonvela::audio_capture::list_input_sources();
        ADD_FAILURE() << "listed inputs without a server";
    } catch (const CaptureError& e) {
        EXPECT_STREQ(e.what(), "no hay un servidor de sonido en marcha");
    }
    EXPECT_THROW((void)tonvela::audio_capture::default_input_source(), CaptureError);

    // The default input (looked up at each attempt) and a named one alike.
    for (const char* input : {"", "alsa_input.usb"}) {
        SCOPED_TRACE(std::string("input «") + input + "»");
        TunerListener listener;
        listener.start(input);
        ASSERT_TRUE(eventually([&] { return !listener.state().error.empty(); }, 3s));
        EXPECT_EQ(listener.state().error, "no hay un servidor de sonido en marcha; reintentando…");
        EXPECT_TRUE(listener.state().listening);
        listener.stop();
    }
}

// A real server: the synthesizer plays A4 (a pure sine) into a private
// daemon's null sink; its monitor is listed as a monitor, is the server's
// default recording device, and the listener hears 440 Hz there.
TEST(TunerListener, HearsTheSynthesizerThroughARealServersMonitor) {
    tonvela::test::PrivateSoundServer server;
    if (!server.start()) {
        if (std::getenv("TONVELA_REQUIRE_PULSE") != nullptr) FAIL() << "a private PulseAudio daemon did not start";
        GTEST_SKIP() << "a private PulseAudio daemon did not start";
    }
    const ScopedEnv private_server("PULSE_SERVER", server.address());

    const std::vector<InputSource> sources = tonvela::audio_capture::list_input_sources();
    const auto monitor = std::find_if(sources.begin(), sources.end(),
                                      [](const InputSource& s) { return s.id == "private_sink.monitor"; });
    ASSERT_NE(monitor, sources.end());
    EXPECT_TRUE(monitor->monitor);
    EXPECT_FALSE(monitor->name.empty());
    EXPECT_TRUE(std::is_partitioned(sources.begin(), sources.end(), [](const InputSource& s) { return !s.monitor; }));
    EXPECT_EQ(tonvela::audio_capture::default_input_source().id, "private_sink.monitor");

    tonvela::synth::SynthEngine engine(TONVELA_SINE_SF2, tonvela::synth::SynthEngine::Options{});
    ASSERT_TRUE(engine.has_audio_driver());
    std::array<double, tonvela::synth::NUM_MIDI_KEYS> equal{};
    for (int key = 0; key < tonvela::synth::NUM_MIDI_KEYS; ++key) equal[static_cast<std::size_t>(key)] = 100.0 * key;
    engine.apply_tuning(equal, "equal");
    engine.note_on(69);

    TunerListener listener;
    listener.start("");
    // The first blocks from an idle null sink can take seconds.
    const bool heard = eventually([&] { return listener.state().reading.has_value(); }, 15s);
    const std::string error = listener.state().error;
    ASSERT_TRUE(heard) << (error.empty() ? "no reading" : error);
    // A loaded machine can make the synthesizer skip; most readings must
    // still be within a fifth of a cent of 440 Hz.
    int near = 0;
    int read = 0;
    std::uint64_t seen = 0;
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < until) {
        const TunerListener::State state = listener.state();
        if (state.sequence != seen && state.reading) {
            ++read;
            if (std::abs(cents(state.reading->frequency_hz, 440.0)) < 0.2) ++near;
        }
        seen = state.sequence;
        std::this_thread::sleep_for(10ms);
    }
    engine.note_off(69);
    listener.stop();
    EXPECT_GE(read, 20);
    EXPECT_GE(near * 10, read * 8) << near << " of " << read << " readings within 0.2 cent";
}
