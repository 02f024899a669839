/*
 * Turns the program's arguments into one checked CommandLine (help, version, tuner, tuning export,
 * instrument measurement, render, bearing plan, printed tuning, or the window's start options), or
 * into a one-line Spanish CommandLineError. option_specs is the single list that both registers
 * the options with QCommandLineParser and lays out help_text; parse_command_line then picks the
 * action by a fixed precedence and hands each mode to its reader (read_tuner, read_export,
 * measure_instrument, read_render, print_bearing_plan, print_tuning, read_window_tuning). Those
 * readers share one path for tunings: find_tuning resolves a name, played_tuning_of adds --kbm,
 * --tonic, --reference and --wolf, and as_played applies --historical-keys. The wants_* helpers
 * scan raw argv without a parser, and run_render drives a RenderBatch while watching SIGINT and
 * SIGTERM.
 */
#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <tuple>
#include <string_view>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "changelog/changelog.h"
#include "config/file_access.h"
#include "config/settings.h"
#include "config/path_text.h"
#include "midi_playback/smf_error_text.h"
#include "midi_playback/player.h"
#include "midi_playback/smf_reader.h"
#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"
#include "render/file_names.h"
#include "render/performance.h"
#include "scala/scala_tuning.h"
#include "scala/scala_tuning_system.h"
#include "synth_engine/intonation_measure.h"
#include "tuning_engine/bearing_plan.h"
#include "tuning_engine/historical_keys.h"
#include "tuning_engine/registry.h"

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace tonvela::app {
namespace {

// Option names without dashes: each is registered with Qt under this name, looked up with
// parser.isSet/value, and printed after "--" in error messages, so one string serves all three.
const QString HELP = QStringLiteral("help");
const QString VERSION = QStringLiteral("version");
const QString SOUNDFONT = QStringLiteral("soundfont");
const QString MIDI = QStringLiteral("midi");
const QString AUDIO_DRIVER = QStringLiteral("audio-driver");
const QString AUDIO_PERIOD_SIZE = QStringLiteral("audio-period-size");
const QString AUDIO_PERIODS = QStringLiteral("audio-periods");
const QString PRINT_TUNING = QStringLiteral("print-tuning");
const QString KBM = QStringLiteral("kbm");
const QString TONIC = QStringLiteral("tonic");
const QString REFERENCE = QStringLiteral("reference");
const QString RENDER = QStringLiteral("render");
const QString TUNING = QStringLiteral("tuning");
const QString INSTRUMENT = QStringLiteral("instrument");
const QString FORMAT = QStringLiteral("format");
const QString OUT = QStringLiteral("out");
const QString MEASURE_INSTRUMENT = QStringLiteral("measure-instrument");
const QString TUNER = QStringLiteral("tuner");
const QString PRINT_BEARING_PLAN = QStringLiteral("print-bearing-plan");
const QString FROM = QStringLiteral("from");
const QString TO = QStringLiteral("to");
const QString HISTORICAL_KEYS = QStringLiteral("historical-keys");
const QString WOLF = QStringLiteral("wolf");
const QString EXPORT_TUNING = QStringLiteral("export-tuning");
const QString INPUT = QStringLiteral("input");
const QString SECONDS = QStringLiteral("seconds");
// --tuning's word for the six built-in tunings.
const QString ALL_TUNINGS = QStringLiteral("all");
// FluidSynth's banks are 14-bit MIDI bank numbers.
constexpr int MAX_BANK = 16383;
// MIDI program numbers are 7-bit, 0 to 127; instrument_of refuses anything above.
constexpr int MAX_PROGRAM = 127;

// C4: the window's tonic at start.
constexpr int DEFAULT_TONIC = 60;

// One command-line option as both Qt and the help text see it; parse_command_line registers
// `short_name` beside `name`, and a non-empty `value_name` is what makes Qt expect a value after
// the option.
struct OptionSpec {
    QString name;
    QString short_name;  // empty when there is none
    QString value_name;  // empty for a flag
};

// In the order --help lists them.
const std::vector<OptionSpec>& option_specs() {
    // Built once on first call and kept for the run; usage_of dereferences its search result, so
    // every name passed to it must appear here.
    static const std::vector<OptionSpec> specs = {
        {HELP, QStringLiteral("h"), {}},
        {VERSION, QStringLiteral("v"), {}},
        {SOUNDFONT, {}, QStringLiteral("archivo")},
        {MIDI, {}, QStringLiteral("archivo")},
        {AUDIO_DRIVER, {}, QStringLiteral("nombre")},
        {AUDIO_PERIOD_SIZE, {}, QStringLiteral("n")},
        {AUDIO_PERIODS, {}, QStringLiteral("n")},
        {PRINT_TUNING, {}, QStringLiteral("afinación")},
        {KBM, {}, QStringLiteral("archivo")},
        {TONIC, {}, QStringLiteral("nota")},
        {REFERENCE, {}, QStringLiteral("hz")},
        {RENDER, {}, QStringLiteral("archivo.mid")},
        {TUNING, {}, QStringLiteral("afinaciones")},
        {INSTRUMENT, {}, QStringLiteral("banco:programa")},
        {FORMAT, {}, QStringLiteral("formato")},
        {OUT, {}, QStringLiteral("carpeta")},
        {MEASURE_INSTRUMENT, {}, QStringLiteral("banco:programa")},
        {TUNER, {}, {}},
        {PRINT_BEARING_PLAN, {}, QStringLiteral("afinación")},
        {FROM, {}, QStringLiteral("nota")},
        {TO, {}, QStringLiteral("nota")},
        {HISTORICAL_KEYS, {}, {}},
        {WOLF, {}, QStringLiteral("quinta")},
        {INPUT, {}, QStringLiteral("entrada")},
        {SECONDS, {}, QStringLiteral("s")},
        {EXPORT_TUNING, {}, QStringLiteral("afinación")},
    };
    return specs;
}

// Wraps a name or value in Spanish angle quotes, as every error message quotes user input.
QString quoted(const QString& text) { return QStringLiteral("«%1»").arg(text); }

// One line whatever the text carries: a file name or FluidSynth's words may
// hold a line break.
CommandLineError fail(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return {QStringLiteral("tonvela: ") + text};
}

// Comma-separated list for messages; an empty list reads "ninguno" rather than an empty string,
// e.g. {"alsa", "pulse"} gives "alsa, pulse".
QString joined(const std::vector<std::string>& names) {
    if (names.empty()) return QStringLiteral("ninguno");
    QStringList list;
    for (const std::string& name : names) list << QString::fromStdString(name);
    return list.join(QStringLiteral(", "));
}

// FluidSynth always knows both period settings; the fallback only keeps a
// future FluidSynth from turning every value into an error.
std::pair<int, int> setting_range(const char* setting) {
    // When the engine reports no range the accepted values are 1 to INT_MAX, so any positive int
    // passes integer_in.
    return synth::SynthEngine::integer_setting_range(setting).value_or(std::pair{1, std::numeric_limits<int>::max()});
}

// Inclusive range in words, used in both help and errors: {2, 64} reads "de 2 a 64".
QString range_text(std::pair<int, int> range) {
    return QStringLiteral("de %1 a %2").arg(range.first).arg(range.second);
}

// "-h, --help" or "--midi <archivo>".
QString usage_of(const QString& name) {
    const auto spec = std::find_if(option_specs().begin(), option_specs().end(),
                                   [&](const OptionSpec& candidate) { return candidate.name == name; });
    QString usage = spec->short_name.isEmpty() ? QString() : QStringLiteral("-%1, ").arg(spec->short_name);
    usage += QStringLiteral("--") + spec->name;
    if (!spec->value_name.isEmpty()) usage += QStringLiteral(" <%1>").arg(spec->value_name);
    return usage;
}

// Ids of the built-in tunings in AVAILABLE_TUNINGS order, shown in help and in find_tuning's "does
// not exist" message.
QString builtin_ids() {
    QStringList ids;
    for (const tuning::ChromaticTuning* tuning : tuning::AVAILABLE_TUNINGS) ids << QString::fromStdString(tuning->id());
    return ids.join(QStringLiteral(", "));
}

// The rows below are usage/description pairs; descriptions quote live values (audio drivers and
// period ranges from the synth engine, default instrument and tuner seconds), so help always
// matches what the checks accept.
QString help_text() {
    // Only the file name of the default SoundFont path, not its folder, appears in the help.
    const QString default_soundfont = file_name_of(settings::SOUNDFONT_PATH);
    const std::vector<std::pair<QString, QString>> rows = {
        {usage_of(HELP), QStringLiteral("Muestra esta ayuda y termina.")},
        {usage_of(VERSION), QStringLiteral("Muestra la versión y termina.")},
        {usage_of(SOUNDFONT), QStringLiteral("Empieza con este SoundFont (.sf2) en lugar de %1.").arg(default_soundfont)},
        {usage_of(MIDI), QStringLiteral("Abre este archivo MIDI y lo reproduce al empezar.")},
        {usage_of(AUDIO_DRIVER),
         QStringLiteral("Salida de audio de FluidSynth: %1.").arg(joined(synth::SynthEngine::available_audio_drivers()))},
        {usage_of(AUDIO_PERIOD_SIZE),
         QStringLiteral("Muestras por período de audio, %1.").arg(range_text(setting_range("audio.period-size")))},
        {usage_of(AUDIO_PERIODS),
         QStringLiteral("Cantidad de períodos de audio, %1.").arg(range_text(setting_range("audio.periods")))},
        {usage_of(PRINT_TUNING),
         QStringLiteral("Escribe en CSV la frecuencia y los cents de las 128 teclas MIDI con esta afinación y "
                        "termina, sin abrir la ventana. Una incorporada (%1), una escala de tunings/ por su "
                        "nombre (vallotti) o un archivo .scl de Scala.")
             .arg(builtin_ids())},
        {usage_of(KBM), QStringLiteral("Con --print-tuning, o con --tuning en la ventana o con --tuner: el mapa de "
                                       "teclado de Scala (.kbm) para la escala.")},
        {usage_of(TONIC), QStringLiteral("La tónica, como C4, F#3, Bb4, Do4, Fa#3, Sib4 o un número MIDI (por "
                                         "omisión C4). La ventana toma su nombre y la pone en la octava del Do central.")},
        {usage_of(REFERENCE), QStringLiteral("La frecuencia de la tónica en Hz (por omisión, la del temperamento "
                                             "igual con La4 = 440 Hz).")},
        {usage_of(RENDER), QStringLiteral("Genera archivos de audio del archivo MIDI, uno por afinación, sin abrir "
                                          "la ventana.")},
        {usage_of(TUNING), QStringLiteral("Con --render: las afinaciones separadas por comas, como las toma "
                                          "--print-tuning, o «all» para las seis incorporadas. Con --tuner: una, "
                                          "contra la que mide. Si no: la afinación con que abre la ventana (un "
                                          "archivo .scl se carga como con «Cargar afinación…»).")},
        {usage_of(INSTRUMENT), QStringLiteral("Con --render: el instrumento del SoundFont (por omisión %1:%2, el de "
                                              "la ventana).")
                                   .arg(settings::DEFAULT_INSTRUMENT_BANK)
                                   .arg(settings::DEFAULT_INSTRUMENT_PROGRAM)},
        {usage_of(FORMAT), QStringLiteral("Con --render: flac (24 bits, por omisión), wav24 (WAV de 24 bits) o wav "
                                          "(WAV de 32 bits en coma flotante). Con --export-tuning: scl (escala de "
                                          "Scala), kbm (mapa de teclado de Scala con la tónica y la referencia), tun "
                                          "(AnaMark, las 128 teclas exactas) o syx (volcado MTS de las 128 teclas).")},
        {usage_of(OUT), QStringLiteral("Con --render: la carpeta donde se escriben los archivos. Con "
                                       "--export-tuning: el archivo que se escribe.")},
        {usage_of(MEASURE_INSTRUMENT),
         QStringLiteral("Mide la entonación de este instrumento del SoundFont (el de --soundfont o %1) y escribe en CSV "
                        "cuántos cents se aparta cada tecla de su altura y el ancho de su vibrato, sin abrir la ventana.")
             .arg(default_soundfont)},
        {usage_of(PRINT_BEARING_PLAN),
         QStringLiteral("Escribe en CSV el plan de afinación de la octava de temperar (--from y --to, por omisión F3 "
                        "y F4) en esa afinación, como --print-tuning la elige: el orden por quintas y cuartas desde "
                        "el La, el tamaño, el desvío de lo puro y los batimentos de cada intervalo, y las "
                        "comprobaciones, sin abrir la ventana.")},
        {usage_of(FROM), QStringLiteral("Con --print-bearing-plan: la nota más grave de la octava de temperar (F3).")},
        {usage_of(TO), QStringLiteral("Con --print-bearing-plan: la más aguda, de 12 a 24 semitonos arriba (F4).")},
        {usage_of(HISTORICAL_KEYS),
         QStringLiteral("Temperamento fijo (teclas históricas): la pitagórica, el mesotónico, Werckmeister III y las "
                        "escalas de 12 notas sin mapa quedan construidas sobre C, y --tonic solo elige qué tecla "
                        "suena a --reference. Con --print-tuning, --print-bearing-plan, --tuner, --render y la ventana.")},
        {usage_of(WOLF), QStringLiteral("Con --historical-keys: dónde queda la quinta del lobo de la pitagórica y el "
                                        "mesotónico, «F#-Db» (por omisión) o «G#-Eb».")},
        {usage_of(EXPORT_TUNING),
         QStringLiteral("Escribe la afinación, como --print-tuning la elige, en un archivo que leen otros programas "
                        "(--format y --out), sin abrir la ventana.")},
        {usage_of(TUNER),
         QStringLiteral("Afinador sin ventana: escucha una entrada de sonido y escribe en CSV cada altura que oye, "
                        "la tecla más cercana de la afinación (--tuning, por omisión el temperamento igual) y "
                        "cuántos cents se aparta.")},
        {usage_of(INPUT), QStringLiteral("Con --tuner: la entrada que escucha, por su nombre en el servidor de sonido "
                                         "o su descripción (por omisión, la predeterminada).")},
        {usage_of(SECONDS), QStringLiteral("Con --tuner: cuántos segundos escucha, de %1 a %2 (por omisión %3).")
                                .arg(TUNER_MIN_SECONDS)
                                .arg(TUNER_MAX_SECONDS)
                                .arg(TUNER_DEFAULT_SECONDS)},
    };
    // Widest usage column, so all descriptions start in one column: with width 30 a 10-character
    // usage is padded to 32 characters, i.e. 22 spaces before its description.
    qsizetype width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());

    // The synopsis lists each mode's options; the option table is appended below it in
    // option_specs order.
    QString text = QStringLiteral("Uso: tonvela [opciones] [--tuning <afinación> [--kbm <archivo>]] [--tonic <nota>] "
                                  "[--reference <hz>]\n"
                                  "     tonvela --print-tuning <afinación> [--kbm <archivo>] [--tonic <nota>] "
                                  "[--reference <hz>]\n"
                                  "     tonvela --render <archivo.mid> --tuning <afinaciones> --out <carpeta> "
                                  "[--tonic <nota>] [--reference <hz>]\n"
                                  "             [--soundfont <archivo>] [--instrument <banco:programa>] "
                                  "[--format <formato>]\n"
                                  "     tonvela --measure-instrument <banco:programa> [--soundfont <archivo>]\n"
                                  "     tonvela --print-bearing-plan <afinación> [--tonic <nota>] [--reference <hz>] "
                                  "[--from <nota> --to <nota>]\n"
                                  "     tonvela --tuner [--input <entrada>] [--seconds <s>] [--tuning <afinación> "
                                  "[--kbm <archivo>]] [--tonic <nota>] [--reference <hz>]\n"
                                  "     tonvela --export-tuning <afinación> [--kbm <archivo>] [--tonic <nota>] "
                                  "[--reference <hz>] --format scl|kbm|tun|syx --out <archivo>\n\n"
                                  "Escuchá cómo difieren las afinaciones históricas del temperamento igual.\n"
                                  "Sin opciones empieza con el SoundFont y la salida de audio de siempre.\n\n"
                                  "Opciones:\n");
    for (const auto& [usage, description] : rows) {
        text += QStringLiteral("  ") + usage.leftJustified(width + 2) + description + QLatin1Char('\n');
    }
    return text;
}

// The argument as the user typed it (up to any "="), for an option Qt did not know.
QString as_typed(const QString& unknown_name, const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString argument = arguments[i].section(QLatin1Char('='), 0, 0);
        QString name = argument;
        while (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
        if (argument.startsWith(QLatin1Char('-')) && name == unknown_name) return argument;
    }
    return QStringLiteral("--") + unknown_name;
}

// Accepts one or two dashes before either the long or the short name, so "-help", "--help", "-h"
// and "--h" all name HELP; this matches the single-dash-as-long mode set in parse_command_line.
bool names_option(const QString& argument, const OptionSpec& spec) {
    for (const QString& dashes : {QStringLiteral("-"), QStringLiteral("--")}) {
        if (argument == dashes + spec.name) return true;
        if (!spec.short_name.isEmpty() && argument == dashes + spec.short_name) return true;
    }
    return false;
}

// Qt's own error texts are English unless its translations are loaded, so the
// three ways it refuses a command line are told apart here.
CommandLineError syntax_error(const QCommandLineParser& parser, const QStringList& arguments) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        return fail(QStringLiteral("la opción %1 no existe; mirá «tonvela --help»").arg(quoted(as_typed(unknown.front(), arguments))));
    }
    for (const OptionSpec& spec : option_specs()) {
        if (spec.value_name.isEmpty()) {
            for (qsizetype i = 1; i < arguments.size(); ++i) {
                // Only the part before "=" is compared, so "--tuner=1" is caught as a flag given a
                // value while a plain "--tuner" is not.
                if (names_option(arguments[i].section(QLatin1Char('='), 0, 0), spec) && arguments[i].contains(QLatin1Char('='))) {
                    return fail(QStringLiteral("la opción «--%1» no lleva valor").arg(spec.name));
                }
            }
        } else if (arguments.size() > 1 && names_option(arguments.back(), spec)) {
            // A value option as the last argument has nothing after it to take, e.g. "tonvela
            // --midi".
            return fail(QStringLiteral("falta el valor de «--%1» (%2)").arg(spec.name, spec.value_name));
        }
    }
    // Whatever Qt refused that the checks above do not recognise; this text may be in English.
    return fail(parser.errorText());
}

