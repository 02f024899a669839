#pragma once
// Plays into another synthesizer over MIDI what plays here, in the same
// tuning: every note of the main channel (from the engine's note tap, so from
// every source) and the tuning, sent again whenever it changes.
//
// The tuning goes out in one of four forms, for receivers of different kinds:
//   - single_note: MIDI Tuning Standard real-time single-note tuning changes
//     of every sounding key (two messages of 64 keys), then the RPN selection
//     of tuning bank 0 and the chosen tuning program on channel 1, which
//     receivers need before a channel uses a tuning program;
//   - scale_octave: the 2-byte real-time scale/octave message for channel 1,
//     twelve offsets from equal temperament, for twelve-note tunings whose
//     offsets lie within +-100 cents (any other tuning goes out as
//     single_note, and stats() says so);
//   - bulk_dump: the non-real-time bulk tuning dump of all 128 keys, then the
//     RPN selection;
//   - pitch_bend: for receivers without MTS, each note on a channel of its
//     own among channels 2-16, bent from the nearest equal-tempered key;
//     the bend range (PITCH_BEND_RANGE semitones) is set by RPN 0 first.
// Notes go out on channel 1 in the MTS forms. A note held through a change
// keeps sounding: the MTS forms retune it in the receiver, pitch_bend bends
// its channel.
//
// Threads: the transmitter's own thread reads the tap and calls `send`; every
// member function is for one controlling thread (the GUI's). The destructor
// ends the thread within a moment: it never waits on the receiver, only on
// `send`, which must not block for long.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <array>
#include <vector>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "scala/mts.h"
#include "synth_engine/note_tap.h"

namespace tonvela::session {

enum class TuningForm { single_note, scale_octave, bulk_dump, pitch_bend };

struct OutputOptions {
    TuningForm form = TuningForm::single_note;
    int device_id = 0x7F;     // 0-127; 127 addresses every device
    int tuning_program = 0;   // 0-127
    bool operator==(const OutputOptions&) const = default;
};

struct TransmitterStats {
    std::uint64_t notes_sent = 0;
    std::uint64_t notes_dropped = 0;  // the tap was full
    std::uint64_t retunes = 0;        // tunings sent
    std::size_t retune_bytes = 0;     // MIDI bytes of the last tuning sent
    std::size_t setup_bytes = 0;      // of the last set-up (bend ranges)
    // The last tuning asked for scale_octave could not go that way and went
    // as single-note changes.
    bool scale_octave_fell_back = false;
    // When the last tuning's last byte was handed to `send`.
    std::optional<std::chrono::steady_clock::time_point> last_retune_sent;
};

class TuningTransmitter {
public:
    // One complete MIDI message; true when it went out. Called on the
    // transmitter's thread only.
    using Send = std::function<bool(std::span<const std::uint8_t>)>;

    static constexpr int PITCH_BEND_RANGE = 2;  // semitones either way
    static constexpr int FIRST_BEND_CHANNEL = 1;  // 0-based: MIDI channel 2
    static constexpr int LAST_BEND_CHANNEL = 15;  // MIDI channel 16

    // Starts the thread and listens to `tap`, which must outlive the transmitter.
    TuningTransmitter(synth::NoteTap& tap, Send send, OutputOptions options = {});
    // Ends what it holds in the receiver (all notes off), stops listening and
    // ends the thread.
    ~TuningTransmitter();
    TuningTransmitter(const TuningTransmitter&) = delete;
    TuningTransmitter& operator=(const TuningTransmitter&) = delete;

    // The tuning that plays: absolute cents per key (no value for a key that
    // stays silent) and its name (for the bulk dump). Sent at once.
    void set_tuning(const scala::KeyCents& keys, const std::string& name);
    // Ends the held notes in the old form, then sets up and sends the tuning
    // in the new one. Nothing happens when they are the same.
    void set_options(const OutputOptions& options);
    OutputOptions options() const;
    // Set-up and tuning again: a receiver was chosen or connected.
    void resend();

    TransmitterStats stats() const;

private:
    void _run();

    synth::NoteTap& _tap;
    Send _send;

    mutable std::mutex _lock;
    // Guarded by _lock: what the controlling thread asks for.
    OutputOptions _options;
    scala::KeyCents _keys{};
    std::string _name;
    bool _tuning_pending = false;
    bool _has_tuning = false;
    bool _setup_pending = true;
    bool _options_pending = false;
    TransmitterStats _stats;

    std::atomic<std::uint64_t> _notes_sent{0};
    std::atomic<bool> _stop{false};
    std::thread _thread;  // last: started once everything above exists
};

// The RPN messages that select tuning bank 0 and `program` on `channel`
// (0-based), then deselect: what receivers need before a channel plays a
// tuning program. 3 bytes each.
std::vector<std::vector<std::uint8_t>> tuning_selection_messages(int channel, int program);
// RPN 0 (pitch-bend sensitivity) of `semitones` on `channel`, then deselect.
std::vector<std::vector<std::uint8_t>> bend_range_messages(int channel, int semitones);
// The pitch-bend message that bends `channel` by `cents` with a range of
// `range_semitones` (clamped to the range).
std::vector<std::uint8_t> bend_message(int channel, double cents, int range_semitones);
// The twelve offsets from equal temperament (A4 = 440 Hz) of a tuning that
// repeats every twelve keys an octave higher, each within +-100 cents;
// no value for any other tuning.
std::optional<std::array<double, 12>> scale_octave_offsets(const scala::KeyCents& keys);

}  // namespace tonvela::session
