#include "synth_engine/note_scheduler.h"

namespace tonvela::synth {

std::uint64_t NoteScheduler::play(std::shared_ptr<const TimedNotes> notes, std::uint64_t lead_frames) {
    std::shared_ptr<const TimedNotes> retired;
    const std::lock_guard guard(_lock);
    retired = std::move(_retired);
    _current_serial = _next_serial++;
    _command = Command{notes ? std::move(notes) : std::make_shared<const TimedNotes>(), _current_serial, lead_frames, true};
    // The list the renderer let go of is freed here, after the lock.
    return _current_serial;
}

void NoteScheduler::stop(std::uint64_t serial) {
    std::shared_ptr<const TimedNotes> retired;
    const std::lock_guard guard(_lock);
    retired = std::move(_retired);
    if (serial == 0 || serial != _current_serial) return;
    _command = Command{nullptr, serial, 0, true};
}

ScheduleProgress NoteScheduler::progress() const {
    const std::lock_guard guard(_lock);
    // Asked before the renderer took the newest schedule: nothing of it has played yet.
    if (_command.pending && _command.notes != nullptr) return ScheduleProgress{_command.serial, false, false, 0, 0};
    return _published;
}

}  // namespace tonvela::synth
