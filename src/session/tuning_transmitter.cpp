/*
 * Turns the engine's tuning and tapped notes into MIDI messages for another synthesizer. The
 * controlling thread only records requests under _lock and wakes the tap. _run, on the
 * transmitter's own thread, copies those requests, ends held notes when the form changes, sends
 * set-up and then the tuning, and plays every note waiting in the tap before waiting again. Outlet
 * holds all of that thread's state: the last tuning, which keys are held and, for pitch_bend,
 * which channel each note took. It also counts bytes, so stats() can report what each step cost.
 */
#include "session/tuning_transmitter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace tonvela::session {
namespace {

using Message = std::vector<std::uint8_t>;

// 0-based; in Held it also marks a note that sits on no bend channel.
constexpr int NOTES_CHANNEL = 0;  // MIDI channel 1, for the MTS forms
constexpr std::uint8_t NOTE_OFF = 0x80;
constexpr std::uint8_t NOTE_ON = 0x90;
constexpr std::uint8_t CONTROL = 0xB0;
constexpr std::uint8_t PITCH_BEND = 0xE0;
constexpr std::uint8_t RPN_MSB = 101;
constexpr std::uint8_t RPN_LSB = 100;
constexpr std::uint8_t DATA_ENTRY = 6;
constexpr std::uint8_t DATA_ENTRY_FINE = 38;
constexpr std::uint8_t ALL_NOTES_OFF = 123;
constexpr std::uint8_t RPN_BEND_RANGE = 0;
constexpr std::uint8_t RPN_TUNING_PROGRAM = 3;
constexpr std::uint8_t RPN_TUNING_BANK = 4;
constexpr std::uint8_t RPN_NONE = 127;
constexpr int BEND_CENTRE = 8192;
constexpr int BEND_MAX = 16383;
// How close two octaves' offsets must be for a tuning to count as twelve-note.
constexpr double SAME_OFFSET_CENTS = 1e-3;
// The largest offset from equal temperament, in cents, that scale_octave_offsets accepts for a
// pitch class.
constexpr double SCALE_OCTAVE_REACH = 100.0;

// The channel is masked to four bits so it never spills into the kind: status(CONTROL, 3) is 0xB3.
std::uint8_t status(std::uint8_t kind, int channel) { return static_cast<std::uint8_t>(kind | (channel & 0x0F)); }
// Out-of-range values saturate to the 7-bit data range: data(200) is 127 and data(-1) is 0.
std::uint8_t data(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 127)); }

Message control(int channel, std::uint8_t controller, int value) { return {status(CONTROL, channel), controller, data(value)}; }

// Selects the parameter through controllers 101/100, sets it coarse by 6 and zero fine by 38, then
// deselects with 127/127 so later data entries change nothing. That is six 3-byte messages, 18
// bytes.
std::vector<Message> rpn(int channel, std::uint8_t number, int value) {
    return {control(channel, RPN_MSB, 0), control(channel, RPN_LSB, number), control(channel, DATA_ENTRY, value),
            control(channel, DATA_ENTRY_FINE, 0), control(channel, RPN_MSB, RPN_NONE), control(channel, RPN_LSB, RPN_NONE)};
}

// What the thread keeps of a note it sent.
struct Held {
    int channel = NOTES_CHANNEL;
    int sent_key = 0;  // the key number the receiver got (pitch_bend: the nearest equal-tempered one)
};

// The transmitter thread's own state.
class Outlet {
public:
    // Holds a reference to the transmitter's _send; Outlet lives on _run's stack, and that thread
    // is joined before the transmitter's members go.
    Outlet(const TuningTransmitter::Send& send) : _send(send) {}

    std::size_t sent_bytes() const { return _bytes; }
    void count_from_here() { _bytes = 0; }

    // Counts what was offered, taken or not: the cost of a form, whatever listens.
    void send(const Message& message) {
        (void)_send(message);
        _bytes += message.size();
    }
    void send_all(const std::vector<Message>& messages) {
        for (const Message& message : messages) send(message);
    }

    // Set-up for a form: the bend ranges of the pitch-bend channels.
    void set_up(const OutputOptions& options) {
        // Only pitch_bend needs set-up: 15 channels, each with 6 RPN messages and one centred
        // bend, 315 bytes in all.
        if (options.form != TuningForm::pitch_bend) return;
        for (int channel = TuningTransmitter::FIRST_BEND_CHANNEL; channel <= TuningTransmitter::LAST_BEND_CHANNEL; ++channel) {
            send_all(bend_range_messages(channel, TuningTransmitter::PITCH_BEND_RANGE));
            send(bend_message(channel, 0.0, TuningTransmitter::PITCH_BEND_RANGE));
        }
    }