// nullopt when the path can be read; otherwise a described reason that callers append after the
// file's quoted name.
std::optional<QString> file_problem(const QString& path) {
    // A file in a folder that may not be entered is not a missing file.
    if (const auto problem = file_read_problem(to_path(path))) return QString::fromStdString(describe_file_problem(*problem));
    return std::nullopt;
}

// SoundFonts (and the DLS files FluidSynth also reads) are RIFF files. Anything
// else is refused here: handed to FluidSynth, its DLS reader prints a GLib
// warning of its own on stderr beside our line.
std::optional<QString> soundfont_header_problem(const QString& path) {
    // Only the first four bytes are read; a file shorter than four bytes yields a shorter array
    // and is refused as not RIFF.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("no se puede leer");
    if (file.read(4) != QByteArrayLiteral("RIFF")) return QStringLiteral("no es un SoundFont (no empieza por «RIFF»)");
    return std::nullopt;
}

// Base 10 only, so "0x10" or "1e3" is refused, as is any text toInt cannot fit in an int; both
// bounds are inclusive, so with {1, 8} "8" gives 8 and "9" gives nullopt.
std::optional<int> integer_in(const QString& text, std::pair<int, int> range) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < range.first || value > range.second) return std::nullopt;
    return value;
}

// Returns nullopt both when the option is absent and when it is valid; `target` is touched only
// when the option is given, and on a bad value it is left empty and the error returned.
std::optional<CommandLineError> read_period_option(const QCommandLineParser& parser, const QString& option,
                                                   const char* setting, std::optional<int>& target) {
    if (!parser.isSet(option)) return std::nullopt;
    const std::pair<int, int> range = setting_range(setting);
    const QString text = parser.value(option);
    // The range comes from the engine's own setting, so the accepted numbers are whatever the
    // synth reports for `setting`.
    target = integer_in(text, range);
    if (target) return std::nullopt;
    return fail(QStringLiteral("--%1 espera un número entero %2, no %3").arg(option, range_text(range), quoted(text)));
}

