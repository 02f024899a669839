#pragma once
// The test executable interposes a few FluidSynth entry points: each call is
// recorded and then handed to the real library (found with dlsym(RTLD_NEXT)),
// so the tests can see which calls the engine makes while FluidSynth still does
// all the work.

#include <string>
#include <thread>
#include <vector>

namespace tonvela::synth::test {

struct FluidCall {
    std::string function;
    int channel = -1;
    int key = -1;
    int velocity = -1;
    std::thread::id thread = std::this_thread::get_id();  // the caller's
};

// Every recorded call since the last clear, in order (a copy: calls may come
// from the audio clock's and the MIDI input's threads meanwhile).
std::vector<FluidCall> fluid_calls();
void clear_fluid_calls();
int count_calls(const std::string& function);

// While true, fluid_synth_activate_key_tuning is recorded but refused
// (FLUID_FAILED) without reaching FluidSynth, which does not refuse a valid
// tuning by itself: the way to meet the engine's handling of a failing call.
bool& refuse_key_tunings();

}  // namespace tonvela::synth::test
