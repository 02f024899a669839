/*
 * Holds the engine, the applied tuning and the per-source key record, and turns each note change
 * into notes_changed, deferred while a Batch is alive. play and stop drive both the engine and the
 * record. show_played and show_stopped update only the record, for notes the engine already
 * played. Keys the tuning leaves silent are refused by the engine through set_silent_keys and here
 * through key_sounds.
 */
#include "session/session.h"

#include <cmath>

#include "config/settings.h"

namespace tonvela::session {

Session::Session(std::unique_ptr<synth::SynthEngine> engine, QObject* parent)
    : QObject(parent), _engine(std::move(engine)) {}

Session::~Session() = default;

Session::Batch::~Batch() {
    // Batches nest: only the outermost destructor emits, and only if something changed, with
    // exchange clearing the flag. Two nested Batches with three changes inside give one
    // notes_changed, when the outer one ends.
    if (--_session._batch_depth == 0 && std::exchange(_session._batch_changed, false)) emit _session.notes_changed();
}

void Session::_changed() {
    if (_batch_depth > 0) {
        _batch_changed = true;
        return;
    }
    emit notes_changed();
}

void Session::apply_tuning(const tuning::TuningSystem& system, int tonic, double reference) {
    const tuning::FrequencyTable hz = system.key_frequencies(tonic, reference);
    _engine->apply_tuning(tuning::key_cents_table(hz), system.id());
    _engine->set_silent_keys(tuning::silent_keys(hz));
    // _tuning is assigned only after both engine calls return, so a throw leaves it at the
    // previous tuning and tuning_changed unsent.
    _tuning = PlayingTuning{&system, tonic, reference, hz};
    emit tuning_changed();
}

bool Session::key_sounds(int note) const {
    if (note < 0 || note >= tuning::NUM_MIDI_KEYS) return false;
    // Before any tuning is applied, every key in 0-127 sounds.
    return _tuning.system == nullptr || _tuning.hz[static_cast<std::size_t>(note)] > 0.0;
}

void Session::play(NoteSource source, int note, int velocity) {
    if (!key_sounds(note)) return;
    _engine->note_on(note, velocity);
    _keys.press(source, note);
    _changed();
}

void Session::stop(NoteSource source, int note) {
    // stop does not consult key_sounds, so a note-off always reaches the engine.
    _engine->note_off(note);
    _keys.release(source, note);
    _changed();
}

void Session::show_played(NoteSource source, int note) {
    if (!key_sounds(note)) return;
    _keys.press(source, note);
    _changed();
}

void Session::show_stopped(NoteSource source, int note) {
    _keys.release(source, note);
    _changed();
}

void Session::silence() {
    _engine->all_notes_off();
    _keys.clear();
    _changed();
}

void Session::release(NoteSource source, bool sound) {
    for (int note : _keys.release_source(source)) {
        // With sound false, only the record changes; the notes still count as a change.
        if (sound) _engine->note_off(note);
    }
    _changed();
}

std::vector<Session::SoundingNote> Session::sounding_notes() const {
    std::vector<SoundingNote> notes;
    for (int key : _keys.sounding()) {
        const double hz = _tuning.hz[static_cast<std::size_t>(key)];
        // A silent key gets 0 instead of asking the engine.
        notes.push_back({key, hz, hz > 0.0 ? sounding_hz(key, hz) : 0.0});
    }
    return notes;
}

std::set<int> Session::active_degrees() const {
    std::set<int> degrees;
    if (_tuning.system == nullptr) return degrees;
    for (int key : _keys.sounding()) {
        if (const auto degree = _tuning.system->degree_of_key(key, _tuning.tonic)) degrees.insert(*degree);
    }
    return degrees;
}

double Session::sounding_hz(int key, double hz) const {
    // The engine adjusts the cents, and the result is turned back into Hz above MIDI0_FREQ_HZ at
    // 1200 cents per octave. For example, 1200 sounding cents gives twice MIDI0_FREQ_HZ.
    return tuning::MIDI0_FREQ_HZ * std::exp2(_engine->sounding_cents(key, tuning::freq_to_cents(hz)) / 1200.0);
}

Session::InstrumentSource Session::instrument_source() const {
    InstrumentSource source{_engine->soundfont_path(), _engine->current_bank(), _engine->current_program()};
    if (reference_tone_playing()) {
        source.soundfont = _engine->reference_path();
        // Reference tones are engine banks at or above the offset; subtracting it gives the bank
        // as numbered in the reference file.
        source.bank -= settings::REFERENCE_BANK_OFFSET;
    }
    return source;
}

bool Session::reference_tone_playing() const { return _engine->current_bank() >= settings::REFERENCE_BANK_OFFSET; }

}  // namespace tonvela::session
