/*
 * Implements the tap's bounded queue, where each cell's sequence number says whose turn it is.
 * Writers claim a position by compare-and-swap on the shared write position and publish a note by
 * setting the sequence to position + 1. The single reader takes it and hands the cell back for the
 * next lap.
 */
#include "synth_engine/note_tap.h"

#include <cstdint>

namespace tonvela::synth {

// MASK maps a position to a cell index only when the capacity is a power of two.
static_assert((NoteTap::CAPACITY & (NoteTap::CAPACITY - 1)) == 0, "the capacity is a power of two");

NoteTap::NoteTap() {
    // Cell i starts at sequence i, free for the writer at position i.
    for (std::size_t i = 0; i < CAPACITY; ++i) _cells[i].sequence.store(i, std::memory_order_relaxed);
}

bool NoteTap::write(TappedNote note) {
    if (!listening()) return false;
    std::size_t position = _write_position.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
        cell = &_cells[position & MASK];
        const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
        // For example, position 4096 meets cell 0 still at sequence 1 (unread): lead is negative.
        const auto lead = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
        if (lead == 0) {
            // On failure position is reloaded, so the loop retries with it.
            if (_write_position.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
        } else if (lead < 0) {
            // The reader has not freed this cell yet: the queue is full.
            _dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = _write_position.load(std::memory_order_relaxed);
        }
    }
    cell->note = note;
    cell->sequence.store(position + 1, std::memory_order_release);
    wake();
    return true;
}

std::optional<TappedNote> NoteTap::read() {
    const std::size_t position = _read_position.load(std::memory_order_relaxed);
    Cell& cell = _cells[position & MASK];
    const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
    // Written cells carry position + 1; anything else is empty or still being written.
    if (sequence != position + 1) return std::nullopt;
    const TappedNote note = cell.note;
    _read_position.store(position + 1, std::memory_order_relaxed);
    // Frees the cell for the writer one lap on, at position + CAPACITY.
    cell.sequence.store(position + CAPACITY, std::memory_order_release);
    return note;
}

void NoteTap::wake() {
    _signal.fetch_add(1, std::memory_order_release);
    _signal.notify_one();
}

}  // namespace tonvela::synth