// Sends the process's stderr to nowhere while it lives: FluidSynth names a
// preset a SoundFont lacks on stderr itself, in English, and our own line
// says it in Spanish. Runs before any thread of ours exists.
class SilencedStderr {
public:
    SilencedStderr() {
        // Flushes first so text already buffered for stderr reaches the real stream and is not
        // lost to /dev/null.
        std::fflush(stderr);
        // A duplicate of the real stderr, kept so the destructor can put it back.
        _saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        // Redirects only when both descriptors opened; otherwise stderr stays as it was and the
        // destructor has nothing to restore.
        if (_saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        // After dup2, descriptor 2 refers to /dev/null on its own, so this second descriptor is
        // closed to avoid leaking it.
        if (null >= 0) ::close(null);
    }
    ~SilencedStderr() {
        // Flushes what was written while silenced so it goes to /dev/null and does not surface on
        // the real stderr after restoring.
        std::fflush(stderr);
        if (_saved >= 0) {
            ::dup2(_saved, STDERR_FILENO);
            ::close(_saved);
        }
    }
    // Copying is deleted: two objects would each restore and close the same saved descriptor.
    SilencedStderr(const SilencedStderr&) = delete;
    SilencedStderr& operator=(const SilencedStderr&) = delete;

private:
    // -1 means the duplicate failed and nothing is restored.
    int _saved = -1;
};

// Has FluidSynth read the SoundFont's structure and presets, so that a file it
// refuses stops the start with the reason rather than leaving the window
// silent. Its samples are not read (FluidSynth's on-demand loading): the
// window reads them on a worker thread while it shows, and a large file
// would otherwise hold the start back for seconds.
std::optional<CommandLineError> probe_soundfont(const QString& path) {
    try {
        (void)synth::SynthEngine::read_soundfont(to_path(path), nullptr, /*samples_on_demand=*/true);
        return std::nullopt;
    } catch (const synth::SoundFontLoadError& error) {
        return fail(QStringLiteral("el SoundFont %1 %2")
                        .arg(quoted(path), QString::fromStdString(synth::describe_soundfont_problem(error.problem()))));
    } catch (const std::exception& error) {
        return fail(QStringLiteral("no se pudo comprobar el SoundFont %1: %2").arg(quoted(path), QString::fromUtf8(error.what())));
    }
}

// "C4", "F#3", "Bb4", "c-1" (letter, optional # or b, octave with C4 = 60) or a
// MIDI number; 0-127 either way.
std::optional<int> midi_note_of(const QString& text) {
    bool is_number = false;
    const int number = text.toInt(&is_number, 10);
    std::optional<int> note;
    if (is_number) {
        note = number;
    } else {
        // Letters (C4, Bb3) or the syllables a Spanish-speaking musician reads
        // (Do4, Sib3, Fa♯3); the syllables come first so that "La" is not L + a.
        static const QRegularExpression NOTE_NAME(
            QStringLiteral("^(do|re|mi|fa|sol|la|si|[a-g])([#b\u266F\u266D]?)(-?[0-9]{1,2})$"),
            QRegularExpression::CaseInsensitiveOption);
        // Anchored and case-insensitive, so "bb3" is the letter b with a flat and "C99" still
        // matches here, only to be refused by the range check below.
        const QRegularExpressionMatch match = NOTE_NAME.match(text);
        if (!match.hasMatch()) return std::nullopt;
        static const std::map<QString, int> PITCH_CLASS_OF_NAME{
            {QStringLiteral("c"), 0},   {QStringLiteral("d"), 2},   {QStringLiteral("e"), 4},  {QStringLiteral("f"), 5},
            {QStringLiteral("g"), 7},   {QStringLiteral("a"), 9},   {QStringLiteral("b"), 11}, {QStringLiteral("do"), 0},
            {QStringLiteral("re"), 2},  {QStringLiteral("mi"), 4},  {QStringLiteral("fa"), 5}, {QStringLiteral("sol"), 7},
            {QStringLiteral("la"), 9},  {QStringLiteral("si"), 11}};
        // The octave plus one times twelve makes octave -1 start at 0, so "c-1" is 0 and "C4" is
        // 60.
        note = (match.captured(3).toInt() + 1) * 12 + PITCH_CLASS_OF_NAME.at(match.captured(1).toLower());
        const QString accidental = match.captured(2);
        // The accidental is compared against both ASCII and the Unicode sharp and flat signs,
        // since the pattern admits either.
        if (accidental == QLatin1String("#") || accidental == QString(QChar(0x266F))) ++*note;
        if (accidental == QLatin1String("b") || accidental == QString(QChar(0x266D))) --*note;
    }
    // The same range check covers the number path, so "200" and "-1" are refused like "C99" (which
    // computes to 1200).
    if (*note < 0 || *note >= tuning::NUM_MIDI_KEYS) return std::nullopt;
    return note;
}

// Six decimals and a decimal point, whatever the locale.
void append_fixed(QString& text, double value) {
    // Any value that rounds to zero at six decimals is made exactly zero, since e.g. -1e-7 would
    // otherwise print with a minus sign.
    if (std::abs(value) < 5e-7) value = 0.0;  // never "-0.000000"
    std::array<char, 64> buffer{};
    // std::to_chars ignores the locale, which is how the decimal point is guaranteed; six
    // fractional digits.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
    // Only the characters to_chars wrote are appended, up to result.ptr; the buffer needs no
    // terminator.
    text += QLatin1String(buffer.data(), static_cast<qsizetype>(result.ptr - buffer.data()));
}

// A key at 0 Hz does not sound: its fields stay empty.
QString tuning_csv(const tuning::FrequencyTable& keys) {
    QString csv = QStringLiteral("key,frequency_hz,cents\n");
    for (int key = 0; key < tuning::NUM_MIDI_KEYS; ++key) {
        csv += QString::number(key) + QLatin1Char(',');
        if (const double hz = keys[static_cast<std::size_t>(key)]; hz > 0.0) {
            append_fixed(csv, hz);
            csv += QLatin1Char(',');
            append_fixed(csv, tuning::freq_to_cents(hz));
        } else {
            csv += QLatin1Char(',');
        }
        csv += QLatin1Char('\n');
    }
    return csv;
}

// By its id ("meantone") or by the Spanish name --render writes into file
// names ("mesotonico"), so a file's name leads back to its tuning.
const tuning::ChromaticTuning* builtin_tuning(const QString& id) {
    for (const tuning::ChromaticTuning* tuning : tuning::AVAILABLE_TUNINGS) {
        if (QString::fromStdString(tuning->id()) == id || QString::fromStdString(render::tuning_slug(tuning->id())) == id)
            return tuning;
    }
    return nullptr;
}

// The tonic (a MIDI note) and its frequency in Hz of --tonic and --reference.
std::variant<std::pair<int, double>, CommandLineError> read_tonic_and_reference(const QCommandLineParser& parser) {
    int tonic = DEFAULT_TONIC;
    if (parser.isSet(TONIC)) {
        const QString text = parser.value(TONIC);
        const std::optional<int> note = midi_note_of(text);
        if (!note) {
            return fail(QStringLiteral("--tonic espera una nota como C4, F#3, Bb4, Do4 o Sib3, o un número MIDI de 0 a 127, no %1")
                            .arg(quoted(text)));
        }
        tonic = *note;
    }
    // As the window does when a tonic is chosen.
    double reference = music_theory::equal_tempered_freq(tonic);
    if (parser.isSet(REFERENCE)) {
        const QString text = parser.value(REFERENCE);
        bool is_number = false;
        reference = text.toDouble(&is_number);  // always with a decimal point
        // Written as a negated range test so NaN, for which every comparison is false, is refused
        // as well as values outside scala::MIN_FREQUENCY_HZ..MAX_FREQUENCY_HZ.
        if (!is_number || !(reference >= scala::MIN_FREQUENCY_HZ && reference <= scala::MAX_FREQUENCY_HZ)) {
            return fail(QStringLiteral("--reference espera una frecuencia en Hz de 0.01 a 1000000, con punto "
                                       "decimal, no %1")
                            .arg(quoted(text)));
        }
    }
    return std::pair{tonic, reference};
}

// A tuning as --print-tuning and --tuning name it: a built-in one, or a Scala
// scale (with its mapping, for --kbm) as the window loads it. Either way its
// keys come from TuningSystem::key_frequencies, as in the window.
using NamedTuning = std::shared_ptr<const tuning::TuningSystem>;

// Uses shared_ptr's aliasing constructor with an empty owner: copies share the pointer but have no
// control block, so nothing is ever deleted when the last copy goes.
NamedTuning named_builtin(const tuning::ChromaticTuning* builtin) {
    // The registry owns the built-in systems for the whole run.
    return NamedTuning(NamedTuning{}, builtin);
}

// `kbm_name`: the --kbm given with it, if any.
std::variant<NamedTuning, CommandLineError> find_tuning(const QString& name, const std::optional<QString>& kbm_name) {
    if (const tuning::ChromaticTuning* builtin = builtin_tuning(name)) {
        if (kbm_name) {
            return fail(QStringLiteral("--kbm se aplica a una escala de Scala (.scl), no a la afinación incorporada %1")
                            .arg(quoted(name)));
        }
        return named_builtin(builtin);
    }

    QString scl = name;
    // Only a missing path falls back to the tunings folder; a path that exists but cannot be read
    // is reported as such by file_problem below.
    if (const auto problem = file_read_problem(to_path(scl)); problem && problem->kind == FileProblem::Kind::missing) {
        const QString in_library =
            to_qstring(settings::TUNINGS_DIR / to_path(name + QStringLiteral(".scl")));
        // The library is tried only for a bare, non-empty name: "vallotti" may become
        // tunings/vallotti.scl, but "mis/vallotti" or "" is reported as not existing.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || !QFileInfo::exists(in_library)) {
            return fail(QStringLiteral("la afinación %1 no existe: no es una incorporada (%2), ni una escala de "
                                       "tunings/, ni un archivo")
                            .arg(quoted(name), builtin_ids()));
        }
        scl = in_library;
    }
    // `scl` is by now either the given path or the library path, and the message quotes whichever
    // was used.
    if (auto problem = file_problem(scl)) return fail(QStringLiteral("la escala %1 %2").arg(quoted(scl), *problem));
    std::optional<std::filesystem::path> kbm;
    if (kbm_name) {
        if (auto problem = file_problem(*kbm_name)) {
            return fail(QStringLiteral("el mapa de teclado %1 %2").arg(quoted(*kbm_name), *problem));
        }
        kbm = to_path(*kbm_name);
    }
    try {
        // The loaded scale is owned by this shared_ptr, unlike built-ins, which named_builtin only
        // points to.
        return NamedTuning(std::make_shared<const scala::ScalaTuningSystem>(scala::load_scala_tuning(to_path(scl), kbm)));
    } catch (const scala::ScalaError& error) {
        // A Scala error names the file it came from; comparing it with the --kbm path decides
        // whether the message blames the keyboard map or the scale.
        const bool in_mapping = kbm && error.file() == kbm->string();
        return fail(QStringLiteral("no se pudo leer %1 %2: %3")
                        .arg(in_mapping ? QStringLiteral("el mapa de teclado") : QStringLiteral("la escala"),
                             quoted(in_mapping ? *kbm_name : scl), QString::fromStdString(scala::describe_error(error))));
    }
}

