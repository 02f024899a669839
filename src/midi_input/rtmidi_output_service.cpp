#include "midi_input/rtmidi_output_service.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "midi_input/jack_link.h"
#include "midi_input/rtmidi_support.h"

namespace tonvela::midi_input {

bool is_complete_midi_message(std::span<const std::uint8_t> message) {
    if (message.empty()) return false;
    const std::uint8_t status = message[0];
    const auto data_bytes = [&](std::size_t from, std::size_t to) {
        return std::all_of(message.begin() + static_cast<std::ptrdiff_t>(from),
                           message.begin() + static_cast<std::ptrdiff_t>(to), [](std::uint8_t b) { return b < 0x80; });
    };
    if (status == 0xF0) return message.size() >= 2 && message.back() == 0xF7 && data_bytes(1, message.size() - 1);
    std::size_t length = 0;
    if (status < 0x80) return false;
    if (status < 0xF0) length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
    else if (status == 0xF1 || status == 0xF3) length = 2;
    else if (status == 0xF2) length = 3;
    else if (status == 0xF6 || status >= 0xF8) length = 1;
    else return false;  // 0xF4, 0xF5 are undefined; 0xF7 ends a SysEx and is nothing alone
    return message.size() == length && data_bytes(1, length);
}

namespace {

using rtmidi::attempt;
using rtmidi::ErrorSink;

// RtMidi 5.0 makes its JACK ring of 16384 bytes, of which 16383 can be
// written; each message takes its length (an int) and its bytes. Measured:
// with the server stopped, 39 messages of 408 bytes go in and the 40th waits.
constexpr std::size_t JACK_RING_BYTES = 16383;
// What send() put into a JACK ring has surely been taken out once the server
// ran this many cycles after it: the watch's callback and the port's may run
// in either order within a cycle, and a write may fall between them.
constexpr std::uint64_t CYCLES_TO_EMPTY = 3;
// A new JACK connection carries messages only once the server has switched
// to the new graph, which takes a cycle or more (many more on a busy machine):
// open() waits until the connection shows and a cycle has run on it, so that
// what is sent right after arrives. Measured on a loaded machine: without the
// wait, a burst sent at once after connecting was lost whole.
constexpr std::chrono::milliseconds CONNECT_WAIT{1000};

// One RtMidiOut with its error sink. On JACK it keeps the server's link
// (declared before the RtMidiOut, which closes first) and counts what sits in
// RtMidi's ring.
struct Output {
    MidiSystem system = MidiSystem::alsa;
    std::uint64_t serial = 0;  // tells outputs apart across a close and an open at the same address
    std::shared_ptr<JackLink> link;
    std::unique_ptr<ErrorSink> errors = std::make_unique<ErrorSink>();
    std::unique_ptr<RtMidiOut> midi;
    std::deque<std::pair<std::uint64_t, std::size_t>> in_ring;  // (cycle written at, bytes)
    std::size_t in_ring_bytes = 0;

    std::optional<std::string> create(MidiSystem on, const std::string& client_name, std::shared_ptr<JackLink> jack) {
        static std::atomic<std::uint64_t> outputs_made{0};
        system = on;
        serial = ++outputs_made;
        link = std::move(jack);
        std::unique_ptr<RtMidiOut> made;
        if (auto failure = attempt(*errors, [&] { made = std::make_unique<RtMidiOut>(rtmidi::api_of(on), client_name); })) {
            return failure;
        }
        made->setErrorCallback(&rtmidi::record_error, errors.get());
        midi = std::move(made);
        return std::nullopt;
    }

    // Whether a message of `size` bytes goes into RtMidi's JACK ring without
    // waiting; always on ALSA.
    bool has_room(std::size_t size) {
        if (system == MidiSystem::alsa) return true;
        const std::uint64_t now = link->cycles();
        while (!in_ring.empty() && in_ring.front().first + CYCLES_TO_EMPTY <= now) {
            in_ring_bytes -= in_ring.front().second;
            in_ring.pop_front();
        }
        return in_ring_bytes + sizeof(int) + size <= JACK_RING_BYTES;
    }

