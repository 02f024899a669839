#pragma once
// Plays what arrives from the computer's MIDI system into the session: a
// MIDI keyboard's notes, or those of a program playing into the own port
// "Tonvela". The notes reach the synthesizer on the MIDI system's own thread,
// as they arrive, without waiting for the GUI (FluidSynth's note calls are
// thread-safe); the window is told afterwards, at its own pace, and records
// them in the session for the keys and panels.
//
// It also keeps the inputs healthy: a port chosen by the user, the own port,
// a check about once a second (ports that came or went, a port unplugged
// while its notes sound, a program that stopped playing into the own port
// without its note-offs, a MIDI system that went away or came). Whatever an
// input that ends or loses a sender held is released.
//
// Threads: the MIDI system's threads only route and play, under a lock of the
// router's own; everything else is for the GUI thread. Destroy it before the
// session's engine closes: its destructor ends the MIDI threads.

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "midi_input/midi_input_service.h"
#include "midi_input/note_router.h"

namespace tonvela::session {

class Session;

class MidiInputPlayer : public QObject {
    Q_OBJECT

public:
    // How many notes the window records in one turn of its event loop: a
    // flood of messages leaves it responsive (the sound does not wait).
    static constexpr std::size_t DISPLAY_BATCH = 512;

    // Starts `service` (or, when it throws, none: unavailable() says why)
    // and opens the own port and, if it is there, the port `remembered`.
    MidiInputPlayer(Session& session, std::function<std::unique_ptr<midi_input::MidiInputService>()> make_service,
                    const std::string& remembered, QObject* parent = nullptr);
    ~MidiInputPlayer() override;

    // Why there is no MIDI input; no value while there is one.
    std::optional<QString> unavailable() const;
    // The ports there are, and the id of the opened one (empty: none).
    std::vector<midi_input::MidiPort> ports() const { return _ports; }
    std::string opened_id() const;

    // Opens the port with this id (empty: none), closing the one before and
    // ending its notes. Returns the MIDI system's reason when it cannot.
    std::optional<QString> choose(const std::string& port_id);
    // Looks at the MIDI systems again: for a timer, about once a second.
    void check();
    // Forgets what every key and pedal holds (the session has silenced them).
    void forget_all();
    // Records in the session what the MIDI threads played and the window has
    // not recorded yet, DISPLAY_BATCH at a time. For tests and the timer.
    void show_played();

    midi_input::MidiInputService* service() const { return _service.get(); }

signals:
    // The port list or the opened port changed.
    void ports_changed();
    // The MIDI system went away or came back.
    void availability_changed();
    // Something the user should read in the status bar (Spanish).
    void message(const QString& text);

private:
    // MIDI system's thread (or whichever thread pushed the messages): routes
    // what has arrived and plays it at once.
    void _play_arrived(midi_input::MidiInputService& service);
    // Any thread, under _router_lock: plays `actions` and queues them for the window.
    void _play(const std::vector<midi_input::NoteAction>& actions);

    Session& _session;
    std::unique_ptr<midi_input::MidiInputService> _service;
    std::optional<QString> _start_failure;
    std::vector<midi_input::MidiPort> _ports;

    std::mutex _router_lock;
    midi_input::NoteRouter _router;  // guarded by _router_lock

    std::mutex _shown_lock;
    std::vector<midi_input::NoteAction> _to_show;  // guarded by _shown_lock
    bool _show_posted = false;                     // guarded by _shown_lock
};

}  // namespace tonvela::session