    // Sends the tuning; returns whether scale_octave had to fall back.
    bool send_tuning(const OutputOptions& options, const scala::KeyCents& keys, const std::string& name) {
        // Kept so that later pitch_bend note-ons can choose their key and bend.
        _keys = keys;
        switch (options.form) {
        case TuningForm::pitch_bend:
            // pitch_bend sends no tuning as such: only held notes get new bends, and later notes
            // are bent as they start.
            for (int key = 0; key < 128; ++key) {
                const auto& held = _held[static_cast<std::size_t>(key)];
                if (held) bend_for(*held, key);
            }
            return false;
        case TuningForm::bulk_dump:
            send(scala::bulk_dump(keys, name, options.device_id, options.tuning_program));
            send_all(tuning_selection_messages(NOTES_CHANNEL, options.tuning_program));
            return false;
        case TuningForm::scale_octave:
            // Without twelve matching offsets the tuning goes out as single-note changes, and true
            // reaches stats().scale_octave_fell_back.
            if (const auto offsets = scale_octave_offsets(keys)) {
                send(scala::scale_octave_message(*offsets, options.device_id, std::uint16_t{1} << NOTES_CHANNEL, true));
                return false;
            }
            send_single_notes(options, keys);
            return true;
        case TuningForm::single_note:
            send_single_notes(options, keys);
            return false;
        }
        // Reached only for a value outside the enum.
        return false;
    }

    void play(const synth::TappedNote& note, TuningForm form) {
        switch (note.kind) {
        case synth::TappedNote::Kind::note_on: note_on(note.key, note.velocity, form); break;
        case synth::TappedNote::Kind::note_off: note_off(note.key); break;
        case synth::TappedNote::Kind::all_notes_off: release_all(); break;
        }
    }

    // Ends every held note and tells every channel used to stop.
    void release_all() {
        // Keys that are not held send nothing.
        for (int key = 0; key < 128; ++key) note_off(key);
        send(control(NOTES_CHANNEL, ALL_NOTES_OFF, 0));
        for (int channel = TuningTransmitter::FIRST_BEND_CHANNEL; channel <= TuningTransmitter::LAST_BEND_CHANNEL; ++channel) {
            // Channels 2-16 hear all-notes-off only if a pitch-bend note has gone out since the
            // last release.
            if (_bend_channels_used) send(control(channel, ALL_NOTES_OFF, 0));
        }
        _bend_channels_used = false;
    }

private:
    void send_single_notes(const OutputOptions& options, const scala::KeyCents& keys) {
        for (const auto& message : scala::single_note_tuning_messages(keys, options.device_id, options.tuning_program)) {
            send(message);
        }
        send_all(tuning_selection_messages(NOTES_CHANNEL, options.tuning_program));
    }

    void note_on(int key, int velocity, TuningForm form) {
        auto& held = _held[static_cast<std::size_t>(key)];
        if (held) note_off(key);  // struck again: one voice per key, as in the synthesizer
        // MTS forms: the note goes on channel 1 at its own key, and the receiver's tuning gives
        // its pitch.
        if (form != TuningForm::pitch_bend) {
            send({status(NOTE_ON, NOTES_CHANNEL), data(key), data(velocity)});
            held = Held{NOTES_CHANNEL, key};
            return;
        }
        const auto& cents = _keys[static_cast<std::size_t>(key)];
        // The key stays unheld, so its later note-off sends nothing.
        if (!cents) return;  // a key the tuning leaves silent
        const int channel = free_channel();
        // The nearest equal-tempered key, clamped to 0-127: 6030 cents gives key 60 bent +30, and
        // 6070 gives key 61 bent -30.
        const int sent_key = std::clamp(static_cast<int>(std::lround(*cents / 100.0)), 0, 127);
        held = Held{channel, sent_key};
        _bend_channels_used = true;
        // The bend goes before the note-on, so the note starts at its pitch.
        bend_for(*held, key);
        send({status(NOTE_ON, channel), data(sent_key), data(velocity)});
        // Owner and start time let free_channel steal the oldest note when no channel is free.
        _channel_owner[static_cast<std::size_t>(channel)] = key;
        _started[static_cast<std::size_t>(channel)] = ++_clock;
    }

    void note_off(int key) {
        auto& held = _held[static_cast<std::size_t>(key)];
        if (!held) return;
        // Sent on the channel and key the receiver got, which for pitch_bend can differ from the
        // tapped key.
        send({status(NOTE_OFF, held->channel), data(held->sent_key), 0});
        if (held->channel != NOTES_CHANNEL) {
            // The channel is freed and stamped, so free_channel prefers channels released longest
            // ago.
            _channel_owner[static_cast<std::size_t>(held->channel)] = -1;
            _last_used[static_cast<std::size_t>(held->channel)] = ++_clock;
        }
        held.reset();
    }

