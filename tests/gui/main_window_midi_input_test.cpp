// A MIDI keyboard or another program playing into the window, through a fake
// MIDI system: the selector, the routing with sustain, a port unplugged while
// its notes sound, a system that is not there, and a flood of messages.
#include <QApplication>
#include <QComboBox>
#include <QStatusBar>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <RtMidi.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

#include "midi_input/rtmidi_service.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::MainWindow;
using gui::test::calls_to;
using midi_input::FakeMidiInputService;
using midi_input::MidiPort;
using synth::test::clear_fluid_calls;
using synth::test::fluid_calls;

namespace {

const MidiPort KEYBOARD{"alsa:Teclado USB:0", "Teclado USB:Teclado USB MIDI 1", midi_input::MidiSystem::alsa};
const MidiPort SEQUENCER{"jack:secuenciador:salida", "secuenciador:salida", midi_input::MidiSystem::jack};

struct MidiInputTest : ::testing::Test {
    FakeMidiInputService* fake = nullptr;
    MainWindow::Options options = gui::test::window_options();
    std::unique_ptr<MainWindow> window;

    void open_window(std::vector<MidiPort> ports = {KEYBOARD, SEQUENCER},
                     std::optional<std::string> unavailable = std::nullopt) {
        options.midi_input = [this, ports, unavailable] {
            auto service = std::make_unique<FakeMidiInputService>(ports);
            if (unavailable) service->set_unavailable(unavailable);
            fake = service.get();
            return service;
        };
        window = std::make_unique<MainWindow>(options);
    }
    QComboBox* selector() const { return window->midi_input_panel()->selector(); }
    void choose(int index) {
        selector()->setCurrentIndex(index);
        emit selector()->activated(index);
    }
    void send(std::initializer_list<std::uint8_t> message) {
        ASSERT_TRUE(fake->send_from_opened(message));
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST_F(MidiInputTest, AChosenPortPlaysLikeTheComputerKeyboardWithVelocityAndSustain) {
    open_window();
    QStringList entries;
    for (int i = 0; i < selector()->count(); ++i) entries << selector()->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Ninguna", "Teclado USB:Teclado USB MIDI 1", "secuenciador:salida"}));
    EXPECT_EQ(selector()->currentIndex(), 0);
    EXPECT_TRUE(fake->own_port_open()) << "the program's own port \"Tonvela\" is offered from the start";

    choose(1);
    ASSERT_TRUE(fake->opened().has_value());
    EXPECT_EQ(fake->opened()->port, KEYBOARD);
    clear_fluid_calls();

    send({0x93, 64, 77});  // channel 4: every channel plays
    EXPECT_EQ(window->external_active_notes(), (std::set<int>{64}));
    EXPECT_EQ(window->keyboard()->active_notes().count(64), 1U);
    EXPECT_EQ(window->info_panel()->value_text(gui::InfoPanel::MIDI_ROW), "64");
    EXPECT_EQ(calls_to("noteon", 0, 64), 1);
    send({0x93, 64, 0});  // velocity 0 is a release
    EXPECT_TRUE(window->active_notes().empty());
    EXPECT_EQ(calls_to("noteoff", 0, 64), 1);

    send({0xB0, 64, 127});  // pedal down
    send({0x90, 60, 90});
    send({0x80, 60, 0});
    EXPECT_EQ(window->active_notes(), (std::set<int>{60})) << "the pedal keeps it sounding, and lit";
    send({0xB0, 64, 0});
    EXPECT_TRUE(window->active_notes().empty());

    send({0x90, 60, 90});
    send({0x90, 67, 90});
    send({0xB0, 123, 0});  // all notes off
    EXPECT_TRUE(window->active_notes().empty());
    send({0xE0, 0, 127});  // pitch bend: ignored
    send({0xC0, 5});       // program change: the instrument box stays
    EXPECT_EQ(window->top_bar()->instrument_combo()->currentText(), "Onda pura (silbido)");

    // Another program playing into the own port plays the same way.
    ASSERT_TRUE(fake->send_from_own({0x90, 72, 100}));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->active_notes(), (std::set<int>{72}));
    ASSERT_TRUE(fake->send_from_own({0x80, 72, 0}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->active_notes().empty());
}

TEST_F(MidiInputTest, AnUnpluggedKeyboardReleasesItsNotesAndTheChoiceIsRemembered) {
    open_window();
    choose(1);
    send({0x90, 62, 80});
    ASSERT_EQ(window->active_notes(), (std::set<int>{62}));

    fake->set_ports({SEQUENCER});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->active_notes().empty(); }, 3000)) << "held note left sounding";
    EXPECT_EQ(selector()->currentIndex(), 0);
    EXPECT_EQ(selector()->count(), 2);
    EXPECT_TRUE(window->statusBar()->currentMessage().contains("Se desconectó la entrada MIDI"))
        << window->statusBar()->currentMessage().toStdString();

