// The input service against real MIDI systems, with RtMidi output ports of the
// test's own playing the other side:
//   - JACK: the server scripts/test.sh starts (dummy driver, private name in
//     JACK_DEFAULT_SERVER), and servers these tests start and stop themselves;
//   - the ALSA sequencer where /dev/snd/seq exists.
// Without a JACK server the JACK tests skip, unless TONVELA_REQUIRE_JACK is
// set (as the test script does), when they fail instead.
#include <gtest/gtest.h>

#include <RtMidi.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi_input/note_router.h"
#include "midi_input/rtmidi_service.h"
#include "support/eventually.h"
#include "support/scoped_env.h"

extern char** environ;

using namespace tonvela::midi_input;
using namespace std::chrono_literals;

namespace {

using tonvela::test::eventually;
using tonvela::test::ScopedEnv;

// Names unique to this test process: ctest runs tests side by side on one server.
std::string unique(const char* stem) { return stem + std::to_string(getpid()); }

RtMidi::Api api_of(MidiSystem system) { return system == MidiSystem::alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK; }

RtMidiInputService::Options options_for(MidiSystem system) {
    RtMidiInputService::Options options;
    options.use_alsa = system == MidiSystem::alsa;
    options.use_jack = system == MidiSystem::jack;
    options.client_name = unique("TonvelaPrueba");
    return options;
}

// The other side: a program with a MIDI output.
class Sender {
public:
    explicit Sender(MidiSystem system) : _out(std::make_unique<RtMidiOut>(api_of(system), unique("Emisor"))) {}

    // Connects to the first input port whose name starts with `prefix`.
    bool connect_to(const std::string& prefix) {
        for (unsigned i = 0; i < _out->getPortCount(); ++i) {
            if (_out->getPortName(i).rfind(prefix, 0) == 0) {
                _out->openPort(i, "salida");
                return true;
            }
        }
        return false;
    }
    // A port of its own that the service can open: "<client>:teclado".
    void offer_port() { _out->openVirtualPort("teclado"); }
    std::string port_id(MidiSystem system) const {
        return (system == MidiSystem::alsa ? "alsa:" : "jack:") + unique("Emisor") + ":teclado";
    }

    void send(std::initializer_list<std::uint8_t> message) {
        const std::vector<unsigned char> bytes(message.begin(), message.end());
        _out->sendMessage(&bytes);
    }

private:
    std::unique_ptr<RtMidiOut> _out;
};

// Takes events until `count` have come, or 20 s have passed: a build with
// ThreadSanitizer can stall the first messages for seconds (see tsan.supp).
std::vector<MidiEvent> take_at_least(MidiInputService& service, std::size_t count) {
    std::vector<MidiEvent> events;
    eventually(
        [&] {
            for (const auto& e : service.take_events()) events.push_back(e);
            return events.size() >= count;
        },
        20000ms);
    return events;
}

std::vector<std::vector<std::uint8_t>> bytes_of(const std::vector<MidiEvent>& events) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& e : events) out.emplace_back(e.message().begin(), e.message().end());
    return out;
}

NoteAction on(int note, int velocity) { return {NoteAction::Kind::on, note, velocity}; }
NoteAction off(int note) { return {NoteAction::Kind::off, note, 0}; }

bool jack_required() { return std::getenv("TONVELA_REQUIRE_JACK") != nullptr; }

// A JACK server of the test's own (dummy driver), stopped by its process id.
// Long periods (46 ms): a client that misses a period stalls on JACK2 (seen
// with the tests built with ThreadSanitizer), and these tests need no speed.
class PrivateJackServer {
public:
    explicit PrivateJackServer(std::string name) : _name(std::move(name)) {}
    ~PrivateJackServer() { stop(); }
    PrivateJackServer(const PrivateJackServer&) = delete;
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