// --wolf, checked; the program's chain without it.
std::variant<tuning::WolfPosition, CommandLineError> read_wolf(const QCommandLineParser& parser) {
    if (!parser.isSet(WOLF)) return tuning::WolfPosition::f_sharp_d_flat;
    if (!parser.isSet(HISTORICAL_KEYS)) return fail(QStringLiteral("--wolf se usa con --historical-keys"));
    const auto wolf = tuning::wolf_position_named(parser.value(WOLF).toStdString());
    if (!wolf) {
        return fail(QStringLiteral("--wolf espera «F#-Db» o «G#-Eb», no %1").arg(quoted(parser.value(WOLF))));
    }
    return *wolf;
}

// A tuning as it plays for `tonic`: kept on its historical keys with
// --historical-keys when it has them, else itself.
NamedTuning as_played(const QCommandLineParser& parser, NamedTuning system, int tonic, tuning::WolfPosition wolf) {
    if (!parser.isSet(HISTORICAL_KEYS) || !tuning::has_historical_keys(*system)) return system;
    return NamedTuning(tuning::on_historical_keys(*system, music_theory::pitch_class(tonic), wolf));
}

// A resolved tuning plus the tonic and reference it is played at; the initialisers only matter
// before played_tuning_of fills all three.
struct PlayedTuning {
    NamedTuning system;
    int tonic = 60;
    double reference = 0.0;
};

// The tuning `name` (as find_tuning takes it) with --kbm, --tonic,
// --reference and --historical-keys, as --print-tuning plays it.
std::variant<PlayedTuning, CommandLineError> played_tuning_of(const QCommandLineParser& parser, const QString& name) {
    const bool has_kbm = parser.isSet(KBM);
    if (has_kbm && (parser.isSet(TONIC) || parser.isSet(REFERENCE))) {
        return fail(QStringLiteral("--tonic y --reference no se usan con --kbm: el mapa de teclado fija su nota "
                                   "y su frecuencia de referencia"));
    }
    const auto wolf = read_wolf(parser);
    if (const auto* error = std::get_if<CommandLineError>(&wolf)) return *error;
    const auto pitch = read_tonic_and_reference(parser);
    if (const auto* error = std::get_if<CommandLineError>(&pitch)) return *error;
    const auto [tonic, reference] = std::get<std::pair<int, double>>(pitch);
    // --kbm is passed only when given, so find_tuning can refuse it for built-in tunings.
    const auto found = find_tuning(name, has_kbm ? std::optional(parser.value(KBM)) : std::nullopt);
    if (const auto* error = std::get_if<CommandLineError>(&found)) return *error;
    return PlayedTuning{as_played(parser, std::get<NamedTuning>(found), tonic, std::get<tuning::WolfPosition>(wolf)),
                        tonic, reference};
}

