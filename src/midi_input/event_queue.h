#pragma once
// The hand-over of MIDI messages from the MIDI system's thread (RtMidi's
// callback) to the GUI thread: a bounded queue guarded by a mutex that is held
// for one event on the producer side and for one copy of what is taken on the
// consumer side. Pushing never allocates and never waits for the consumer.
//
// When it is full, room is made by dropping the oldest message that cannot
// release a note (a note-on, a pitch bend, any other controller...): the most
// recent playing survives a flood, and every note-off and every sustain /
// all-notes-off / all-sound-off controller (can_release_notes()) is kept, so
// an overflow never leaves a note stuck. A note-on dropped this way never
// sounds, and the router ignores its later note-off. Only when the queue holds
// nothing but note-releasing messages (the consumer has stopped taking them
// for thousands of messages) is the oldest of those dropped, and counted
// apart. Messages come out in the order they went in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "midi_input/midi_event.h"

namespace tonvela::midi_input {

struct QueueStats {
    std::uint64_t received = 0;          // pushed messages, kept or dropped
    std::uint64_t dropped = 0;           // dropped for room: messages that cannot release a note
    std::uint64_t dropped_releases = 0;  // dropped for room while the queue held nothing else
};

class MidiEventQueue {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 4096;

    // Holds at most `capacity` messages. Throws std::invalid_argument for 0.
    explicit MidiEventQueue(std::size_t capacity = DEFAULT_CAPACITY);
    MidiEventQueue(const MidiEventQueue&) = delete;
    MidiEventQueue& operator=(const MidiEventQueue&) = delete;

    // Any thread. An event of size 0 is ignored. When the queue was empty,
    // calls the ready callback afterwards, on this thread, outside the lock.
    void push(const MidiEvent& event) noexcept;

    // Appends the oldest min(max, size()) events to `out`, oldest first, and
    // returns how many. A consumer that takes a bounded number per call (e.g.
    // 512 per turn of the GUI's event loop) bounds its work however fast the
    // messages come; what it leaves is taken on its next call.
    std::size_t take_into(std::vector<MidiEvent>& out, std::size_t max);
    std::vector<MidiEvent> take(std::size_t max = DEFAULT_CAPACITY);

    bool empty() const;
    std::size_t size() const;
    std::size_t capacity() const { return _capacity; }
    QueueStats stats() const;

    // Called by push() each time an event arrives to an empty queue; not again
    // until the queue has been emptied by take. It runs on the MIDI system's
    // thread, so it must be quick, thread-safe and must not throw: e.g. post a
    // queued call to the GUI thread. An empty function removes it.
    void set_ready_callback(std::function<void()> ready);

private:
    struct Slot {
        MidiEvent event;
        std::uint64_t order = 0;
    };
    // A fixed ring of slots; one for messages that can release notes, one for
    // the rest, so that making room is O(1) whatever the mix.
    struct Ring {
        std::vector<Slot> ring_slots;
        std::size_t head = 0;
        std::size_t count = 0;
        void push_back(const Slot& slot) {
            ring_slots[(head + count) % ring_slots.size()] = slot;
            ++count;
        }
        const Slot& front() const { return ring_slots[head]; }
        void pop_front() {
            head = (head + 1) % ring_slots.size();
            --count;
        }
    };

    const std::size_t _capacity;
    mutable std::mutex _lock;
    Ring _releases;
    Ring _others;
    std::uint64_t _next_order = 0;
    QueueStats _stats;
    std::shared_ptr<const std::function<void()>> _ready;
};

}  // namespace tonvela::midi_input