    void bend_for(const Held& held, int key) {
        const auto& cents = _keys[static_cast<std::size_t>(key)];
        if (!cents || held.channel == NOTES_CHANNEL) return;
        // Bends by the distance from sent_key's equal-tempered pitch; bend_message clamps anything
        // beyond the range.
        send(bend_message(held.channel, *cents - 100.0 * held.sent_key, TuningTransmitter::PITCH_BEND_RANGE));
    }

    // The channel free the longest (its release tail has had the most time
    // to fade before its bend moves), or, when every one holds a note, the
    // one whose note started first, ended to make room.
    int free_channel() {
        int best = -1;
        for (int channel = TuningTransmitter::FIRST_BEND_CHANNEL; channel <= TuningTransmitter::LAST_BEND_CHANNEL; ++channel) {
            const auto index = static_cast<std::size_t>(channel);
            // Never-used channels carry stamp 0 and win first; the strict comparison keeps the
            // lowest channel among ties.
            if (_channel_owner[index] < 0 && (best < 0 || _last_used[index] < _last_used[static_cast<std::size_t>(best)])) {
                best = channel;
            }
        }
        if (best >= 0) return best;
        int oldest = TuningTransmitter::FIRST_BEND_CHANNEL;
        for (int channel = TuningTransmitter::FIRST_BEND_CHANNEL; channel <= TuningTransmitter::LAST_BEND_CHANNEL; ++channel) {
            if (_started[static_cast<std::size_t>(channel)] < _started[static_cast<std::size_t>(oldest)]) oldest = channel;
        }
        // Ends the stolen note, which frees the channel for the caller.
        note_off(_channel_owner[static_cast<std::size_t>(oldest)]);
        return oldest;
    }

    const TuningTransmitter::Send& _send;
    std::size_t _bytes = 0;
    scala::KeyCents _keys{};
    std::array<std::optional<Held>, 128> _held{};
    // -1 means no note; slot 0 is never used, being the notes channel.
    std::array<int, 16> _channel_owner = [] {
        std::array<int, 16> owners{};
        owners.fill(-1);
        return owners;
    }();
    std::array<std::uint64_t, 16> _last_used{};
    std::array<std::uint64_t, 16> _started{};
    // One increasing stamp shared by _last_used and _started, so their values compare across
    // channels.
    std::uint64_t _clock = 0;
    bool _bend_channels_used = false;
};

}  // namespace

// Twelve messages: RPN 4 with bank 0, then RPN 3 with the program.
std::vector<std::vector<std::uint8_t>> tuning_selection_messages(int channel, int program) {
    // The bank first: a receiver activates the tuning when the program arrives.
    std::vector<Message> messages = rpn(channel, RPN_TUNING_BANK, 0);
    for (Message& message : rpn(channel, RPN_TUNING_PROGRAM, program)) messages.push_back(std::move(message));
    return messages;
}

std::vector<std::vector<std::uint8_t>> bend_range_messages(int channel, int semitones) {
    return rpn(channel, RPN_BEND_RANGE, semitones);
}

std::vector<std::uint8_t> bend_message(int channel, double cents, int range_semitones) {
    // For example, +30 cents with a range of 2 semitones gives fraction 0.15 and value 8192 + 1229
    // = 9421, sent as LSB 77 and MSB 73. +200 cents would reach 16384, which clamps to 16383.
    const double fraction = cents / (100.0 * range_semitones);
    const int value = std::clamp(BEND_CENTRE + static_cast<int>(std::lround(fraction * BEND_CENTRE)), 0, BEND_MAX);
    return {status(PITCH_BEND, channel), static_cast<std::uint8_t>(value & 0x7F), static_cast<std::uint8_t>(value >> 7)};
}

// The first key of each pitch class sets its offset, which must lie within SCALE_OCTAVE_REACH;
// each later key must match within SAME_OFFSET_CENTS. If key 60 is at 6010 cents, key 72 must be
// at 7210.
std::optional<std::array<double, 12>> scale_octave_offsets(const scala::KeyCents& keys) {
    std::array<std::optional<double>, 12> offsets{};
    for (int key = 0; key < 128; ++key) {
        const auto& cents = keys[static_cast<std::size_t>(key)];
        // A silent key has no place in a message that tunes every octave alike.
        if (!cents) return std::nullopt;
        const double offset = *cents - 100.0 * key;
        auto& known = offsets[static_cast<std::size_t>(key % 12)];
        if (!known) {
            if (std::abs(offset) > SCALE_OCTAVE_REACH) return std::nullopt;
            known = offset;
        } else if (std::abs(*known - offset) > SAME_OFFSET_CENTS) {
            return std::nullopt;
        }
    }
    // Keys 0-11 all passed the loop, so every pitch class has an offset.
    std::array<double, 12> result{};
    for (std::size_t i = 0; i < 12; ++i) result[i] = *offsets[i];
    return result;
}