    bool start() {
        std::vector<std::string> args = {"jackd", "--no-realtime", "-n", _name, "-d", "dummy", "-r", "44100", "-p", "2048"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        const int failed = posix_spawnp(&_pid, "jackd", &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (failed != 0) _pid = 0;
        return _pid != 0;
    }
    // SIGTERM, then SIGKILL after 5 s; waits for the process.
    void stop() {
        if (_pid == 0) return;
        kill(_pid, SIGTERM);
        int status = 0;
        const bool ended = eventually([&] { return waitpid(_pid, &status, WNOHANG) == _pid; }, 5000ms);
        if (!ended) {
            kill(_pid, SIGKILL);
            waitpid(_pid, &status, 0);
        }
        _pid = 0;
    }

private:
    std::string _name;
    pid_t _pid = 0;
};

bool jackd_installed() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t from = 0; from <= dirs.size();) {
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        if (std::filesystem::exists(std::filesystem::path(dirs.substr(from, to - from)) / "jackd")) return true;
        from = to + 1;
    }
    return false;
}

}  // namespace

// --- Without any MIDI system -------------------------------------------------

TEST(RtMidiInputService, WithoutAnyMidiSystemSaysWhyAndRefusesToOpen) {
    const ScopedEnv no_server("JACK_DEFAULT_SERVER", unique("tonvela-sin-servidor-"));
    const bool has_sequencer = std::filesystem::exists("/dev/snd/seq");
    RtMidiInputService::Options options;
    options.use_alsa = !has_sequencer;  // this machine's sequencer would answer
    options.client_name = unique("TonvelaPrueba");
    RtMidiInputService service(options);

    EXPECT_EQ(service.unavailable_reason(),
              has_sequencer ? "No hay sistema MIDI: no hay un servidor JACK en marcha."
                            : "No hay sistema MIDI: no existe el secuenciador ALSA (/dev/snd/seq) y no hay un "
                              "servidor JACK en marcha.");
    EXPECT_TRUE(service.ports().empty());
    for (const char* id : {"jack:teclado:salida", "alsa:Teclado:Teclado"}) {
        try {
            service.open(id);
            ADD_FAILURE() << "opened " << id;
        } catch (const MidiInputError& e) {
            EXPECT_EQ(e.kind(), MidiErrorKind::no_midi_system) << id;
        }
    }
    try {
        service.open_own_port();
        ADD_FAILURE() << "opened the own port";
    } catch (const MidiInputError& e) {
        EXPECT_EQ(e.kind(), MidiErrorKind::no_midi_system);
        EXPECT_NE(std::string(e.what()).find("No se pudo abrir el puerto MIDI propio"), std::string::npos) << e.what();
    }
    const PortCheck checked = service.check();
    EXPECT_TRUE(checked.ports.empty());
    EXPECT_FALSE(checked.availability_changed || checked.ports_changed || checked.vanished);
    EXPECT_FALSE(service.close().has_value());
    EXPECT_TRUE(service.take_events().empty());
}

// --- On a real MIDI system: JACK, and ALSA where there is a sequencer --------

class RealMidiSystem : public testing::TestWithParam<MidiSystem> {
protected:
    void SetUp() override {
        if (GetParam() == MidiSystem::alsa) {
            if (!std::filesystem::exists("/dev/snd/seq")) {
                GTEST_SKIP() << "no ALSA sequencer device (/dev/snd/seq) on this machine";
            }
        }
        service = std::make_unique<RtMidiInputService>(options_for(GetParam()));
        if (const auto why = service->unavailable_reason()) {
            if (GetParam() == MidiSystem::jack && jack_required()) FAIL() << "no JACK server: " << *why;
            GTEST_SKIP() << *why;
        }
    }

    std::string own_port_prefix() const {
        const std::string name = options_for(GetParam()).client_name;
        return name + ":" + name;
    }

    std::unique_ptr<RtMidiInputService> service;
};