    // Chosen again once it is back, and found again at the next start.
    fake->set_ports({KEYBOARD, SEQUENCER});
    ASSERT_TRUE(QTest::qWaitFor([&] { return selector()->count() == 3; }, 3000));
    choose(1);
    window.reset();
    open_window();
    ASSERT_TRUE(fake->opened().has_value());
    EXPECT_EQ(fake->opened()->port, KEYBOARD);
    EXPECT_EQ(selector()->currentIndex(), 1);
}

TEST_F(MidiInputTest, WithoutAMidiSystemTheSelectorSaysWhy) {
    open_window({}, "No hay sistema MIDI: no existe el secuenciador ALSA y no hay un servidor JACK en marcha.");
    EXPECT_EQ(selector()->count(), 1);
    EXPECT_EQ(selector()->currentText(), "Ninguna");
    EXPECT_FALSE(selector()->isEnabled());
    EXPECT_TRUE(selector()->toolTip().startsWith("No hay sistema MIDI")) << selector()->toolTip().toStdString();
}

TEST_F(MidiInputTest, AFloodOfMessagesLeavesTheWindowResponsiveAndNoNoteStuck) {
    open_window();
    choose(1);
    constexpr int PAIRS = 10000;
    std::thread sender([this] {
        for (int i = 0; i < PAIRS; ++i) {
            const auto note = static_cast<std::uint8_t>(36 + i % 48);
            fake->send_from_opened({0x90, note, 100});
            fake->send_from_opened({0x80, note, 0});
        }
    });
    // A timer keeps firing while the flood is played.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    sender.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->has_events(); }, 10000));
    QTest::qWait(20);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(window->active_notes().empty());
    EXPECT_TRUE(window->keyboard()->active_notes().empty());
}

namespace {

// The window's options for the MIDI system of the real JACK server (the one
// scripts/test.sh starts), with an own port named `client`.
MainWindow::Options jack_window_options(const std::string& client) {
    auto options = gui::test::window_options();
    options.midi_input = [client] {
        midi_input::RtMidiInputService::Options service;
        service.use_alsa = false;
        service.use_jack = true;
        service.client_name = client;
        return std::make_unique<midi_input::RtMidiInputService>(service);
    };
    return options;
}

// Another program's MIDI output, connected to the own port of `client`; null
// when that port is not on the server.
std::unique_ptr<RtMidiOut> connect_to_own_port(const std::string& client, const std::string& name) {
    auto out = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, name + std::to_string(getpid()));
    for (unsigned i = 0; i < out->getPortCount(); ++i) {
        if (out->getPortName(i).rfind(client + ":", 0) == 0) {
            out->openPort(i, "salida");
            return out;
        }
    }
    return nullptr;
}

// A new JACK connection may carry nothing for a period or two: a controller
// the window ignores (volume) is sent until the MIDI input has received one.
bool wait_until_connected(MainWindow& window, RtMidiOut& out) {
    const auto received = [&] { return window.midi_input()->service()->stats().received; };
    const auto before = received();
    std::vector<unsigned char> volume{0xB0, 7, 100};
    return QTest::qWaitFor(
        [&] {
            out.sendMessage(&volume);
            return received() > before;
        },
        5000);
}

