#pragma once
// Turns MIDI messages from any port and channel into what the window's one
// instrument should play: note on with a velocity, note off. The window plays
// every channel alike, so channels are merged onto the 128 keys; the router
// remembers which key each source and channel holds, and which pedal keeps a
// released key sounding, so that it
//   - never leaves a note sounding that no key or pedal holds, and
//   - never asks for a note-off of a note it did not start.
//
// What each message does:
//   note-on, velocity 1-127   on(note, velocity). A key that already sounds
//                             (held on another channel, or kept by a pedal) is
//                             struck again: off(note), then on(note, velocity),
//                             as a piano's hammer strikes a string that still
//                             sounds. It sounds until every key holding it and
//                             every pedal keeping it has let go.
//   note-off, note-on vel. 0  releases that channel's key; off(note) unless the
//                             channel's pedal is down (the note is kept until
//                             it lifts) or another channel still holds it. A
//                             release of a key the channel never struck does
//                             nothing.
//   CC 64 sustain pedal       value >= 64 down, < 64 up, per source and channel;
//                             lifting it releases the notes it kept.
//   CC 121 reset controllers  lifts that channel's pedal.
//   CC 120 all sound off,     release everything: off() for every sounding
//   CC 123 all notes off,     note, from every source and channel, and every
//   CC 124-127 (mode changes) pedal is up again. A panic switch, since all
//                             channels play the one instrument.
//   pitch bend                ignored: the program shows and plays each key at
//                             the pitch of the tuning being studied, and a bend
//                             would move notes away from it and blur the very
//                             differences it lets one hear.
//   program change            ignored: the instrument is chosen in the window.
//   everything else           ignored (other controllers, aftertouch, system
//                             messages), as are malformed messages.
//
// Pure logic, for one thread; no I/O.

#include <cstdint>
#include <span>
#include <vector>

#include "midi_input/midi_event.h"

namespace tonvela::midi_input {

struct NoteAction {
    enum class Kind { on, off };
    Kind kind = Kind::on;
    int note = 0;      // MIDI key, 0-127
    int velocity = 0;  // 1-127 for on; 0 for off
    bool operator==(const NoteAction&) const = default;
};

class NoteRouter {
public:
    // Appends to `out` what the message asks of the window (often nothing).
    void route(const MidiEvent& event, std::vector<NoteAction>& out);
    std::vector<NoteAction> route(std::span<const MidiEvent> events);

    // The source has ended (its port vanished or was closed): off() for every
    // note only it held or kept, its pedals are forgotten, and any event from
    // it that is still on its way (queued before it ended) is ignored from now
    // on. Notes another source holds go on sounding.
    std::vector<NoteAction> release_all(SourceId ended);
    // One of the senders into the source went away (a program that played
    // into the own port ended, perhaps without its note-offs): off() for
    // every note only that source held or kept, and its pedals are up; the
    // source goes on playing. Senders into one port cannot be told apart, so
    // the notes of those that stay end too.
    std::vector<NoteAction> release_held(SourceId source);
    // Everything stops, as after an all-notes-off; sources go on playing.
    std::vector<NoteAction> release_all();

    bool sounding(int note) const;
    std::vector<int> sounding_notes() const;  // ascending

private:
    // A source and channel: who holds a key or keeps it with a pedal.
    using Player = std::uint64_t;
    struct Key {
        std::vector<Player> held_by;  // struck and not yet released
        std::vector<Player> kept_by;  // released while that player's pedal was down
        bool sounding() const { return !held_by.empty() || !kept_by.empty(); }
    };

    static Player player_of(SourceId source, int channel) {
        return (static_cast<Player>(source) << 4) | static_cast<Player>(channel);
    }
    static SourceId source_of(Player player) { return static_cast<SourceId>(player >> 4); }
    bool ended(SourceId source) const;
    bool pedal_down(Player player) const;

    void _note_on(Player player, int note, int velocity, std::vector<NoteAction>& out);
    void _note_off(Player player, int note, std::vector<NoteAction>& out);
    void _pedal(Player player, bool down, std::vector<NoteAction>& out);
    void _release_everything(std::vector<NoteAction>& out);

    Key _keys[128];
    std::vector<Player> _pedals_down;
    std::vector<SourceId> _ended;
};

}  // namespace tonvela::midi_input
