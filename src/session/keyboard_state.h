#pragma once
// One record of which keys sound on the main channel, fed by every source of
// notes, so that the keys, the info panel, the beats and the chart all show
// the same thing.
//
// FluidSynth plays a key once however many sources hold it, and its note-off
// ends the key whoever else still holds it. So:
//   - sounding(): every key pressed by any source and not released since by
//     any source (the first release from either of two sources ends it);
//   - held_by(source): what each source still holds, for releasing one source
//     alone (a MIDI keyboard unplugged, a file stopped);
//   - external(): what the sources other than the drawn keyboard hold (the
//     drawn keyboard lights its own keys; the others are lit for it).
// Pure data, for one thread.

#include <array>
#include <set>

namespace tonvela::session {

enum class NoteSource { mouse, computer_keys, midi_file, midi_input };
inline constexpr std::size_t NOTE_SOURCE_COUNT = 4;

class KeyboardState {
public:
    // Keys outside 0-127 are ignored.
    void press(NoteSource source, int note);
    void release(NoteSource source, int note);
    // The source lets go of everything it holds; returns those notes.
    std::set<int> release_source(NoteSource source);
    // Nothing sounds and no source holds anything.
    void clear();

    const std::set<int>& sounding() const { return _sounding; }
    const std::set<int>& held_by(NoteSource source) const { return _held[static_cast<std::size_t>(source)]; }
    std::set<int> external() const;
    // A key another source than the drawn keyboard holds, and that sounds.
    bool lit_for_keyboard(int note) const;

private:
    std::set<int> _sounding;
    std::array<std::set<int>, NOTE_SOURCE_COUNT> _held;
};

}  // namespace tonvela::session
