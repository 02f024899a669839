#pragma once
// Plays the session into another synthesizer over MIDI: the output port the
// user chose ("Salida MIDI:") and the program's own output port, which other
// programs connect to. Every note of the main channel goes out from the
// engine's note tap, on the transmitter's thread, without waiting for the
// GUI; the playing tuning goes out when the output is chosen, when a program
// connects to the own port, and whenever the tuning, tonic or reference
// changes (tuning_transmitter.h).
//
// It keeps the output healthy as MidiInputPlayer keeps the input: a check
// about once a second notices ports that came or went, a chosen port that
// vanished (said once, and the choice falls back to none) and a MIDI system
// that went away or came back.
//
// GUI thread only. Destroy it before the session's engine closes.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi_input/midi_output_service.h"
#include "scala/mts.h"
#include "session/tuning_transmitter.h"

namespace tonvela::session {

class Session;

class MidiOutputPlayer : public QObject {
    Q_OBJECT

public:
    // Starts `service` (or, when it throws, none: unavailable() says why),
    // opens the own port and, if it is there, the port `remembered`, and
    // sends the session's tuning.
    MidiOutputPlayer(Session& session, std::function<std::unique_ptr<midi_input::MidiOutputService>()> make_service,
                     const std::string& remembered, OutputOptions options, QObject* parent = nullptr);
    ~MidiOutputPlayer() override;

    std::optional<QString> unavailable() const;
    std::vector<midi_input::MidiPort> ports() const { return _ports; }
    std::string opened_id() const;

    // Opens the port with this id (empty: none) and sends it the tuning.
    // Returns the MIDI system's reason when it cannot.
    std::optional<QString> choose(const std::string& port_id);
    void set_options(const OutputOptions& options);
    OutputOptions options() const;
    // Looks at the MIDI systems again: for a timer, about once a second.
    void check();

    TransmitterStats stats() const;
    midi_input::MidiOutputService* service() const { return _service.get(); }

    // The playing tuning as it goes out: absolute cents of every key that sounds.
    static scala::KeyCents key_cents(const Session& session);

signals:
    void ports_changed();
    void availability_changed();
    // Something the user should read in the status bar (Spanish).
    void message(const QString& text);

private:
    void _send_tuning();

    Session& _session;
    std::unique_ptr<midi_input::MidiOutputService> _service;
    std::optional<QString> _start_failure;
    std::vector<midi_input::MidiPort> _ports;
    std::unique_ptr<TuningTransmitter> _transmitter;  // after the service: it sends through it
};

}  // namespace tonvela::session
