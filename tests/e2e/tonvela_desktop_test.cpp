// The real program, installed into a temporary prefix and started as a user
// starts it: on an X server of its own (Xvfb), playing through the suite's
// PulseAudio daemon, driven only with real key presses and mouse clicks
// (xdotool), its window found by title and its controls by what the screen
// shows, its sound heard on the null sink's monitor (parec).
//
// The installed SoundFont is replaced by the pure-sine one, so that what the
// monitor hears is the tuning table and nothing of a sample's own tuning.
//
// Without a PulseAudio server the test skips, unless TONVELA_REQUIRE_PULSE is
// set (scripts/test.sh sets it), when it fails instead; the same goes for the
// X and sound tools it drives.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <type_traits>
#include <utility>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/desktop_input.h"
#include "e2e/monitor_capture.h"
#include "e2e/x_display.h"
#include "synth_engine/pitch_measure.h"

using namespace tonvela::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tonvela::synth::test::cents_between;
using tonvela::synth::test::measure_pitch;

namespace {

// The reference frequency at start, as its three-decimal box holds it.
constexpr double REFERENCE_HZ = 261.626;
// The pure major third, 5/4, lies this far below the equal-tempered one (about 13.69 cents).
const double JUST_THIRD_BELOW_EQUAL_CENTS = 400.0 - 1200.0 * std::log2(5.0 / 4.0);

// A note from the sine SoundFont peaks near 0.05; an idle 16-bit null sink
// shows at most one step, 3e-5.
constexpr float SOUND_LEVEL = 0.005F;
constexpr float SILENCE_LEVEL = 0.0005F;
constexpr auto ATTACK = 150ms;
constexpr auto PITCH_SPAN = 500ms;

// Row colours of the comparison chart and the selection colour of Qt's
// Fusion style, whose frame of an enabled button is its window colour #efefef
// darkened to #ababab.
constexpr std::uint32_t EQUAL_COLOUR = 0x1565c0;
constexpr std::uint32_t JUST_COLOUR = 0xc62828;
constexpr std::uint32_t BUTTON_FRAME = 0xababab;
constexpr std::uint32_t SELECTION = 0x308cc6;
// Row centres of the two selectors in the chart: 78 and 142.
constexpr int EQUAL_TO_JUST_ROWS_PX = 64;

const char* const MAIN_TITLE = "Tonvela";
const char* const OPEN_DIALOG_TITLE = "Abrir archivo MIDI";
const char* const MIDI_FILE_NAME = "mi4_largo.mid";
constexpr int MIDI_FIRST_NOTE = 64;  // E4

std::optional<std::string> missing_environment() {
    for (const char* tool : {"Xvfb", "xdotool", "parec", "pactl"})
        if (!on_path(tool)) return std::string(tool) + " is not installed";
    const auto answer = run_to_end(SpawnOptions{.argv = {"pactl", "info"}}, 5s);
    if (answer != 0) return std::string("no PulseAudio server answers pactl info");
    return std::nullopt;
}

void append_big_endian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append_variable_length(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::array<std::uint8_t, 5> groups{};
    int n = 0;
    do {
        groups[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0) out.push_back(static_cast<std::uint8_t>(groups[static_cast<std::size_t>(n)] | (n > 0 ? 0x80 : 0)));
}

// A format-0 file at 120 beats a minute: the first note held for 30 s (longer
// than the test listens), then G4 for a beat.
std::vector<std::uint8_t> long_first_note_midi() {
    constexpr std::uint32_t TICKS_PER_BEAT = 480;
    std::vector<std::uint8_t> track;
    const auto event = [&track](std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
        append_variable_length(track, delta);
        track.insert(track.end(), bytes);
    };
    event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500000 µs a beat
    event(0, {0x90, MIDI_FIRST_NOTE, 100});
    event(60 * TICKS_PER_BEAT, {0x80, MIDI_FIRST_NOTE, 0});
    event(0, {0x90, 67, 100});
    event(TICKS_PER_BEAT, {0x80, 67, 0});
    event(0, {0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
    append_big_endian(file, 6, 4);
    append_big_endian(file, 0, 2);
    append_big_endian(file, 1, 2);
    append_big_endian(file, TICKS_PER_BEAT, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    append_big_endian(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Connected (8-neighbour) areas of one exact colour.
std::vector<Rect> colour_areas(const Image& image, std::uint32_t colour) {
    std::vector<Rect> areas;
    std::vector<bool> seen(image.rgb.size(), false);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const auto index = static_cast<std::size_t>(y) * image.width + x;
            if (seen[index] || image.rgb[index] != colour) continue;
            int x0 = x, x1 = x, y0 = y, y1 = y;
            seen[index] = true;
            stack.emplace_back(x, y);
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                x0 = std::min(x0, cx);
                x1 = std::max(x1, cx);
                y0 = std::min(y0, cy);
                y1 = std::max(y1, cy);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx;
                        const int ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
                        const auto n = static_cast<std::size_t>(ny) * image.width + nx;
                        if (seen[n] || image.rgb[n] != colour) continue;
                        seen[n] = true;
                        stack.emplace_back(nx, ny);
                    }
                }
            }
            areas.push_back(Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1});
        }
    }
    return areas;
}

// A row's selector: a ring of radius 6 drawn with a 2-pixel pen, about 13
// pixels across in its exact colour, the leftmost such shape of that colour
// (the row's dots lie right of the row names; the logo's dots are smaller).
std::optional<Rect> selector_circle(const Image& image, std::uint32_t colour) {
    std::optional<Rect> best;
    for (const Rect& area : colour_areas(image, colour)) {
        if (area.width < 10 || area.width > 16 || area.height < 10 || area.height > 16) continue;
        if (!best || area.x < best->x) best = area;
    }
    return best;
}

struct Selectors {
    Rect equal;
    Rect just;
};

// Both selectors, found only if they stand where the chart puts them relative
// to each other: one column, four row heights apart.
std::optional<Selectors> chart_selectors(const Image& image) {
    const auto equal = selector_circle(image, EQUAL_COLOUR);
    const auto just = selector_circle(image, JUST_COLOUR);
    if (!equal || !just) return std::nullopt;
    if (std::abs(equal->centre_x() - just->centre_x()) > 1) return std::nullopt;
    if (std::abs(just->centre_y() - equal->centre_y() - EQUAL_TO_JUST_ROWS_PX) > 1) return std::nullopt;
    return Selectors{*equal, *just};
}

// Enabled push buttons, combo boxes and spin boxes, as rows of frames from the
// top of the window: each frame is a pair of vertical edges of the frame
// colour with the same top and height. Disabled buttons have a paler frame and
// are not found.
std::vector<std::vector<Rect>> framed_control_rows(const Image& image) {
    struct Edge {
        int x, top, height;
    };
    std::vector<Edge> edges;
    for (int x = 0; x < image.width; ++x) {
        int run = 0;
        for (int y = 0; y <= image.height; ++y) {
            if (y < image.height && image.at(x, y) == BUTTON_FRAME) {
                ++run;
                continue;
            }
            if (run >= 12 && run <= 40) edges.push_back(Edge{x, y - run, run});
            run = 0;
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
    std::vector<std::vector<Edge>> edge_rows;
    for (const Edge& e : edges) {
        if (edge_rows.empty() || e.top - edge_rows.back().front().top > 4) edge_rows.emplace_back();
        edge_rows.back().push_back(e);
    }
    std::vector<std::vector<Rect>> rows;
    for (auto& row : edge_rows) {
        std::sort(row.begin(), row.end(), [](const Edge& a, const Edge& b) { return a.x < b.x; });
        std::vector<Rect> frames;
        for (std::size_t i = 0; i + 1 < row.size();) {
            const Edge& left = row[i];
            const Edge& right = row[i + 1];
            const bool pair = std::abs(left.top - right.top) <= 1 && std::abs(left.height - right.height) <= 1 &&
                              right.x - left.x >= 20;
            if (pair) {
                frames.push_back(Rect{left.x, left.top, right.x - left.x + 1, left.height});
                i += 2;
            } else {
                ++i;
            }
        }
        if (!frames.empty()) rows.push_back(std::move(frames));
    }
    return rows;
}

// The first enabled button of the MIDI row (the second row of the top bar,
// under the selectors): "Abrir MIDI..." when nothing plays, "Detener" while a
// file plays, since the two before it are disabled then.
std::optional<Rect> first_enabled_transport_button(const Image& image) {
    const auto rows = framed_control_rows(image);
    if (rows.size() < 2) return std::nullopt;
    return rows[1].front();
}

// A selected row of an item view: at least 10 pixel rows with a run of 100
// pixels of the selection colour (a focus frame has only its top and bottom).
bool shows_selected_item(const Image& image) {
    int rows = 0;
    for (int y = 0; y < image.height; ++y) {
        int run = 0;
        int longest = 0;
        for (int x = 0; x < image.width; ++x) {
            run = image.at(x, y) == SELECTION ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= 100) ++rows;
    }
    return rows >= 10;
}

struct Heard {
    double frequency_hz = 0.0;
    std::size_t stretches_skipped = 0;
};

// The fundamental of what the sink plays from `from` on: waits for the sound,
// skips its attack and fits the pitch over PITCH_SPAN. On a loaded machine the
// sound server can miss a period of the synthesizer's output, which breaks the
// run of zero crossings; a stretch whose crossings stray from the fitted line
// is passed over for a later one while the note still sounds.
std::optional<Heard> listen(const MonitorCapture& capture, std::size_t from, std::string& why) {
    const auto onset = capture.wait_for_sound(from, SOUND_LEVEL, 5s);
    if (!onset) {
        why = "no sound reached the sink within 5 s";
        return std::nullopt;
    }
    constexpr double MAX_RESIDUAL_SAMPLES = 0.1;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::size_t start = *onset + samples_for(ATTACK);
    for (std::size_t skipped = 0; std::chrono::steady_clock::now() < deadline; ++skipped) {
        const std::size_t end = start + samples_for(PITCH_SPAN);
        if (!capture.wait_for_size(end, 5s)) {
            why = "the monitor stopped delivering samples";
            return std::nullopt;
        }
        const auto samples = capture.samples(start, end);
        const auto fit = measure_pitch(samples, CAPTURE_RATE);
        if (fit && fit->max_residual_samples <= MAX_RESIDUAL_SAMPLES &&
            tonvela::synth::test::peak(samples) > SOUND_LEVEL)
            return Heard{fit->frequency_hz, skipped};
        start += samples_for(100ms);
    }
    why = "no unbroken stretch of a steady tone in 5 s";
    return std::nullopt;
}

class TonvelaDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "tonvela-e2e.XXXXXX").string();
        if (!ec && mkdtemp(pattern.data()) != nullptr) _work = pattern;
    }

