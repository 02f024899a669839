/*
 * Keeps one set of held keys per source, indexed by the enum's value, beside one set of sounding
 * keys: press adds to both, and any release takes the key out of the sounding set even while other
 * sources hold it.
 */
#include "session/keyboard_state.h"

namespace tonvela::session {
namespace {
bool is_key(int note) { return note >= 0 && note <= 127; }
}  // namespace

void KeyboardState::press(NoteSource source, int note) {
    if (!is_key(note)) return;
    _held[static_cast<std::size_t>(source)].insert(note);
    _sounding.insert(note);
}

void KeyboardState::release(NoteSource source, int note) {
    _held[static_cast<std::size_t>(source)].erase(note);
    // If mouse and midi_input both hold 60, the mouse's release silences 60 while midi_input still
    // holds it.
    _sounding.erase(note);
}

std::set<int> KeyboardState::release_source(NoteSource source) {
    std::set<int> released = std::move(_held[static_cast<std::size_t>(source)]);
    // A moved-from set is left in an unspecified state; clear() makes it surely empty.
    _held[static_cast<std::size_t>(source)].clear();
    for (int note : released) _sounding.erase(note);
    return released;
}

void KeyboardState::clear() {
    _sounding.clear();
    for (auto& held : _held) held.clear();
}

std::set<int> KeyboardState::external() const {
    std::set<int> notes;
    for (std::size_t i = 0; i < _held.size(); ++i) {
        if (static_cast<NoteSource>(i) != NoteSource::mouse) notes.insert(_held[i].begin(), _held[i].end());
    }
    return notes;
}

bool KeyboardState::lit_for_keyboard(int note) const {
    if (!_sounding.contains(note)) return false;
    for (std::size_t i = 0; i < _held.size(); ++i) {
        if (static_cast<NoteSource>(i) != NoteSource::mouse && _held[i].contains(note)) return true;
    }
    return false;
}

}  // namespace tonvela::session