bool jack_server_expected() {
    return std::getenv("JACK_DEFAULT_SERVER") != nullptr || std::getenv("TONVELA_REQUIRE_JACK") != nullptr;
}

}  // namespace

// The same through a real JACK server: a program's MIDI output connected to
// the window's own port plays the window.
TEST(MidiInputOnJack, AnotherProgramPlaysThroughTheOwnPort) {
    if (!jack_server_expected()) GTEST_SKIP() << "needs the JACK server that scripts/test.sh starts";
    const std::string client = "TonvelaVentana" + std::to_string(getpid());
    MainWindow window(jack_window_options(client));
    ASSERT_TRUE(window.midi_input_panel()->selector()->isEnabled())
        << window.midi_input_panel()->selector()->toolTip().toStdString();
    const std::unique_ptr<RtMidiOut> out = connect_to_own_port(client, "Emisor");
    ASSERT_NE(out, nullptr) << "the window's own port is not on the JACK server";
    ASSERT_TRUE(wait_until_connected(window, *out));
    const auto send = [&out](std::vector<unsigned char> message) { out->sendMessage(&message); };

    clear_fluid_calls();
    send({0x90, 64, 101});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.active_notes().count(64) == 1; }, 3000));
    EXPECT_EQ(window.keyboard()->active_notes().count(64), 1U);
    EXPECT_EQ(window.info_panel()->value_text(gui::InfoPanel::MIDI_ROW), "64");
    EXPECT_EQ(calls_to("noteon", 0, 64), 1);
    // Played on the MIDI system's own thread, not after a trip through the GUI's event loop.
    for (const auto& call : fluid_calls()) {
        if (call.function == "noteon") {
            EXPECT_NE(call.thread, std::this_thread::get_id());
        }
    }
    // It sounds at the playing tuning's pitch: E4 in equal temperament on C4 = 261.626 Hz.
    EXPECT_NEAR((*window.engine().channel_tuning(0))[64], gui::test::cents_of(261.626 * std::exp2(4.0 / 12.0)), 1e-6);
    send({0xB0, 64, 127});
    send({0x80, 64, 0});
    QTest::qWait(100);
    EXPECT_EQ(window.active_notes().count(64), 1U) << "the pedal keeps it";
    send({0xB0, 64, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.active_notes().empty(); }, 3000));
    EXPECT_EQ(calls_to("noteoff", 0, 64), 1);
}

// A program that played into the own port and went away without its
// note-offs (it crashed, or was closed mid-note) leaves no note stuck.
TEST(MidiInputOnJack, ASenderThatLeavesTheOwnPortReleasesItsNotes) {
    if (!jack_server_expected()) GTEST_SKIP() << "needs the JACK server that scripts/test.sh starts";
    const std::string client = "TonvelaSuelta" + std::to_string(getpid());
    MainWindow window(jack_window_options(client));
    std::unique_ptr<RtMidiOut> out = connect_to_own_port(client, "Fugaz");
    ASSERT_NE(out, nullptr) << "the window's own port is not on the JACK server";
    ASSERT_TRUE(wait_until_connected(window, *out));
    // Let a port check see the connection before anything is played.
    QTest::qWait(1200);
    clear_fluid_calls();
    std::vector<unsigned char> chord[] = {{0x90, 60, 90}, {0x90, 64, 90}, {0xB0, 64, 127}};
    for (auto& message : chord) out->sendMessage(&message);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.active_notes() == std::set<int>{60, 64}; }, 3000));
    out.reset();  // gone, with the pedal down and both keys held
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.active_notes().empty(); }, 4000));
    EXPECT_EQ(calls_to("noteoff", 0, 60), 1);
    EXPECT_EQ(calls_to("noteoff", 0, 64), 1);
    EXPECT_TRUE(window.keyboard()->active_notes().empty());
}
