#pragma once
// What the window needs from the computer's MIDI system: the input ports
// there are, one of them opened at a time, the program's own input port
// "Tonvela" that other programs connect to, the messages that arrive, and news
// when a port goes away. Linux serves it through RtMidi on the ALSA sequencer
// and JACK (rtmidi_service.h); tests use FakeMidiInputService.
//
// Threads: every member function is for the GUI thread, except take_events(),
// has_events() and stats(), which any thread may call. Messages arrive on the
// MIDI system's threads and wait in a bounded queue (event_queue.h) until they
// are taken.
//
// Failures: open() and open_own_port() throw MidiInputError with a Spanish
// message for the user; nothing else throws, and a missing MIDI system is a
// state (unavailable_reason()), not an error.

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi_input/event_queue.h"
#include "midi_input/midi_event.h"

namespace tonvela::midi_input {

enum class MidiSystem { alsa, jack };

struct MidiPort {
    // Stable across runs and re-plugging, for remembering a choice:
    // "alsa:<client>:<port>" or "jack:<client>:<port>". Two ALSA ports of the
    // same name get "#2", "#3"... in the order the system lists them.
    std::string id;
    // For people: "<client>:<port>" as the system names it.
    std::string name;
    MidiSystem system = MidiSystem::alsa;
    bool operator==(const MidiPort&) const = default;
};

struct OpenedPort {
    MidiPort port;
    SourceId source = 0;  // the source of its events
};

enum class MidiErrorKind {
    no_midi_system,  // neither the ALSA sequencer nor a JACK server is there
    port_not_found,  // no port has that id (any more)
    open_failed,     // the MIDI system refused to open or connect it
};

class MidiInputError : public std::runtime_error {
public:
    MidiInputError(MidiErrorKind kind, const std::string& message) : std::runtime_error(message), _kind(kind) {}
    MidiErrorKind kind() const { return _kind; }

private:
    MidiErrorKind _kind;
};

// What check() found since the previous check().
struct PortCheck {
    std::vector<MidiPort> ports;  // the input ports there are now
    bool ports_changed = false;   // `ports` differs from what the previous check() or ports() returned
    // The opened port is no longer there (its program ended, the device was
    // unplugged, its MIDI system went away); it has been closed.
    std::optional<OpenedPort> vanished;
    // Sources that ended, the vanished port's and the own port's on a system
    // that went away: give each to NoteRouter::release_all(SourceId).
    std::vector<SourceId> ended;
    // Sources that go on but lost a sender since the previous check (a
    // program that played into the own port disconnected or ended): give
    // each to NoteRouter::release_held(SourceId).
    std::vector<SourceId> senders_left;
    // A MIDI system went away or came (unavailable_reason() tells the state).
    bool availability_changed = false;
};

class MidiInputService {
public:
    static constexpr std::size_t DEFAULT_TAKE = 512;

    virtual ~MidiInputService() = default;

    // Why there is no MIDI input at all, in Spanish, e.g. "No hay sistema MIDI:
    // no existe el secuenciador ALSA (/dev/snd/seq) y no hay un servidor JACK
    // en marcha."; no value while at least one MIDI system works.
    virtual std::optional<std::string> unavailable_reason() const = 0;

    // The input ports of every MIDI system there is (ALSA first, then JACK),
    // the program's own ports left out. Empty without a MIDI system.
    virtual std::vector<MidiPort> ports() = 0;

    // Opens the port with this id and connects it to the program, after
    // closing the port opened before (as close() does; so also when this one
    // then fails). Returns its source. Throws MidiInputError.
    virtual OpenedPort open(const std::string& port_id) = 0;
    // Closes the opened port and returns its source (for
    // NoteRouter::release_all); nothing when none was open.
    virtual std::optional<SourceId> close() = 0;
    virtual std::optional<OpenedPort> opened() const = 0;

    // Opens the program's own input port, "Tonvela", on every MIDI system
    // there is, and again on a system that comes back later (check()). Throws
    // MidiInputError when it could be opened on none.
    virtual void open_own_port() = 0;
    // Closes it; returns the sources that ended.
    virtual std::vector<SourceId> close_own_port() = 0;
    virtual bool own_port_open() const = 0;

    // Looks at the MIDI systems and the port list again: for a timer on the
    // GUI thread, about once a second. Notices a JACK server that started or
    // stopped, and an opened port that went away.
    virtual PortCheck check() = 0;

    // The messages that arrived, oldest first, at most `max` of them (the rest
    // waits for the next call). Any thread.
    virtual std::vector<MidiEvent> take_events(std::size_t max = DEFAULT_TAKE) = 0;
    virtual bool has_events() const = 0;
    virtual QueueStats stats() const = 0;
    // See MidiEventQueue::set_ready_callback: called on the MIDI system's
    // thread when a message arrives to an empty queue.
    virtual void set_events_ready(std::function<void()> ready) = 0;
};

}  // namespace tonvela::midi_input
