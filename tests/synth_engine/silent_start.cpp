// Opens the engine as the program does, with a real audio driver rendering
// from the moment the synthesizer exists (FluidSynth's "file" driver, writing
// into a temporary folder), lets it run for half a second with nothing played
// and closes it. Run under valgrind's memcheck by the test suite: FluidSynth
// 2.3 renders its first blocks from memory that it never initialised, which in
// a real process can hold NaN patterns and came out as a full-scale thump at
// every start. Memcheck sees the uninitialised read whatever that memory
// happens to hold, so the check does not depend on the heap's history.
// Usage: silent_start SOUNDFONT
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "synth_engine/engine.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tonvela-silent-start-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The file driver writes "fluidsynth.wav" into the working folder.
    std::filesystem::current_path(folder);
    {
        tonvela::synth::SynthEngine engine(argv[1], tonvela::synth::SynthEngine::Options{.audio_driver = "file"});
        if (!engine.has_audio_driver()) {
            std::fputs("silent_start: FluidSynth's file driver did not open\n", stderr);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::filesystem::remove_all(folder);
    std::puts("silent_start: the engine ran half a second with nothing played");
    return 0;
}
