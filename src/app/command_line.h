#pragma once
// The program's command line: what `tonvela --help` lists, and the checks that
// turn a bad value into one line on stderr before any window or sound exists.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

#include "gui/main_window.h"
#include "synth_engine/engine.h"

namespace tonvela::app {

// The exit status of a command line that cannot be honoured, as in most
// command-line programs (1 is for failures of the work itself).
inline constexpr int USAGE_ERROR_STATUS = 2;

struct CommandLine {
    enum class Action { run, print_help, print_version };
    Action action = Action::run;
    // For print_help and print_version: the text for stdout, ending in a newline.
    QString output;

    // The window's SoundFont and audio output; untouched fields keep the
    // program's defaults, so no option at all starts it as ever.
    gui::MainWindow::Options window;
    // Opened and played once the window shows (MainWindow::open_midi_file).
    std::optional<QString> midi_path;

    // The SoundFont of --soundfont, already loaded once to check it, in an
    // engine without audio. Keep it until the window's engine has loaded the
    // same file: FluidSynth then shares the samples it read instead of
    // reading 142 MiB again. Null without --soundfont.
    std::unique_ptr<synth::SynthEngine> soundfont_probe;
};

// One line for stderr, starting "tonvela: " and without a newline, e.g.
// "tonvela: el controlador de audio «foo» no existe; disponibles: alsa, pulseaudio".
struct CommandLineError {
    QString message;
};

// Parses `arguments` (the program's name first, as QCoreApplication::arguments()
// gives them, Qt's own options already removed) and checks every value: the
// audio driver against FluidSynth's, period size and count against FluidSynth's
// ranges, the files for existence and readability, the MIDI file with the
// program's reader and the SoundFont by loading it. Never exits and never
// prints. An unknown option or a missing value is an error even beside
// --help; otherwise help wins over version, and either skips the value checks.
std::variant<CommandLine, CommandLineError> parse_command_line(const QStringList& arguments);

}  // namespace tonvela::app
