// The program's sound output as a listener meets it, heard on a PulseAudio
// null sink's monitor (parec) from before the program starts:
//  - starting and closing it, with no key pressed, puts nothing into the
//    output (it used to thump at every start);
//  - when the sound server goes away and comes back while it runs, the sound
//    returns by itself, the window having said in the meantime that it is gone.
// The program is the build tree's, on an X server of its own (Xvfb).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/monitor_capture.h"
#include "e2e/x_display.h"

using namespace tonvela::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path PROGRAM = fs::path(TONVELA_BUILD_DIR) / "tonvela";
const fs::path SINE_SF2 = fs::path(TONVELA_SOURCE_DIR) / "soundfonts" / "sine.sf2";
const fs::path DEFAULT_SF2 = fs::path(TONVELA_SOURCE_DIR) / "soundfonts" / "FluidR3_GM.sf2";
const char* const MAIN_TITLE = "Tonvela";
// An idle 16-bit null sink shows at most one step, 3e-5; the thump was -1.0.
constexpr float SILENCE_PEAK = 0.001F;
constexpr float SOUND_LEVEL = 0.005F;

std::optional<std::string> missing_tools() {
    for (const char* tool : {"Xvfb", "parec", "pactl", "pulseaudio"})
        if (!on_path(tool)) return std::string(tool) + " is not installed";
    if (!fs::exists(PROGRAM)) return "the program is not built: " + PROGRAM.string();
    return std::nullopt;
}

bool pulse_answers(const std::vector<std::string>& env) {
    return run_to_end(SpawnOptions{.argv = {"pactl", "info"}, .env = env}, 5s) == 0;
}

