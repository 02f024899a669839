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
    enum class Action { run, print_help, print_version, print_tuning };
    Action action = Action::run;
    // For print_help, print_version and print_tuning: the text for stdout,
    // ending in a newline. print_tuning's is the CSV of --print-tuning.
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
// --help; otherwise help wins over version, version over --print-tuning, and
// each of them skips the window's value checks.
//
// --print-tuning NAME_OR_FILE [--kbm FILE] [--tonic NOTE] [--reference HZ]
// computes the tuning's 128 key frequencies into `output` as CSV:
//     key,frequency_hz,cents
//     69,440.000000,6900.000000
// one row per MIDI key 0-127, Hz and absolute cents (tuning::freq_to_cents)
// with six decimals and a decimal point whatever the locale; a key that does
// not sound has both fields empty ("57,,"). NAME_OR_FILE is a built-in
// tuning's id (tuning::AVAILABLE_TUNINGS), the name of a scale in the
// application root's tunings/ folder without ".scl" ("vallotti"), or a path to
// a .scl file. The tonic is a note name (C4, F#3, Bb4) or a MIDI number, C4 by
// default; the reference is its frequency in Hz, by default its
// equal-tempered pitch with A4 = 440 Hz as in the window. A .kbm mapping fixes
// its own reference note and frequency, so --kbm refuses --tonic and
// --reference, and applies only to a .scl scale. A file the Scala readers
// refuse gives their Spanish reason with its line.
std::variant<CommandLine, CommandLineError> parse_command_line(const QStringList& arguments);

// Whether the raw arguments ask for --print-tuning (in any spelling
// QCommandLineParser takes). main then starts a QCoreApplication rather than a
// QApplication: printing needs no display, and so works where none exists.
bool wants_print_tuning(int argc, const char* const* argv);

}  // namespace tonvela::app
