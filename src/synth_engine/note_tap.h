#pragma once
// A copy of every note the synthesizer's main channel is given, for a reader
// that passes them on (the MIDI output, which sends them to other
// synthesizers). Notes reach the engine from several threads at once: the
// window's, the MIDI input's, and the rendering thread for a MIDI file's
// notes, which must never wait. So the copy goes into a bounded lock-free
// queue (many writers, one reader, after Dmitry Vyukov's bounded queue): a
// write never blocks or allocates, and when the reader falls so far behind
// that the queue is full, the note is counted as dropped rather than waited for.
//
// The reader sleeps on a counter that every write (and wake()) moves on, so
// a note is passed on as soon as it is written, not at the next poll.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tonvela::synth {

struct TappedNote {
    enum class Kind : std::uint8_t { note_on, note_off, all_notes_off };
    Kind kind = Kind::note_on;
    std::uint8_t key = 0;       // 0-127
    std::uint8_t velocity = 0;  // 1-127 for a note-on
};

class NoteTap {
public:
    static constexpr std::size_t CAPACITY = 4096;  // a power of two

    NoteTap();
    NoteTap(const NoteTap&) = delete;
    NoteTap& operator=(const NoteTap&) = delete;

    // Nothing is written while no reader listens, so an engine without a MIDI
    // output pays one atomic load per note. Any thread.
    void set_listening(bool listening) { _listening.store(listening, std::memory_order_release); }
    bool listening() const { return _listening.load(std::memory_order_acquire); }

    // Any thread, never blocks or allocates. False when nobody listens or the
    // queue is full (then counted in dropped()).
    bool write(TappedNote note);
    // The reader's thread alone: the oldest note written, if any.
    std::optional<TappedNote> read();

    // The reader's thread: sleeps until a write or wake() moves the counter
    // past `seen` (returns at once if it has moved already). Read the counter
    // with signal() before draining the queue, so that nothing written while
    // draining is slept through.
    std::uint32_t signal() const { return _signal.load(std::memory_order_acquire); }
    void wait(std::uint32_t seen) const { _signal.wait(seen, std::memory_order_acquire); }
    // Any thread: wakes the reader (a new tuning to send, or time to stop).
    void wake();

    std::uint64_t dropped() const { return _dropped.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        TappedNote note;
    };
    static constexpr std::size_t MASK = CAPACITY - 1;

    std::array<Cell, CAPACITY> _cells;
    alignas(64) std::atomic<std::size_t> _write_position{0};
    alignas(64) std::atomic<std::size_t> _read_position{0};
    alignas(64) std::atomic<std::uint32_t> _signal{0};
    std::atomic<bool> _listening{false};
    std::atomic<std::uint64_t> _dropped{0};
};

}  // namespace tonvela::synth