void require_or_skip(const std::optional<std::string>& why) {
    if (!why) return;
    if (std::getenv("TONVELA_REQUIRE_PULSE") != nullptr) FAIL() << *why;
    GTEST_SKIP() << *why;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Workspace {
public:
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "tonvela-sound.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Workspace() {
        std::error_code ec;
        if (!path.empty() && std::getenv("TONVELA_KEEP_E2E") == nullptr) fs::remove_all(path, ec);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    fs::path path;
};

// A PulseAudio daemon of the test's own, whose default sink is a null sink,
// reached through PULSE_SERVER by everything the test starts.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const fs::path& folder) : _folder(folder) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    std::vector<std::string> env() const {
        return {"XDG_RUNTIME_DIR=" + _folder.string(), "PULSE_SERVER=unix:" + (_folder / "native").string()};
    }
    bool start() {
        _daemon = ChildProcess(SpawnOptions{
            .argv = {"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--load=module-native-protocol-unix socket=" + (_folder / "native").string(),
                     "--load=module-null-sink sink_name=test_sink",
                     "--log-target=file:" + (_folder / "pulse.log").string()},
            .env = env()});
        for (int i = 0; i < 100; ++i) {
            if (pulse_answers(env())) {
                return run_to_end(SpawnOptions{.argv = {"pactl", "set-default-sink", "test_sink"}, .env = env()}, 5s) == 0;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    void stop() { _daemon.stop(); }

private:
    fs::path _folder;
    ChildProcess _daemon;
};

// The peak of what the monitor heard in [from, to).
float peak(const MonitorCapture& capture, std::size_t from, std::size_t to) {
    float value = 0.0F;
    for (float sample : capture.samples(from, to)) value = std::max(value, std::abs(sample));
    return value;
}

TEST(SoundOutput, StartingAndClosingPutNothingIntoTheOutput) {
    require_or_skip(missing_tools());
    if (!pulse_answers({})) require_or_skip(std::string("no PulseAudio server answers pactl info"));
    if (!fs::exists(DEFAULT_SF2)) require_or_skip("the default SoundFont is not linked: " + DEFAULT_SF2.string());
    Workspace work;
    ASSERT_FALSE(work.path.empty());

    VirtualDisplay display(work.path / "xvfb.log");
    XSession x(display.name());
    MonitorCapture capture(work.path / "parec.log");
    ASSERT_TRUE(capture.wait_for_size(samples_for(100ms), 6s)) << "the sink's monitor delivers nothing";

    // The default SoundFont, as a user starts it: its instrument has reverb and
    // chorus, where the start-up thump came from.
    const char* env_starts = std::getenv("TONVELA_E2E_STARTS");
    const int starts = env_starts != nullptr ? std::max(1, std::atoi(env_starts)) : 4;
    const std::size_t from = capture.size();
    for (int run = 1; run <= starts; ++run) {
        SCOPED_TRACE(run);
        ChildProcess app(SpawnOptions{
            .argv = {PROGRAM.string()},
            // Settings of its own: nothing another run remembered changes the start.
            .env = {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (work.path / "config").string()},
            .output_file = work.path / ("tonvela-" + std::to_string(run) + ".log")});
        const auto window = x.wait_for_window(MAIN_TITLE, 20s);
        ASSERT_TRUE(window) << "no window titled \"Tonvela\" within 20 s";
        // The thump came within the first second; listen a little longer.
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(x.request_close(*window));
        const auto status = app.wait_for_exit(5s);
        ASSERT_TRUE(status) << "the program still runs 5 s after its window was closed";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    const std::size_t to = capture.size() + samples_for(300ms);
    ASSERT_TRUE(capture.wait_for_size(to, 5s));
    const float loudest = peak(capture, from, to);
    std::cout << "[ sound ] peak of the sink over " << starts << " starts and closes with no key: " << loudest
              << " (limit " << SILENCE_PEAK << ")\n";
    if (loudest >= SILENCE_PEAK) capture.save(work.path / "starts.f32");
    EXPECT_LT(loudest, SILENCE_PEAK);
}

TEST(SoundOutput, ReturnsByItselfWhenTheSoundServerComesBack) {
    require_or_skip(missing_tools());
    Workspace work;
    ASSERT_FALSE(work.path.empty());
    PrivateSoundServer server(work.path / "pulse");
    ASSERT_TRUE(server.start()) << "the test's own PulseAudio daemon did not start";
    // parec, started by the capture, finds the test's server through these.
    for (const auto& entry : server.env()) {
        const auto equals = entry.find('=');
        ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }

    VirtualDisplay display(work.path / "xvfb.log");
    XSession x(display.name());
    auto capture = std::make_unique<MonitorCapture>(work.path / "parec.log");
    ASSERT_TRUE(capture->wait_for_size(samples_for(100ms), 6s)) << "the sink's monitor delivers nothing";

    // One A4 held for 30 s, played through --midi: it sounds before the
    // server goes and is still held when it comes back.
    const fs::path midi = work.path / "la_largo.mid";
    {
        const unsigned char file[] = {
            'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,       // format 0, 480 ticks a beat
            'M', 'T', 'r', 'k', 0, 0, 0, 14,                              // 120 bpm by default
            0x00, 0x90, 69, 100,                                          // A4 on
            0x83, 0xE1, 0x00, 0x80, 69, 0,                                // 60 beats later, off
            0x00, 0xFF, 0x2F, 0x00};
        std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof file);
    }
    const fs::path log = work.path / "tonvela.log";
    std::vector<std::string> env = server.env();
    env.push_back("DISPLAY=" + display.name());
    env.push_back("QT_QPA_PLATFORM=xcb");
    ChildProcess app(SpawnOptions{
        .argv = {PROGRAM.string(), "--soundfont", SINE_SF2.string(), "--midi", midi.string()},
        .env = env,
        .output_file = log});
    const auto window = x.wait_for_window(MAIN_TITLE, 20s);
    ASSERT_TRUE(window) << "no window titled \"Tonvela\" within 20 s";
    ASSERT_TRUE(capture->wait_for_sound(0, SOUND_LEVEL, 10s)) << "the note is not heard before the restart";

    // Gone: the server stops while the note sounds.
    capture.reset();
    server.stop();
    const auto gone = std::chrono::steady_clock::now();
    bool said_gone = false;
    while (!said_gone && std::chrono::steady_clock::now() - gone < 10s) {
        std::this_thread::sleep_for(100ms);
        said_gone = read_file(log).find("sin salida de sonido") != std::string::npos;
    }
    EXPECT_TRUE(said_gone) << "the program did not report the lost output:\n" << read_file(log);

    // Back: the same server on the same socket; the held note is heard again.
    ASSERT_TRUE(server.start()) << "the test's own PulseAudio daemon did not start again";
    const auto back = std::chrono::steady_clock::now();
    capture = std::make_unique<MonitorCapture>(work.path / "parec-again.log");
    const auto heard = capture->wait_for_sound(0, SOUND_LEVEL, 15s);
    const double return_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
    ASSERT_TRUE(heard) << "no sound within 15 s of the server's return:\n" << read_file(log);
    std::cout << "[ sound ] the held note was heard again " << return_s << " s after the server restarted\n";
    EXPECT_NE(read_file(log).find("la salida de sonido volvió"), std::string::npos) << read_file(log);

    ASSERT_TRUE(x.request_close(*window));
    const auto status = app.wait_for_exit(5s);
    ASSERT_TRUE(status) << "the program still runs 5 s after its window was closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
