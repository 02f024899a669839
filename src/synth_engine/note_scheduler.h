#pragma once
// Notes timed by the synthesizer's own sample clock. A MIDI file's notes are
// handed over once, as a list of frames from the start; whoever renders the
// synthesizer (the audio driver's thread, the silent clock, or render() in
// offline use) asks at every 64-frame block which notes are due and starts
// them there. So a note sounds where the file puts it in the audio stream,
// whatever the GUI thread or the machine is doing: a busy window delays only
// what the window shows.
//
// FluidSynth starts a voice only where a block begins, so each note sounds at
// the block start nearest its frame: at most BLOCK_FRAMES / 2 frames (0.73 ms)
// early or late, never drifting.
//
// Threads: play(), stop() and progress() are for one controlling thread (the
// GUI's); on_block() is for the rendering thread alone. They meet under a
// mutex that the controlling side holds for a few pointer moves and that the
// rendering side only ever tries (try_lock): it never waits, and a busy lock
// just leaves the hand-over for the next block. No memory is freed on the
// rendering thread: a list it lets go of is kept until the controlling thread
// next calls in.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tonvela::synth {

inline constexpr std::uint64_t BLOCK_FRAMES = 64;

// A note-on or note-off for the main channel, `frame` frames after the
// schedule's start (frames never decrease along a list).
struct TimedNote {
    std::uint64_t frame = 0;
    bool on = false;
    std::uint8_t note = 0;      // 0-127
    std::uint8_t velocity = 0;  // 1-127 for a note-on
};
using TimedNotes = std::vector<TimedNote>;

// What the rendering thread has done with the current schedule, as of the last
// block it could report.
struct ScheduleProgress {
    std::uint64_t serial = 0;  // the schedule's, from play(); 0 before the first
    bool started = false;      // its first block has been rendered
    bool finished = false;     // every note was started or ended, or it was stopped
    std::size_t fired = 0;     // how many of its notes reached the synthesizer, in list order
    std::uint64_t frames = 0;  // frames rendered since it started
};

class NoteScheduler {
public:
    // Hands `notes` over; they start once the renderer has rendered
    // `lead_frames` more frames (so that a file opened with the sound output
    // does not begin inside the output's start-up). Replaces the schedule
    // that plays, whose held notes the renderer then ends. Returns the new
    // schedule's serial (1, 2, ...).
    std::uint64_t play(std::shared_ptr<const TimedNotes> notes, std::uint64_t lead_frames = 0);
    // Ends schedule `serial` if it is the one playing or waiting: none of its
    // notes starts from the next block on, and the renderer ends those it held.
    void stop(std::uint64_t serial);
    ScheduleProgress progress() const;

    // Rendering thread: called at the start of each block of `frames` frames
    // (at most BLOCK_FRAMES); `sound(on, note, velocity)` is called for every
    // note due in it, and for the note-offs of a schedule that was stopped or
    // replaced. Never blocks and never allocates.
    template <typename Sound>
    void on_block(std::uint64_t frames, Sound&& sound);

private:
    struct Command {
        std::shared_ptr<const TimedNotes> notes;  // null: stop
        std::uint64_t serial = 0;
        std::uint64_t lead_frames = 0;
        bool pending = false;
    };

    // Ends every note the schedule holds.
    template <typename Sound>
    void _release_held(Sound& sound);
    void _publish();

    mutable std::mutex _lock;
    // Guarded by _lock.
    Command _command;
    ScheduleProgress _published;
    std::shared_ptr<const TimedNotes> _retired;
    std::uint64_t _next_serial = 1;
    std::uint64_t _current_serial = 0;

    // The rendering thread's own.
    std::shared_ptr<const TimedNotes> _notes;
    ScheduleProgress _state;
    std::uint64_t _lead_left = 0;
    // Keys the schedule started and has not ended. One note-off ends every
    // voice of a key in FluidSynth, so a key struck twice is held once.
    std::array<bool, 128> _held{};
};

template <typename Sound>
void NoteScheduler::_release_held(Sound& sound) {
    for (std::size_t key = 0; key < _held.size(); ++key) {
        if (std::exchange(_held[key], false)) sound(false, static_cast<int>(key), 0);
    }
}

template <typename Sound>
void NoteScheduler::on_block(std::uint64_t frames, Sound&& sound) {
    if (_lock.try_lock()) {
        if (_command.pending) {
            _command.pending = false;
            _release_held(sound);
            _retired = std::move(_notes);
            _notes = std::move(_command.notes);
            if (_notes != nullptr) {
                _state = ScheduleProgress{};
                _state.serial = _command.serial;
                _lead_left = _command.lead_frames;
            } else {
                _state.finished = true;
            }
        }
        _published = _state;
        _lock.unlock();
    }
    if (_notes == nullptr || _state.finished) return;
    if (_lead_left > 0) {
        _lead_left -= std::min(_lead_left, frames);
        return;
    }
    _state.started = true;
    // A note belongs to the block whose start is nearest its frame.
    const std::uint64_t due_before = _state.frames + BLOCK_FRAMES / 2;
    const TimedNotes& notes = *_notes;
    while (_state.fired < notes.size() && notes[_state.fired].frame < due_before) {
        const TimedNote& note = notes[_state.fired++];
        if (note.note >= _held.size()) continue;
        if (note.on) {
            _held[note.note] = true;
            sound(true, note.note, note.velocity);
        } else if (std::exchange(_held[note.note], false)) {
            sound(false, note.note, 0);
        }
    }
    _state.frames += frames;
    if (_state.fired == notes.size()) {
        _release_held(sound);
        _state.finished = true;
    }
}

}  // namespace tonvela::synth
