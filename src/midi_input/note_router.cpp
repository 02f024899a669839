/*
 * Routes 3-byte channel messages from sources that have not ended to the 128 keys. Each source and
 * channel is a Player, and each key lists the players holding it and the players whose pedal keeps
 * it. A key sounds while either list is non-empty, and off() is emitted only when a change leaves
 * it silent. The private helpers update those lists and _pedals_down and append actions to the
 * caller's vector. release_all(SourceId) marks the source ended and then reuses release_held().
 */
#include "midi_input/note_router.h"

#include <algorithm>

namespace tonvela::midi_input {

namespace {

template <typename T>
bool contains(const std::vector<T>& items, const T& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

template <typename T>
void add(std::vector<T>& items, const T& item) {
    // No duplicates: a repeated note-on from one player holds the key once, so one note-off
    // releases it.
    if (!contains(items, item)) items.push_back(item);
}

template <typename T>
bool remove(std::vector<T>& items, const T& item) {
    const auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end()) return false;
    items.erase(it);
    return true;
}

NoteAction off(int note) { return {NoteAction::Kind::off, note, 0}; }

}  // namespace

void NoteRouter::route(const MidiEvent& event, std::vector<NoteAction>& out) {
    const auto message = event.message();
    // Shorter messages, such as program change and channel pressure, are dropped here, as are
    // events still queued from an ended source.
    if (message.size() != 3 || ended(event.source)) return;
    const std::uint8_t status = message[0];
    const int data1 = message[1];
    const int data2 = message[2];
    // System messages and data bytes with the top bit set are malformed here.
    if (status < 0x80 || status >= 0xF0 || data1 > 127 || data2 > 127) return;
    // E.g. source 2 and status 0x93 give channel 3 and player (2 << 4) | 3 = 35.
    const Player player = player_of(event.source, status & 0x0F);
    switch (status & 0xF0) {
    case 0x90:
        if (data2 > 0) {
            _note_on(player, data1, data2, out);
            break;
        }
        // A note-on with velocity 0 is a note-off.
        [[fallthrough]];
    case 0x80:
        _note_off(player, data1, out);
        break;
    case 0xB0:
        // A value of 63 counts as up and 64 as down.
        if (data1 == 64) _pedal(player, data2 >= 64, out);
        else if (data1 == 121) _pedal(player, false, out);
        else if (data1 == 120 || data1 >= 123) _release_everything(out);
        break;
    default:
        break;
    }
}

std::vector<NoteAction> NoteRouter::route(std::span<const MidiEvent> events) {
    std::vector<NoteAction> out;
    for (const MidiEvent& event : events) route(event, out);
    return out;
}

void NoteRouter::_note_on(Player player, int note, int velocity, std::vector<NoteAction>& out) {
    Key& key = _keys[note];
    // A sounding key, even one held by the same player, is struck again: off comes before on.
    if (key.sounding()) out.push_back(off(note));
    out.push_back({NoteAction::Kind::on, note, velocity});
    add(key.held_by, player);
    // Struck again by the same player: its pedal no longer needs to keep it.
    remove(key.kept_by, player);
}

void NoteRouter::_note_off(Player player, int note, std::vector<NoteAction>& out) {
    Key& key = _keys[note];
    // A player that does not hold the key causes no change, so no off() is sent for a note this
    // player never started.
    if (!remove(key.held_by, player)) return;
    if (pedal_down(player)) add(key.kept_by, player);
    // off() is sent only when no other holder or keeper is left.
    if (!key.sounding()) out.push_back(off(note));
}

void NoteRouter::_pedal(Player player, bool down, std::vector<NoteAction>& out) {
    if (down) {
        add(_pedals_down, player);
        return;
    }
    // Lifting a pedal that was not down emits nothing.
    if (!remove(_pedals_down, player)) return;
    for (int note = 0; note < 128; ++note) {
        Key& key = _keys[note];
        // Only notes this player's pedal kept are freed; those others hold or keep go on sounding.
        if (remove(key.kept_by, player) && !key.sounding()) out.push_back(off(note));
    }
}

void NoteRouter::_release_everything(std::vector<NoteAction>& out) {
    for (int note = 0; note < 128; ++note) {
        Key& key = _keys[note];
        if (key.sounding()) out.push_back(off(note));
        key.held_by.clear();
        key.kept_by.clear();
    }
    _pedals_down.clear();
}

std::vector<NoteAction> NoteRouter::release_all(SourceId ended_source) {
    // The source stays in _ended, so route() ignores its later events.
    add(_ended, ended_source);
    return release_held(ended_source);
}

std::vector<NoteAction> NoteRouter::release_held(SourceId source) {
    std::vector<NoteAction> out;
    // source_of drops the 4 channel bits, so every channel of the source matches.
    const auto of_source = [source](Player player) { return source_of(player) == source; };
    std::erase_if(_pedals_down, of_source);
    for (int note = 0; note < 128; ++note) {
        Key& key = _keys[note];
        const bool was_sounding = key.sounding();
        std::erase_if(key.held_by, of_source);
        std::erase_if(key.kept_by, of_source);
        // Comparing before and after means notes that others still hold or keep get no off().
        if (was_sounding && !key.sounding()) out.push_back(off(note));
    }
    return out;
}

std::vector<NoteAction> NoteRouter::release_all() {
    std::vector<NoteAction> out;
    _release_everything(out);
    return out;
}

// An out-of-range note returns false instead of indexing past _keys.
bool NoteRouter::sounding(int note) const { return note >= 0 && note < 128 && _keys[note].sounding(); }

std::vector<int> NoteRouter::sounding_notes() const {
    std::vector<int> notes;
    for (int note = 0; note < 128; ++note) {
        if (_keys[note].sounding()) notes.push_back(note);
    }
    return notes;
}

bool NoteRouter::ended(SourceId source) const { return contains(_ended, source); }

bool NoteRouter::pedal_down(Player player) const { return contains(_pedals_down, player); }

}  // namespace tonvela::midi_input
