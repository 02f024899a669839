#pragma once
// How far the instrument that plays sounds from the pitch each key asks for.
// A SoundFont's samples are rarely exactly at their root key's pitch, and the
// error changes from one sample zone to the next (a few to 30 cents in
// FluidR3_GM): as large as the differences between the tunings this program
// teaches. The engine measures each key once per instrument (by rendering it
// offline) and folds the measured offset into the tuning table it sends, so
// that what sounds is the tuning's pitch.

#include <array>
#include <optional>

#include "config/settings.h"

namespace tonvela::synth {

struct KeyIntonation {
    // The key makes a sound at all (a preset's zones may not reach every key).
    bool sounds = false;
    // Mean sounding pitch minus the pitch the key was given, in cents (the
    // centre of its vibrato, the centre of its detuned layers). No value for a
    // key that does not sound or has no stable tone near its nominal pitch.
    std::optional<double> offset_cents;
    // Half the width of the key's vibrato, in cents: sqrt(2) x the standard
    // deviation of its pitch over time, i.e. the amplitude of a sine-shaped
    // vibrato (a pitch swinging 20 cents around its centre gives 20). 0 for a
    // steady tone; meaningful only with an offset.
    double vibrato_cents = 0.0;
};

struct InstrumentIntonation {
    std::array<KeyIntonation, settings::NUM_MIDI_KEYS> keys{};
    // False for an unpitched preset (drums, noise): its keys are not corrected.
    bool pitched = false;
};

}  // namespace tonvela::synth