TEST_P(RealMidiSystem, TheOwnPortCarriesWhatIsPlayedToTheRouter) {
    Sender sender(GetParam());
    EXPECT_FALSE(sender.connect_to(own_port_prefix())) << "the own port is there before it is opened";
    service->open_own_port();
    EXPECT_TRUE(service->own_port_open());
    ASSERT_TRUE(sender.connect_to(own_port_prefix())) << "the own port did not appear";
    const auto ports = service->ports();
    EXPECT_TRUE(std::none_of(ports.begin(), ports.end(),
                             [&](const MidiPort& p) { return p.name.rfind(own_port_prefix(), 0) == 0; }))
        << "the own port is an input; it is not offered as a source";

    const auto before = std::chrono::steady_clock::now();
    const std::vector<std::vector<std::uint8_t>> played = {
        {0x90, 60, 100}, {0x90, 64, 90}, {0x80, 60, 0},  {0x90, 64, 0},    // on, on, off, velocity-0 off
        {0xB0, 64, 127}, {0x91, 67, 80}, {0x91, 67, 0},  {0xE0, 0, 0x50},  // pedal (ch 1 has none), bend
        {0x90, 72, 70},  {0x80, 72, 0},  {0xB0, 123, 0},                   // kept by the pedal; all off
    };
    for (const auto& m : played) sender.send({m[0], m[1], m[2]});
    const auto events = take_at_least(*service, played.size());
    const auto after = std::chrono::steady_clock::now();

    ASSERT_EQ(bytes_of(events), played);
    const SourceId source = events.front().source;
    EXPECT_NE(source, 0U);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].source, source);
        EXPECT_TRUE(events[i].arrival >= before && events[i].arrival <= after) << "event " << i;
        if (i > 0) {
            EXPECT_LE(events[i - 1].arrival, events[i].arrival);
        }
    }
    NoteRouter router;
    EXPECT_EQ(router.route(events), (std::vector{on(60, 100), on(64, 90), off(60), off(64), on(67, 80), off(67),
                                                 on(72, 70), off(72)}));
    EXPECT_EQ(service->stats().received, played.size());

    EXPECT_EQ(service->close_own_port(), std::vector<SourceId>{source});
    EXPECT_FALSE(service->own_port_open());
    Sender later(GetParam());
    EXPECT_FALSE(later.connect_to(own_port_prefix())) << "the own port is still there after closing";
}

TEST_P(RealMidiSystem, AnOpenedPortThatVanishesIsReportedAndItsNotesReleased) {
    auto sender = std::make_unique<Sender>(GetParam());
    sender->offer_port();
    const std::string id = sender->port_id(GetParam());
    PortCheck seen;
    ASSERT_TRUE(eventually([&] {
        seen = service->check();
        return std::any_of(seen.ports.begin(), seen.ports.end(), [&](const MidiPort& p) { return p.id == id; });
    })) << id << " never listed";
    EXPECT_TRUE(seen.ports_changed);

    const OpenedPort opened = service->open(id);
    EXPECT_EQ(opened.port.id, id);
    EXPECT_EQ(opened.port.system, GetParam());
    ASSERT_TRUE(service->opened().has_value());
    EXPECT_EQ(service->opened()->source, opened.source);

    // A new connection may carry nothing for a period or two (JACK makes it
    // at its next graph change): a controller the router ignores (volume) is
    // sent until one arrives, so that the notes go over a working connection.
    ASSERT_TRUE(eventually(
        [&] {
            sender->send({0xB0, 7, 100});
            return !service->take_events().empty();
        },
        5000ms));
    std::this_thread::sleep_for(100ms);  // probes still on their way arrive
    (void)service->take_events();

    NoteRouter router;
    sender->send({0x90, 60, 100});  // held
    sender->send({0xB0, 64, 127});
    sender->send({0x90, 62, 90});  // released under the pedal: kept
    sender->send({0x80, 62, 0});
    const auto events = take_at_least(*service, 4);
    ASSERT_EQ(events.size(), 4U);
    EXPECT_EQ(events.front().source, opened.source);
    router.route(events);
    ASSERT_EQ(router.sounding_notes(), (std::vector<int>{60, 62}));

    sender.reset();  // the other program ends: its port goes
    PortCheck gone;
    ASSERT_TRUE(eventually([&] { return (gone = service->check()).vanished.has_value(); })) << "never reported";
    EXPECT_EQ(gone.vanished->port.id, id);
    EXPECT_EQ(gone.ended, std::vector<SourceId>{opened.source});
    EXPECT_TRUE(gone.ports_changed);
    EXPECT_FALSE(service->opened().has_value());
    EXPECT_EQ(router.release_all(opened.source), (std::vector{off(60), off(62)}));
    EXPECT_FALSE(service->check().vanished.has_value()) << "reported once";
}

