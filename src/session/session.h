#pragma once
// The state of a playing session, outside the widgets: the synthesizer, the
// tuning that plays (system, tonic, reference and the 128 key frequencies it
// gives, with the keys it leaves silent), and one record of the notes that
// sound, kept per source. Every panel reads what it shows from here, and the
// window's handlers change it only through here, so the sound, the keys, the
// info panel, the beats and the chart cannot disagree.
//
// GUI thread only. Notes that the synthesizer already plays from another
// thread (a MIDI file on the audio clock, a MIDI keyboard from its input
// thread) are recorded with show_played/show_stopped when the window learns
// of them.

#include <QObject>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "session/keyboard_state.h"
#include "synth_engine/engine.h"
#include "tuning_engine/base.h"

namespace tonvela::session {

class Session : public QObject {
    Q_OBJECT

public:
    // The tuning that plays, as applied.
    struct PlayingTuning {
        const tuning::TuningSystem* system = nullptr;
        // What the window chose; a system with a keyboard mapping plays from
        // its own reference instead (fixed_reference()).
        int tonic = 60;
        double reference = 0.0;  // Hz
        // Hz of keys 0-127; 0 for a key the tuning leaves silent.
        tuning::FrequencyTable hz{};
    };

    // A key that sounds: the tuning's frequency, and the one FluidSynth
    // really sounds (it tunes keys to whole cents, engine.h).
    struct SoundingNote {
        int key = 0;
        double hz = 0.0;
        double sounding_hz = 0.0;
    };

    explicit Session(std::unique_ptr<synth::SynthEngine> engine, QObject* parent = nullptr);
    ~Session() override;

    synth::SynthEngine& engine() { return *_engine; }
    const synth::SynthEngine& engine() const { return *_engine; }

    // Computes the table of `system` for the tonic (MIDI 0-127) and its
    // reference (Hz) and applies it at once: held notes slide to their new
    // pitches, and no note-on reaches a key it leaves silent. Throws what the
    // system or the engine throws; nothing changes then. Emits tuning_changed.
    void apply_tuning(const tuning::TuningSystem& system, int tonic, double reference);
    // Before the first apply_tuning, no system.
    const PlayingTuning& tuning() const { return _tuning; }
    // False for a key the playing tuning leaves silent, or outside 0-127.
    bool key_sounds(int note) const;

    // A note the window starts or ends itself (the drawn and computer keyboards).
    void play(NoteSource source, int note, int velocity = 100);
    void stop(NoteSource source, int note);
    // A note the synthesizer already started or ended (a MIDI file, a MIDI
    // keyboard): recorded, not played again.
    void show_played(NoteSource source, int note);
    void show_stopped(NoteSource source, int note);
    // Everything stops: the synthesizer's main and preview channels fall
    // silent and no source holds a note any more.
    void silence();
    // What `source` holds ends, on the synthesizer too when `sound` is true.
    void release(NoteSource source, bool sound);

    const KeyboardState& keys() const { return _keys; }
    // The sounding keys, ascending, with their frequencies.
    std::vector<SoundingNote> sounding_notes() const;
    // The degrees of the playing tuning that sound (through its keyboard
    // mapping when it has one).
    std::set<int> active_degrees() const;
    // The pitch that sounds when `key` is given `hz`: the whole cent nearest
    // to it, moved by what is left of the instrument's own intonation
    // (SynthEngine::sounding_cents).
    double sounding_hz(int key, double hz) const;

    // The instrument that plays as a file and preset of that file: a
    // reference tone ("Seno exacto", "Armónicos exactos") comes from the
    // project's SoundFont, whose banks carry no offset in the file itself.
    struct InstrumentSource {
        std::filesystem::path soundfont;
        int bank = 0;
        int program = 0;
    };
    InstrumentSource instrument_source() const;
    // True while a reference tone plays: the only instruments whose beats can
    // be measured in the sound (no vibrato, no detuned layers).
    bool reference_tone_playing() const;

    // While a Batch lives, notes_changed() waits: it comes once at the end if
    // anything changed (a flood of MIDI messages refreshes the panels once).
    class Batch {
    public:
        explicit Batch(Session& session) : _session(session) { ++_session._batch_depth; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Session& _session;
    };

signals:
    void notes_changed();
    void tuning_changed();

private:
    void _changed();

    std::unique_ptr<synth::SynthEngine> _engine;
    PlayingTuning _tuning;
    KeyboardState _keys;
    int _batch_depth = 0;
    bool _batch_changed = false;
};

}  // namespace tonvela::session