    void TearDown() override {
        if (HasFailure() && !_work.empty()) {
            std::error_code ec;
            const fs::path keep = fs::path(TONVELA_E2E_OUTPUT) / "artifacts";
            fs::create_directories(keep, ec);
            for (const char* name : {"tonvela.log", "xvfb.log", "parec.log", "xdotool.log", "install.log"})
                fs::copy_file(_work / name, keep / name, fs::copy_options::overwrite_existing, ec);
            _last_screen.save_ppm(keep / "last_screen.ppm");
            if (_capture) _capture->save(keep / "monitor_f32le_44100_mono.raw");
            std::cout << "[ e2e ] logs, the last screenshot and the sound heard kept in " << keep.string() << "\n";
        }
        _capture.reset();
        // The figures of the last run stay beside the test, also when it passed
        // (ctest shows a passing test's output only with -V).
        std::ofstream(fs::path(TONVELA_E2E_OUTPUT) / "figures.txt") << _figures.str();
        std::error_code ec;
        if (!_work.empty()) fs::remove_all(_work, ec);
    }

    // Installs the build into the work folder, with the sine SoundFont as the
    // default one and the test's MIDI file alone in the MIDI folder.
    fs::path install_prefix(std::string& why) {
        const fs::path prefix = _work / "prefix";
        const auto installed = run_to_end(
            SpawnOptions{.argv = {TONVELA_CMAKE_COMMAND, "--install", TONVELA_BUILD_DIR, "--prefix", prefix.string()},
                         .output_file = _work / "install.log"},
            60s);
        if (installed != 0) {
            why = "cmake --install failed (see install.log)";
            return {};
        }
        const fs::path data = prefix / "share" / "tonvela";
        std::error_code ec;
        fs::remove(data / "soundfonts" / "FluidR3_GM.sf2", ec);
        fs::copy_file(data / "soundfonts" / "sine.sf2", data / "soundfonts" / "FluidR3_GM.sf2", ec);
        if (ec) {
            why = "cannot put sine.sf2 in place of the default SoundFont: " + ec.message();
            return {};
        }
        for (const auto& entry : fs::directory_iterator(data / "midis", ec)) fs::remove_all(entry.path(), ec);
        const auto midi = long_first_note_midi();
        std::ofstream(data / "midis" / MIDI_FILE_NAME, std::ios::binary)
            .write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
        return prefix;
    }