// The 128 key frequencies of the tuning `name` as played_tuning_of plays it.
std::variant<tuning::FrequencyTable, CommandLineError> key_frequencies_of(const QCommandLineParser& parser,
                                                                          const QString& name) {
    const auto played = played_tuning_of(parser, name);
    if (const auto* error = std::get_if<CommandLineError>(&played)) return *error;
    const PlayedTuning& tuning = std::get<PlayedTuning>(played);
    return tuning.system->key_frequencies(tuning.tonic, tuning.reference);
}

// A note of --from or --to: a name (F3) or a MIDI number.
std::variant<int, CommandLineError> bearing_note(const QCommandLineParser& parser, const QString& option, int fallback) {
    if (!parser.isSet(option)) return fallback;
    const auto note = midi_note_of(parser.value(option));
    if (!note) {
        return fail(QStringLiteral("--%1 espera una nota (F3, C4) o un número MIDI, no %2")
                        .arg(option, quoted(parser.value(option))));
    }
    return *note;
}

// The CSV of --print-bearing-plan, or why it cannot be made.
std::variant<QString, CommandLineError> print_bearing_plan(const QCommandLineParser& parser) {
    if (parser.isSet(TUNING)) return fail(QStringLiteral("--print-bearing-plan y --tuning no se usan juntas"));
    const auto from = bearing_note(parser, FROM, tuning::BEARING_FROM_KEY);
    if (const auto* error = std::get_if<CommandLineError>(&from)) return *error;
    // The default for --to is taken from the --from already read, not from BEARING_FROM_KEY.
    const auto to = bearing_note(parser, TO, std::get<int>(from) + 12);
    if (const auto* error = std::get_if<CommandLineError>(&to)) return *error;
    const auto played = played_tuning_of(parser, parser.value(PRINT_BEARING_PLAN));
    if (const auto* error = std::get_if<CommandLineError>(&played)) return *error;
    const PlayedTuning& tuning = std::get<PlayedTuning>(played);
    try {
        const tuning::FrequencyTable keys = tuning.system->key_frequencies(tuning.tonic, tuning.reference);
        return QString::fromStdString(tuning::bearing_plan_csv(
            tuning::bearing_plan(*tuning.system, keys, tuning::BEARING_REFERENCE_KEY, std::get<int>(from), std::get<int>(to))));
    } catch (const tuning::BearingPlanError& error) {
        return fail(QString::fromStdString(error.what()));
    }
}

// --export-tuning with --format and --out, every value checked; the file is
// written by run_export.
std::variant<ExportCommand, CommandLineError> read_export(const QCommandLineParser& parser) {
    for (const QString& option : {TUNING, INSTRUMENT, FROM, TO}) {
        if (parser.isSet(option)) return fail(QStringLiteral("--export-tuning y --%1 no se usan juntas").arg(option));
    }
    if (!parser.isSet(FORMAT)) return fail(QStringLiteral("--export-tuning necesita --format scl, kbm, tun o syx"));
    const auto format = scala::export_format_named(parser.value(FORMAT).toStdString());
    if (!format) {
        return fail(QStringLiteral("--format espera scl, kbm, tun o syx con --export-tuning, no %1").arg(quoted(parser.value(FORMAT))));
    }
    if (!parser.isSet(OUT) || parser.value(OUT).isEmpty()) {
        return fail(QStringLiteral("--export-tuning necesita --out con el archivo que se escribe"));
    }
    const QFileInfo out(parser.value(OUT));
    if (out.isDir()) return fail(QStringLiteral("--out %1 es una carpeta: se espera un archivo").arg(quoted(parser.value(OUT))));
    // absoluteDir resolves a relative name against the current folder, so "out.scl" checks the
    // current folder and "x/out.scl" checks x.
    if (!out.absoluteDir().exists()) {
        return fail(QStringLiteral("la carpeta de %1 no existe").arg(quoted(parser.value(OUT))));
    }
    const auto played = played_tuning_of(parser, parser.value(EXPORT_TUNING));
    if (const auto* error = std::get_if<CommandLineError>(&played)) return *error;
    const PlayedTuning& tuning = std::get<PlayedTuning>(played);
    ExportCommand command;
    command.system = tuning.system;
    // The export receives the system, its full key table at the played tonic and reference, and
    // the tonic itself.
    command.tuning = scala::tuning_export_of(*tuning.system, tuning.system->key_frequencies(tuning.tonic, tuning.reference),
                                             tuning.tonic);
    command.format = *format;
    command.out = to_path(parser.value(OUT));
    return command;
}

// The CSV of --print-tuning, or why it cannot be made.
std::variant<QString, CommandLineError> print_tuning(const QCommandLineParser& parser) {
    const auto keys = key_frequencies_of(parser, parser.value(PRINT_TUNING));
    if (const auto* error = std::get_if<CommandLineError>(&keys)) return *error;
    return tuning_csv(std::get<tuning::FrequencyTable>(keys));
}

// The tuning the tuner measures against: --tuning (one, as --print-tuning
// takes it) with --kbm, --tonic and --reference; equal temperament on C4 at
// its equal-tempered pitch without them. Every way of choosing it goes
// through here.
std::variant<tuning::FrequencyTable, CommandLineError> tuner_key_frequencies(const QCommandLineParser& parser) {
    // Without --tuning the tuner uses a built-in, which cannot take a keyboard map, so a lone
    // --kbm is refused up front.
    if (parser.isSet(KBM) && !parser.isSet(TUNING)) {
        return fail(QStringLiteral("--kbm se usa con --tuning y una escala de Scala (.scl)"));
    }
    // With no --tuning the first entry of AVAILABLE_TUNINGS is used.
    const QString name =
        parser.isSet(TUNING) ? parser.value(TUNING) : QString::fromStdString(tuning::AVAILABLE_TUNINGS.front()->id());
    // --tuning takes a comma list only with --render; here a comma means more than one tuning.
    if (name.contains(QLatin1Char(','))) return fail(QStringLiteral("--tuning espera una sola afinación para --tuner"));
    return key_frequencies_of(parser, name);
}

// --tuner with its options, every value checked; the input is looked up
// only when listening starts (run_tuner).
std::variant<TunerCommand, CommandLineError> read_tuner(const QCommandLineParser& parser) {
    for (const QString& option : {SOUNDFONT, MIDI, AUDIO_DRIVER, AUDIO_PERIOD_SIZE, AUDIO_PERIODS, INSTRUMENT, FORMAT, OUT}) {
        if (parser.isSet(option)) return fail(QStringLiteral("--%1 no se usa con --tuner").arg(option));
    }
    TunerCommand command;
    if (parser.isSet(INPUT)) {
        command.input = parser.value(INPUT).toStdString();
        // "--input=" gives an empty name, which is refused rather than taken as the default input.
        if (command.input.empty()) return fail(QStringLiteral("--input espera el nombre de una entrada de sonido"));
    }
    if (parser.isSet(SECONDS)) {
        const QString text = parser.value(SECONDS);
        bool is_number = false;
        const double seconds = text.toDouble(&is_number);  // always with a decimal point
        if (!is_number || !(seconds >= TUNER_MIN_SECONDS && seconds <= TUNER_MAX_SECONDS)) {
            return fail(QStringLiteral("--seconds espera un número de %1 a %2, con punto decimal, no %3")
                            .arg(TUNER_MIN_SECONDS)
                            .arg(TUNER_MAX_SECONDS)
                            .arg(quoted(text)));
        }
        command.seconds = seconds;
    }
    auto keys = tuner_key_frequencies(parser);
    if (const auto* error = std::get_if<CommandLineError>(&keys)) return *error;
    command.key_frequencies = std::get<tuning::FrequencyTable>(keys);
    return command;
}

