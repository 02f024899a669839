#include "midi_input/rtmidi_service.h"

#include "midi_input/jack_link.h"
#include "midi_input/rtmidi_support.h"

#include <RtMidi.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <utility>

namespace tonvela::midi_input {

namespace {

using rtmidi::attempt;
using rtmidi::ErrorSink;

// Where an input's messages go: read by RtMidi's thread, so it outlives the
// RtMidiIn that calls it. Set before the port opens; the release/acquire pair
// makes that hand-over visible to the thread (and to ThreadSanitizer, which
// cannot see JACK's own wake-ups).
struct Inlet {
    std::atomic<MidiEventQueue*> queue{nullptr};
    std::atomic<SourceId> source{0};

    Inlet(MidiEventQueue& to, SourceId from) {
        source.store(from, std::memory_order_relaxed);
        queue.store(&to, std::memory_order_release);
    }
};

void on_message(double /*delta_seconds*/, std::vector<unsigned char>* message, void* user) noexcept {
    if (message == nullptr) return;
    const auto* inlet = static_cast<const Inlet*>(user);
    MidiEventQueue* queue = inlet->queue.load(std::memory_order_acquire);
    if (queue == nullptr) return;
    queue->push(MidiEvent::from_bytes(*message, inlet->source.load(std::memory_order_relaxed)));
}

// One RtMidiIn with its error sink and, once it receives, its inlet.
struct Input {
    MidiSystem system = MidiSystem::alsa;
    SourceId source = 0;
    std::unique_ptr<ErrorSink> errors = std::make_unique<ErrorSink>();
    std::unique_ptr<Inlet> inlet;
    std::unique_ptr<RtMidiIn> midi;  // declared last: closed before the inlet and sink go

    // Creates the RtMidiIn; its failure text otherwise.
    std::optional<std::string> create(MidiSystem on, const std::string& client_name) {
        system = on;
        std::unique_ptr<RtMidiIn> made;
        if (auto failure = attempt(*errors, [&] { made = std::make_unique<RtMidiIn>(rtmidi::api_of(on), client_name); })) {
            return failure;
        }
        made->setErrorCallback(&rtmidi::record_error, errors.get());
        made->ignoreTypes(true, true, true);  // no system exclusive, clock or active sensing
        midi = std::move(made);
        return std::nullopt;
    }

    // Sends what arrives to the queue as `from`, before any port opens.
    void deliver_to(MidiEventQueue& queue, SourceId from) {
        source = from;
        inlet = std::make_unique<Inlet>(queue, from);
        midi->setCallback(&on_message, inlet.get());
    }
};

// A MIDI system that works: its lister, and for JACK the process's link to
// the server (jack_link.h), held until every client of ours on it is closed.
struct System {
    MidiSystem system = MidiSystem::alsa;
    std::shared_ptr<JackLink> link;
    Input lister;
};

}  // namespace

struct RtMidiInputService::Impl {
    Options options;
    MidiEventQueue queue;
    SourceId next_source = 1;

    // Systems are declared before the inputs, so that the inputs close first
    // (and the queue, declared first, goes last).
    std::optional<System> alsa;
    std::optional<System> jack;
    std::string alsa_failure;  // why the ALSA sequencer is not there, in Spanish

    std::optional<Input> opened_input;
    MidiPort opened_port;
    bool own_wanted = false;
    std::optional<Input> own_alsa;
    std::optional<Input> own_jack;
    // The own port's full JACK name ("Tonvela:Tonvela", or "Tonvela-01:..."
    // when the client name was taken) and how many senders it had at the
    // last check: one fewer means a program stopped playing into it.
    std::string own_jack_port_name;
    int own_jack_connections = 0;

    std::vector<MidiPort> last_ports;

    explicit Impl(Options o) : options(std::move(o)), queue(options.queue_capacity) {
        if (options.use_jack) silence_jack_messages();
        look_for_systems();
        last_ports = list_ports();
    }

    std::optional<System>& system(MidiSystem which) { return which == MidiSystem::alsa ? alsa : jack; }
    std::optional<Input>& own(MidiSystem which) { return which == MidiSystem::alsa ? own_alsa : own_jack; }

