#pragma once
// The process's connection to the JACK server, shared by the MIDI input and
// output services (internal to this package).
//
// After a JACK server stops, libjack frees the stopped server's memory when a
// new client opens, and closing an old client's ports afterwards crashes. So
// no new JACK client may open anywhere in the process until every client of
// the old server is closed. Each service holds the link while it has clients
// on the server, and lets it go only after closing them; connect() refuses to
// open a new link while a link to a stopped server is still held, so the
// services together obey the rule whatever order their checks run in.
//
// The link is a plain JACK client (no ports): its shutdown callback marks the
// server gone, its process callback counts the server's cycles (a sender uses
// them to know what has surely left RtMidi's ring buffer), and the services
// ask it about ports and connections.
//
// Threads: connect() and client() are for the thread that owns the services
// (the GUI thread); gone() and cycles() for any thread.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tonvela::midi_input {

class JackLink {
public:
    // The link to the server JACK_DEFAULT_SERVER names (or the default one):
    // the one the process holds already, or a new one named `client_name`.
    // Nothing when no server runs (one is never started), or while a link to
    // a stopped server is still held somewhere in the process.
    static std::shared_ptr<JackLink> connect(const std::string& client_name);

    ~JackLink();
    JackLink(const JackLink&) = delete;
    JackLink& operator=(const JackLink&) = delete;

    // The server stopped (or threw the client out): every client on it is to
    // be closed, and the link then let go.
    bool gone() const { return _gone.load(std::memory_order_acquire); }
    // Process cycles run since the link opened.
    std::uint64_t cycles() const { return _cycles.load(std::memory_order_acquire); }
    // Waits until `count` more cycles have run, at most `limit`; false when
    // they did not (a stalled or stopped server).
    bool wait_cycles(std::uint64_t count, std::chrono::milliseconds limit) const;

    // For queries (jack_get_ports, jack_port_by_name...); never null.
    jack_client_t* client() const { return _client; }

private:
    JackLink() = default;
    static void on_shutdown(void* self);
    static int on_process(jack_nframes_t frames, void* self);

    jack_client_t* _client = nullptr;
    std::atomic<bool> _gone{false};
    std::atomic<std::uint64_t> _cycles{0};
};

// Silences libjack's messages (e.g. "Cannot connect to server socket" each
// time a missing server is looked for) for the whole process.
void silence_jack_messages();

}  // namespace tonvela::midi_input
