// The output service against real MIDI systems, with RtMidi input ports of
// the test's own as the receiving programs: JACK (the server scripts/test.sh
// starts, and servers these tests start, stall and stop themselves), and the
// ALSA sequencer where /dev/snd/seq exists. Without a JACK server the JACK
// tests skip, unless TONVELA_REQUIRE_JACK is set, when they fail instead.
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
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi_input/rtmidi_output_service.h"
#include "midi_input/rtmidi_service.h"
#include "support/eventually.h"
#include "support/scoped_env.h"

extern char** environ;

using namespace tonvela::midi_input;
using namespace std::chrono_literals;

namespace {

using tonvela::test::eventually;
using tonvela::test::ScopedEnv;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Names unique to this test process: ctest runs tests side by side on one server.
std::string unique(const std::string& stem) { return stem + std::to_string(getpid()); }

RtMidi::Api api_of(MidiSystem system) { return system == MidiSystem::alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK; }
std::string prefix_of(MidiSystem system) { return system == MidiSystem::alsa ? "alsa:" : "jack:"; }

RtMidiOutputService::Options options_for(MidiSystem system) {
    RtMidiOutputService::Options options;
    options.use_alsa = system == MidiSystem::alsa;
    options.use_jack = system == MidiSystem::jack;
    options.client_name = unique("TonvelaPrueba");
    return options;
}

// A MIDI tuning message as long as the program's longest: a single-note
// tuning change for 128 keys is 8 + 128 × 4 bytes; 408 is what the scale
// messages of the program come to. Filled with a pattern a cut would break.
Bytes sysex(std::size_t size, std::uint8_t tag) {
    Bytes m(size);
    m.front() = 0xF0;
    m.back() = 0xF7;
    for (std::size_t i = 1; i + 1 < size; ++i) m[i] = static_cast<std::uint8_t>((i * 7 + tag) % 128);
    m[1] = tag;
    return m;
}

// The receiving program: an input port of its own, or a connection to someone's output.
class Receiver {
public:
    explicit Receiver(MidiSystem system, const std::string& stem = "Receptor")
        : _client(unique(stem)), _in(std::make_unique<RtMidiIn>(api_of(system), _client)) {
        _in->ignoreTypes(false, true, true);  // keeps system exclusive
        _in->setCallback(&Receiver::on_message, this);
    }
    ~Receiver() { _in.reset(); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // A port of its own the service can open: "<client>:sintetizador".
    void offer_port() { _in->openVirtualPort("sintetizador"); }
    std::string port_id(MidiSystem system) const { return prefix_of(system) + _client + ":sintetizador"; }

    // Connects to the first output port whose name starts with `prefix`.
    bool connect_to(const std::string& prefix) {
        for (unsigned i = 0; i < _in->getPortCount(); ++i) {
            if (_in->getPortName(i).rfind(prefix, 0) == 0) {
                _in->openPort(i, "entrada");
                return true;
            }
        }
        return false;
    }

    struct Arrival {
        Bytes bytes;
        Clock::time_point at;
    };
    std::vector<Arrival> arrivals() const {
        const std::lock_guard guard(_lock);
        return _arrivals;
    }
    std::vector<Bytes> messages() const {
        std::vector<Bytes> out;
        for (const auto& a : arrivals()) out.push_back(a.bytes);
        return out;
    }
    std::size_t count() const {
        const std::lock_guard guard(_lock);
        return _arrivals.size();
    }
    void clear() {
        const std::lock_guard guard(_lock);
        _arrivals.clear();
    }
    // Waits until `n` messages have come; a build with ThreadSanitizer can
    // stall the first ones for seconds.
    bool wait_for(std::size_t n, std::chrono::milliseconds limit = 20000ms) const {
        return eventually([&] { return count() >= n; }, limit);
    }

private:
    static void on_message(double, std::vector<unsigned char>* message, void* self) {
        auto* receiver = static_cast<Receiver*>(self);
        const auto now = Clock::now();
        const std::lock_guard guard(receiver->_lock);
        receiver->_arrivals.push_back({Bytes(message->begin(), message->end()), now});
    }

    std::string _client;
    mutable std::mutex _lock;
    std::vector<Arrival> _arrivals;
    std::unique_ptr<RtMidiIn> _in;  // last: closed before what its callback uses
};

// Sends until the receiver has something: a new connection on JACK may carry
// nothing for a period or two. Then waits for stragglers and clears.
bool prime(MidiOutputService& service, Receiver& receiver) {
    const Bytes probe{0xB0, 7, 100};
    const bool came = eventually([&] { return service.send(probe) && receiver.count() > 0; }, 5000ms);
    std::this_thread::sleep_for(100ms);
    receiver.clear();
    return came;
}

bool jack_required() { return std::getenv("TONVELA_REQUIRE_JACK") != nullptr; }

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

// A JACK server of the test's own (dummy driver), stopped by its process id.
class PrivateJackServer {
public:
    PrivateJackServer(std::string name, int period) : _name(std::move(name)), _period(std::to_string(period)) {}
    ~PrivateJackServer() { stop(); }
    PrivateJackServer(const PrivateJackServer&) = delete;
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