    std::string client(const char* suffix) const { return options.client_name + suffix; }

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
        System made{MidiSystem::alsa, nullptr, {}};
        if (auto failure = made.lister.create(MidiSystem::alsa, client("-lista"))) {
            alsa_failure = "no se pudo abrir el secuenciador ALSA (" + *failure + ")";
            return;
        }
        alsa_failure.clear();
        alsa = std::move(made);
        if (own_wanted) open_own_on(MidiSystem::alsa);
    }

    void start_jack() {
        auto link = JackLink::connect(client("-vigia"));
        if (!link) return;
        System made{MidiSystem::jack, std::move(link), {}};
        if (made.lister.create(MidiSystem::jack, client("-lista"))) return;
        jack = std::move(made);
        if (own_wanted) open_own_on(MidiSystem::jack);
    }

    // The server went away: every JACK client closes, in that order, before
    // any new one may open. The opened port and the own port on it end.
    void stop_jack(PortCheck& result) {
        if (opened_input && opened_input->system == MidiSystem::jack) {
            result.vanished = OpenedPort{opened_port, opened_input->source};
            result.ended.push_back(opened_input->source);
            opened_input.reset();
        }
        if (own_jack) {
            result.ended.push_back(own_jack->source);
            own_jack.reset();
        }
        jack.reset();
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

    std::optional<SourceId> close_opened() {
        if (!opened_input) return std::nullopt;
        const SourceId source = opened_input->source;
        opened_input.reset();
        return source;
    }

    OpenedPort open(const std::string& port_id) {
        close_opened();
        const MidiSystem which = rtmidi::system_of_port(port_id);
        const std::string name = rtmidi::display_name(port_id);
        auto& on = system(which);
        const rtmidi::ListedPort found =
            rtmidi::find_port_to_open(port_id, on ? std::optional(list_ports_of(*on)) : std::nullopt, reason().has_value());
        // RtMidi opens ports by their place in the list: the place of the id,
        // unless the list changed in between (checked below).
        const unsigned place = found.place;

        Input input;
        const auto fail = [&](const std::string& why) {
            return MidiInputError(MidiErrorKind::open_failed, "No se pudo abrir el puerto MIDI «" + name + "»: " + why);
        };
        if (auto failure = input.create(which, client("-entrada"))) throw fail(*failure);
        input.deliver_to(queue, next_source++);
        if (auto failure = attempt(*input.errors, [&] { input.midi->openPort(place, "entrada"); })) throw fail(*failure);
        if (!rtmidi::still_at_place(list_ports_of(*on), place, port_id)) {
            throw fail("la lista de puertos cambió mientras se abría; inténtelo de nuevo.");
        }
        opened_input = std::move(input);
        opened_port = found.port;
        return OpenedPort{opened_port, opened_input->source};
    }

    // The full names of the JACK MIDI inputs that could be the own port.
    std::vector<std::string> own_port_candidates() const {
        std::vector<std::string> names;
        if (!jack) return names;
        const char** found = jack_get_ports(jack->link->client(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        if (found == nullptr) return names;
        const std::string suffix = ":" + options.client_name;
        for (const char** name = found; *name != nullptr; ++name) {
            const std::string full(*name);
            if (full.size() > suffix.size() && full.compare(full.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(full);
        }
        jack_free(found);
        return names;
    }

    // Opens the own port on one system; the reason when it cannot.
    std::optional<std::string> open_own_on(MidiSystem which) {
        if (own(which)) return std::nullopt;
        Input input;
        if (auto failure = input.create(which, options.client_name)) return failure;
        input.deliver_to(queue, next_source++);
        // JACK renames a client whose name is taken: the port that appears is ours.
        const auto before = which == MidiSystem::jack ? own_port_candidates() : std::vector<std::string>{};
        if (auto failure = attempt(*input.errors, [&] { input.midi->openVirtualPort(options.client_name); })) {
            return failure;
        }
        if (which == MidiSystem::jack) {
            own_jack_port_name.clear();
            own_jack_connections = 0;
            for (const std::string& name : own_port_candidates()) {
                if (std::find(before.begin(), before.end(), name) == before.end()) own_jack_port_name = name;
            }
        }
        own(which) = std::move(input);
        return std::nullopt;
    }

    // How many ports send into the own JACK port now; 0 when it is unknown.
    int own_jack_senders() const {
        if (!jack || !own_jack || own_jack_port_name.empty()) return 0;
        jack_port_t* port = jack_port_by_name(jack->link->client(), own_jack_port_name.c_str());
        return port == nullptr ? 0 : jack_port_connected(port);
    }

    void open_own_port() {
        own_wanted = true;
        if (!alsa && !jack) {
            throw MidiInputError(MidiErrorKind::no_midi_system,
                                 "No se pudo abrir el puerto MIDI propio «" + options.client_name + "». " + *reason());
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
            throw MidiInputError(MidiErrorKind::open_failed,
                                 "No se pudo abrir el puerto MIDI propio «" + options.client_name + "»: " + failures);
        }
    }

    std::vector<SourceId> close_own_port() {
        own_wanted = false;
        std::vector<SourceId> ended;
        for (auto* input : {&own_alsa, &own_jack}) {
            if (!*input) continue;
            ended.push_back((*input)->source);
            input->reset();
        }
        return ended;
    }

    PortCheck check() {
        PortCheck result;
        const bool had_alsa = alsa.has_value();
        const bool had_jack = jack.has_value();
        if (jack && jack->link->gone()) stop_jack(result);
        look_for_systems();
        result.ports = list_ports();
        if (opened_input) {
            const bool still_there = std::any_of(result.ports.begin(), result.ports.end(),
                                                 [&](const MidiPort& p) { return p.id == opened_port.id; });
            if (!still_there) {
                result.vanished = OpenedPort{opened_port, opened_input->source};
                result.ended.push_back(opened_input->source);
                opened_input.reset();
            }
        }
        if (own_jack) {
            const int senders = own_jack_senders();
            if (senders < own_jack_connections) result.senders_left.push_back(own_jack->source);
            own_jack_connections = senders;
        }
        result.ports_changed = result.ports != last_ports;
        last_ports = result.ports;
        result.availability_changed = had_alsa != alsa.has_value() || had_jack != jack.has_value();
        return result;
    }
};

RtMidiInputService::RtMidiInputService(Options options) : _impl(std::make_unique<Impl>(std::move(options))) {}
RtMidiInputService::RtMidiInputService() : RtMidiInputService(Options{}) {}
RtMidiInputService::~RtMidiInputService() = default;

std::optional<std::string> RtMidiInputService::unavailable_reason() const { return _impl->reason(); }

std::vector<MidiPort> RtMidiInputService::ports() {
    _impl->last_ports = _impl->list_ports();
    return _impl->last_ports;
}

OpenedPort RtMidiInputService::open(const std::string& port_id) { return _impl->open(port_id); }

std::optional<SourceId> RtMidiInputService::close() { return _impl->close_opened(); }

std::optional<OpenedPort> RtMidiInputService::opened() const {
    if (!_impl->opened_input) return std::nullopt;
    return OpenedPort{_impl->opened_port, _impl->opened_input->source};
}

void RtMidiInputService::open_own_port() { _impl->open_own_port(); }

std::vector<SourceId> RtMidiInputService::close_own_port() { return _impl->close_own_port(); }

bool RtMidiInputService::own_port_open() const { return _impl->own_alsa.has_value() || _impl->own_jack.has_value(); }

PortCheck RtMidiInputService::check() { return _impl->check(); }

std::vector<MidiEvent> RtMidiInputService::take_events(std::size_t max) { return _impl->queue.take(max); }

bool RtMidiInputService::has_events() const { return !_impl->queue.empty(); }

QueueStats RtMidiInputService::stats() const { return _impl->queue.stats(); }

void RtMidiInputService::set_events_ready(std::function<void()> ready) {
    _impl->queue.set_ready_callback(std::move(ready));
}

std::unique_ptr<MidiInputService> default_midi_input_service() { return std::make_unique<RtMidiInputService>(); }

}  // namespace tonvela::midi_input