// The tuning, tonic and reference the window starts on (--tuning, --kbm,
// --tonic, --reference without --render or --print-tuning), checked as
// --print-tuning checks them.
std::optional<CommandLineError> read_window_tuning(const QCommandLineParser& parser, gui::MainWindow::Options& window) {
    const auto wolf = read_wolf(parser);
    if (const auto* error = std::get_if<CommandLineError>(&wolf)) return *error;
    // --wolf is read and checked before anything else, so a bad --wolf is reported even without
    // --tuning.
    if (parser.isSet(HISTORICAL_KEYS)) window.start_historical_keys = true;
    if (parser.isSet(WOLF)) window.start_wolf = std::get<tuning::WolfPosition>(wolf);
    if (parser.isSet(KBM) && !parser.isSet(TUNING)) {
        return fail(QStringLiteral("--kbm se usa con --print-tuning o con --tuning y una escala de Scala (.scl)"));
    }
    if (parser.isSet(KBM) && (parser.isSet(TONIC) || parser.isSet(REFERENCE))) {
        return fail(QStringLiteral("--tonic y --reference no se usan con --kbm: el mapa de teclado fija su nota "
                                   "y su frecuencia de referencia"));
    }
    if (parser.isSet(TONIC) || parser.isSet(REFERENCE)) {
        const auto pitch = read_tonic_and_reference(parser);
        if (const auto* error = std::get_if<CommandLineError>(&pitch)) return *error;
        const auto [tonic, reference] = std::get<std::pair<int, double>>(pitch);
        if (parser.isSet(TONIC)) window.start_tonic = tonic;
        if (parser.isSet(REFERENCE)) {
            // The window takes a narrower range than read_tonic_and_reference checks: 20 to 20000
            // Hz instead of scala::MIN_FREQUENCY_HZ..MAX_FREQUENCY_HZ.
            if (reference < 20.0 || reference > 20000.0) {
                return fail(QStringLiteral("--reference espera para la ventana una frecuencia de 20 a 20000 Hz, no %1")
                                .arg(quoted(parser.value(REFERENCE))));
            }
            window.start_reference = reference;
        }
    }
    if (!parser.isSet(TUNING)) return std::nullopt;
    const QString name = parser.value(TUNING);
    // The window opens with a single tuning; a comma list is meant for --render.
    if (name.contains(QLatin1Char(','))) return fail(QStringLiteral("--tuning espera una sola afinación para la ventana"));
    const auto found = find_tuning(name, parser.isSet(KBM) ? std::optional(parser.value(KBM)) : std::nullopt);
    if (const auto* error = std::get_if<CommandLineError>(&found)) return *error;
    const auto& system = std::get<NamedTuning>(found);
    // A Scala result is passed on as its scale's path and optional keyboard map for the window to
    // load itself; a built-in is passed only by id.
    if (const auto* scale = dynamic_cast<const scala::ScalaTuningSystem*>(system.get())) {
        // scl_path is the resolved file, so a library name such as "vallotti" reaches the window
        // as the path under tunings/.
        window.start_tuning_file = scale->scala().scl_path;
        if (parser.isSet(KBM)) window.start_kbm = to_path(parser.value(KBM));
    } else {
        window.start_tuning = system->id();
    }
    return std::nullopt;
}

// Exact, case-sensitive names: "FLAC" or "Wav" is refused.
std::optional<render::AudioFormat> audio_format_of(const QString& text) {
    if (text == QLatin1String("flac")) return render::AudioFormat::flac24;
    if (text == QLatin1String("wav24")) return render::AudioFormat::wav24;
    if (text == QLatin1String("wav")) return render::AudioFormat::wav_float;
    return std::nullopt;
}

// "0:78" -> {0, 78}; banks 0-16383, programs 0-127.
std::optional<std::pair<int, int>> instrument_of(const QString& text) {
    // The pattern caps digits (five for the bank, three for the program); the numeric check below
    // then refuses "16384:0" and "0:128". Leading zeros are accepted, so "00:078" gives {0, 78}.
    static const QRegularExpression BANK_PROGRAM(QStringLiteral("^([0-9]{1,5}):([0-9]{1,3})$"));
    const QRegularExpressionMatch match = BANK_PROGRAM.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const int bank = match.captured(1).toInt();
    const int program = match.captured(2).toInt();
    if (bank > MAX_BANK || program > MAX_PROGRAM) return std::nullopt;
    return std::pair{bank, program};
}

// --measure-instrument: the CSV of the preset's measured intonation.
std::variant<QString, CommandLineError> measure_instrument(const QCommandLineParser& parser) {
    const QString text = parser.value(MEASURE_INSTRUMENT);
    const auto instrument = instrument_of(text);
    if (!instrument) {
        return fail(QStringLiteral("--measure-instrument espera banco:programa, como 0:78, con el banco de 0 a %1 y el "
                                   "programa de 0 a %2, no %3")
                        .arg(MAX_BANK)
                        .arg(MAX_PROGRAM)
                        .arg(quoted(text)));
    }
    const QString soundfont = parser.isSet(SOUNDFONT) ? parser.value(SOUNDFONT) : to_qstring(settings::SOUNDFONT_PATH);
    const synth::IntonationSource source{to_path(soundfont), instrument->first, instrument->second};
    try {
        const std::optional<synth::InstrumentIntonation> measured =
            synth::cached_or_measured_intonation(synth::default_intonation_cache_dir(), source);
        // A missing measurement and one where no key sounds are both reported as the SoundFont
        // lacking that bank and program.
        const bool sounds = measured && std::any_of(measured->keys.begin(), measured->keys.end(),
                                                    [](const synth::KeyIntonation& key) { return key.sounds; });
        if (!sounds) {
            return fail(QStringLiteral("el SoundFont %1 no tiene el instrumento del banco %2, programa %3")
                            .arg(quoted(soundfont))
                            .arg(instrument->first)
                            .arg(instrument->second));
        }
        return QString::fromStdString(synth::intonation_csv(*measured));
    } catch (const synth::SoundFontLoadError& error) {
        return fail(QStringLiteral("el SoundFont %1 %2")
                        .arg(quoted(soundfont), QString::fromStdString(synth::describe_soundfont_problem(error.problem()))));
    } catch (const std::exception& error) {
        return fail(QStringLiteral("no se pudo medir el instrumento: %1").arg(QString::fromUtf8(error.what())));
    }
}

// The tunings of --tuning in the order given, each once; "all" stands for
// the built-in ones in the chart's order.
std::variant<std::vector<NamedTuning>, CommandLineError> read_tunings(const QString& text) {
    std::vector<NamedTuning> tunings;
    std::set<std::string> seen;
    auto add = [&](NamedTuning named) {
        // set::insert reports whether the id was new; only then is the tuning kept.
        if (seen.insert(named->id()).second) tunings.push_back(std::move(named));
    };
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString name = item.trimmed();
        if (name.isEmpty()) {
            return fail(QStringLiteral("--tuning espera afinaciones separadas por comas, sin huecos, no %1").arg(quoted(text)));
        }
        if (name == ALL_TUNINGS) {
            for (const tuning::ChromaticTuning* builtin : tuning::AVAILABLE_TUNINGS) add(named_builtin(builtin));
            continue;
        }
        auto found = find_tuning(name, std::nullopt);
        if (auto* error = std::get_if<CommandLineError>(&found)) return *error;
        add(std::move(std::get<NamedTuning>(found)));
    }
    return tunings;
}

