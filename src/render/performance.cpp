#include "render/performance.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tonvela::render {

std::uint64_t exact_frame(double seconds) {
    // Past this (some 200,000 years) a hostile file's times are cut, so the
    // conversion stays defined; nobody waits for such a render anyway.
    constexpr double LATEST_FRAME = 0x1p58;
    if (!(seconds > 0.0)) return 0;
    return static_cast<std::uint64_t>(std::llround(std::min(seconds * SAMPLE_RATE, LATEST_FRAME)));
}

std::uint64_t nearest_block_start(std::uint64_t frame) {
    return (frame + BLOCK_FRAMES / 2) / BLOCK_FRAMES * BLOCK_FRAMES;
}

Performance performance_of(std::span<const midi_playback::NoteEvent> events) {
    Performance performance;
    performance.actions.reserve(events.size());
    // The transport's bookkeeping: a note-on makes a note sounding, whatever
    // the tuning, and a note-off of that key ends it.
    std::set<std::uint8_t> sounding;
    std::uint64_t frame = 0;
    for (const midi_playback::NoteEvent& event : events) {
        // Reader times never decrease; the max keeps the order promise even so.
        frame = std::max(frame, nearest_block_start(exact_frame(event.time)));
        const midi_playback::NoteMessage& message = event.message;
        const bool on = message.kind == midi_playback::MessageKind::note_on && message.velocity > 0;
        performance.actions.push_back({frame, on, message.note, on ? message.velocity : std::uint8_t{0}});
        if (on) {
            sounding.insert(message.note);
        } else {
            sounding.erase(message.note);
        }
    }
    for (std::uint8_t note : sounding) performance.actions.push_back({frame, false, note, 0});
    performance.end_frame = frame;
    return performance;
}

Performance read_performance(const std::filesystem::path& midi_path) {
    const std::vector<midi_playback::NoteEvent> events = midi_playback::read_note_events(midi_path);
    return performance_of(events);
}

}  // namespace tonvela::render
