/*
 * Implements the two-ring hand-over: push files each message in the note-releasing ring or the
 * other one, tags it with a running order number and makes room from the other ring first.
 * take_into merges both rings back by that number. One mutex guards the rings, the counters and
 * the callback pointer; the callback is copied under the lock and run after it.
 */
#include "midi_input/event_queue.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tonvela::midi_input {

// Each ring gets the full capacity, since either one may hold every message; only their combined
// count is bounded.
MidiEventQueue::MidiEventQueue(std::size_t capacity) : _capacity(capacity) {
    if (capacity == 0) throw std::invalid_argument("MidiEventQueue: capacity must be positive");
    _releases.ring_slots.resize(capacity);
    _others.ring_slots.resize(capacity);
}

void MidiEventQueue::push(const MidiEvent& event) noexcept {
    if (event.size == 0) return;
    // Computed before taking the lock, so the lock covers only the ring updates.
    const bool releases = can_release_notes(event.message());
    std::shared_ptr<const std::function<void()>> ready;
    {
        const std::lock_guard guard(_lock);
        ++_stats.received;
        const bool was_empty = _releases.count + _others.count == 0;
        // Example: with capacity 4 holding three note-offs and one note-on, a new note-on drops
        // the old note-on, while a new note-off drops the oldest note-off only if the other ring
        // is empty.
        if (_releases.count + _others.count == _capacity) {
            if (_others.count > 0) {
                _others.pop_front();
                ++_stats.dropped;
            } else if (!releases) {
                ++_stats.dropped;
                return;
            } else {
                _releases.pop_front();
                ++_stats.dropped_releases;
            }
        }
        (releases ? _releases : _others).push_back(Slot{event, _next_order++});
        // Copying the shared_ptr keeps this callback alive while it runs, even if
        // set_ready_callback swaps in another meanwhile.
        if (was_empty) ready = _ready;
    }
    if (ready && *ready) (*ready)();
}

std::size_t MidiEventQueue::take_into(std::vector<MidiEvent>& out, std::size_t max) {
    // Reserved before the lock, so the copy under it never allocates.
    out.reserve(out.size() + std::min(max, _capacity));
    const std::lock_guard guard(_lock);
    const std::size_t n = std::min(max, _releases.count + _others.count);
    for (std::size_t i = 0; i < n; ++i) {
        // Takes the front with the smaller order number, so messages come out in push order across
        // both rings.
        const bool from_releases =
            _others.count == 0 || (_releases.count > 0 && _releases.front().order < _others.front().order);
        Ring& ring = from_releases ? _releases : _others;
        out.push_back(ring.front().event);
        ring.pop_front();
    }
    return n;
}

std::vector<MidiEvent> MidiEventQueue::take(std::size_t max) {
    std::vector<MidiEvent> out;
    take_into(out, max);
    return out;
}

bool MidiEventQueue::empty() const { return size() == 0; }

std::size_t MidiEventQueue::size() const {
    const std::lock_guard guard(_lock);
    return _releases.count + _others.count;
}

QueueStats MidiEventQueue::stats() const {
    const std::lock_guard guard(_lock);
    return _stats;
}

void MidiEventQueue::set_ready_callback(std::function<void()> ready) {
    // Allocated before the lock, so nothing allocates while push may be waiting.
    auto shared = ready ? std::make_shared<const std::function<void()>>(std::move(ready)) : nullptr;
    const std::lock_guard guard(_lock);
    std::swap(_ready, shared);  // the old callback is destroyed after the lock is released
}

}  // namespace tonvela::midi_input