// Everything --render needs, checked in the order a user fixes things: the
// options first, then the files, the SoundFont last (it takes longest).
std::variant<RenderCommand, CommandLineError> read_render(const QCommandLineParser& parser) {
    for (const QString& option : {KBM, MIDI, AUDIO_DRIVER, AUDIO_PERIOD_SIZE, AUDIO_PERIODS}) {
        if (parser.isSet(option)) return fail(QStringLiteral("--%1 no se usa con --render").arg(option));
    }
    if (!parser.isSet(TUNING)) {
        return fail(QStringLiteral("--render necesita --tuning con una o más afinaciones, o «all»"));
    }
    if (!parser.isSet(OUT)) return fail(QStringLiteral("--render necesita --out con la carpeta donde escribir"));

    RenderCommand command;
    const auto pitch = read_tonic_and_reference(parser);
    if (const auto* error = std::get_if<CommandLineError>(&pitch)) return *error;
    const auto [tonic, reference] = std::get<std::pair<int, double>>(pitch);
    if (parser.isSet(FORMAT)) {
        const QString text = parser.value(FORMAT);
        const auto format = audio_format_of(text);
        if (!format) return fail(QStringLiteral("--format espera flac, wav24 o wav, no %1").arg(quoted(text)));
        command.format = *format;
    }
    // The window's default instrument unless --instrument replaces both numbers below.
    command.source.bank = settings::DEFAULT_INSTRUMENT_BANK;
    command.source.program = settings::DEFAULT_INSTRUMENT_PROGRAM;
    if (parser.isSet(INSTRUMENT)) {
        const QString text = parser.value(INSTRUMENT);
        const auto instrument = instrument_of(text);
        if (!instrument) {
            return fail(QStringLiteral("--instrument espera banco:programa, como 0:78, con el banco de 0 a %1 y el "
                                       "programa de 0 a %2, no %3")
                            .arg(MAX_BANK)
                            .arg(MAX_PROGRAM)
                            .arg(quoted(text)));
        }
        // std::tie assigns the parsed pair to bank and program in one step.
        std::tie(command.source.bank, command.source.program) = *instrument;
    }
    auto tunings = read_tunings(parser.value(TUNING));
    if (const auto* error = std::get_if<CommandLineError>(&tunings)) return *error;

    const QString midi = parser.value(RENDER);
    // Readability is checked first so an unreadable file gets file_problem's reason rather than a
    // parse error.
    if (auto problem = file_problem(midi)) return fail(QStringLiteral("el archivo MIDI %1 %2").arg(quoted(midi), *problem));
    try {
        command.performance = render::read_performance(to_path(midi));
    } catch (const midi_playback::SmfError& error) {
        return fail(QStringLiteral("no se pudo abrir el archivo MIDI %1: %2").arg(quoted(midi), midi_playback::describe_midi_error(error)));
    }
    const std::filesystem::path folder = to_path(parser.value(OUT));
    // The output folder's check yields the complete message itself, so it is passed on without a
    // prefix.
    if (auto problem = render::check_output_folder(folder)) return fail(QString::fromStdString(*problem));

    const QString soundfont = parser.isSet(SOUNDFONT) ? parser.value(SOUNDFONT) : to_qstring(settings::SOUNDFONT_PATH);
    auto problem = file_problem(soundfont);
    // The RIFF header is checked only once the file is known to be readable.
    if (!problem) problem = soundfont_header_problem(soundfont);
    if (problem) return fail(QStringLiteral("el SoundFont %1 %2").arg(quoted(soundfont), *problem));
    command.source.soundfont = to_path(soundfont);
    {
        // FluidSynth names a missing preset on stderr itself; the line below says it in Spanish.
        const SilencedStderr quiet;
        // The silencer is a block-scoped local, so stderr is restored when the block ends,
        // including by this early return.
        if (auto refused = render::check_sound_source(command.source)) return fail(QString::fromStdString(*refused));
    }
    // Rendered in tune, as the window plays: the preset's measured offsets corrected.
    try {
        // Measured offsets travel with the sound source; if measuring throws, `intonation` is left
        // as it was.
        command.source.intonation = synth::cached_or_measured_intonation(
            synth::default_intonation_cache_dir(),
            synth::IntonationSource{command.source.soundfont, command.source.bank, command.source.program});
    } catch (const std::exception&) {
        // The SoundFont loaded just above; should measuring fail, the file is rendered uncorrected.
    }

    // --wolf is read here, after the SoundFont checks, and one position applies to every tuning in
    // the batch.
    const auto read = read_wolf(parser);
    if (const auto* error = std::get_if<CommandLineError>(&read)) return *error;
    const tuning::WolfPosition wolf = std::get<tuning::WolfPosition>(read);
    std::vector<std::string> slugs;
    // Slugs follow the order of the tunings; the loop below pairs outputs[i] with tunings[i], so
    // output_paths must give one path per slug, in that order.
    for (const NamedTuning& named : std::get<std::vector<NamedTuning>>(tunings)) slugs.push_back(render::tuning_slug(named->id()));
    const std::vector<std::filesystem::path> outputs =
        render::output_paths(folder, to_path(midi), slugs, tonic, command.format);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedTuning& named = std::get<std::vector<NamedTuning>>(tunings)[i];
        render::RenderJob job;
        // Each job gets its own as_played system for the shared tonic, and the same reference for
        // every tuning.
        job.key_frequencies = as_played(parser, named, tonic, wolf)->key_frequencies(tonic, reference);
        job.tuning_name = named->id();
        job.output = outputs[i];
        command.jobs.push_back(std::move(job));
    }
    return command;
}

// Set by SIGINT and SIGTERM while run_render runs.
volatile std::sig_atomic_t g_render_interrupted = 0;

// Only sets the flag; run_render's loop sees it on its next poll and cancels the batch.
void on_render_interrupt(int /*signal*/) { g_render_interrupted = 1; }

// Adds the program prefix and a newline, converts to the local 8-bit encoding, and flushes so each
// progress line appears at once even on a buffered stream.
void say(std::FILE* stream, const QString& line) {
    std::fputs((QStringLiteral("tonvela: ") + line + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Scans raw argv without Qt: true for "-name", "--name" or "--name=value" before any "--". A
// prefix does not count: for "render", "--render=a.mid" matches but "--renderer" does not.
bool option_in(int argc, const char* const* argv, std::string_view name) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") break;  // what follows is not an option
        for (const std::string_view dashes : {std::string_view("--"), std::string_view("-")}) {
            if (!argument.starts_with(dashes)) continue;
            const std::string_view rest = argument.substr(dashes.size());
            // The "--" prefix is tried first; "--x" also starts with "-", leaving "-x", which
            // never equals a name, so there is no double match.
            if (rest == name || (rest.starts_with(name) && rest.substr(name.size()).starts_with('='))) return true;
        }
    }
    return false;
}

}  // namespace

// These mode tests need only argc and argv, so they can run before any Qt object is built.
bool wants_print_tuning(int argc, const char* const* argv) { return option_in(argc, argv, "print-tuning"); }

bool wants_render(int argc, const char* const* argv) { return option_in(argc, argv, "render"); }

bool wants_measure_instrument(int argc, const char* const* argv) { return option_in(argc, argv, "measure-instrument"); }

bool wants_tuner(int argc, const char* const* argv) { return option_in(argc, argv, "tuner"); }

bool wants_print_bearing_plan(int argc, const char* const* argv) { return option_in(argc, argv, "print-bearing-plan"); }

bool wants_export_tuning(int argc, const char* const* argv) { return option_in(argc, argv, "export-tuning"); }

// Long and short forms of both options, each with one or two dashes and an optional "=value".
bool wants_help_or_version(int argc, const char* const* argv) {
    return option_in(argc, argv, "help") || option_in(argc, argv, "h") || option_in(argc, argv, "version") ||
           option_in(argc, argv, "v");
}

// A variable set to an empty string counts as unset; any one of the three with a value, or a
// -platform argument, counts as naming a display.
bool display_named(int argc, const char* const* argv) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return true;
    }
    // Qt's own -platform option names one too.
    return option_in(argc, argv, "platform");
}

// Installs SIGINT and SIGTERM handlers for the run and puts the previous ones back, then reports
// each result. Returns 130 if any job was cancelled, else 1 if any failed, else 0; cancellation
// wins over failure.
int run_render(const RenderCommand& command, std::FILE* progress) {
    // Polled, not waited on: the signals and the progress lines come from here.
    constexpr auto POLL = std::chrono::milliseconds(50);
    constexpr int STEPS = 10;
    // Cleared on entry so an interrupt from an earlier run does not cancel this one.
    g_render_interrupted = 0;
    const auto previous_int = std::signal(SIGINT, on_render_interrupt);
    const auto previous_term = std::signal(SIGTERM, on_render_interrupt);
    say(progress, command.jobs.size() == 1 ? QStringLiteral("generando 1 archivo de audio...")
                                           : QStringLiteral("generando %1 archivos de audio...").arg(command.jobs.size()));
    // A finished file takes the place of one of the same name: said, not silent.
    std::set<std::filesystem::path> replaced;
    // Existing outputs are noted before the batch starts, since afterwards every written file
    // exists and could not be told apart.
    for (const render::RenderJob& job : command.jobs) {
        std::error_code ignored;
        if (std::filesystem::exists(job.output, ignored)) replaced.insert(job.output);
    }
    render::RenderBatch batch(command.performance, command.source, command.format, command.jobs);
    int shown = 0;
    while (!batch.finished()) {
        std::this_thread::sleep_for(POLL);
        if (g_render_interrupted != 0) batch.cancel();
        // Progress in tenths, truncated: fraction 0.37 gives step 3 and the line "30 %". Only
        // steps above the last shown and below 10 print, so 0 % and 100 % never appear, and a jump
        // from 0.1 to 0.45 prints only "40 %".
        const int step = static_cast<int>(batch.fraction_done() * STEPS);
        if (step > shown && step < STEPS) {
            shown = step;
            say(progress, QStringLiteral("%1 %").arg(step * (100 / STEPS)));
        }
    }
    // The loop has already seen finished(); the call waits on the batch before its results are
    // read and the handlers restored.
    batch.wait();
    std::signal(SIGINT, previous_int);
    std::signal(SIGTERM, previous_term);

    bool failed = false;
    bool cancelled = false;
    for (const render::RenderResult& result : batch.results()) {
        switch (result.status) {
            case render::RenderStatus::written:
                // The replacement note depends on the set taken before rendering, keyed by the
                // same output path.
                say(progress, replaced.contains(result.output)
                                  ? QStringLiteral("escrito %1, en lugar del que ya había").arg(quoted(to_qstring(result.output)))
                                  : QStringLiteral("escrito %1").arg(quoted(to_qstring(result.output))));
                break;
            case render::RenderStatus::failed:
                // A failed job's error text is printed as it is, with the prefix say adds.
                say(progress, QString::fromStdString(result.error));
                failed = true;
                break;
            case render::RenderStatus::cancelled: cancelled = true; break;
        }
    }
    if (cancelled) {
        say(progress, QStringLiteral("cancelado: los archivos sin terminar se borraron"));
        // 130 is the shell's 128 plus SIGINT's number 2, returned here for SIGTERM as well.
        return 130;
    }
    return failed ? 1 : 0;
}

