// A real synthesizer on the other end of "Salida MIDI": the fluidsynth
// program, its MIDI input on the suite's JACK server and its sound into a
// PulseAudio server of this test's own, plays what the session plays in the
// session's tuning. Its pitch is measured in the sound it makes.
//
// That FluidSynth truncates every pitch to a whole cent (the program's own
// engine corrects for it; a receiver does not), so a key sounds up to one
// cent flat of the tuning: the tolerance below is that cent and a little.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"
#include "monitor_capture.h"
#include "midi_input/rtmidi_output_service.h"
#include "scala/scala_tuning_system.h"
#include "session/midi_output_player.h"
#include "session/session.h"
#include "support/fourier_peak.h"
#include "support/private_sound_server.h"
#include "support/scoped_env.h"
#include "tuning_engine/registry.h"

namespace tonvela::e2e {
namespace {

using namespace std::chrono_literals;

// The receiver's pitch may be up to a whole cent flat (see the top) and the
// measurement adds a few hundredths.
constexpr double MOST_FLAT = -1.1;
constexpr double MOST_SHARP = 0.1;
constexpr auto NOTE_SPAN = 700ms;

std::string unique_name(const std::string& stem) { return stem + std::to_string(::getpid()); }

bool jack_required() { return std::getenv("TONVELA_REQUIRE_JACK") != nullptr; }

std::unique_ptr<scala::ScalaTuningSystem> nineteen_edo() {
    std::ostringstream text;
    text << "! 19-edo.scl\n19 partes iguales de la octava\n19\n";
    for (int step = 1; step <= 19; ++step) text << std::fixed << step * 1200.0 / 19.0 << "\n";
    scala::ScalaTuning tuning;
    tuning.id = "scl:19-edo";
    tuning.display_name = "19-EDO";
    tuning.scale = scala::parse_scale(text.str());
    return std::make_unique<scala::ScalaTuningSystem>(std::move(tuning));
}

// The pitch of `sound` near `hz` between `from_s` and `to_s` (cents from it):
// the median of 0.1 s frames every 20 ms, so that a dropout of the
// receiver's sound server (it is no realtime client) spoils a frame or two
// rather than the figure. No value without enough frames.
std::optional<double> median_cents(std::span<const float> sound, double hz, double from_s, double to_s) {
    std::vector<double> frames;
    for (double t = from_s; t + 0.1 <= to_s + 1e-9; t += 0.02) {
        if (const auto cents = test::fourier_peak_cents(sound, CAPTURE_RATE, hz, t, t + 0.1)) frames.push_back(*cents);
    }
    if (frames.size() < 5) return std::nullopt;
    std::nth_element(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 2), frames.end());
    return frames[frames.size() / 2];
}

class MidiOutputToFluidSynth : public testing::Test {
protected:
    void SetUp() override {
        if (!on_path("fluidsynth") || std::getenv("JACK_DEFAULT_SERVER") == nullptr) {
            if (jack_required()) FAIL() << "no fluidsynth program or no JACK server for the receiver";
            GTEST_SKIP() << "no fluidsynth program or no JACK server for the receiver";
        }
        ASSERT_TRUE(_pulse.start()) << "the receiver's PulseAudio server did not start";
        _pulse_env = std::make_unique<test::ScopedEnv>("PULSE_SERVER", _pulse.address());
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        _shell_input = fds[1];
        _receiver = ChildProcess(SpawnOptions{
            .argv = {"fluidsynth", "-a", "pulseaudio", "-z", "1024", "-m", "jack", "-o", "midi.jack.id=" + _receiver_name,
                     "-o", "midi.autoconnect=0", "-o", "synth.reverb.active=0", "-o", "synth.chorus.active=0", "-g", "0.5",
                     TONVELA_SINE_SF2},
            .output_file = std::filesystem::path(TONVELA_E2E_OUTPUT) / "receiver.log",
            .stdin_fd = fds[0]});
        ::close(fds[0]);
        _capture = std::make_unique<MonitorCapture>(std::filesystem::path(TONVELA_E2E_OUTPUT) / "receiver-parec.log");

        synth::SynthEngine::Options options;
        options.start_audio = false;
        options.reference_soundfont = std::nullopt;
        _session = std::make_unique<session::Session>(std::make_unique<synth::SynthEngine>(TONVELA_SINE_SF2, options));
        _session->apply_tuning(tuning::get_tuning("just_5limit"), 60, 261.6255653);
        _player = std::make_unique<session::MidiOutputPlayer>(
            *_session,
            [] {
                midi_input::RtMidiOutputService::Options service;
                service.use_alsa = false;
                service.client_name = unique_name("Tonvela-prueba-");
                return std::unique_ptr<midi_input::MidiOutputService>(std::make_unique<midi_input::RtMidiOutputService>(service));
            },
            std::string(), session::OutputOptions{});
        // The receiver's port shows once it has loaded its SoundFont.
        const std::string port_id = "jack:" + _receiver_name + ":midi_00";
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        bool listed = false;
        while (!listed && std::chrono::steady_clock::now() < deadline) {
            _player->check();
            const auto ports = _player->ports();
            listed = std::any_of(ports.begin(), ports.end(), [&](const auto& port) { return port.id == port_id; });
            if (!listed) std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(listed) << "fluidsynth's MIDI input " << port_id << " never showed";
        ASSERT_FALSE(_player->choose(port_id)) << "could not connect to the receiver";
        ASSERT_TRUE(_capture->wait_for_size(samples_for(500ms), 10s)) << "nothing from the receiver's sink";
    }

    void TearDown() override {
        _player.reset();
        _session.reset();
        _capture.reset();
        if (_shell_input >= 0) ::close(_shell_input);
        _receiver.stop();
    }

    // Plays `key` for NOTE_SPAN and returns how many cents the receiver's
    // pitch lies from the session's tuning of it.
    double heard_error(int key) {
        const double hz = _session->tuning().hz[static_cast<std::size_t>(key)];
        const std::size_t from = _capture->size();
        _session->play(session::NoteSource::mouse, key);
        std::this_thread::sleep_for(NOTE_SPAN);
        _session->stop(session::NoteSource::mouse, key);
        EXPECT_TRUE(_capture->wait_for_size(from + samples_for(NOTE_SPAN + 300ms), 5s));
        const auto sound = _capture->samples(from, from + samples_for(NOTE_SPAN + 300ms));
        std::this_thread::sleep_for(200ms);  // the release fades
        // The note starts within the output's latency: measure its steady middle.
        const auto cents = median_cents(sound, hz, 0.3, 0.75);
        if (!cents) {
            ADD_FAILURE() << "no steady pitch near " << hz << " Hz for key " << key;
            return 1e9;
        }
        return *cents;
    }

    void expect_in_tune(const tuning::TuningSystem& system, int tonic, double reference, std::initializer_list<int> keys,
                        const std::string& form, std::ostream& figures) {
        _session->apply_tuning(system, tonic, reference);
        std::this_thread::sleep_for(100ms);
        for (const int key : keys) {
            double error = heard_error(key);
            // The receiver's sound server is no realtime client and may drop
            // out on a busy machine: a key heard out of tune is played once
            // more (both figures are kept), so a wrong tuning still fails.
            if (error < MOST_FLAT || error > MOST_SHARP) {
                figures << form << ',' << system.id() << ',' << key << ',' << error << ",played again\n";
                error = heard_error(key);
            }
            SCOPED_TRACE(form + " " + system.id() + " key " + std::to_string(key));
            EXPECT_GE(error, MOST_FLAT);
            EXPECT_LE(error, MOST_SHARP);
            figures << form << ',' << system.id() << ',' << key << ',' << error << '\n';
        }
    }

    test::PrivateSoundServer _pulse;
    std::unique_ptr<test::ScopedEnv> _pulse_env;
    std::string _receiver_name = unique_name("receptor-");
    int _shell_input = -1;
    ChildProcess _receiver;
    std::unique_ptr<MonitorCapture> _capture;
    std::unique_ptr<session::Session> _session;
    std::unique_ptr<session::MidiOutputPlayer> _player;
};

TEST_F(MidiOutputToFluidSynth, PlaysJustIntonationAndNineteenEqualInEveryFormTheReceiverTakes) {
    const auto edo = nineteen_edo();
    std::ofstream figures(std::filesystem::path(TONVELA_E2E_OUTPUT) / "midi-output-figures.csv");
    figures << "form,tuning,key,error_cents\n";
    const std::pair<session::TuningForm, std::string> forms[] = {
        {session::TuningForm::single_note, "single_note"},
        {session::TuningForm::scale_octave, "scale_octave"},
        {session::TuningForm::pitch_bend, "pitch_bend"},
    };
    for (const auto& [form, name] : forms) {
        _player->set_options({form, 0x7F, 0});
        // Just intonation on C and on E flat (its thirds and sevenths are far from equal).
        expect_in_tune(tuning::get_tuning("just_5limit"), 60, 261.6255653, {60, 64, 67, 70}, name, figures);
        expect_in_tune(tuning::get_tuning("just_5limit"), 63, 311.1269837, {67, 70, 73}, name, figures);
        // Nineteen to the octave: key 60 + k is k nineteenths above C4.
        expect_in_tune(*edo, 60, 261.6255653, {63, 66, 71, 79}, name, figures);
        figures << "# " << name << " bytes per full retune: " << _player->stats().retune_bytes
                << " (set-up " << _player->stats().setup_bytes << ")\n";
    }
}

TEST_F(MidiOutputToFluidSynth, AHeldNoteFollowsATonicChange) {
    for (const session::TuningForm form : {session::TuningForm::single_note, session::TuningForm::pitch_bend}) {
        _player->set_options({form, 0x7F, 0});
        _session->apply_tuning(tuning::get_tuning("just_5limit"), 60, 261.6255653);
        std::this_thread::sleep_for(100ms);
        constexpr int KEY = 64;  // E: the major third 5/4 on C, the major second 9/8 on D
        const double before_hz = _session->tuning().hz[KEY];
        const std::size_t start = _capture->size();
        _session->play(session::NoteSource::mouse, KEY);
        std::this_thread::sleep_for(800ms);
        const std::size_t change = _capture->size();
        const auto changed_at = std::chrono::steady_clock::now();
        _session->apply_tuning(tuning::get_tuning("just_5limit"), 62, 293.6647679);
        const double after_hz = _session->tuning().hz[KEY];
        std::this_thread::sleep_for(800ms);
        _session->stop(session::NoteSource::mouse, KEY);
        ASSERT_TRUE(_capture->wait_for_size(change + samples_for(900ms), 5s));
        const auto sound = _capture->samples(start, change + samples_for(900ms));
        const double change_s = milliseconds_for(change - start) / 1000.0;
        SCOPED_TRACE(form == session::TuningForm::single_note ? "single_note" : "pitch_bend");
        ASSERT_GT(std::abs(1200.0 * std::log2(after_hz / before_hz)), 10.0);
        const auto before = median_cents(sound, before_hz, change_s - 0.45, change_s - 0.05);
        const auto after = median_cents(sound, after_hz, change_s + 0.4, change_s + 0.85);
        ASSERT_TRUE(before && after);
        EXPECT_GE(*before, MOST_FLAT);
        EXPECT_LE(*before, MOST_SHARP);
        EXPECT_GE(*after, MOST_FLAT);
        EXPECT_LE(*after, MOST_SHARP);
        // How long the receiver took to sound the new pitch: where the first
        // 100 ms frame wholly at the new pitch starts, after the change.
        std::optional<double> retuned_ms;
        for (double t = change_s - 0.05; t < change_s + 0.4 && !retuned_ms; t += 0.005) {
            const auto at = test::fourier_peak_cents(sound, CAPTURE_RATE, after_hz, t, t + 0.1);
            if (at && *at > MOST_FLAT - 0.5 && *at < MOST_SHARP + 0.5) retuned_ms = (t - change_s) * 1000.0;
        }
        const auto sent = _player->stats().last_retune_sent;
        std::ofstream figures(std::filesystem::path(TONVELA_E2E_OUTPUT) / "midi-output-figures.csv", std::ios::app);
        figures << "# tonic change, form " << static_cast<int>(form) << ": retuned sound within "
                << (retuned_ms ? std::to_string(*retuned_ms) : std::string("?")) << " ms of the change (sent "
                << (sent ? std::chrono::duration<double, std::milli>(*sent - changed_at).count() : -1.0)
                << " ms after it); before " << *before << " c, after " << *after << " c\n";
        std::this_thread::sleep_for(300ms);
    }
}

}  // namespace
}  // namespace tonvela::e2e
