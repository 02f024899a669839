#include "midi_playback/player.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace tonvela::midi_playback {

namespace {

// The longest single sleep: bounds how late a stop is noticed and how long
// the position display can stand still during a rest.
constexpr double MAX_SLEEP_SECONDS = 0.05;

std::filesystem::path to_filesystem_path(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

std::vector<NoteEvent> load_note_events(const QString& path) { return read_note_events(to_filesystem_path(path)); }

}  // namespace

double get_duration_seconds(const QString& path) {
    return read_smf_info(to_filesystem_path(path)).length_seconds;
}

MidiPlayer::MidiPlayer(const QString& path, double start_offset, QObject* parent)
    : QThread(parent), _events(load_note_events(path)), _start_offset(start_offset) {}

void MidiPlayer::stop() {
    _stop_requested.store(true);
}

void MidiPlayer::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<const NoteEvent*> pending;
    for (const NoteEvent& event : _events) {
        if (event.time >= _start_offset) pending.push_back(&event);
    }

    // Every wait is measured from this one instant, so sleep overshoots do
    // not add up over the piece.
    const Clock::time_point start = Clock::now();
    for (const NoteEvent* event : pending) {
        const double target = event->time - _start_offset;
        while (!_stop_requested.load()) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            emit position_changed(_start_offset + elapsed);
            const double remaining = target - elapsed;
            if (remaining <= 0.0) break;
            std::this_thread::sleep_for(
                std::chrono::duration<double>(std::min(remaining, MAX_SLEEP_SECONDS)));
        }
        if (_stop_requested.load()) break;
        const NoteMessage& message = event->message;
        if (message.kind == MessageKind::note_on && message.velocity > 0) {
            emit note_on(message.note, message.velocity);
        } else {
            emit note_off(message.note);
        }
    }
    emit playback_finished();
}

}  // namespace tonvela::midi_playback