    bool start() {
        std::vector<std::string> args = {"jackd", "--no-realtime", "-n", _name, "-d", "dummy", "-r", "44100", "-p", _period};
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
    void signal(int number) const {
        if (_pid != 0) kill(_pid, number);
    }
    // SIGTERM (after SIGCONT, for a stalled server), then SIGKILL after 5 s.
    void stop() {
        if (_pid == 0) return;
        kill(_pid, SIGCONT);
        kill(_pid, SIGTERM);
        int status = 0;
        if (!eventually([&] { return waitpid(_pid, &status, WNOHANG) == _pid; }, 5000ms)) {
            kill(_pid, SIGKILL);
            waitpid(_pid, &status, 0);
        }
        _pid = 0;
    }

private:
    std::string _name;
    std::string _period;
    pid_t _pid = 0;
};

// Starts a private server under a name of this process and waits until a
// service finds it; skips or fails (TONVELA_REQUIRE_JACK) without jackd.
#define START_PRIVATE_JACK(server, period)                                       \
    if (!jackd_installed()) {                                                    \
        if (jack_required()) FAIL() << "jackd is not installed";                 \
        GTEST_SKIP() << "jackd is not installed";                                \
    }                                                                            \
    const ScopedEnv server_name_("JACK_DEFAULT_SERVER", unique("tonvela-salida-")); \
    PrivateJackServer server(unique("tonvela-salida-"), period);                 \
    ASSERT_TRUE(server.start())

}  // namespace

TEST(IsCompleteMidiMessage, TakesWholeMessagesOnly) {
    const struct {
        Bytes bytes;
        bool complete;
    } cases[] = {
        {{0x90, 60, 100}, true},        {{0x80, 60, 0}, true},       {{0xE5, 0, 64}, true},
        {{0xC3, 5}, true},              {{0xD0, 40}, true},          {{0xF8}, true},
        {{0xF2, 1, 2}, true},           {{0xF0, 0x7E, 0xF7}, true},  {sysex(408, 1), true},
        {{}, false},                    {{60, 100}, false},          {{0x90, 60}, false},   // running status, cut
        {{0x90, 60, 100, 0}, false},    {{0x90, 200, 100}, false},   {{0xC3, 5, 6}, false}, // too long, 8-bit data
        {{0xF0, 1, 2}, false},          {{0xF0, 1, 0x90, 0xF7}, false},                       // unterminated, status inside
        {{0xF7}, false},                {{0xF0}, false},             {{0xF4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(is_complete_midi_message(c.bytes), c.complete);
    }
}

TEST(RtMidiOutputService, WithoutAnyMidiSystemSaysWhyRefusesToOpenAndSendsNothing) {
    const ScopedEnv no_server("JACK_DEFAULT_SERVER", unique("tonvela-sin-servidor-"));
    auto options = options_for(MidiSystem::jack);
    options.use_alsa = !std::filesystem::exists("/dev/snd/seq");  // this machine's sequencer would answer
    RtMidiOutputService service(options);

    EXPECT_EQ(service.unavailable_reason().value_or("").rfind("No hay sistema MIDI: ", 0), 0U);
    EXPECT_TRUE(service.ports().empty());
    for (const char* id : {"jack:sinte:entrada", "alsa:Sinte:Sinte"}) {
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
    }
    EXPECT_FALSE(service.send(Bytes{0x90, 60, 100}));
    const OutputCheck checked = service.check();
    EXPECT_FALSE(checked.availability_changed || checked.ports_changed || checked.vanished || checked.own_port_connected);
}

// --- On a real MIDI system: JACK, and ALSA where there is a sequencer --------

class RealMidiOutput : public testing::TestWithParam<MidiSystem> {
protected:
    void SetUp() override {
        if (GetParam() == MidiSystem::alsa && !std::filesystem::exists("/dev/snd/seq")) {
            GTEST_SKIP() << "no ALSA sequencer device (/dev/snd/seq) on this machine";
        }
        service = std::make_unique<RtMidiOutputService>(options_for(GetParam()));
        if (const auto why = service->unavailable_reason()) {
            if (GetParam() == MidiSystem::jack && jack_required()) FAIL() << "no JACK server: " << *why;
            GTEST_SKIP() << *why;
        }
    }

    std::string own_port_name() const {
        const std::string name = options_for(GetParam()).client_name;
        return name + "-salida:" + name;
    }

    // Waits until the destination is listed.
    bool listed(const std::string& id) {
        return eventually([&] {
            const auto ports = service->check().ports;
            return std::any_of(ports.begin(), ports.end(), [&](const MidiPort& p) { return p.id == id; });
        });
    }

    std::unique_ptr<RtMidiOutputService> service;
};

TEST_P(RealMidiOutput, TheOpenedDestinationGetsEveryMessageWholeAndInOrderUntilClosed) {
    Receiver synth(GetParam());
    synth.offer_port();
    const std::string id = synth.port_id(GetParam());
    ASSERT_TRUE(listed(id)) << id;
    // The program's own ports are never offered: its output would play back
    // into its input (and the input service must not offer the output).
    RtMidiInputService::Options input_options;
    input_options.use_alsa = GetParam() == MidiSystem::alsa;
    input_options.use_jack = GetParam() == MidiSystem::jack;
    input_options.client_name = options_for(GetParam()).client_name;
    RtMidiInputService input(input_options);
    input.open_own_port();
    service->open_own_port();
    const auto offered = service->ports();
    EXPECT_TRUE(std::none_of(offered.begin(), offered.end(), [&](const MidiPort& p) {
        return p.name.rfind(input_options.client_name, 0) == 0;
    })) << "the program's own input is offered as a destination";
    const auto sources = input.ports();
    EXPECT_TRUE(std::none_of(sources.begin(), sources.end(), [&](const MidiPort& p) {
        return p.name.rfind(input_options.client_name, 0) == 0;
    })) << "the program's own output is offered as an input";
    service->close_own_port();

    const MidiPort opened = service->open(id);
    EXPECT_EQ(opened.id, id);
    EXPECT_EQ(service->opened(), opened);
    // Sent right after open(): nothing may be lost while the connection is made.
    const std::vector<Bytes> sent = {{0x90, 60, 100}, sysex(408, 1), {0x90, 64, 90}, {0xC0, 5},
                                     sysex(20, 2),    {0x80, 60, 0}, {0x80, 64, 0},  {0xF6}};
    for (const auto& m : sent) EXPECT_TRUE(service->send(m));
    ASSERT_TRUE(synth.wait_for(sent.size())) << synth.count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(synth.messages(), sent);

    synth.clear();
    service->close();
    EXPECT_FALSE(service->opened().has_value());
    EXPECT_FALSE(service->send(Bytes{0x90, 62, 100})) << "nothing is open to take it";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(synth.count(), 0U);
}

TEST_P(RealMidiOutput, BurstsOfLargeSysexArriveWholeAndInOrder) {
    // 20 messages fit RtMidi's JACK ring at once; 100 (41 KB) fill it twice
    // over, so send() must wait for room rather than lose or block.
    Receiver synth(GetParam());
    synth.offer_port();
    ASSERT_TRUE(listed(synth.port_id(GetParam())));
    service->open(synth.port_id(GetParam()));
    ASSERT_TRUE(prime(*service, synth));
    for (const std::size_t count : {20U, 100U}) {
        SCOPED_TRACE(count);
        std::vector<Bytes> sent;
        for (std::size_t i = 0; i < count; ++i) sent.push_back(sysex(408, static_cast<std::uint8_t>(i)));
        for (const auto& m : sent) ASSERT_TRUE(service->send(m));
        ASSERT_TRUE(synth.wait_for(count));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(synth.messages(), sent);
        synth.clear();
    }
}

TEST_P(RealMidiOutput, AProgramConnectingToTheOwnPortIsReportedOnceAndGetsWhatIsSent) {
    service->open_own_port();
    EXPECT_TRUE(service->own_port_open());
    EXPECT_FALSE(service->check().own_port_connected);
    Receiver first(GetParam(), "Primero");
    ASSERT_TRUE(first.connect_to(own_port_name())) << own_port_name() << " is not there";
    OutputCheck checked;
    ASSERT_TRUE(eventually([&] { return (checked = service->check()).own_port_connected; })) << "never reported";
    EXPECT_FALSE(service->check().own_port_connected) << "reported once";

    const std::vector<Bytes> sent = {{0x90, 67, 80}, sysex(408, 3), {0x80, 67, 0}};
    for (const auto& m : sent) EXPECT_TRUE(service->send(m));
    ASSERT_TRUE(first.wait_for(sent.size()));
    EXPECT_EQ(first.messages(), sent);

    Receiver second(GetParam(), "Segundo");
    ASSERT_TRUE(second.connect_to(own_port_name()));
    EXPECT_TRUE(eventually([&] { return service->check().own_port_connected; })) << "a second program is news too";

    service->close_own_port();
    EXPECT_FALSE(service->own_port_open());
    EXPECT_FALSE(service->send(Bytes{0x90, 60, 1}));
    Receiver late(GetParam(), "Tarde");
    EXPECT_FALSE(late.connect_to(own_port_name())) << "the own port is still there after closing";
}

TEST_P(RealMidiOutput, ADestinationWhoseProgramEndsIsReportedOnce) {
    auto synth = std::make_unique<Receiver>(GetParam());
    synth->offer_port();
    const std::string id = synth->port_id(GetParam());
    ASSERT_TRUE(listed(id));
    service->open(id);
    synth.reset();
    OutputCheck gone;
    ASSERT_TRUE(eventually([&] { return (gone = service->check()).vanished.has_value(); })) << "never reported";
    EXPECT_EQ(gone.vanished->id, id);
    EXPECT_TRUE(gone.ports_changed);
    EXPECT_FALSE(service->opened().has_value());
    EXPECT_FALSE(service->send(Bytes{0x90, 60, 100}));
    EXPECT_FALSE(service->check().vanished.has_value()) << "reported once";
}

TEST_P(RealMidiOutput, SendingFromAThreadWhileTheWindowOpensClosesAndChecks) {
    // The sender numbers its notes; whatever the receiver gets must come in
    // the order sent, whole, while the destination comes and goes under it.
    Receiver synth(GetParam());
    synth.offer_port();
    const std::string id = synth.port_id(GetParam());
    ASSERT_TRUE(listed(id));
    service->open_own_port();
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread sender([&] {
        // 127 × 128 numbers before they would repeat.
        for (int i = 0; !stop.load() && i < 127 * 128; ++i) {
            const Bytes note{0x90, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(1 + (i / 128) % 127)};
            if (service->send(note)) ++taken;
            if (i % 50 == 0) service->send(sysex(408, static_cast<std::uint8_t>(i % 128)));
            std::this_thread::sleep_for(200us);
        }
    });
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS; ++round) {
        service->open(id);
        std::this_thread::sleep_for(20ms);
        (void)service->check();
        service->close();
    }
    stop = true;
    sender.join();
    EXPECT_GT(taken.load(), 0) << "the own port takes what is sent throughout";

    const auto got = synth.messages();
    EXPECT_FALSE(got.empty()) << "nothing came through the destination in " << ROUNDS << " openings";
    int last = -1;
    for (const auto& m : got) {
        if (m.front() == 0xF0) {
            EXPECT_EQ(m, sysex(408, m[1]));
            continue;
        }
        ASSERT_EQ(m.size(), 3U);
        const int number = (m[2] - 1) * 128 + m[1];
        EXPECT_GT(number, last) << "out of order";
        last = number;
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, RealMidiOutput, testing::Values(MidiSystem::jack, MidiSystem::alsa),
                         [](const testing::TestParamInfo<MidiSystem>& system) {
                             return system.param == MidiSystem::alsa ? "AlsaSequencer" : "Jack";
                         });

// --- The timing of JACK, and servers that stall, stop and come back ----------

TEST(RtMidiOutputServiceJack, LatencyFromSendToArrival) {
    // Printed for the record; the bound is only that a message is not held
    // back for more than a few periods (two at most on an idle graph). A
    // message JACK drops in an xrun (a busy machine, a server without
    // realtime priority) is counted apart: that is not a latency.
    auto service = std::make_unique<RtMidiOutputService>(options_for(MidiSystem::jack));
    if (const auto why = service->unavailable_reason()) {
        if (jack_required()) FAIL() << *why;
        GTEST_SKIP() << *why;
    }
    Receiver synth(MidiSystem::jack);
    synth.offer_port();
    ASSERT_TRUE(eventually([&] {
        const auto ports = service->check().ports;
        return std::any_of(ports.begin(), ports.end(), [&](const MidiPort& p) { return p.id == synth.port_id(MidiSystem::jack); });
    }));
    service->open(synth.port_id(MidiSystem::jack));
    ASSERT_TRUE(prime(*service, synth));
    for (const Bytes& message : {Bytes{0x90, 60, 100}, sysex(408, 9)}) {
        constexpr int SAMPLES = 40;
        std::vector<double> ms;
        for (int i = 0; i < SAMPLES; ++i) {
            synth.clear();
            const auto sent = Clock::now();
            ASSERT_TRUE(service->send(message));
            if (synth.wait_for(1, 2000ms)) {
                ms.push_back(std::chrono::duration<double, std::milli>(synth.arrivals().front().at - sent).count());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 7));  // at every phase of a period
        }
        ASSERT_GE(ms.size(), static_cast<std::size_t>(SAMPLES * 3 / 4)) << "most messages were lost";
        std::sort(ms.begin(), ms.end());
        std::cout << "send → arrival, " << message.size() << " bytes: median " << ms[ms.size() / 2] << " ms, max "
                  << ms.back() << " ms, lost " << SAMPLES - static_cast<int>(ms.size()) << " of " << SAMPLES << "\n";
        EXPECT_LT(ms[ms.size() / 2], 200.0);
    }
}

TEST(RtMidiOutputServiceJack, AStalledServerNeverBlocksTheSenderOrTheWindow) {
    // RtMidi waits without end for room in a JACK port's ring that a stalled
    // server never empties (16 KiB: about 40 messages of 408 bytes).
    START_PRIVATE_JACK(server, 256);
    RtMidiOutputService service(options_for(MidiSystem::jack));
    ASSERT_TRUE(eventually([&] { return !service.check().ports.empty() || !service.unavailable_reason(); }, 10000ms));
    service.open_own_port();
    std::this_thread::sleep_for(100ms);
    server.signal(SIGSTOP);
    std::this_thread::sleep_for(50ms);
    std::atomic<int> returned{0};
    int took = 0;
    const auto started = Clock::now();
    std::thread sender([&] {
        for (int i = 0; i < 45; ++i, ++returned) took += service.send(sysex(408, static_cast<std::uint8_t>(i))) ? 1 : 0;
    });
    const auto check_started = Clock::now();
    (void)service.check();  // the window is not held up meanwhile
    EXPECT_LT(Clock::now() - check_started, 1s);
    const bool finished = eventually([&] { return returned.load() == 45; }, 10000ms);
    const auto took_for = Clock::now() - started;
    server.signal(SIGCONT);
    sender.join();
    ASSERT_TRUE(finished) << "send() blocked on a stalled server";
    EXPECT_GE(took, 35);
    EXPECT_LT(took, 45) << "more than RtMidi's ring holds went in";
    EXPECT_LT(took_for, (45 - 35) * RtMidiOutputService::SEND_WAIT + 2s);
}

TEST(RtMidiOutputServiceJack, AServerThatStopsAndComesBackWithTheInputServiceInTheSameProcess) {
    START_PRIVATE_JACK(server, 2048);
    auto options = options_for(MidiSystem::jack);
    RtMidiOutputService service(options);
    RtMidiInputService::Options input_options;
    input_options.use_alsa = false;
    input_options.client_name = options.client_name;
    RtMidiInputService input(input_options);
    ASSERT_TRUE(eventually([&] { return !service.check().ports.empty() || !service.unavailable_reason(); }, 10000ms))
        << "the private server did not come up";
    ASSERT_TRUE(eventually([&] { return !input.check().ports.empty() || !input.unavailable_reason(); }, 10000ms));
    service.open_own_port();
    input.open_own_port();
    auto synth = std::make_unique<Receiver>(MidiSystem::jack);
    synth->offer_port();
    const std::string id = synth->port_id(MidiSystem::jack);
    ASSERT_TRUE(eventually([&] {
        const auto ports = service.check().ports;
        return std::any_of(ports.begin(), ports.end(), [&](const MidiPort& p) { return p.id == id; });
    }));
    service.open(id);
    ASSERT_TRUE(prime(service, *synth));

    server.stop();
    // The receiver is a client of the stopped server too: it closes before
    // the services look for a new one (see jack_link.h).
    synth.reset();
    const auto sent_at = Clock::now();
    for (int i = 0; i < 60; ++i) service.send(sysex(408, 1));
    EXPECT_LT(Clock::now() - sent_at, 3s) << "sending to a stopped server waits";
    bool vanished = false;
    bool availability_changed = false;
    ASSERT_TRUE(eventually([&] {
        // The input service checks first, as the window's timer may: it must
        // not open a client while the output still has one on the old server.
        (void)input.check();
        const auto check_started = Clock::now();
        const OutputCheck checked = service.check();
        EXPECT_LT(Clock::now() - check_started, 500ms) << "check() waited for the stopped server's ports to close";
        vanished = vanished || checked.vanished.has_value();
        availability_changed = availability_changed || checked.availability_changed;
        return service.unavailable_reason().has_value();
    })) << "the stop was not noticed";
    EXPECT_TRUE(vanished);
    EXPECT_TRUE(availability_changed);
    EXPECT_EQ(service.unavailable_reason(), "No hay sistema MIDI: no hay un servidor JACK en marcha.");
    EXPECT_FALSE(service.opened().has_value());
    EXPECT_FALSE(service.own_port_open());
    EXPECT_FALSE(service.send(Bytes{0x90, 60, 100}));

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(eventually(
        [&] {
            (void)input.check();
            return service.check().availability_changed;
        },
        15000ms))
        << "the new server was not found";
    ASSERT_TRUE(eventually([&] { return !input.check().ports.empty() || !input.unavailable_reason(); }, 10000ms));
    EXPECT_TRUE(service.own_port_open()) << "the own port opens again on the server that came back";
    EXPECT_TRUE(input.own_port_open());
    Receiver again(MidiSystem::jack, "Otra");
    ASSERT_TRUE(again.connect_to(options.client_name + "-salida:" + options.client_name));
    EXPECT_TRUE(eventually([&] { return service.check().own_port_connected; }));
    ASSERT_TRUE(prime(service, again));
    EXPECT_TRUE(service.send(Bytes{0x90, 62, 100}));
    ASSERT_TRUE(again.wait_for(1));
    EXPECT_EQ(again.messages().front(), (Bytes{0x90, 62, 100}));
}
