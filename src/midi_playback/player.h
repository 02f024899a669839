#pragma once
// Replays the note events of a Standard MIDI File in real time on a thread of
// its own, from any start position, reporting notes and the position through
// signals. Only note-on and note-off events of any channel are replayed; the
// player never talks to the synthesizer.

#include "midi_playback/note_events.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <vector>

namespace tonvela::midi_playback {

// Total length of the file in seconds, as the reader reports it (the time of
// its last event, end-of-track included). Throws SmfError.
double get_duration_seconds(const QString& path);

// A player plays once: construct it, connect its signals, start() it; it ends
// after its last note event or soon after stop(). For another position or a
// replay, make a new player.
class MidiPlayer : public QThread {
    Q_OBJECT

public:
    // Reads the file on the calling thread; throws SmfError if it cannot, and
    // no player exists then. `start_offset` is in seconds from the beginning.
    explicit MidiPlayer(const QString& path, double start_offset = 0.0, QObject* parent = nullptr);

    // Asks the thread to end and returns at once; it notices within 0.05 s and
    // emits no note signal after that. Any thread may call it, also before
    // start(). Wait for the end with QThread::wait().
    void stop();

signals:
    void note_on(int note, int velocity);  // velocity 1-127
    void note_off(int note);
    void position_changed(double seconds);  // from the beginning of the file
    void playback_finished();               // exactly once per run, however it ends

protected:
    void run() override;

private:
    const std::vector<NoteEvent> _events;
    const double _start_offset;
    std::atomic<bool> _stop_requested{false};
};

}  // namespace tonvela::midi_playback