    Image screen(XSession& x, const Rect& area) {
        _last_screen = x.screenshot(area);
        return _last_screen;
    }

    // Looks at the window until `find` answers or `limit` has passed; returns
    // the answer with the window's frame at that moment (the window grows as
    // its texts change, so every look takes its geometry anew).
    template <typename Find>
    auto look_for(XSession& x, WindowId window, std::chrono::milliseconds limit, Find find)
        -> std::optional<std::pair<Rect, typename std::invoke_result_t<Find, const Image&>::value_type>> {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto frame = x.geometry(window)) {
                if (auto found = find(screen(x, *frame))) return std::make_pair(*frame, std::move(*found));
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
    }

    // Prints a line of the run's figures and keeps it for figures.txt.
    template <typename... Parts>
    void say(const Parts&... parts) {
        std::ostringstream line;
        line << std::fixed << std::setprecision(3) << "[ e2e ] ";
        (line << ... << parts);
        std::cout << line.str() << '\n';
        _figures << line.str() << '\n';
    }

    fs::path _work;
    std::ostringstream _figures;
    Image _last_screen;
    std::unique_ptr<MonitorCapture> _capture;
};

TEST_F(TonvelaDesktop, PlaysTuningsAndAMidiFileThroughTheSoundServerAndQuitsCleanly) {
    if (const auto why = missing_environment()) {
        if (std::getenv("TONVELA_REQUIRE_PULSE") != nullptr) FAIL() << *why;
        GTEST_SKIP() << "needs a PulseAudio server, Xvfb, xdotool and parec: " << *why;
    }
    ASSERT_FALSE(_work.empty()) << "cannot make a temporary folder";
    std::string why;
    const fs::path prefix = install_prefix(why);
    ASSERT_FALSE(prefix.empty()) << why;

    VirtualDisplay display(_work / "xvfb.log");
    XSession x(display.name());
    say("Xvfb on display ", display.name());
    const DesktopInput input(display.name(), _work / "xdotool.log");
    _capture = std::make_unique<MonitorCapture>(_work / "parec.log");
    const MonitorCapture& capture = *_capture;
    // The first read of an idle null sink's monitor can take 2.5 s.
    ASSERT_TRUE(capture.wait_for_size(samples_for(100ms), 6s)) << "the sink's monitor delivers nothing";

    // 1. The window, titled "Tonvela", and the chart painted in it.
    const auto launched = std::chrono::steady_clock::now();
    ChildProcess app(SpawnOptions{
        .argv = {(prefix / "bin" / "tonvela").string()},
        // A settings folder of its own: the program starts as on a first run,
        // whatever an earlier run of the suite left remembered.
        .env = {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "QT_STYLE_OVERRIDE=fusion",
                "XDG_CONFIG_HOME=" + (_work / "config").string()},
        .output_file = _work / "tonvela.log"});
    const auto window = x.wait_for_window(MAIN_TITLE, 15s);
    ASSERT_TRUE(window) << "no window titled \"Tonvela\" within 15 s";
    const auto shown_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - launched).count();
    say("window \"Tonvela\" shown ", shown_ms, " ms after launch");
    RecordProperty("window_shown_ms", static_cast<int>(shown_ms));

    const auto painted = look_for(x, *window, 10s, chart_selectors);
    ASSERT_TRUE(painted) << "the chart's selector circles for equal temperament and just intonation were not found";
    const Selectors& at_start = painted->second;
    EXPECT_EQ(_last_screen.at(at_start.equal.centre_x(), at_start.equal.centre_y()), EQUAL_COLOUR)
        << "equal temperament's selector is not filled at start";

    ASSERT_TRUE(input.focus(*window));

    std::size_t skipped_stretches = 0;
    const auto play_key = [&](const std::string& key) -> std::optional<Heard> {
        // Each note starts from a quiet sink, whatever sounded before it.
        if (!capture.wait_for_silence(capture.size(), SILENCE_LEVEL, 100ms, 3s)) {
            why = "the sink is not quiet before the key press";
            return std::nullopt;
        }
        const std::size_t from = capture.size();
        if (!input.key_down(key)) {
            why = "xdotool keydown " + key + " failed";
            return std::nullopt;
        }
        auto heard = listen(capture, from, why);
        input.key_up(key);
        return heard;
    };

    // 2. H plays A4 at 440 Hz.
    const auto a4 = play_key("h");
    ASSERT_TRUE(a4) << "H: " << why;
    say("H sounded ", a4->frequency_hz, " Hz");
    skipped_stretches += a4->stretches_skipped;
    EXPECT_NEAR(cents_between(a4->frequency_hz, 440.0), 0.0, 1.0) << a4->frequency_hz << " Hz";

    // 3. D under equal temperament, then under just intonation chosen on the chart.
    const auto equal_e4 = play_key("d");
    ASSERT_TRUE(equal_e4) << "D (equal): " << why;
    EXPECT_NEAR(cents_between(equal_e4->frequency_hz, REFERENCE_HZ * std::exp2(4.0 / 12.0)), 0.0, 1.0)
        << equal_e4->frequency_hz << " Hz";

    const auto chart = look_for(x, *window, 3s, chart_selectors);
    ASSERT_TRUE(chart) << "the chart's selector circles are gone";
    const auto [frame, selectors] = *chart;
    ASSERT_TRUE(input.click(frame.x + selectors.just.centre_x(), frame.y + selectors.just.centre_y()));
    const auto just_playing = look_for(x, *window, 3s, [&selectors](const Image& shot) -> std::optional<bool> {
        if (shot.at(selectors.just.centre_x(), selectors.just.centre_y()) != JUST_COLOUR) return std::nullopt;
        if (shot.at(selectors.equal.centre_x(), selectors.equal.centre_y()) == EQUAL_COLOUR) return std::nullopt;
        return true;
    });
    EXPECT_TRUE(just_playing) << "after a click on its selector, the chart does not show just intonation playing";

    ASSERT_TRUE(input.focus(*window));
    const auto just_e4 = play_key("d");
    ASSERT_TRUE(just_e4) << "D (just): " << why;
    skipped_stretches += equal_e4->stretches_skipped + just_e4->stretches_skipped;
    say("D sounded ", equal_e4->frequency_hz, " Hz in equal temperament, ", just_e4->frequency_hz,
        " Hz in just intonation");
    EXPECT_NEAR(cents_between(just_e4->frequency_hz, REFERENCE_HZ * 5.0 / 4.0), 0.0, 1.0)
        << just_e4->frequency_hz << " Hz";
    EXPECT_NEAR(cents_between(equal_e4->frequency_hz, just_e4->frequency_hz), JUST_THIRD_BELOW_EQUAL_CENTS, 1.0);

    // 4. "Abrir MIDI...", the file chosen in Qt's own dialog with keys that the
    // program lets through (Shift+Tab from the name field to the file list,
    // Space to select its only file, Enter to open it).
    const auto open_button = look_for(x, *window, 3s, first_enabled_transport_button);
    ASSERT_TRUE(open_button) << "\"Abrir MIDI...\" not found";
    const Rect& open_frame = open_button->second;
    ASSERT_TRUE(input.click(open_button->first.x + open_frame.centre_x(),
                            open_button->first.y + open_frame.centre_y()));
    const auto dialog = x.wait_for_window(OPEN_DIALOG_TITLE, 5s);
    ASSERT_TRUE(dialog) << "no dialog titled \"Abrir archivo MIDI\" after clicking the first transport button";
    ASSERT_TRUE(input.focus(*dialog));
    ASSERT_TRUE(input.key("shift+Tab"));
    bool selected = false;
    const auto list_deadline = std::chrono::steady_clock::now() + 5s;
    while (!selected && std::chrono::steady_clock::now() < list_deadline) {
        // The dialog lists the folder in the background: Space selects once the file is there.
        ASSERT_TRUE(input.key("space"));
        const auto area = x.geometry(*dialog);
        selected = area && shows_selected_item(screen(x, *area));
        if (!selected) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(selected) << "the MIDI file could not be selected in the open dialog";
    const std::size_t before_open = capture.size();
    ASSERT_TRUE(input.key("Return"));
    ASSERT_TRUE(x.wait_for_no_window(OPEN_DIALOG_TITLE, 5s)) << "the open dialog did not close";
    const auto first_note = listen(capture, before_open, why);
    ASSERT_TRUE(first_note) << "MIDI file: " << why;
    // Still just intonation on C: E4 is the pure major third above the tonic.
    skipped_stretches += first_note->stretches_skipped;
    say("the MIDI file's first note sounded ", first_note->frequency_hz, " Hz");
    if (skipped_stretches > 0)
        say(skipped_stretches, " broken stretches of sound passed over (dropouts on a loaded machine)");
    EXPECT_NEAR(cents_between(first_note->frequency_hz, REFERENCE_HZ * 5.0 / 4.0), 0.0, 1.0)
        << first_note->frequency_hz << " Hz";

    // "Detener" silences the sink.
    // While a file plays, "Abrir MIDI..." and "Reproducir de nuevo" are disabled.
    const auto stop_button = look_for(x, *window, 3s, [&open_frame](const Image& shot) -> std::optional<Rect> {
        const auto first = first_enabled_transport_button(shot);
        if (!first || first->x <= open_frame.right()) return std::nullopt;
        return first;
    });
    ASSERT_TRUE(stop_button) << "\"Detener\" not found: is \"Abrir MIDI...\" still enabled while the file plays?";
    const Rect& stop_frame = stop_button->second;
    const std::size_t before_stop = capture.size();
    const auto still = capture.samples(before_stop - samples_for(100ms), before_stop);
    ASSERT_GT(tonvela::synth::test::peak(still), SOUND_LEVEL) << "the file's first note ended before \"Detener\"";
    ASSERT_TRUE(input.click(stop_button->first.x + stop_frame.centre_x(),
                            stop_button->first.y + stop_frame.centre_y()));
    // The capture's count lags the sink a little, so the figure errs long.
    const std::size_t listened = before_stop + samples_for(1500ms);
    ASSERT_TRUE(capture.wait_for_size(listened, 5s));
    const auto after = capture.samples(before_stop, listened);
    std::size_t last_loud = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (std::abs(after[i]) > SILENCE_LEVEL) last_loud = i + 1;
    const double silence_ms = milliseconds_for(last_loud);
    say("\"Detener\" silenced the sink ", silence_ms, " ms after the click (at most 250 ms allowed)");
    RecordProperty("detener_silence_ms", static_cast<int>(std::lround(silence_ms)));
    EXPECT_LE(silence_ms, 250.0);

    // 5. Closing the window ends the process with status 0.
    const auto closing = std::chrono::steady_clock::now();
    ASSERT_TRUE(x.request_close(*window));
    const auto status = app.wait_for_exit(2s);
    ASSERT_TRUE(status) << "the program still runs 2 s after its window was closed";
    const auto closed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing).count();
    say("the process ended ", closed_ms, " ms after the window was closed");
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
