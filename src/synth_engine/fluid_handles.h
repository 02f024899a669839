#pragma once
// Owners of FluidSynth handles, for the code of this package that creates them
// (the engine and the rounding probe). Not part of the engine's interface.

#include <fluidsynth.h>

#include <memory>

namespace tonvela::synth {

struct FluidSettingsDeleter {
    void operator()(fluid_settings_t* p) const { delete_fluid_settings(p); }
};
struct FluidSynthDeleter {
    void operator()(fluid_synth_t* p) const { delete_fluid_synth(p); }
};

using FluidSettingsPtr = std::unique_ptr<fluid_settings_t, FluidSettingsDeleter>;
using FluidSynthPtr = std::unique_ptr<fluid_synth_t, FluidSynthDeleter>;

}  // namespace tonvela::synth