// Registers every option, parses without letting Qt print or exit, refuses positional arguments,
// then picks one action by precedence: help, version, tuner, export, measurement, render, bearing
// plan, printed tuning, and lastly the window. Options that belong to an earlier mode are refused
// once that mode is ruled out.
std::variant<CommandLine, CommandLineError> parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-midi x" reads as "--midi x" instead of the options -m, -i, -d, -i.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionSpec& spec : option_specs()) {
        QStringList names{spec.name};
        // The short name is registered alongside the long one, so isSet(HELP) is also true for
        // "-h".
        if (!spec.short_name.isEmpty()) names.prepend(spec.short_name);
        // Descriptions stay empty because help text comes from help_text, not Qt; a non-empty
        // value name makes Qt require a value.
        parser.addOption(QCommandLineOption(names, QString(), spec.value_name));
    }
    // parse, unlike process, reports errors without printing or exiting, so syntax_error can word
    // them in Spanish.
    if (!parser.parse(arguments)) return syntax_error(parser, arguments);
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
        return fail(QStringLiteral("argumento inesperado %1; mirá «tonvela --help»").arg(quoted(extra.front())));
    }

    CommandLine result;
    // Help and version are answered before any other option is validated, so "--help" with
    // otherwise bad options still prints help.
    if (parser.isSet(HELP)) {
        result.action = CommandLine::Action::print_help;
        result.output = help_text();
        return result;
    }
    if (parser.isSet(VERSION)) {
        result.action = CommandLine::Action::print_version;
        result.output = QStringLiteral("tonvela %1\n").arg(QString::fromStdString(changelog::current_version()));
        return result;
    }
    if (parser.isSet(PRINT_TUNING) && parser.isSet(RENDER)) {
        return fail(QStringLiteral("--print-tuning y --render no se usan juntas"));
    }
    // The tuner is tested before every other mode and refuses the five other output modes
    // outright.
    if (parser.isSet(TUNER)) {
        for (const QString& option : {PRINT_TUNING, RENDER, MEASURE_INSTRUMENT, PRINT_BEARING_PLAN, EXPORT_TUNING}) {
            if (parser.isSet(option)) return fail(QStringLiteral("--tuner y --%1 no se usan juntas").arg(option));
        }
        auto tuner = read_tuner(parser);
        if (auto* error = std::get_if<CommandLineError>(&tuner)) return *error;
        result.action = CommandLine::Action::tuner;
        result.tuner = std::move(std::get<TunerCommand>(tuner));
        return result;
    }
    // Past the tuner branch these two options have no use.
    for (const QString& option : {INPUT, SECONDS}) {
        if (parser.isSet(option)) return fail(QStringLiteral("--%1 solo se usa con --tuner").arg(option));
    }
    // Export is tested before render and measurement, so --format and --out are consumed here when
    // it is set.
    if (parser.isSet(EXPORT_TUNING)) {
        for (const QString& option : {PRINT_TUNING, RENDER, MEASURE_INSTRUMENT, PRINT_BEARING_PLAN}) {
            if (parser.isSet(option)) return fail(QStringLiteral("--export-tuning y --%1 no se usan juntas").arg(option));
        }
        auto exported = read_export(parser);
        if (auto* error = std::get_if<CommandLineError>(&exported)) return *error;
        result.action = CommandLine::Action::export_tuning;
        result.export_tuning = std::move(std::get<ExportCommand>(exported));
        return result;
    }
    if (parser.isSet(MEASURE_INSTRUMENT)) {
        // --historical-keys is refused here because measuring involves no tuning.
        for (const QString& option : {PRINT_TUNING, RENDER, PRINT_BEARING_PLAN, HISTORICAL_KEYS}) {
            if (parser.isSet(option)) return fail(QStringLiteral("--measure-instrument y --%1 no se usan juntas").arg(option));
        }
        auto measured = measure_instrument(parser);
        if (auto* error = std::get_if<CommandLineError>(&measured)) return *error;
        result.action = CommandLine::Action::measure_instrument;
        result.output = std::get<QString>(measured);
        return result;
    }
    if (parser.isSet(RENDER)) {
        auto render = read_render(parser);
        if (auto* error = std::get_if<CommandLineError>(&render)) return *error;
        result.action = CommandLine::Action::render;
        result.render = std::move(std::get<RenderCommand>(render));
        return result;
    }
    // Reaching here means neither --render nor --export-tuning was set, so these options have no
    // mode to apply to.
    for (const QString& option : {INSTRUMENT, FORMAT, OUT}) {
        if (parser.isSet(option)) return fail(QStringLiteral("--%1 solo se usa con --render").arg(option));
    }
    if (parser.isSet(PRINT_BEARING_PLAN)) {
        if (parser.isSet(PRINT_TUNING)) return fail(QStringLiteral("--print-bearing-plan y --print-tuning no se usan juntas"));
        auto printed = print_bearing_plan(parser);
        if (auto* error = std::get_if<CommandLineError>(&printed)) return *error;
        result.action = CommandLine::Action::print_bearing_plan;
        result.output = std::get<QString>(printed);
        return result;
    }
    // Past the bearing-plan branch, --from and --to have nothing to bound.
    for (const QString& option : {FROM, TO}) {
        if (parser.isSet(option)) return fail(QStringLiteral("--%1 solo se usa con --print-bearing-plan").arg(option));
    }
    if (parser.isSet(PRINT_TUNING)) {
        if (parser.isSet(TUNING)) return fail(QStringLiteral("--print-tuning y --tuning no se usan juntas"));
        auto printed = print_tuning(parser);
        if (auto* error = std::get_if<CommandLineError>(&printed)) return *error;
        result.action = CommandLine::Action::print_tuning;
        result.output = std::get<QString>(printed);
        return result;
    }
    // From here on the window starts: its tuning and pitch options are checked first, then audio,
    // SoundFont and MIDI.
    if (auto error = read_window_tuning(parser, result.window)) return *error;

    synth::SynthEngine::Options& engine = result.window.engine;
    if (parser.isSet(AUDIO_DRIVER)) {
        const QString name = parser.value(AUDIO_DRIVER);
        const std::vector<std::string> drivers = synth::SynthEngine::available_audio_drivers();
        // The name must match one of the engine's drivers exactly.
        if (std::find(drivers.begin(), drivers.end(), name.toStdString()) == drivers.end()) {
            return fail(QStringLiteral("el controlador de audio %1 no existe; disponibles: %2").arg(quoted(name), joined(drivers)));
        }
        engine.audio_driver = name.toStdString();
    }
    if (auto error = read_period_option(parser, AUDIO_PERIOD_SIZE, "audio.period-size", engine.audio_period_size)) return *error;
    if (auto error = read_period_option(parser, AUDIO_PERIODS, "audio.periods", engine.audio_periods)) return *error;

    // Cheap checks (readable, RIFF header) run now, while the slower probe_soundfont waits until
    // the MIDI file has been checked.
    const std::optional<QString> soundfont = parser.isSet(SOUNDFONT) ? std::optional(parser.value(SOUNDFONT)) : std::nullopt;
    if (soundfont) {
        auto problem = file_problem(*soundfont);
        if (!problem) problem = soundfont_header_problem(*soundfont);
        if (problem) return fail(QStringLiteral("el SoundFont %1 %2").arg(quoted(*soundfont), *problem));
    }
    if (parser.isSet(MIDI)) {
        const QString midi = parser.value(MIDI);
        if (auto problem = file_problem(midi)) return fail(QStringLiteral("el archivo MIDI %1 %2").arg(quoted(midi), *problem));
        // The duration is discarded; reading it only proves the file parses as MIDI.
        try {
            (void)midi_playback::get_duration_seconds(midi);
        } catch (const midi_playback::SmfError& error) {
            return fail(QStringLiteral("no se pudo abrir el archivo MIDI %1: %2").arg(quoted(midi), midi_playback::describe_midi_error(error)));
        }
        result.midi_path = midi;
    }
    if (soundfont) {
        if (auto error = probe_soundfont(*soundfont)) return *error;
        // The path is stored only after the probe succeeds; without --soundfont the window keeps
        // the soundfont_path its Options already hold.
        result.window.soundfont_path = to_path(*soundfont);
    }
    return result;
}

}  // namespace tonvela::app
