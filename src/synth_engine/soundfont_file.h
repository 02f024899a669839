#pragma once
// What can be said about a SoundFont file before FluidSynth opens it.
//
// FluidSynth hands a file its SoundFont reader refuses to its DLS reader
// (libinstpatch), which opens a FIFO and waits for a writer (a frozen window)
// and prints GLib criticals on stderr. So every file is looked at here first:
// it must be a regular, readable file holding a RIFF "sfbk" form whose size
// matches the file and whose three lists (INFO, sdta, pdta) fit inside it.
// Cheap: a stat and a few chunk headers, whatever the file's size.

#include <filesystem>
#include <optional>
#include <string>

namespace tonvela::synth {

enum class SoundFontProblem {
    missing,        // nothing at that path
    not_a_file,     // a folder, a FIFO, a device, a socket
    unreadable,     // no permission, or it could not be opened
    not_soundfont,  // not a RIFF "sfbk" file at all
    truncated,      // shorter than its header says
    damaged,        // its structure does not hold together
    refused,        // the structure looks right but FluidSynth could not read it
    cancelled,      // the load was given up before it ended
};

// No value when the file looks like a SoundFont that FluidSynth may load.
// Never opens anything but a regular file, and that without blocking.
std::optional<SoundFontProblem> check_soundfont_file(const std::filesystem::path& path) noexcept;

// The problem as the end of a Spanish sentence about the file: "el SoundFont
// «x» " + describe_soundfont_problem(p), e.g. "no existe".
std::string describe_soundfont_problem(SoundFontProblem problem);

}  // namespace tonvela::synth
