#pragma once
// Whether the FluidSynth in this process drops the fraction of a voice's pitch.
//
// FluidSynth 2.3 turns a voice's pitch into Hz through a table indexed by whole
// cents, so 6900.99 cents sounds as 6900 (440 Hz). A FluidSynth that computed
// exact pitches would sound it as 440.25 Hz. Which of the two is installed is
// not in any version number the library reports; it is measured: a throwaway
// synthesizer (no audio driver) renders key 69 tuned to 6900.9 cents on the
// pure-sine SoundFont held in memory, and the pitch of the result decides.

#include <optional>

namespace tonvela::synth {

struct PitchRoundingProbe {
    double requested_cents;  // handed to FluidSynth for key 69 (absolute cents)
    double sounded_cents;    // measured from the rendered tone (absolute cents)
    bool floors;             // sounded at the whole cent below the request
};

// Both create and delete a FluidSynth synthesizer of their own (independent of
// any SynthEngine, no audio driver). FluidSynth does not promise that two
// threads may create synthesizers at the same moment, so call them on the
// thread that creates the engine (the GUI thread) or before any engine exists.
// Neither throws, and neither writes to stderr as long as FluidSynth loads and
// plays the in-memory SoundFont.

// The measurement itself, repeated on every call: a few milliseconds the first
// time in a process, under one when repeated (bench/pitch_accuracy prints
// both). For benchmarks and diagnostics. No value when it could not be made or
// the tone fits neither behaviour.
std::optional<PitchRoundingProbe> probe_pitch_rounding() noexcept;

// True when FluidSynth floors pitches to whole cents. Measured on the first
// call only; later calls return the same answer at once, and concurrent first
// calls wait for one measurement. When the measurement fails it answers true,
// the measured behaviour of Debian 12's FluidSynth 2.3.1.
bool fluidsynth_floors_cents() noexcept;

}  // namespace tonvela::synth
