/*
 * Plays MIDI input through the synthesizer and keeps the session's note record in step with it.
 * When messages arrive, the service's events-ready callback takes them on the MIDI thread, routes
 * them through the note router, plays the resulting actions on the engine at once, and queues the
 * same actions for the GUI. show_played drains that queue in batches inside a Session::Batch.
 * choose and check run on the GUI thread, and before they release a source they first play what
 * has already arrived. _router_lock keeps taking and routing in order, and _shown_lock guards the
 * display queue and its posted flag.
 */
#include "session/midi_input_player.h"

#include <QMetaObject>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "session/session.h"

namespace tonvela::session {

using midi_input::NoteAction;

MidiInputPlayer::MidiInputPlayer(Session& session,
                                 std::function<std::unique_ptr<midi_input::MidiInputService>()> make_service,
                                 const std::string& remembered, QObject* parent)
    : QObject(parent), _session(session) {
    // If the factory throws, _service stays null and the constructor stops here; every other
    // method checks for that, and unavailable() reports the stored message.
    try {
        _service = make_service();
    } catch (const std::exception& error) {
        _start_failure = QStringLiteral("No se pudo iniciar la entrada MIDI: %1").arg(QString::fromUtf8(error.what()));
        return;
    }
    // The queue calls this on the MIDI system's thread when a message arrives
    // to an empty queue; taking everything right there keeps it empty, so
    // every message is played as it arrives.
    _service->set_events_ready([this, service = _service.get()] { _play_arrived(*service); });
    // The callback is already installed, so a port opened later by check() or choose() plays
    // through it.
    if (_service->unavailable_reason()) return;
    try {
        // A failure to open the own port is only logged, so the remembered port can still be
        // opened.
        _service->open_own_port();
    } catch (const midi_input::MidiInputError& error) {
        std::fprintf(stderr, "tonvela: %s\n", error.what());
    }
    _ports = _service->ports();
    // The remembered port is opened only if it is listed now, so a port that is absent this time
    // is skipped without an error.
    const bool present = std::any_of(_ports.begin(), _ports.end(), [&](const auto& port) { return port.id == remembered; });
    if (!remembered.empty() && present) {
        try {
            _service->open(remembered);
        } catch (const midi_input::MidiInputError& error) {
            std::fprintf(stderr, "tonvela: %s\n", error.what());
        }
    }
}

MidiInputPlayer::~MidiInputPlayer() {
    // The MIDI threads end here, before anything they use goes.
    _service.reset();
}

std::optional<QString> MidiInputPlayer::unavailable() const {
    if (_start_failure) return _start_failure;
    if (!_service) return QStringLiteral("No hay entrada MIDI.");
    if (auto reason = _service->unavailable_reason()) return QString::fromStdString(*reason);
    return std::nullopt;
}

std::string MidiInputPlayer::opened_id() const {
    if (!_service) return {};
    const auto opened = _service->opened();
    return opened ? opened->port.id : std::string();
}

void MidiInputPlayer::_play_arrived(midi_input::MidiInputService& service) {
    // Taken and routed under one lock: whichever thread takes a message
    // plays it before any later one.
    const std::lock_guard guard(_router_lock);
    // Taking repeats until take_events comes back empty, so messages that arrive while routing are
    // played in this same call.
    for (auto events = service.take_events(); !events.empty(); events = service.take_events()) {
        _play(_router.route(events));
    }
}

void MidiInputPlayer::_play(const std::vector<NoteAction>& actions) {
    if (actions.empty()) return;
    synth::SynthEngine& engine = _session.engine();
    for (const NoteAction& action : actions) {
        if (action.kind == NoteAction::Kind::on) {
            engine.note_on(action.note, action.velocity);
        } else {
            engine.note_off(action.note);
        }
    }
    // Only the first append since the last drain posts show_played; later appends find the flag
    // set. Three messages before the GUI runs therefore give one queued call, and _to_show holds
    // all three.
    bool post = false;
    {
        const std::lock_guard guard(_shown_lock);
        _to_show.insert(_to_show.end(), actions.begin(), actions.end());
        post = !std::exchange(_show_posted, true);
    }
    if (post) QMetaObject::invokeMethod(this, &MidiInputPlayer::show_played, Qt::QueuedConnection);
}

void MidiInputPlayer::show_played() {
    std::vector<NoteAction> batch;
    bool more = false;
    {
        const std::lock_guard guard(_shown_lock);
        // With 1200 queued actions this turn shows 512 and leaves 688, keeping _show_posted true
        // and posting again. The next turn shows 512 more, and the last shows 176 and clears the
        // flag.
        const std::size_t count = std::min(_to_show.size(), DISPLAY_BATCH);
        batch.assign(_to_show.begin(), _to_show.begin() + static_cast<std::ptrdiff_t>(count));
        _to_show.erase(_to_show.begin(), _to_show.begin() + static_cast<std::ptrdiff_t>(count));
        more = !_to_show.empty();
        // While anything remains the flag stays true, so _play does not post a second call
        // alongside this method's own repost.
        _show_posted = more;
    }
    {
        // notes_changed waits until the whole batch is recorded, so the panels refresh once per
        // batch.
        const Session::Batch together(_session);
        for (const NoteAction& action : batch) {
            if (action.kind == NoteAction::Kind::on) {
                _session.show_played(NoteSource::midi_input, action.note);
            } else {
                _session.show_stopped(NoteSource::midi_input, action.note);
            }
        }
    }
    // The rest after whatever else the window has to do.
    if (more) QMetaObject::invokeMethod(this, &MidiInputPlayer::show_played, Qt::QueuedConnection);
}

std::optional<QString> MidiInputPlayer::choose(const std::string& port_id) {
    if (!_service) return std::nullopt;
    // The old port's arrived messages are routed first, so the note-ons among them are already
    // known when release_all ends them.
    _play_arrived(*_service);
    // close yields the source that was open, if any; its releases are played and shown like any
    // other actions.
    if (const auto closed = _service->close()) {
        const std::lock_guard guard(_router_lock);
        _play(_router.release_all(*closed));
    }
    std::optional<QString> failure;
    // An empty id only closes; after a failed open no port is open.
    if (!port_id.empty()) {
        try {
            _service->open(port_id);
        } catch (const midi_input::MidiInputError& error) {
            failure = QString::fromStdString(error.what());
        }
    }
    // The list is refreshed and ports_changed emitted even after a failure, so the view re-reads
    // opened_id().
    _ports = _service->ports();
    emit ports_changed();
    return failure;
}

void MidiInputPlayer::check() {
    if (!_service) return;
    const midi_input::PortCheck check = _service->check();
    // The arrived messages are played before releasing, so a source's last note-ons are routed
    // before its notes end.
    if (!check.ended.empty() || !check.senders_left.empty()) _play_arrived(*_service);
    {
        const std::lock_guard guard(_router_lock);
        for (const midi_input::SourceId source : check.ended) _play(_router.release_all(source));
        for (const midi_input::SourceId source : check.senders_left) _play(_router.release_held(source));
    }
    if (check.vanished) {
        emit message(QStringLiteral("Se desconectó la entrada MIDI «%1»; sus notas se soltaron.")
                         .arg(QString::fromStdString(check.vanished->port.name)));
    }
    if (check.availability_changed) {
        // After the system comes back the own port is reopened; a failure is ignored until the
        // next availability change.
        if (!_service->unavailable_reason() && !_service->own_port_open()) {
            try {
                _service->open_own_port();
            } catch (const midi_input::MidiInputError&) {
            }
        }
        emit availability_changed();
    }
    if (check.ports_changed || check.vanished || check.availability_changed) {
        _ports = check.ports;
        // _ports is updated even while the system is unavailable, but the view is only told when
        // there is a system.
        if (!_service->unavailable_reason()) emit ports_changed();
    }
}

// The session has already silenced the engine, so the actions are discarded; only the router's
// record is cleared.
void MidiInputPlayer::forget_all() {
    const std::lock_guard guard(_router_lock);
    (void)_router.release_all();
}

}  // namespace tonvela::session
