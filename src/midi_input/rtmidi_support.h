#pragma once
// What the MIDI input and output services share in their use of RtMidi
// (internal to this package): catching its errors, and listing ports with the
// ids of midi_input_service.h.

#include <RtMidi.h>

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi_input/midi_input_service.h"

namespace tonvela::midi_input::rtmidi {

constexpr const char* ALSA_SEQUENCER = "/dev/snd/seq";
constexpr const char* ALSA_PREFIX = "alsa:";
constexpr const char* JACK_PREFIX = "jack:";

inline RtMidi::Api api_of(MidiSystem system) { return system == MidiSystem::alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK; }

// What RtMidi reported through its error callback during one call. The
// callback may also come from RtMidi's own threads, hence the lock.
struct ErrorSink {
    std::mutex lock;
    std::optional<std::string> error;

    void clear() {
        const std::lock_guard guard(lock);
        error.reset();
    }
    std::optional<std::string> take() {
        const std::lock_guard guard(lock);
        return std::exchange(error, std::nullopt);
    }
};

// For RtMidi::setErrorCallback, with an ErrorSink as `user`.
void record_error(RtMidiError::Type type, const std::string& text, void* user);

// Runs a call into RtMidi; its failure text, from an exception or from the
// error callback, or nothing when it worked.
template <typename Call>
std::optional<std::string> attempt(ErrorSink& sink, Call&& call) {
    sink.clear();
    try {
        call();
    } catch (const RtMidiError& e) {
        return e.getMessage();
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return sink.take();
}

// A port as the services offer it, with its place in RtMidi's list (RtMidi
// opens ports by place).
struct ListedPort {
    MidiPort port;
    unsigned place = 0;
};

// True for the program's own ports, which are never offered: those of the
// client `client_name` and of the clients named after it ("<client_name>-..."
// , also what JACK makes of a taken name). Connecting the program's output to
// its own input would play every note again, without end.
bool is_programs_own(const std::string& port_name, const std::string& client_name);

// The ports `lister` sees (the inputs of an RtMidiOut, the outputs of an
// RtMidiIn), the program's own left out. ALSA's client and port numbers are
// left out of the ids ("Teclado:Teclado 20:0" is "alsa:Teclado:Teclado"):
// they change when a device is plugged in again; two ALSA ports of the same
// name get "#2", "#3"... in the order the system lists them.
std::vector<ListedPort> list_ports(RtMidi& lister, ErrorSink& errors, MidiSystem system, const std::string& client_name);

// Why there is no MIDI system, in Spanish, for a service that uses the
// systems named and found none; `alsa_failure` says what is wrong with ALSA's.
std::string no_midi_system_reason(bool use_alsa, bool use_jack, const std::string& alsa_failure);

// "jack:a:b" → "a:b".
std::string display_name(const std::string& port_id);

// Where a port to open is, checked: its system (port_not_found for an id of
// neither system), then, with `listed` the ports of that system or no value
// when the system is missing (no_midi_system when `no_system_at_all`), its
// entry (port_not_found when it is no longer listed). Throws MidiInputError
// with the Spanish sentence for the user.
MidiSystem system_of_port(const std::string& port_id);
ListedPort find_port_to_open(const std::string& port_id, const std::optional<std::vector<ListedPort>>& listed,
                             bool no_system_at_all);
// RtMidi opens by place in its list: true while `place` still holds `port_id`.
bool still_at_place(const std::vector<ListedPort>& listed, unsigned place, const std::string& port_id);

}  // namespace tonvela::midi_input::rtmidi
