/*
 * Defines FluidSynth functions with C linkage inside the test executable so the engine's calls
 * bind here. Each one appends to a mutex-guarded log, then forwards to the next definition found
 * by dlsym(RTLD_NEXT), which is the real library. A test flag can make key-tuning activation fail
 * after it has been recorded.
 */
#include "support/fluid_call_log.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>

#include "synth_engine/engine.h"  // FluidSynth's opaque handle types

namespace tonvela::synth::test {

namespace {

// The synthesizer's note calls come from several threads (the audio clock,
// MIDI input), so the log is guarded.
struct Log {
    std::mutex lock;
    std::vector<FluidCall> calls;
};

// A function-local static is built on first use, so a call during another static's initialization
// still finds the log.
Log& log() {
    static Log the_log;
    return the_log;
}

void record(FluidCall call) {
    const std::lock_guard guard(log().lock);
    log().calls.push_back(std::move(call));
}

}  // namespace

// Returns a copy taken under the lock, so callers can read it while other threads keep recording.
std::vector<FluidCall> fluid_calls() {
    const std::lock_guard guard(log().lock);
    return log().calls;
}

void clear_fluid_calls() {
    const std::lock_guard guard(log().lock);
    log().calls.clear();
}

int count_calls(const std::string& function) {
    // Counts on the copy, so the lock is not held while counting.
    const auto calls = fluid_calls();
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const FluidCall& c) { return c.function == function; }));
}

// Returns a reference to one static flag, so tests set it by assigning through the call.
bool& refuse_key_tunings() {
    static bool refuse = false;
    return refuse;
}

namespace {

// FluidSynth's FLUID_FAILED; its header is for the engine alone.
constexpr int FLUID_FAILED_RESULT = -1;

template <typename Function>
Function real(const char* name) {
    // RTLD_NEXT searches the objects loaded after this one, skipping these definitions. If the
    // real symbol is missing, the call cannot be forwarded, so the process aborts.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::cerr << "cannot find the real " << name << "\n";
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

}  // namespace
}  // namespace tonvela::synth::test

using tonvela::synth::test::fluid_calls;
using tonvela::synth::test::real;
using tonvela::synth::test::refuse_key_tunings;
using tonvela::synth::test::FLUID_FAILED_RESULT;

extern "C" {

int fluid_synth_noteon(_fluid_synth_t* synth, int chan, int key, int vel) {
    // The lookup runs once per function; static initialization makes it safe across the calling
    // threads.
    static const auto next = real<int (*)(_fluid_synth_t*, int, int, int)>("fluid_synth_noteon");
    tonvela::synth::test::record({"noteon", chan, key, vel});
    return next(synth, chan, key, vel);
}

int fluid_synth_noteoff(_fluid_synth_t* synth, int chan, int key) {
    static const auto next = real<int (*)(_fluid_synth_t*, int, int)>("fluid_synth_noteoff");
    // -1 fills the fields the call does not have.
    tonvela::synth::test::record({"noteoff", chan, key, -1});
    return next(synth, chan, key);
}

int fluid_synth_all_notes_off(_fluid_synth_t* synth, int chan) {
    static const auto next = real<int (*)(_fluid_synth_t*, int)>("fluid_synth_all_notes_off");
    tonvela::synth::test::record({"all_notes_off", chan, -1, -1});
    return next(synth, chan);
}

int fluid_synth_activate_key_tuning(_fluid_synth_t* synth, int bank, int prog, const char* name, const double* pitch,
                                    int apply) {
    static const auto next =
        real<int (*)(_fluid_synth_t*, int, int, const char*, const double*, int)>("fluid_synth_activate_key_tuning");
    // The tuning program stands in the channel field: 0 is the main table, 1 the preview's.
    tonvela::synth::test::record({"activate_key_tuning", prog, -1, -1});
    // The refusal comes after recording, so tests still see the attempt while FluidSynth never
    // receives the tuning.
    if (refuse_key_tunings()) return FLUID_FAILED_RESULT;
    return next(synth, bank, prog, name, pitch, apply);
}

void delete_fluid_synth(_fluid_synth_t* synth) {
    static const auto next = real<void (*)(_fluid_synth_t*)>("delete_fluid_synth");
    // Only the function name is recorded; the other fields keep their -1 defaults.
    tonvela::synth::test::record({"delete_fluid_synth"});
    next(synth);
}

void delete_fluid_settings(_fluid_hashtable_t* settings) {
    static const auto next = real<void (*)(_fluid_hashtable_t*)>("delete_fluid_settings");
    tonvela::synth::test::record({"delete_fluid_settings"});
    next(settings);
}

}  // extern "C"
