#pragma once
// The program's command line: what `tonvela --help` lists, and the checks that
// turn a bad value into one line on stderr before any window or sound exists.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/export_command.h"
#include "app/tuner_command.h"
#include "gui/main_window.h"
#include "render/renderer.h"
#include "synth_engine/engine.h"

namespace tonvela::app {

// The exit status of a command line that cannot be honoured, as in most
// command-line programs (1 is for failures of the work itself).
inline constexpr int USAGE_ERROR_STATUS = 2;

// What --render renders, every value checked: the piece's notes, the
// instrument, the format and one job per tuning with its file's final path.
struct RenderCommand {
    render::Performance performance;
    render::SoundSource source;
    render::AudioFormat format = render::AudioFormat::flac24;
    std::vector<render::RenderJob> jobs;
};

struct CommandLine {
    enum class Action {
        run, print_help, print_version, print_tuning, print_bearing_plan, measure_instrument, render, tuner, export_tuning
    };
    Action action = Action::run;
    // For print_help, print_version, print_tuning, print_bearing_plan and
    // measure_instrument: the text for stdout, ending in a newline.
    // print_tuning's is the CSV of --print-tuning, print_bearing_plan's that
    // of --print-bearing-plan (tuning::bearing_plan_csv), measure_instrument's
    // that of --measure-instrument.
    QString output;

    // For render: what run_render renders.
    RenderCommand render;
    // For tuner: what run_tuner listens to and measures against.
    TunerCommand tuner;
    // For export_tuning: what run_export writes.
    ExportCommand export_tuning;

    // The window's SoundFont and audio output; untouched fields keep the
    // program's defaults, so no option at all starts it as ever.
    gui::MainWindow::Options window;
    // Opened and played once the window shows (MainWindow::open_midi_file).
    std::optional<QString> midi_path;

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
// program's reader and the SoundFont by having FluidSynth read its presets. Never exits and never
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
//
// --historical-keys (with --print-tuning, --print-bearing-plan, --tuner,
// --render and the window) keeps the historical temperaments on their keys
// (tuning/historical_keys.h): built on C, the tonic only choosing which key
// sounds at the reference; --wolf F#-Db|G#-Eb places the chains' wolf.
//
// --print-bearing-plan NAME_OR_FILE [--tonic NOTE] [--reference HZ]
// [--from NOTE] [--to NOTE] writes tuning::bearing_plan_csv for the tuning
// as --print-tuning plays it, the temperament octave from --from (F3) to
// --to (12 semitones up by default, 12 to 24), set from A4.
//
// --render FILE.mid --tuning ID[,ID...]|all [--tonic NOTE] [--reference HZ]
// [--soundfont PATH] [--instrument BANK:PROGRAM] [--format wav|wav24|flac]
// --out FOLDER renders the MIDI file once per tuning into FOLDER (see
// render/renderer.h), one file each named <piece>-<tuning>-<tonic>.<ext>
// (render/file_names.h). Each ID is what --print-tuning takes; "all" stands
// for the six built-in tunings. Tonic and reference as for --print-tuning;
// the SoundFont and instrument default to the window's (settings.h); "wav" is
// 32-bit float, "wav24" and "flac" 24-bit, flac by default. Every value is
// checked here, the SoundFont by loading it and selecting the instrument and
// the folder by creating a file in it, so that a command line that parses
// renders nothing but its files.
//
// --tuner [--input NAME] [--seconds S] [--tuning ID|FILE [--kbm FILE]]
// [--tonic NOTE] [--reference HZ] listens to a sound input for S seconds
// (0.1 to 3600, a decimal point; 10 by default) and writes what it hears as
// CSV (app/tuner_command.h: run_tuner). NAME is an input's id or description
// as the sound server gives them, the default input without it; it is looked
// up when listening starts, so an unknown one is refused then (status 2,
// listing those there are). The tuning is chosen as for --print-tuning, one
// only; equal temperament on C4 at its equal-tempered pitch (A4 = 440 Hz)
// without --tuning. --tuner refuses the window's, --render's and the other
// printing options beside it; --input and --seconds need it.
//
// --export-tuning NAME_OR_FILE [--kbm FILE] [--tonic NOTE] [--reference HZ]
// --format scl|kbm|tun|syx --out FILE takes the tuning as --print-tuning
// plays it (a .tun or .syx file too) and has run_export write it as a Scala
// scale, a Scala keyboard mapping carrying the tonic and reference, an
// AnaMark .tun with all 128 keys exact, or an MTS bulk dump (app/export_command.h).
// The folder of FILE must exist; the file is written only by run_export.
std::variant<CommandLine, CommandLineError> parse_command_line(const QStringList& arguments);

// Renders a parsed --render command on worker threads and returns the exit
// status: 0 when every file was written, 1 when any failed (each failure one
// line on stderr: disk full, ...), 130 when SIGINT or SIGTERM cancelled it.
// Progress goes to `progress` in Spanish, one line per tenth and per file
// written. A cancelled or failed file leaves nothing behind. The main thread
// only; it handles SIGINT and SIGTERM while it runs.
int run_render(const RenderCommand& command, std::FILE* progress = stderr);

// Whether the raw arguments ask for --print-tuning (in any spelling
// QCommandLineParser takes). main then starts a QCoreApplication rather than a
// QApplication: printing needs no display, and so works where none exists.
bool wants_print_tuning(int argc, const char* const* argv);
// The same for --print-bearing-plan.
bool wants_print_bearing_plan(int argc, const char* const* argv);
// True when the arguments ask for --export-tuning.
bool wants_export_tuning(int argc, const char* const* argv);
// The same for --render, which needs no display either.
bool wants_render(int argc, const char* const* argv);
// The same for --measure-instrument.
bool wants_measure_instrument(int argc, const char* const* argv);
// The same for --tuner, which listens without a window.
bool wants_tuner(int argc, const char* const* argv);
// The same for --help and --version (-h, -v): they print and need no display.
bool wants_help_or_version(int argc, const char* const* argv);
// Whether the environment or the arguments name a display for the window
// (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM or Qt's -platform). Without one,
// a QApplication would abort; the command line is then read without it, and
// only what needs no window can be done.
bool display_named(int argc, const char* const* argv);

}  // namespace tonvela::app