TuningTransmitter::TuningTransmitter(synth::NoteTap& tap, Send send, OutputOptions options)
    : _tap(tap), _send(std::move(send)), _options(options) {
    // Listening starts before the thread, so notes played from here on reach the tap.
    _tap.set_listening(true);
    _thread = std::thread([this] { _run(); });
}

TuningTransmitter::~TuningTransmitter() {
    // The thread's last pass still drains the tap and releases every note before join returns.
    _tap.set_listening(false);
    _stop.store(true, std::memory_order_release);
    _tap.wake();
    _thread.join();
}

void TuningTransmitter::set_tuning(const scala::KeyCents& keys, const std::string& name) {
    {
        const std::lock_guard guard(_lock);
        _keys = keys;
        _name = name;
        _tuning_pending = true;
        _has_tuning = true;
    }
    _tap.wake();
}

void TuningTransmitter::set_options(const OutputOptions& options) {
    {
        const std::lock_guard guard(_lock);
        // Equal options set no flag and wake nothing.
        if (options == _options) return;
        _options = options;
        _options_pending = true;
    }
    _tap.wake();
}

OutputOptions TuningTransmitter::options() const {
    const std::lock_guard guard(_lock);
    return _options;
}

void TuningTransmitter::resend() {
    {
        const std::lock_guard guard(_lock);
        // In _run, set-up also forces a retune, but only once a tuning has been set.
        _setup_pending = true;
        _tuning_pending = true;
    }
    _tap.wake();
}

TransmitterStats TuningTransmitter::stats() const {
    const std::lock_guard guard(_lock);
    TransmitterStats stats = _stats;
    // The note count is kept outside the lock; drops are counted by the tap.
    stats.notes_sent = _notes_sent.load(std::memory_order_relaxed);
    stats.notes_dropped = _tap.dropped();
    return stats;
}

void TuningTransmitter::_run() {
    Outlet outlet(_send);
    for (;;) {
        // Taken before the flags and the tap are checked, and later handed to wait.
        const std::uint32_t seen = _tap.signal();
        OutputOptions options;
        scala::KeyCents keys{};
        std::string name;
        bool options_changed = false;
        bool setup = false;
        bool retune = false;
        {
            // Copied under the lock and sent outside it, so `send` never runs while the
            // controlling thread would block on _lock.
            const std::lock_guard guard(_lock);
            options = _options;
            options_changed = std::exchange(_options_pending, false);
            // New options force set-up, and set-up forces a retune when a tuning exists.
            setup = std::exchange(_setup_pending, false) || options_changed;
            retune = (std::exchange(_tuning_pending, false) || setup) && _has_tuning;
            if (retune) {
                keys = _keys;
                name = _name;
            }
        }
        if (options_changed) outlet.release_all();  // the old form's notes end before the new form starts
        if (setup) {
            // Restarts the count so that setup_bytes covers only the set-up.
            outlet.count_from_here();
            outlet.set_up(options);
            const std::size_t bytes = outlet.sent_bytes();
            const std::lock_guard guard(_lock);
            _stats.setup_bytes = bytes;
        }
        if (retune) {
            outlet.count_from_here();
            const bool fell_back = outlet.send_tuning(options, keys, name);
            const std::size_t bytes = outlet.sent_bytes();
            const std::lock_guard guard(_lock);
            _stats.retunes += 1;
            _stats.retune_bytes = bytes;
            _stats.scale_octave_fell_back = fell_back;
            _stats.last_retune_sent = std::chrono::steady_clock::now();
        }
        // Every note goes out in the form copied on this pass.
        while (const auto note = _tap.read()) {
            outlet.play(*note, options.form);
            _notes_sent.fetch_add(1, std::memory_order_relaxed);
        }
        // Stop is checked only after the tap is drained, so notes tapped before it still go out.
        if (_stop.load(std::memory_order_acquire)) break;
        _tap.wait(seen);
    }
    // Leaves nothing sounding in the receiver once the thread ends.
    outlet.release_all();
}

}  // namespace tonvela::session