TEST_P(RealMidiSystem, OpeningWhatIsNotThereFailsWithATypedError) {
    const auto kind_of_failure = [&](const std::string& id) -> std::optional<MidiErrorKind> {
        try {
            service->open(id);
        } catch (const MidiInputError& e) {
            EXPECT_NE(std::string(e.what()).find("«"), std::string::npos) << e.what();
            return e.kind();
        }
        return std::nullopt;
    };
    const std::string prefix = GetParam() == MidiSystem::alsa ? "alsa:" : "jack:";
    EXPECT_EQ(kind_of_failure(prefix + unique("nadie") + ":nada"), MidiErrorKind::port_not_found);
    EXPECT_EQ(kind_of_failure("sin-sistema"), MidiErrorKind::port_not_found);
    // The other system is not in use by this service, but this one is.
    EXPECT_EQ(kind_of_failure(GetParam() == MidiSystem::alsa ? "jack:a:b" : "alsa:a:b"), MidiErrorKind::port_not_found);
    EXPECT_FALSE(service->opened().has_value());
}

TEST_P(RealMidiSystem, AFloodOf20000MessagesArrivesWholeWhileDrainedInBoundedSteps) {
    // The sender goes as fast as the MIDI system carries messages (it waits
    // only when 500 are on their way, since a JACK period holds about a
    // thousand); the test thread drains as the window would, at most 512 per call.
    constexpr int COUNT = 20000;
    constexpr int BURST = 500;
    service->open_own_port();
    Sender sender(GetParam());
    ASSERT_TRUE(sender.connect_to(own_port_prefix()));
    // A new connection may carry nothing for a period or two (JACK makes it at
    // its next graph change): a controller the router ignores (volume) is sent
    // until one arrives, so that the flood starts on a working connection.
    ASSERT_TRUE(eventually(
        [&] {
            sender.send({0xB0, 7, 100});
            return !service->take_events().empty();
        },
        5000ms));
    std::this_thread::sleep_for(100ms);  // probes still on their way arrive
    (void)service->take_events();
    const std::uint64_t probes = service->stats().received;

    std::atomic<bool> stalled{false};
    std::thread playing([&] {
        for (int sent = 0; sent < COUNT && !stalled;) {
            for (const int end = sent + BURST; sent < end; ++sent) {
                const auto note = static_cast<std::uint8_t>(36 + (sent / 2) % 48);
                if (sent % 2 == 0) sender.send({0x90, note, static_cast<std::uint8_t>(1 + sent % 127)});
                else sender.send({0x80, note, 0});
            }
            if (!eventually([&] { return service->stats().received >= probes + static_cast<std::uint64_t>(sent); }, 3000ms)) {
                stalled = true;
            }
        }
    });
    NoteRouter router;
    std::vector<NoteAction> actions;
    std::size_t taken = 0;
    std::size_t largest = 0;
    bool in_order = true;
    int expected_note_index = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (taken < static_cast<std::size_t>(COUNT) && !stalled && std::chrono::steady_clock::now() < deadline) {
        const auto events = service->take_events(512);
        largest = std::max(largest, events.size());
        for (const MidiEvent& e : events) {
            const auto note = static_cast<std::uint8_t>(36 + (expected_note_index / 2) % 48);
            in_order = in_order && e.bytes[1] == note;
            ++expected_note_index;
            router.route(e, actions);
        }
        taken += events.size();
        if (events.empty()) std::this_thread::sleep_for(1ms);
    }
    playing.join();
    ASSERT_FALSE(stalled) << "the MIDI system stopped carrying messages after " << service->stats().received - probes;
    const QueueStats stats = service->stats();
    EXPECT_EQ(stats.received - probes, static_cast<std::uint64_t>(COUNT));
    EXPECT_EQ(stats.dropped + stats.dropped_releases, 0U);
    EXPECT_EQ(taken, static_cast<std::size_t>(COUNT));
    EXPECT_TRUE(in_order);
    EXPECT_LE(largest, 512U);
    EXPECT_EQ(actions.size(), static_cast<std::size_t>(COUNT));
    EXPECT_TRUE(router.sounding_notes().empty());
}