    bool send(std::span<const std::uint8_t> message) {
        if (system == MidiSystem::jack) {
            const std::uint64_t now = link->cycles();
            const std::size_t bytes = sizeof(int) + message.size();
            if (!in_ring.empty() && in_ring.back().first == now) in_ring.back().second += bytes;
            else in_ring.emplace_back(now, bytes);
            in_ring_bytes += bytes;
        }
        return !attempt(*errors, [&] { midi->sendMessage(message.data(), message.size()); });
    }
};

// A MIDI system that works: its lister, and for JACK the process's link to
// the server; for ALSA a sequencer handle of our own that asks who is
// subscribed to the own port (RtMidi does not tell).
struct AlsaSequencer {
    snd_seq_t* seq = nullptr;
    AlsaSequencer() = default;
    AlsaSequencer(const AlsaSequencer&) = delete;
    AlsaSequencer& operator=(const AlsaSequencer&) = delete;
    ~AlsaSequencer() {
        if (seq != nullptr) snd_seq_close(seq);
    }
};

struct System {
    MidiSystem system = MidiSystem::alsa;
    std::shared_ptr<JackLink> link;
    std::unique_ptr<AlsaSequencer> sequencer;
    Output lister;
};

// The sequencer addresses ("client:port") of the ALSA ports named `port` of
// clients named `client`.
std::set<std::string> alsa_ports_named(snd_seq_t* seq, const std::string& client, const std::string& port) {
    std::set<std::string> found;
    snd_seq_client_info_t* client_info = nullptr;
    snd_seq_port_info_t* port_info = nullptr;
    if (snd_seq_client_info_malloc(&client_info) < 0) return found;
    if (snd_seq_port_info_malloc(&port_info) < 0) {
        snd_seq_client_info_free(client_info);
        return found;
    }
    snd_seq_client_info_set_client(client_info, -1);
    while (snd_seq_query_next_client(seq, client_info) >= 0) {
        if (client != snd_seq_client_info_get_name(client_info)) continue;
        const int number = snd_seq_client_info_get_client(client_info);
        snd_seq_port_info_set_client(port_info, number);
        snd_seq_port_info_set_port(port_info, -1);
        while (snd_seq_query_next_port(seq, port_info) >= 0) {
            if (port == snd_seq_port_info_get_name(port_info)) {
                found.insert(std::to_string(number) + ":" + std::to_string(snd_seq_port_info_get_port(port_info)));
            }
        }
    }
    snd_seq_port_info_free(port_info);
    snd_seq_client_info_free(client_info);
    return found;
}

// Who reads from the ALSA port at `address` ("client:port"), as "alsa:c:p".
std::set<std::string> alsa_readers(snd_seq_t* seq, const std::string& address) {
    std::set<std::string> readers;
    snd_seq_addr_t root{};
    if (snd_seq_parse_address(seq, &root, address.c_str()) < 0) return readers;
    snd_seq_query_subscribe_t* query = nullptr;
    if (snd_seq_query_subscribe_malloc(&query) < 0) return readers;
    snd_seq_query_subscribe_set_root(query, &root);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    for (int index = 0;; ++index) {
        snd_seq_query_subscribe_set_index(query, index);
        if (snd_seq_query_port_subscribers(seq, query) < 0) break;
        const snd_seq_addr_t* reader = snd_seq_query_subscribe_get_addr(query);
        readers.insert("alsa:" + std::to_string(reader->client) + ":" + std::to_string(reader->port));
    }
    snd_seq_query_subscribe_free(query);
    return readers;
}

}  // namespace

struct RtMidiOutputService::Impl {
    Options options;
    std::optional<System> alsa;
    std::optional<System> jack;
    std::string alsa_failure;  // why the ALSA sequencer is not there, in Spanish

    // The outputs send() writes to. The GUI thread changes them under
    // `send_lock` and reads them without it (it is the only writer); send()
    // holds the lock while it writes to them.
    mutable std::mutex send_lock;
    std::optional<Output> opened_output;
    std::optional<Output> own_alsa;
    std::optional<Output> own_jack;

    MidiPort opened_port;
    bool own_wanted = false;
    // Where the own port is in each graph: the full JACK port name
    // ("Tonvela-salida:Tonvela", or "Tonvela-salida-01:Tonvela" when the
    // client name was taken) and the ALSA address; who read from it at the
    // last check.
    std::string own_jack_port_name;
    std::string own_alsa_address;
    std::set<std::string> own_readers;

    std::vector<MidiPort> last_ports;

    // The ports of a JACK server that stopped, being closed (see the header).
    std::thread retiring;
    std::atomic<bool> retired{true};

    explicit Impl(Options o) : options(std::move(o)) {
        if (options.use_jack) silence_jack_messages();
        look_for_systems();
        last_ports = list_ports();
    }

