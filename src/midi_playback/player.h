#pragma once
// Plays the note events of a MIDI file from any start position. The notes are
// handed to the synthesizer once, as a schedule on its own sample clock
// (synth_engine/note_scheduler.h): they sound where the file puts them
// whatever the GUI thread is doing. The player follows what the renderer has
// played at display rate and reports each note, in order, and the position
// through its signals, for the window to show. Only note-on and note-off
// events of any channel are played, all on the main channel.
//
// GUI thread only (the thread that owns the engine).

#include "midi_playback/note_events.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tonvela::synth {
class SynthEngine;
}

namespace tonvela::midi_playback {

// Total length of the file in seconds, as the reader reports it (the time of
// its last event, end-of-track included). Throws SmfError.
double get_duration_seconds(const QString& path);
// The file's notes and length, read once; any thread. Throws SmfError.
MidiFileNotes read_midi_file(const QString& path);

// The frame of the synthesizer's clock (44100 Hz) at which an event `seconds`
// after the start position sounds: round(seconds * 44100).
std::uint64_t frame_of(double seconds);

// A player plays once: construct it, connect its signals, start() it; it ends
// after its last note event or at stop(). For another position or a replay,
// make a new player on the same events.
class MidiPlayer : public QObject {
    Q_OBJECT

public:
    // How often the player looks at what the renderer has played.
    static constexpr int DISPLAY_INTERVAL_MS = 15;

    // `events` is the file's note list (shared, never changed); `engine`
    // plays them and must outlive the player. `start_offset` is in seconds
    // from the beginning of the file: events before it are skipped.
    MidiPlayer(synth::SynthEngine& engine, std::shared_ptr<const std::vector<NoteEvent>> events,
               double start_offset = 0.0, QObject* parent = nullptr);
    // Reads `path` first (on this thread); throws SmfError.
    MidiPlayer(synth::SynthEngine& engine, const QString& path, double start_offset = 0.0, QObject* parent = nullptr);
    // Stops what still plays.
    ~MidiPlayer() override;

    // Hands the notes to the synthesizer. Once only.
    void start();
    // No note of this player starts from the synthesizer's next block (within
    // 3 ms), the notes it started end, and playback_finished() follows at
    // once if it had not come yet. No note or position signal comes after it.
    void stop();
    bool is_playing() const { return _playing; }

signals:
    void note_on(int note, int velocity);  // velocity 1-127
    void note_off(int note);
    void position_changed(double seconds);  // from the beginning of the file
    void playback_finished();               // exactly once per run, however it ends

private:
    void _follow();
    void _finish();

    synth::SynthEngine& _engine;
    const std::shared_ptr<const std::vector<NoteEvent>> _events;
    const double _start_offset;
    // The events from the start position on, in list order: the schedule's
    // notes are these, one for one.
    std::vector<const NoteEvent*> _pending;
    std::uint64_t _serial = 0;
    std::size_t _shown = 0;
    bool _started = false;
    bool _playing = false;
    bool _finished = false;
    QTimer _display;
};

}  // namespace tonvela::midi_playback