INSTANTIATE_TEST_SUITE_P(Systems, RealMidiSystem, testing::Values(MidiSystem::jack, MidiSystem::alsa),
                         [](const testing::TestParamInfo<MidiSystem>& system) {
                             return system.param == MidiSystem::alsa ? "AlsaSequencer" : "Jack";
                         });

// --- A JACK server that stops and comes back ---------------------------------

TEST(RtMidiInputServiceJack, AServerThatStopsEndsItsSourcesAndOneThatStartsIsFound) {
    if (!jackd_installed()) {
        if (jack_required()) FAIL() << "jackd is not installed";
        GTEST_SKIP() << "jackd is not installed";
    }
    const std::string name = unique("tonvela-prueba-");
    const ScopedEnv server_name("JACK_DEFAULT_SERVER", name);
    PrivateJackServer server(name);
    ASSERT_TRUE(server.start());
    auto options = options_for(MidiSystem::jack);
    RtMidiInputService service(options);
    ASSERT_TRUE(eventually([&] { return !service.check().ports.empty() || !service.unavailable_reason(); }, 10000ms))
        << "the private server did not come up: " << service.unavailable_reason().value_or("");
    service.open_own_port();

    auto sender = std::make_unique<Sender>(MidiSystem::jack);
    sender->offer_port();
    ASSERT_TRUE(eventually([&] {
        const auto ports = service.check().ports;
        return std::any_of(ports.begin(), ports.end(), [&](const MidiPort& p) { return p.id == sender->port_id(MidiSystem::jack); });
    }));
    const OpenedPort opened = service.open(sender->port_id(MidiSystem::jack));
    sender->send({0x90, 60, 100});
    NoteRouter router;
    router.route(take_at_least(service, 1));
    ASSERT_EQ(router.sounding_notes(), std::vector<int>{60});

    server.stop();
    // The sender is a client of the stopped server too: it closes before the
    // service looks for a new one (see JackWatch in rtmidi_service.cpp).
    sender.reset();
    std::vector<SourceId> ended;
    bool availability_changed = false;
    ASSERT_TRUE(eventually([&] {
        // The opened port may be seen gone a check before the server is.
        const PortCheck checked = service.check();
        ended.insert(ended.end(), checked.ended.begin(), checked.ended.end());
        availability_changed = availability_changed || checked.availability_changed;
        return service.unavailable_reason().has_value();
    })) << "the stop was not noticed";
    EXPECT_TRUE(availability_changed);
    EXPECT_EQ(service.unavailable_reason(), "No hay sistema MIDI: no hay un servidor JACK en marcha.");
    EXPECT_FALSE(service.opened().has_value());
    EXPECT_FALSE(service.own_port_open());
    ASSERT_EQ(ended.size(), 2U) << "the opened port and the own port";
    EXPECT_NE(std::find(ended.begin(), ended.end(), opened.source), ended.end());
    EXPECT_EQ(router.release_all(opened.source), std::vector{off(60)});

    ASSERT_TRUE(server.start());
    PortCheck up;
    ASSERT_TRUE(eventually([&] { return (up = service.check()).availability_changed; }, 10000ms))
        << "the new server was not found";
    EXPECT_FALSE(service.unavailable_reason().has_value());
    EXPECT_TRUE(service.own_port_open()) << "the own port opens again on the server that came back";
    Sender again(MidiSystem::jack);
    ASSERT_TRUE(again.connect_to(options.client_name + ":" + options.client_name));
    again.send({0x90, 62, 100});
    const auto events = take_at_least(service, 1);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_NE(events[0].source, opened.source);
}