    ~Impl() {
        if (retiring.joinable()) retiring.join();
    }

    std::string client(const char* suffix) const { return options.client_name + suffix; }
    std::string own_client() const { return client("-salida"); }
    std::optional<Output>& own(MidiSystem which) { return which == MidiSystem::alsa ? own_alsa : own_jack; }
    std::optional<System>& system(MidiSystem which) { return which == MidiSystem::alsa ? alsa : jack; }

    void look_for_systems() {
        if (options.use_alsa && !alsa) start_alsa();
        if (options.use_jack && !jack) start_jack();
    }

    void start_alsa() {
        std::error_code ignored;
        if (!std::filesystem::exists(rtmidi::ALSA_SEQUENCER, ignored)) {
            alsa_failure = "no existe el secuenciador ALSA (/dev/snd/seq)";
            return;
        }
        System made{MidiSystem::alsa, nullptr, std::make_unique<AlsaSequencer>(), {}};
        if (snd_seq_open(&made.sequencer->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            made.sequencer->seq = nullptr;
            alsa_failure = "no se pudo abrir el secuenciador ALSA";
            return;
        }
        snd_seq_set_client_name(made.sequencer->seq, client("-vigia-salida").c_str());
        if (auto failure = made.lister.create(MidiSystem::alsa, client("-lista-salida"), nullptr)) {
            alsa_failure = "no se pudo abrir el secuenciador ALSA (" + *failure + ")";
            return;
        }
        alsa_failure.clear();
        alsa = std::move(made);
        if (own_wanted) open_own_on(MidiSystem::alsa);
    }

    void start_jack() {
        if (retiring.joinable() && retired.load(std::memory_order_acquire)) retiring.join();
        auto link = JackLink::connect(client("-vigia"));
        if (!link) return;
        System made{MidiSystem::jack, link, nullptr, {}};
        if (made.lister.create(MidiSystem::jack, client("-lista-salida"), link)) return;
        jack = std::move(made);
        if (own_wanted) open_own_on(MidiSystem::jack);
    }

    // The server went away: its ports are closed on a thread of their own,
    // and until they are, no new JACK client opens (jack_link.h).
    void stop_jack(OutputCheck& result) {
        std::vector<Output> old;
        {
            const std::lock_guard guard(send_lock);
            if (opened_output && opened_output->system == MidiSystem::jack) {
                result.vanished = opened_port;
                old.push_back(std::move(*opened_output));
                opened_output.reset();
            }
            if (own_jack) {
                old.push_back(std::move(*own_jack));
                own_jack.reset();
            }
        }
        old.push_back(std::move(jack->lister));
        jack.reset();
        own_jack_port_name.clear();
        if (retiring.joinable()) retiring.join();
        retired.store(false, std::memory_order_relaxed);
        retiring = std::thread([this, closing = std::move(old)]() mutable {
            closing.clear();
            retired.store(true, std::memory_order_release);
        });
    }

    std::vector<rtmidi::ListedPort> list_ports_of(System& on) {
        return rtmidi::list_ports(*on.lister.midi, *on.lister.errors, on.system, options.client_name);
    }

    std::vector<MidiPort> list_ports() {
        std::vector<MidiPort> ports;
        for (auto* on : {&alsa, &jack}) {
            if (!*on) continue;
            for (auto& listed : list_ports_of(**on)) ports.push_back(std::move(listed.port));
        }
        return ports;
    }

    std::optional<std::string> reason() const {
        if (alsa || jack) return std::nullopt;
        return rtmidi::no_midi_system_reason(options.use_alsa, options.use_jack, alsa_failure);
    }

    // Takes an output away from send(); the caller closes it after the lock
    // is let go, since closing a JACK port waits for a period.
    std::optional<Output> take(std::optional<Output>& output) {
        const std::lock_guard guard(send_lock);
        return std::exchange(output, std::nullopt);
    }

    void put(std::optional<Output>& into, Output output) {
        const std::lock_guard guard(send_lock);
        into = std::move(output);
    }

    MidiPort open(const std::string& port_id) {
        take(opened_output).reset();
        const MidiSystem which = rtmidi::system_of_port(port_id);
        const std::string name = rtmidi::display_name(port_id);
        auto& on = system(which);
        const rtmidi::ListedPort found =
            rtmidi::find_port_to_open(port_id, on ? std::optional(list_ports_of(*on)) : std::nullopt, reason().has_value());
        const unsigned place = found.place;
        const auto fail = [&](const std::string& why) {
            return MidiInputError(MidiErrorKind::open_failed, "No se pudo conectar la salida MIDI a «" + name + "»: " + why);
        };
        Output output;
        if (auto failure = output.create(which, client("-destino"), on->link)) throw fail(*failure);
        if (auto failure = attempt(*output.errors, [&] { output.midi->openPort(place, "salida"); })) throw fail(*failure);
        // RtMidi connects by place: the place must still hold the id.
        if (!rtmidi::still_at_place(list_ports_of(*on), place, port_id)) {
            throw fail("la lista de puertos cambió mientras se conectaba; inténtelo de nuevo.");
        }
        if (which == MidiSystem::jack) wait_for_connection(*on->link, found.port.name);
        put(opened_output, std::move(output));
        opened_port = found.port;
        return opened_port;
    }

    // Waits, at most CONNECT_WAIT, until the destination's connection from
    // our "-destino" client is in the graph the server runs, and a cycle more.
    void wait_for_connection(const JackLink& link, const std::string& destination) const {
        const auto deadline = std::chrono::steady_clock::now() + CONNECT_WAIT;
        const std::string from = client("-destino");
        for (;;) {
            bool connected = false;
            if (jack_port_t* port = jack_port_by_name(link.client(), destination.c_str())) {
                if (const char** peers = jack_port_get_all_connections(link.client(), port)) {
                    for (const char** peer = peers; *peer != nullptr && !connected; ++peer) {
                        connected = std::string(*peer).rfind(from, 0) == 0;
                    }
                    jack_free(peers);
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (connected || left.count() <= 0 || link.gone()) {
                if (connected) link.wait_cycles(1, std::max(left, std::chrono::milliseconds(0)));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The own port's full names (JACK) or addresses (ALSA) that there are now.
    std::set<std::string> own_port_candidates(MidiSystem which) const {
        std::set<std::string> names;
        if (which == MidiSystem::alsa) {
            if (alsa) names = alsa_ports_named(alsa->sequencer->seq, own_client(), options.client_name);
            return names;
        }
        if (!jack) return names;
        const char** found = jack_get_ports(jack->link->client(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        if (found == nullptr) return names;
        const std::string suffix = ":" + options.client_name;
        for (const char** name = found; *name != nullptr; ++name) {
            const std::string full(*name);
            if (full.rfind(own_client(), 0) == 0 && full.size() > suffix.size() &&
                full.compare(full.size() - suffix.size(), suffix.size(), suffix) == 0) {
                names.insert(full);
            }
        }
        jack_free(found);
        return names;
    }

    // Opens the own port on one system; the reason when it cannot.
    std::optional<std::string> open_own_on(MidiSystem which) {
        if (own(which)) return std::nullopt;
        Output output;
        if (auto failure = output.create(which, own_client(), system(which)->link)) return failure;
        // A name that is taken (JACK renames the client; ALSA has two of
        // them): the port that appears is ours.
        const auto before = own_port_candidates(which);
        if (auto failure = attempt(*output.errors, [&] { output.midi->openVirtualPort(options.client_name); })) {
            return failure;
        }
        std::string& where = which == MidiSystem::alsa ? own_alsa_address : own_jack_port_name;
        where.clear();
        for (const std::string& name : own_port_candidates(which)) {
            if (!before.contains(name)) where = name;
        }
        put(own(which), std::move(output));
        return std::nullopt;
    }

    void open_own_port() {
        own_wanted = true;
        if (!alsa && !jack) {
            throw MidiInputError(MidiErrorKind::no_midi_system, "No se pudo abrir el puerto MIDI de salida propio «" +
                                                                    options.client_name + "». " + *reason());
        }
        std::string failures;
        bool any = false;
        for (const MidiSystem which : {MidiSystem::alsa, MidiSystem::jack}) {
            if (!system(which)) continue;
            if (auto failure = open_own_on(which)) {
                failures += (failures.empty() ? "" : "; ") + std::string(which == MidiSystem::alsa ? "ALSA: " : "JACK: ") +
                            *failure;
            } else {
                any = true;
            }
        }
        if (!any) {
            throw MidiInputError(MidiErrorKind::open_failed, "No se pudo abrir el puerto MIDI de salida propio «" +
                                                                 options.client_name + "»: " + failures);
        }
    }

    void close_own_port() {
        own_wanted = false;
        take(own_alsa).reset();
        take(own_jack).reset();
        own_jack_port_name.clear();
        own_alsa_address.clear();
        own_readers.clear();
    }

    // Who reads from the own port now, on every system it is open on.
    std::set<std::string> readers_of_own_port() const {
        std::set<std::string> readers;
        if (own_jack && jack && !own_jack_port_name.empty()) {
            jack_port_t* port = jack_port_by_name(jack->link->client(), own_jack_port_name.c_str());
            const char** connected = port == nullptr ? nullptr : jack_port_get_all_connections(jack->link->client(), port);
            if (connected != nullptr) {
                for (const char** name = connected; *name != nullptr; ++name) readers.insert(std::string("jack:") + *name);
                jack_free(connected);
            }
        }
        if (own_alsa && alsa && !own_alsa_address.empty()) {
            readers.merge(alsa_readers(alsa->sequencer->seq, own_alsa_address));
        }
        return readers;
    }

    OutputCheck check() {
        OutputCheck result;
        const bool had_alsa = alsa.has_value();
        const bool had_jack = jack.has_value();
        if (jack && jack->link->gone()) stop_jack(result);
        look_for_systems();
        result.ports = list_ports();
        if (opened_output) {
            const bool still_there = std::any_of(result.ports.begin(), result.ports.end(),
                                                 [&](const MidiPort& p) { return p.id == opened_port.id; });
            if (!still_there) {
                result.vanished = opened_port;
                take(opened_output).reset();
            }
        }
        auto readers = readers_of_own_port();
        result.own_port_connected =
            std::any_of(readers.begin(), readers.end(), [&](const std::string& r) { return !own_readers.contains(r); });
        own_readers = std::move(readers);
        result.ports_changed = result.ports != last_ports;
        last_ports = result.ports;
        result.availability_changed = had_alsa != alsa.has_value() || had_jack != jack.has_value();
        return result;
    }

    bool send(std::span<const std::uint8_t> message) {
        if (!is_complete_midi_message(message) || message.size() + sizeof(int) > JACK_RING_BYTES) return false;
        const auto deadline = std::chrono::steady_clock::now() + SEND_WAIT;
        bool took = false;
        // The outputs done with (sent to, or not to be sent to): one may wait
        // for room while the others have taken the message.
        std::vector<std::uint64_t> done;
        for (;;) {
            bool waiting = false;
            {
                const std::lock_guard guard(send_lock);
                for (auto* output : {&opened_output, &own_alsa, &own_jack}) {
                    if (!*output) continue;
                    Output& to = **output;
                    if (std::find(done.begin(), done.end(), to.serial) != done.end()) continue;
                    if (to.system == MidiSystem::jack && to.link->gone()) {
                        done.push_back(to.serial);
                        continue;
                    }
                    if (!to.has_room(message.size())) {
                        waiting = true;
                        continue;
                    }
                    took = to.send(message) || took;
                    done.push_back(to.serial);
                }
            }
            if (!waiting || std::chrono::steady_clock::now() >= deadline) return took;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

RtMidiOutputService::RtMidiOutputService(Options options) : _impl(std::make_unique<Impl>(std::move(options))) {}
RtMidiOutputService::RtMidiOutputService() : RtMidiOutputService(Options{}) {}
RtMidiOutputService::~RtMidiOutputService() = default;

std::optional<std::string> RtMidiOutputService::unavailable_reason() const { return _impl->reason(); }

std::vector<MidiPort> RtMidiOutputService::ports() {
    _impl->last_ports = _impl->list_ports();
    return _impl->last_ports;
}

MidiPort RtMidiOutputService::open(const std::string& port_id) { return _impl->open(port_id); }

void RtMidiOutputService::close() { _impl->take(_impl->opened_output).reset(); }

std::optional<MidiPort> RtMidiOutputService::opened() const {
    if (!_impl->opened_output) return std::nullopt;
    return _impl->opened_port;
}

void RtMidiOutputService::open_own_port() { _impl->open_own_port(); }

void RtMidiOutputService::close_own_port() { _impl->close_own_port(); }

bool RtMidiOutputService::own_port_open() const { return _impl->own_alsa.has_value() || _impl->own_jack.has_value(); }

OutputCheck RtMidiOutputService::check() { return _impl->check(); }

bool RtMidiOutputService::send(std::span<const std::uint8_t> message) { return _impl->send(message); }

std::unique_ptr<MidiOutputService> default_midi_output_service() { return std::make_unique<RtMidiOutputService>(); }

}  // namespace tonvela::midi_input
