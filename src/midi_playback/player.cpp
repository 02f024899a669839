/*
 * Turns a shared note list into one schedule for the synthesizer and follows it. The constructor
 * keeps pointers to the events at or after the start offset. start() converts them to frames
 * relative to that offset and hands them to the engine, which returns a serial. A timer then polls
 * the engine's progress for that serial, emitting the notes fired so far and the position, until
 * the schedule finishes, is replaced, or stop() ends it; _finish() is the one place that emits
 * playback_finished, and it ignores a second call.
 */
#include "midi_playback/player.h"

#include <QFile>

#include <cmath>
#include <filesystem>

#include "synth_engine/engine.h"

namespace tonvela::midi_playback {

namespace {

// Used by frame_of() and to turn the engine's progress frames back into seconds.
constexpr double SAMPLE_RATE = 44100.0;

std::filesystem::path to_filesystem_path(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

double get_duration_seconds(const QString& path) {
    return read_smf_info(to_filesystem_path(path)).length_seconds;
}

MidiFileNotes read_midi_file(const QString& path) { return read_midi_file_notes(to_filesystem_path(path)); }

std::uint64_t frame_of(double seconds) {
    // For example, 1.5 s gives llround(66150.0) = 66150; zero or negative times give frame 0.
    return seconds <= 0.0 ? 0 : static_cast<std::uint64_t>(std::llround(seconds * SAMPLE_RATE));
}

MidiPlayer::MidiPlayer(synth::SynthEngine& engine, std::shared_ptr<const std::vector<NoteEvent>> events,
                       double start_offset, QObject* parent)
    : QObject(parent), _engine(engine), _events(std::move(events)), _start_offset(start_offset) {
    if (_events) {
        for (const NoteEvent& event : *_events) {
            // Pointers into *_events stay valid because _events holds the shared list for the
            // player's whole life.
            if (event.time >= _start_offset) _pending.push_back(&event);
        }
    }
    _display.setInterval(DISPLAY_INTERVAL_MS);
    connect(&_display, &QTimer::timeout, this, &MidiPlayer::_follow);
}

MidiPlayer::MidiPlayer(synth::SynthEngine& engine, const QString& path, double start_offset, QObject* parent)
    : MidiPlayer(engine, std::make_shared<const std::vector<NoteEvent>>(read_midi_file(path).events), start_offset,
                 parent) {}

MidiPlayer::~MidiPlayer() {
    // Only this player's schedule is stopped, named by its serial.
    if (_playing) _engine.stop_notes(_serial);
}

void MidiPlayer::start() {
    if (_started) return;
    _started = true;
    // A player stopped before start() plays nothing.
    if (_finished) return;
    if (_pending.empty()) {
        // Nothing to play: finished at once, though not inside the caller's start().
        _playing = true;
        QMetaObject::invokeMethod(this, &MidiPlayer::_finish, Qt::QueuedConnection);
        return;
    }
    auto notes = std::make_shared<synth::TimedNotes>();
    notes->reserve(_pending.size());
    for (const NoteEvent* event : _pending) {
        const NoteMessage& message = event->message;
        // A note-on with velocity 0 is sent as a note-off, and its velocity is zeroed.
        const bool on = message.kind == MessageKind::note_on && message.velocity > 0;
        // Frames count from the start position: an event at 12.0 s with an offset of 10.0 s is at
        // frame 88200.
        notes->push_back({frame_of(event->time - _start_offset), on, message.note, on ? message.velocity : std::uint8_t{0}});
    }
    _serial = _engine.play_notes(std::move(notes));
    _playing = true;
    _display.start();
}

void MidiPlayer::stop() {
    if (_finished) return;
    if (_playing) _engine.stop_notes(_serial);
    _finish();
}

void MidiPlayer::_finish() {
    if (_finished) return;
    _finished = true;
    _playing = false;
    _display.stop();
    emit playback_finished();
}

void MidiPlayer::_follow() {
    if (!_playing) return;
    const synth::ScheduleProgress progress = _engine.notes_progress();
    // Only a larger serial means the schedule was replaced; with a smaller one, the engine is not
    // yet reporting this schedule, so the player waits for a later tick.
    if (progress.serial != _serial) {
        // Replaced by another schedule before it could finish: it is over.
        if (progress.serial > _serial) _finish();
        return;
    }
    emit position_changed(_start_offset + static_cast<double>(progress.frames) / SAMPLE_RATE);
    // The notes the renderer has started or ended since the last look, in order.
    for (; _shown < progress.fired && _shown < _pending.size() && _playing; ++_shown) {
        const NoteMessage& message = _pending[_shown]->message;
        if (message.kind == MessageKind::note_on && message.velocity > 0) {
            emit note_on(message.note, message.velocity);
        } else {
            emit note_off(message.note);
        }
    }
    // Finishing comes after the remaining notes are emitted, so the last note_off precedes
    // playback_finished.
    if (progress.finished && _playing) _finish();
}

}  // namespace tonvela::midi_playback
