// The command line, parsed in-process: argument lists to options or to the one
// line the program prints before it exits with status 2.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/tuner_command.h"
#include "config/settings.h"
#include "render/audio_file.h"
#include "tuning_engine/base.h"

using namespace tonvela;
using app::CommandLine;
using app::CommandLineError;
using app::parse_command_line;

namespace {

// Each test gets a fresh QTemporaryDir, so every path built with path() changes from run to run;
// the expected messages are therefore assembled from the same path() calls instead of fixed text.
struct CommandLineTest : ::testing::Test {
    QTemporaryDir dir;
    // The SoundFont named by TONVELA_SINE_SF2 is the one these tests expect to load, and the
    // parser does check that it loads: the render cases with "7:3" are refused because of what
    // this file lacks.
    const QString sine = QStringLiteral(TONVELA_SINE_SF2);
    // The MIDI file from the settings' MIDI folder; its stem "escala_do_mayor" is the first part
    // of every render output name checked below.
    const QString scale = QString::fromStdString((settings::MIDI_DIR / "escala_do_mayor.mid").string());

    // Each written file fails at a different stage. notas.txt is plain text, so it fails both the
    // «RIFF» and the «MThd» checks. roto.sf2 passes the RIFF check but cannot be loaded. roto.mid
    // has a header chunk cut short. carpeta is a folder, for the "es una carpeta" refusals.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write("notas.txt", "do re mi\n");
        // A RIFF header with nothing FluidSynth can read behind it.
        write("roto.sf2", QByteArray("RIFF\x10\x00\x00\x00sfbkLIST", 16) + QByteArray(8, 'x'));
        // An "MThd" chunk cut after its length.
        write("roto.mid", QByteArray("MThd\x00\x00\x00\x06\x00", 9));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("carpeta")));
    }

    // Creates or truncates the file in the temporary folder. A failed open stops only this helper,
    // because an ASSERT returns from the function it sits in.
    void write(const char* name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // parse_command_line takes the whole argv list, program name included, so the case tables list
    // only options and this prepends the name.
    static QStringList with_program(QStringList arguments) {
        arguments.prepend(QStringLiteral("tonvela"));
        return arguments;
    }
};

}  // namespace

// Every case must come back as a CommandLineError, never as a CommandLine. Its message must be
// exactly one line, or start with the given text when only the start can be known.
TEST_F(CommandLineTest, BadArgumentsGiveOneSpanishLine) {
    // The allowed ranges are asked of the synth engine at run time, so the expected text follows
    // whatever limits the linked FluidSynth reports. The out-of-range cases use one below the
    // minimum and one above the maximum.
    const auto period_size = synth::SynthEngine::integer_setting_range("audio.period-size");
    const auto periods = synth::SynthEngine::integer_setting_range("audio.periods");
    // Both ranges are dereferenced while building the case table, so a missing range has to stop
    // the test here.
    ASSERT_TRUE(period_size && periods);
    const QString size_range = QStringLiteral("de %1 a %2").arg(period_size->first).arg(period_size->second);
    const QString periods_range = QStringLiteral("de %1 a %2").arg(periods->first).arg(periods->second);

    struct Case {
        QStringList arguments;
        QString line;  // whole line, or its start when `prefix_only`
        bool prefix_only = false;
    };
    // "-x --help" shows that an unknown option is refused even when --help follows; only value
    // checks are skipped for --help. "--audio-periods 4 --midi" finds the missing value at the
    // last option. "256.5" and an int-overflowing "99999999999" get the same range message as any
    // non-integer.
    const std::vector<Case> cases = {
        {{"--foo"}, "tonvela: la opción «--foo» no existe; mirá «tonvela --help»"},
        {{"-x", "--help"}, "tonvela: la opción «-x» no existe; mirá «tonvela --help»"},
        {{"--soundfont"}, "tonvela: falta el valor de «--soundfont» (archivo)"},
        {{"--audio-periods", "4", "--midi"}, "tonvela: falta el valor de «--midi» (archivo)"},
        {{"--version=2"}, "tonvela: la opción «--version» no lleva valor"},
        {{"pieza.mid"}, "tonvela: argumento inesperado «pieza.mid»; mirá «tonvela --help»"},
        {{"--audio-driver", "nada"}, "tonvela: el controlador de audio «nada» no existe; disponibles: ", true},
        {{"--audio-driver", ""}, "tonvela: el controlador de audio «» no existe; disponibles: ", true},
        {{"--audio-period-size", "abc"}, "tonvela: --audio-period-size espera un número entero " + size_range + ", no «abc»"},
        {{"--audio-period-size", "256.5"}, "tonvela: --audio-period-size espera un número entero " + size_range + ", no «256.5»"},
        {{"--audio-period-size", QString::number(period_size->first - 1)},
         "tonvela: --audio-period-size espera un número entero " + size_range + ", no «" +
             QString::number(period_size->first - 1) + "»"},
        {{"--audio-periods=" + QString::number(periods->second + 1)},
         "tonvela: --audio-periods espera un número entero " + periods_range + ", no «" +
             QString::number(periods->second + 1) + "»"},
        {{"--audio-periods", "99999999999"}, "tonvela: --audio-periods espera un número entero " + periods_range + ", no «99999999999»"},
        {{"--soundfont", path("falta.sf2")}, "tonvela: el SoundFont «" + path("falta.sf2") + "» no existe"},
        {{"--soundfont", path("carpeta")}, "tonvela: el SoundFont «" + path("carpeta") + "» es una carpeta, no un archivo"},
        {{"--soundfont", path("notas.txt")},
         "tonvela: el SoundFont «" + path("notas.txt") + "» no es un SoundFont (no empieza por «RIFF»)"},
        {{"--soundfont", path("roto.sf2")}, "tonvela: el SoundFont «" + path("roto.sf2") + "» está incompleto", true},
        {{"--midi", path("falta.mid")}, "tonvela: el archivo MIDI «" + path("falta.mid") + "» no existe"},
        {{"--midi", path("notas.txt")},
         "tonvela: no se pudo abrir el archivo MIDI «" + path("notas.txt") +
             "»: no es un archivo MIDI estándar (no empieza por «MThd»)."},
        {{"--midi", path("roto.mid")}, "tonvela: no se pudo abrir el archivo MIDI «" + path("roto.mid") + "»: ", true},
        // The MIDI file is checked before the (slow) SoundFont load.
        {{"--soundfont", sine, "--midi", path("roto.mid")}, "tonvela: no se pudo abrir el archivo MIDI", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto result = parse_command_line(with_program(c.arguments));
        const auto* error = std::get_if<CommandLineError>(&result);
        ASSERT_NE(error, nullptr);
        // The absence of a newline is what makes the message the single line the program prints
        // before exiting.
        EXPECT_FALSE(error->message.contains('\n'));
        // These messages end in a list of drivers or a reason from FluidSynth, which the test
        // cannot know in advance. So it checks the fixed start and that something longer follows
        // it.
        if (c.prefix_only) {
            EXPECT_TRUE(error->message.startsWith(c.line)) << error->message.toStdString();
            EXPECT_GT(error->message.size(), c.line.size()) << "a reason follows";
        } else {
            EXPECT_EQ(error->message, c.line);
        }
    }
}

TEST_F(CommandLineTest, AnUnknownDriverListsEveryDriverFluidSynthOffers) {
    const auto result = parse_command_line(with_program({"--audio-driver", "nada"}));
    const QString message = std::get<CommandLineError>(result).message;
    const std::vector<std::string> drivers = synth::SynthEngine::available_audio_drivers();
    // With an empty list the loop below would check nothing, so the test needs at least one driver
    // to mean anything.
    ASSERT_FALSE(drivers.empty());
    for (const std::string& driver : drivers) {
        EXPECT_TRUE(message.contains(QString::fromStdString(driver))) << driver;
    }
}

// With only the program name, the result keeps what a default-constructed MainWindow::Options
// holds. The three audio settings stay unset optionals, audio starts, and no MIDI file is chosen.
TEST_F(CommandLineTest, NoOptionKeepsEveryDefault) {
    auto result = parse_command_line(with_program({}));
    const auto& line = std::get<CommandLine>(result);
    const gui::MainWindow::Options defaults;
    EXPECT_EQ(line.action, CommandLine::Action::run);
    EXPECT_EQ(line.window.soundfont_path, defaults.soundfont_path);
    EXPECT_FALSE(line.window.engine.audio_driver || line.window.engine.audio_period_size || line.window.engine.audio_periods);
    EXPECT_TRUE(line.window.engine.start_audio);
    EXPECT_FALSE(line.midi_path);
}

// This case covers both "--opt value" and "--opt=value", the single-dash "-midi" taken as
// "--midi", and the inclusive ends of the ranges: the largest period size and the smallest period
// count.
TEST_F(CommandLineTest, EveryOptionReachesTheWindowOptions) {
    const std::string driver = synth::SynthEngine::available_audio_drivers().front();
    const auto period_size = *synth::SynthEngine::integer_setting_range("audio.period-size");
    const auto periods = *synth::SynthEngine::integer_setting_range("audio.periods");
    // Both spellings of a value, "-word" as "--word", and the ends of the ranges.
    auto result = parse_command_line(with_program(
        {"--soundfont", sine, "-midi", scale, "--audio-driver=" + QString::fromStdString(driver),
         "--audio-period-size", QString::number(period_size.second), "--audio-periods=" + QString::number(periods.first)}));
    const auto* line = std::get_if<CommandLine>(&result);
    ASSERT_NE(line, nullptr) << std::get<CommandLineError>(result).message.toStdString();
    EXPECT_EQ(line->action, CommandLine::Action::run);
    // The SoundFont is stored as a std::filesystem::path, so it is compared against one built from
    // the same macro.
    EXPECT_EQ(line->window.soundfont_path, std::filesystem::path(TONVELA_SINE_SF2));
    EXPECT_EQ(line->midi_path, scale);
    EXPECT_EQ(line->window.engine.audio_driver, driver);
    EXPECT_EQ(line->window.engine.audio_period_size, period_size.second);
    EXPECT_EQ(line->window.engine.audio_periods, periods.first);
    EXPECT_TRUE(line->window.engine.start_audio);
}

TEST_F(CommandLineTest, HelpAndVersionSkipTheValueChecks) {
    // "-h" together with "--version" and an unknown driver still gives help. Help wins over
    // version, and the bad driver value is never checked.
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"-h", "--version", "--audio-driver", "nada"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        auto result = parse_command_line(with_program(arguments));
        const auto& line = std::get<CommandLine>(result);
        EXPECT_EQ(line.action, CommandLine::Action::print_help);
        // The help text must open with the usage line before it lists the options.
        EXPECT_TRUE(line.output.startsWith("Uso: tonvela [opciones] [--tuning <afinación> [--kbm <archivo>]] [--tonic <nota>]"));
        // Each of these option spellings, value placeholder included, must appear somewhere in the
        // help output.
        for (const char* option : {"--help", "--version", "--soundfont <archivo>", "--midi <archivo>", "--audio-driver <nombre>",
                                   "--audio-period-size <n>", "--audio-periods <n>", "--print-tuning <afinación>",
                                   "--kbm <archivo>", "--tonic <nota>", "--reference <hz>", "--render <archivo.mid>",
                                   "--tuning <afinaciones>", "--instrument <banco:programa>", "--format <formato>",
                                   "--out <carpeta>"}) {
            EXPECT_TRUE(line.output.contains(QString::fromUtf8(option))) << option;
        }
    }
    // "-v" wins even though the MIDI file named after it does not exist: version, like help, skips
    // the file checks.
    for (const QStringList& arguments : {QStringList{"--version"}, QStringList{"-v", "--midi", "falta.mid"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        auto result = parse_command_line(with_program(arguments));
        const auto& line = std::get<CommandLine>(result);
        EXPECT_EQ(line.action, CommandLine::Action::print_version);
        // The version output is exactly "tonvela" followed by three dot-separated numbers and one
        // newline, with nothing else.
        EXPECT_TRUE(QRegularExpression("^tonvela \\d+\\.\\d+\\.\\d+\\n$").match(line.output).hasMatch())
            << line.output.toStdString();
    }
}

namespace {

// The CSV of --print-tuning as rows by key, after checking its shape.
std::vector<QString> csv_rows(const QString& csv) {
    // Splitting on '\n' gives the header, 128 rows and one empty piece, because the CSV ends with
    // a newline. That makes 130 pieces.
    QStringList lines = csv.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 130) << "header, 128 keys and the empty rest after the last newline";
    EXPECT_EQ(lines.front(), "key,frequency_hz,cents");
    EXPECT_TRUE(lines.back().isEmpty());
    std::vector<QString> rows;
    // The bound `key + 1 < lines.size()` keeps the reads in range when the output is short. The
    // size EXPECT above has already reported that case.
    for (int key = 0; key < 128 && key + 1 < lines.size(); ++key) {
        EXPECT_TRUE(lines[key + 1].startsWith(QString::number(key) + ',')) << lines[key + 1].toStdString();
        rows.push_back(lines[key + 1]);
    }
    // Padding with empty strings to 128 lets callers index any key from 0 to 127 without checking.
    // A missing row then fails as a mismatch against an empty row.
    rows.resize(128);
    return rows;
}

// Builds an expected row the way the CSV writes it: key, Hz with six decimals, and cents above
// MIDI0_FREQ_HZ with six decimals. Key 69 at 440 Hz gives "69,440.000000,6900.000000", matching
// the equal-temperament case.
QString row(int key, double hz) {
    return QStringLiteral("%1,%2,%3").arg(key).arg(hz, 0, 'f', 6).arg(1200.0 * std::log2(hz / tuning::MIDI0_FREQ_HZ), 0, 'f', 6);
}

}  // namespace

TEST_F(CommandLineTest, PrintTuningWritesEveryKeyAsCsv) {
    // A Scala scale: a description line, a count of 7, then the seven degrees, where the last
    // (2/1) is the period. With tonic D4 at 300 Hz, key 66 is degree 4 (3/2), giving 450. Key 55
    // is one period down, giving 150. Key 50 is twelve keys down, which is two periods down and up
    // to degree 2: 300/4·5/4 = 93.75.
    write("justa.scl", "Justa\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    // A Scala keyboard mapping: map size 12; keys 48 to 84 sound; middle note 60; key 69 at 440
    // Hz; period at degree 7; then one entry per key, with x for a silent key. A4 maps to degree 5
    // (5/3), so C4 is 440·3/5 = 264. E4 is degree 2, giving 330, and key 84 is two periods up,
    // giving 1056. Key 61 is x, and keys 47 and 85 lie outside the range, so each gets empty
    // fields.
    write("blancas.kbm", "12\n48\n84\n60\n69\n440\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    // 440·2^(−9/12): the equal-tempered C4 that the tonic defaults to when --tonic and --reference
    // are absent.
    const double c4 = 261.6255653005986;  // equal-tempered, A4 = 440 Hz
    struct Case {
        QStringList arguments;
        std::vector<QString> expected_rows;  // each found at its key
    };
    // Pythagorean on A4 puts E5 (key 76) a pure 3/2 above 440, giving 660. The tonic spellings map
    // F#3 to 54, Bb4 to 70, lower-case c-1 to 0, G9 to the top key 127, and the bare number "61"
    // to key 61. "1e2" is accepted as 100.
    const std::vector<Case> cases = {
        {{"--print-tuning", "equal"}, {"0,8.175799,0.000000", "60,261.625565,6000.000000", "69,440.000000,6900.000000"}},
        // Quarter-comma meantone's major third is a pure 5/4 above the tonic.
        {{"--print-tuning", "meantone"}, {row(64, c4 * 5 / 4), row(72, c4 * 2)}},
        // The name --render writes into its files leads back to the same tuning.
        {{"--print-tuning", "mesotonico"}, {row(64, c4 * 5 / 4), row(72, c4 * 2)}},
        {{"--print-tuning", "pythagorean", "--tonic", "A4", "--reference", "440"}, {row(69, 440.0), row(76, 660.0)}},
        {{"--print-tuning", "equal", "--tonic", "F#3", "--reference", "100"}, {row(54, 100.0)}},
        {{"--print-tuning", "equal", "--tonic", "Bb4", "--reference", "1e2"}, {row(70, 100.0)}},
        {{"--print-tuning", "equal", "--tonic", "c-1", "--reference", "100"}, {row(0, 100.0)}},
        {{"--print-tuning", "equal", "--tonic", "G9", "--reference", "100"}, {row(127, 100.0)}},
        {{"--print-tuning", "equal", "--tonic", "61", "--reference", "100.5"}, {row(61, 100.5)}},
        {{"--print-tuning", path("justa.scl"), "--tonic", "D4", "--reference", "300"}, {row(62, 300.0), row(66, 450.0), row(55, 150.0), row(50, 93.75)}},
        {{"--print-tuning", path("justa.scl"), "--kbm", path("blancas.kbm")},
         {row(60, 264.0), row(64, 330.0), "61,,", "47,,", "85,,", row(84, 1056.0)}},
        // A scale of the shipped library, by its name.
        {{"--print-tuning", "werckmeister5", "--tonic", "C4", "--reference", "200"}, {row(69, 200.0 * std::exp2(0.75))}},  // A is 900 cents above C
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto result = parse_command_line(with_program(c.arguments));
        const auto* line = std::get_if<CommandLine>(&result);
        ASSERT_NE(line, nullptr) << std::get<CommandLineError>(result).message.toStdString();
        EXPECT_EQ(line->action, CommandLine::Action::print_tuning);
        const std::vector<QString> rows = csv_rows(line->output);
        for (const QString& expected : c.expected_rows) {
            // The key is read from the expected row's first field, so every expected row is
            // compared at its own index.
            const int key = expected.section(',', 0, 0).toInt();
            EXPECT_EQ(rows[static_cast<std::size_t>(key)].toStdString(), expected.toStdString());
        }
    }
}

TEST_F(CommandLineTest, PrintTuningRefusesWhatItCannotPrint) {
    write("rota.scl", "Rota\n2\n3/2\nabc\n");
    // The sixth line, the reference frequency, is 0, below the 0.01 Hz minimum the message states.
    write("roto.kbm", "12\n0\n127\n60\n69\n0\n12\n");
    write("justa.scl", "Justa\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    write("hueco.kbm", "12\n0\n127\n60\n60\n440\n7\n0\n1\n\n2\n");
    struct Case {
        QStringList arguments;
        QString line;
    };
    // G#9 would be key 128, one past the top, and is refused like "128". "440,0" is refused
    // because only a decimal point is accepted. For the window, --reference is held to 20–20000
    // Hz, narrower than the 0.01–1000000 Hz of --print-tuning. The window also takes one tuning
    // only.
    const std::vector<Case> cases = {
        {{"--print-tuning"}, "tonvela: falta el valor de «--print-tuning» (afinación)"},
        {{"--print-tuning", "nada"},
         "tonvela: la afinación «nada» no existe: no es una incorporada (equal, pythagorean, meantone, werckmeister3, "
         "just_5limit, harmonic_series), ni una escala de tunings/, ni un archivo"},
        {{"--print-tuning", path("carpeta")}, "tonvela: la escala «" + path("carpeta") + "» es una carpeta, no un archivo"},
        {{"--print-tuning", path("rota.scl")},
         "tonvela: no se pudo leer la escala «" + path("rota.scl") +
             "»: línea 4: se esperaba una razón n/d, un número entero o un valor en cents, no «abc»."},
        {{"--print-tuning", path("justa.scl"), "--kbm", path("roto.kbm")},
         "tonvela: no se pudo leer el mapa de teclado «" + path("roto.kbm") +
             "»: línea 6: la frecuencia de referencia debe estar entre 0.01 y 1000000 Hz, no «0»."},
        {{"--print-tuning", path("justa.scl"), "--kbm", path("hueco.kbm")},
         "tonvela: no se pudo leer el mapa de teclado «" + path("hueco.kbm") +
             "»: línea 10: línea en blanco entre las entradas del mapa: cada línea es la entrada de una tecla (usá «x» "
             "para una tecla que no suena)."},
        {{"--print-tuning", path("justa.scl"), "--kbm", path("falta.kbm")},
         "tonvela: el mapa de teclado «" + path("falta.kbm") + "» no existe"},
        {{"--print-tuning", "meantone", "--kbm", path("roto.kbm")},
         "tonvela: --kbm se aplica a una escala de Scala (.scl), no a la afinación incorporada «meantone»"},
        {{"--print-tuning", path("justa.scl"), "--kbm", path("roto.kbm"), "--tonic", "C4"},
         "tonvela: --tonic y --reference no se usan con --kbm: el mapa de teclado fija su nota y su frecuencia de referencia"},
        {{"--print-tuning", "equal", "--tonic", "H4"},
         "tonvela: --tonic espera una nota como C4, F#3, Bb4, Do4 o Sib3, o un número MIDI de 0 a 127, no «H4»"},
        {{"--print-tuning", "equal", "--tonic", "G#9"},
         "tonvela: --tonic espera una nota como C4, F#3, Bb4, Do4 o Sib3, o un número MIDI de 0 a 127, no «G#9»"},
        {{"--print-tuning", "equal", "--tonic", "128"},
         "tonvela: --tonic espera una nota como C4, F#3, Bb4, Do4 o Sib3, o un número MIDI de 0 a 127, no «128»"},
        {{"--print-tuning", "equal", "--reference", "440,0"},
         "tonvela: --reference espera una frecuencia en Hz de 0.01 a 1000000, con punto decimal, no «440,0»"},
        {{"--print-tuning", "equal", "--reference", "0"},
         "tonvela: --reference espera una frecuencia en Hz de 0.01 a 1000000, con punto decimal, no «0»"},
        {{"--kbm", path("roto.kbm")}, "tonvela: --kbm se usa con --print-tuning o con --tuning y una escala de Scala (.scl)"},
        {{"--tuning", "equal", "--reference", "20001"},
         "tonvela: --reference espera para la ventana una frecuencia de 20 a 20000 Hz, no «20001»"},
        {{"--tuning", "equal,meantone"}, "tonvela: --tuning espera una sola afinación para la ventana"},
        {{"--tuning", "meantone", "--kbm", path("roto.kbm")},
         "tonvela: --kbm se aplica a una escala de Scala (.scl), no a la afinación incorporada «meantone»"},
        {{"--tuning", "nada"},
         "tonvela: la afinación «nada» no existe: no es una incorporada (equal, pythagorean, meantone, werckmeister3, "
         "just_5limit, harmonic_series), ni una escala de tunings/, ni un archivo"},
    };
    // Here the whole message must match, with no prefix-only cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto result = parse_command_line(with_program(c.arguments));
        const auto* error = std::get_if<CommandLineError>(&result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message.toStdString(), c.line.toStdString());
    }
}

TEST_F(CommandLineTest, TheWindowStartsOnTheTuningTonicAndReferenceGiven) {
    struct Case {
        QStringList arguments;
        std::optional<std::string> tuning;
        std::optional<int> tonic;
        std::optional<double> reference;
    };
    // "mesotonico" resolves to the id "meantone". Eb4 is 63, the solfège "Do4" is 60 and "Sib3" is
    // 58. Options not given stay empty optionals, so the window keeps its own defaults.
    const std::vector<Case> cases = {
        {{}, {}, {}, {}},
        {{"--tuning", "mesotonico", "--tonic", "Eb4"}, "meantone", 63, {}},
        {{"--tuning", "werckmeister3", "--tonic", "Do4", "--reference", "256"}, "werckmeister3", 60, 256.0},
        {{"--tonic", "Sib3"}, {}, 58, {}},
        {{"--reference", "415"}, {}, {}, 415.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto result = parse_command_line(with_program(c.arguments));
        const auto* line = std::get_if<CommandLine>(&result);
        ASSERT_NE(line, nullptr) << std::get<CommandLineError>(result).message.toStdString();
        EXPECT_EQ(line->action, CommandLine::Action::run);
        EXPECT_EQ(line->window.start_tuning, c.tuning);
        EXPECT_EQ(line->window.start_tonic, c.tonic);
        EXPECT_EQ(line->window.start_reference, c.reference);
        // Built-in tunings travel as an id, never as a scale file.
        EXPECT_FALSE(line->window.start_tuning_file);
    }
    // A Scala scale of the library is loaded by the window.
    const auto library = parse_command_line(with_program({"--tuning", "vallotti"}));
    ASSERT_TRUE(std::holds_alternative<CommandLine>(library));
    // A scale from the shipped library is passed to the window as its .scl file path, not as an
    // id.
    EXPECT_EQ(std::get<CommandLine>(library).window.start_tuning_file->filename(), "vallotti.scl");
}

// wants_print_tuning reads raw argc/argv and only answers whether --print-tuning is present.
TEST(CommandLine, WantsPrintTuningInEverySpellingTheParserTakes) {
    struct Case {
        std::vector<const char*> arguments;
        bool wanted;
    };
    // The single-dash and "=value" spellings count. A longer option that merely starts with the
    // name does not, and nothing after "--" is read as an option.
    const std::vector<Case> cases = {
        {{"tonvela", "--print-tuning", "equal"}, true},
        {{"tonvela", "-print-tuning", "equal"}, true},
        {{"tonvela", "--print-tuning=equal"}, true},
        {{"tonvela"}, false},
        {{"tonvela", "--print-tunings"}, false},
        {{"tonvela", "--", "--print-tuning"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::wants_print_tuning(static_cast<int>(c.arguments.size()), c.arguments.data()), c.wanted)
            << c.arguments.back();
    }
}

// --render: every value checked before anything renders, one job per tuning
// with its file's name.
TEST_F(CommandLineTest, RenderNamesOneFilePerTuningWithTheChosenTonicAndInstrument) {
    // A scale file whose name has a capital and a space; its output name becomes "justa_menor".
    write("Justa Menor.scl", "Justa menor\n7\n9/8\n6/5\n4/3\n3/2\n8/5\n9/5\n2/1\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("salida")));
    const QString out = path("salida");
    // A space after a comma is accepted, and the repeated "equal" is dropped, which is why only
    // three jobs follow.
    auto result = parse_command_line(with_program({"--render", scale, "--tuning", "equal, meantone," + path("Justa Menor.scl") + ",equal",
                                                   "--tonic", "D4", "--reference", "300", "--soundfont", sine,
                                                   "--instrument", "1:0", "--format", "wav24", "--out", out}));
    const auto* line = std::get_if<CommandLine>(&result);
    ASSERT_NE(line, nullptr) << std::get<CommandLineError>(result).message.toStdString();
    EXPECT_EQ(line->action, CommandLine::Action::render);
    const app::RenderCommand& render = line->render;
    EXPECT_EQ(render.source.soundfont, std::filesystem::path(TONVELA_SINE_SF2));
    EXPECT_EQ(std::pair(render.source.bank, render.source.program), std::pair(1, 0));
    EXPECT_EQ(render.format, render::AudioFormat::wav24);
    // The MIDI performance is already read into actions during parsing, before any job runs.
    EXPECT_FALSE(render.performance.actions.empty());
    ASSERT_EQ(render.jobs.size(), 3U);  // equal once
    const std::filesystem::path folder = out.toStdString();
    // Each output is named from the MIDI stem, the tuning's Spanish name and the tonic's letter,
    // with the extension of the chosen format.
    EXPECT_EQ(render.jobs[0].output, folder / "escala_do_mayor-igual-D.wav");
    EXPECT_EQ(render.jobs[1].output, folder / "escala_do_mayor-mesotonico-D.wav");
    EXPECT_EQ(render.jobs[2].output, folder / "escala_do_mayor-justa_menor-D.wav");
    // D4 at 300 Hz. In equal temperament F4 is 300 cents above; in the
    // seven-note scale each key is the next degree: E4 the 6/5, D3 twelve
    // degrees (an octave and five degrees) below, 6/5 / 4.
    EXPECT_DOUBLE_EQ(render.jobs[0].key_frequencies[62], 300.0);
    EXPECT_NEAR(render.jobs[0].key_frequencies[65], 300.0 * std::exp2(0.25), 1e-9);
    EXPECT_NEAR(render.jobs[2].key_frequencies[64], 360.0, 1e-9);
    EXPECT_NEAR(render.jobs[2].key_frequencies[50], 90.0, 1e-9);
    // Parsing writes nothing; the output folder is still empty.
    EXPECT_TRUE(QDir(out).isEmpty());

    // "all" expands to the six built-in tunings, with the default instrument and format.
    auto all = parse_command_line(with_program({"--render", scale, "--tuning", "all", "--soundfont", sine, "--out", out}));
    const auto* defaults = std::get_if<CommandLine>(&all);
    ASSERT_NE(defaults, nullptr) << std::get<CommandLineError>(all).message.toStdString();
    EXPECT_EQ(std::pair(defaults->render.source.bank, defaults->render.source.program),
              std::pair(settings::DEFAULT_INSTRUMENT_BANK, settings::DEFAULT_INSTRUMENT_PROGRAM));
    EXPECT_EQ(defaults->render.format, render::AudioFormat::flac24);
    std::vector<std::string> names;
    for (const render::RenderJob& job : defaults->render.jobs) names.push_back(job.output.filename().string());
    // The jobs follow the built-in order, and the tonic letter is C when no --tonic is given.
    EXPECT_EQ(names, (std::vector<std::string>{"escala_do_mayor-igual-C.flac", "escala_do_mayor-pitagorica-C.flac",
                                               "escala_do_mayor-mesotonico-C.flac", "escala_do_mayor-werckmeister3-C.flac",
                                               "escala_do_mayor-justa-C.flac", "escala_do_mayor-armonica-C.flac"}));
    // C4 at its equal-tempered pitch by default, as in the window.
    EXPECT_NEAR(defaults->render.jobs[0].key_frequencies[69], 440.0, 1e-9);
}

TEST_F(CommandLineTest, RenderRefusesWhatItCannotRenderInOneSpanishLine) {
    const QString out = dir.path();
    // A valid render line, so each case below adds exactly one bad value or option to it.
    const QStringList base = {"--render", scale, "--soundfont", sine, "--out", out};
    struct Case {
        QStringList arguments;
        QString line;
    };
    // "equal,,meantone" is refused for its empty entry. The bank range 0–16383 and program range
    // 0–127 are checked before the SoundFont is asked whether it has "7:3". --midi, --print-tuning
    // and a lone --out are refused in render's company.
    const std::vector<Case> cases = {
        {{"--render", scale, "--out", out}, "tonvela: --render necesita --tuning con una o más afinaciones, o «all»"},
        {{"--render", scale, "--tuning", "equal"}, "tonvela: --render necesita --out con la carpeta donde escribir"},
        {base + QStringList{"--tuning", "equal,,meantone"},
         "tonvela: --tuning espera afinaciones separadas por comas, sin huecos, no «equal,,meantone»"},
        {base + QStringList{"--tuning", "equal,nada"},
         "tonvela: la afinación «nada» no existe: no es una incorporada (equal, pythagorean, meantone, werckmeister3, "
         "just_5limit, harmonic_series), ni una escala de tunings/, ni un archivo"},
        {base + QStringList{"--tuning", "equal", "--format", "mp3"}, "tonvela: --format espera flac, wav24 o wav, no «mp3»"},
        {base + QStringList{"--tuning", "equal", "--instrument", "0-78"},
         "tonvela: --instrument espera banco:programa, como 0:78, con el banco de 0 a 16383 y el programa de 0 a 127, no «0-78»"},
        {base + QStringList{"--tuning", "equal", "--instrument", "0:128"},
         "tonvela: --instrument espera banco:programa, como 0:78, con el banco de 0 a 16383 y el programa de 0 a 127, no «0:128»"},
        {base + QStringList{"--tuning", "equal", "--instrument", "7:3"},
         "tonvela: el SoundFont «" + sine + "» no tiene el instrumento del banco 7, programa 3"},
        {base + QStringList{"--tuning", "equal", "--tonic", "H4"},
         "tonvela: --tonic espera una nota como C4, F#3, Bb4, Do4 o Sib3, o un número MIDI de 0 a 127, no «H4»"},
        {{"--render", path("falta.mid"), "--tuning", "equal", "--out", out}, "tonvela: el archivo MIDI «" + path("falta.mid") + "» no existe"},
        {{"--render", path("roto.mid"), "--tuning", "equal", "--out", out},
         "tonvela: no se pudo abrir el archivo MIDI «" + path("roto.mid") + "»: un bloque dice ser más largo que el archivo (byte 4)."},
        {{"--render", scale, "--tuning", "equal", "--out", path("falta")}, "tonvela: la carpeta «" + path("falta") + "» no existe"},
        {{"--render", scale, "--tuning", "equal", "--out", path("notas.txt")}, "tonvela: «" + path("notas.txt") + "» no es una carpeta"},
        {{"--render", scale, "--tuning", "equal", "--out", out, "--soundfont", path("notas.txt")},
         "tonvela: el SoundFont «" + path("notas.txt") + "» no es un SoundFont (no empieza por «RIFF»)"},
        {{"--render", scale, "--tuning", "equal", "--out", out, "--soundfont", path("roto.sf2")},
         "tonvela: no se pudo cargar el SoundFont «" + path("roto.sf2") + "»"},
        {base + QStringList{"--tuning", "equal", "--midi", scale}, "tonvela: --midi no se usa con --render"},
        {base + QStringList{"--tuning", "equal", "--print-tuning", "equal"}, "tonvela: --print-tuning y --render no se usan juntas"},
        {{"--out", out}, "tonvela: --out solo se usa con --render"},
    };
    // The output folder is the fixture's folder and already holds its files. So the test snapshots
    // the entries, hidden ones included, and asserts at the end that no refusal added or removed
    // any.
    const QStringList before = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto result = parse_command_line(with_program(c.arguments));
        const auto* error = std::get_if<CommandLineError>(&result);
        ASSERT_NE(error, nullptr);
        // FluidSynth's own reason follows the broken SoundFont's line.
        EXPECT_TRUE(error->message.startsWith(c.line)) << error->message.toStdString();
        EXPECT_FALSE(error->message.contains(QLatin1Char('\n')));
    }
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// --tuner: the tuning chosen as --print-tuning chooses it (equal temperament
// on C4 without --tuning), the input and the time passed on as given.
TEST_F(CommandLineTest, TunerTakesItsTuningInputAndTime) {
    // A bare --tuner gets an empty input name, 10 seconds and equal temperament with A4 at 440 Hz.
    auto plain = parse_command_line(with_program({"--tuner"}));
    const auto* line = std::get_if<CommandLine>(&plain);
    ASSERT_NE(line, nullptr) << std::get<CommandLineError>(plain).message.toStdString();
    EXPECT_EQ(line->action, CommandLine::Action::tuner);
    EXPECT_TRUE(line->tuner.input.empty());
    EXPECT_DOUBLE_EQ(line->tuner.seconds, 10.0);
    // Keys 21 and 108 are the piano's ends. Each must sit at 440·2^((key−69)/12).
    for (int key : {21, 60, 69, 108}) {
        EXPECT_NEAR(line->tuner.key_frequencies[static_cast<std::size_t>(key)], 440.0 * std::exp2((key - 69) / 12.0), 1e-9)
            << key;
    }

    // The input is named by its description, and the time uses the "=value" form.
    auto chosen = parse_command_line(with_program({"--tuner", "--input", "Monitor of Null Output", "--seconds=2.5",
                                                   "--tuning", "meantone", "--tonic", "D4", "--reference", "300"}));
    line = std::get_if<CommandLine>(&chosen);
    ASSERT_NE(line, nullptr) << std::get<CommandLineError>(chosen).message.toStdString();
    EXPECT_EQ(line->tuner.input, "Monitor of Null Output");
    EXPECT_DOUBLE_EQ(line->tuner.seconds, 2.5);
    // D4 is key 62, so the reference 300 Hz lands on it; F#4 (key 66) is then 300·5/4 = 375.
    EXPECT_DOUBLE_EQ(line->tuner.key_frequencies[62], 300.0);
    // Quarter-comma meantone: a pure major third, 5/4, above the tonic.
    EXPECT_NEAR(line->tuner.key_frequencies[66], 375.0, 1e-9);

    auto help = parse_command_line(with_program({"--help"}));
    // The help text must also document the tuner options and its own usage line.
    for (const char* option : {"--tuner", "--input <entrada>", "--seconds <s>", "tonvela --tuner [--input <entrada>]"}) {
        EXPECT_TRUE(std::get<CommandLine>(help).output.contains(QString::fromUtf8(option))) << option;
    }
}

TEST_F(CommandLineTest, TunerRefusesBadValuesAndOptionsThatDoNotGoWithIt) {
    // Every --seconds refusal shares this start and differs only in the quoted value.
    const QString seconds_range = QStringLiteral("tonvela: --seconds espera un número de 0.1 a 3600, con punto decimal, no ");
    struct Case {
        QStringList arguments;
        QString line;
        bool prefix_only = false;
    };
    // "nan", a comma decimal, 0.05 and 3600.5 all fall outside 0.1–3600 or the decimal-point rule.
    // --kbm without a Scala tuning is refused before the file is read. The audio options of the
    // synth do not go with --tuner.
    const std::vector<Case> cases = {
        {{"--tuner", "--seconds", "0"}, seconds_range + "«0»"},
        {{"--tuner", "--seconds", "0.05"}, seconds_range + "«0.05»"},
        {{"--tuner", "--seconds", "3600.5"}, seconds_range + "«3600.5»"},
        {{"--tuner", "--seconds", "1,5"}, seconds_range + "«1,5»"},
        {{"--tuner", "--seconds", "nan"}, seconds_range + "«nan»"},
        {{"--tuner", "--seconds"}, "tonvela: falta el valor de «--seconds» (s)"},
        {{"--tuner", "--input", ""}, "tonvela: --input espera el nombre de una entrada de sonido"},
        {{"--tuner", "--tuning", "nada"}, "tonvela: la afinación «nada» no existe: ", true},
        {{"--tuner", "--tuning", "equal,meantone"}, "tonvela: --tuning espera una sola afinación para --tuner"},
        {{"--tuner", "--kbm", path("notas.txt")}, "tonvela: --kbm se usa con --tuning y una escala de Scala (.scl)"},
        {{"--tuner", "--tonic", "H4"}, "tonvela: --tonic espera una nota como C4", true},
        {{"--tuner", "--print-tuning", "equal"}, "tonvela: --tuner y --print-tuning no se usan juntas"},
        {{"--tuner", "--measure-instrument", "0:0"}, "tonvela: --tuner y --measure-instrument no se usan juntas"},
        {{"--tuner", "--soundfont", sine}, "tonvela: --soundfont no se usa con --tuner"},
        {{"--tuner", "--audio-driver", "alsa"}, "tonvela: --audio-driver no se usa con --tuner"},
        {{"--tuner=1"}, "tonvela: la opción «--tuner» no lleva valor"},
        {{"--input", "mic"}, "tonvela: --input solo se usa con --tuner"},
        {{"--print-tuning", "equal", "--seconds", "3"}, "tonvela: --seconds solo se usa con --tuner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto result = parse_command_line(with_program(c.arguments));
        const auto* error = std::get_if<CommandLineError>(&result);
        ASSERT_NE(error, nullptr);
        if (c.prefix_only) {
            EXPECT_TRUE(error->message.startsWith(c.line)) << error->message.toStdString();
        } else {
            EXPECT_EQ(error->message, c.line);
        }
    }
}

// tuner_csv_row writes time (3 decimals), key, note name with sharps, measured Hz and target Hz (3
// decimals each), and cents (2 decimals).
TEST(TunerCommand, RowsHaveDecimalPointsAndPlainNamesAndInputsAreFoundByIdOrDescription) {
    struct Row {
        double time_s;
        double hz;
        tuning::TunerTarget target;
        const char* text;
    };
    // −0.0063 cents prints "-0.01", while −0.004 rounds to zero and must print "0.00".
    const Row rows[] = {
        {1.25, 277.2, {61, 277.1826, 0.1087}, "1.250,61,C#4,277.200,277.183,0.11"},
        {0.0, 27.4999, {21, 27.5, -0.0063}, "0.000,21,A0,27.500,27.500,-0.01"},
        // Never "-0.00".
        {12.5, 440.0, {69, 440.0, -0.004}, "12.500,69,A4,440.000,440.000,0.00"},
    };
    for (const Row& row : rows) EXPECT_EQ(app::tuner_csv_row(row.time_s, row.hz, row.target), row.text);

    const std::vector<audio_capture::InputSource> sources = {
        {"alsa_input.usb", "Micrófono USB", false},
        {"test_sink.monitor", "Monitor of Null Output", true},
        {"Micrófono USB", "otra", false},
    };
    struct Lookup {
        const char* name;
        const char* id;  // nullptr: none
    };
    // Lookups match an exact id, an exact description or a description in other letter case.
    // "Micrófono USB" is the first device's description but the third device's id, so the third is
    // returned. A name that matches nothing gives an empty optional.
    const Lookup lookups[] = {
        {"test_sink.monitor", "test_sink.monitor"},
        {"Monitor of Null Output", "test_sink.monitor"},
        {"monitor of null output", "test_sink.monitor"},
        // An id wins over another device's description.
        {"Micrófono USB", "Micrófono USB"},
        {"nada", nullptr},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        const auto found = app::find_input_source(sources, lookup.name);
        if (lookup.id == nullptr) {
            EXPECT_FALSE(found.has_value());
        } else {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->id, lookup.id);
        }
    }
}

// --historical-keys keeps Werckmeister III on C whatever the tonic: with A4
// at 415 Hz, C-E stays its 390.2 c third and A-C# is 402.0 c; the bearing
// plan of that tuning says how fast its thirds beat.
TEST_F(CommandLineTest, HistoricalKeysAndTheBearingPlan) {
    // The difference of the cents column between two keys is the interval between them in cents.
    const auto cents = [](const std::vector<QString>& rows, int low, int high) {
        return rows[static_cast<std::size_t>(high)].section(',', 2, 2).toDouble() -
               rows[static_cast<std::size_t>(low)].section(',', 2, 2).toDouble();
    };
    // On an error this reports the message and returns a default CommandLine, so the remaining
    // checks still run instead of dereferencing null.
    const auto parsed = [&](const QStringList& arguments) {
        const auto result = parse_command_line(with_program(arguments));
        const auto* line = std::get_if<CommandLine>(&result);
        EXPECT_NE(line, nullptr) << std::get<CommandLineError>(result).message.toStdString();
        return line != nullptr ? *line : CommandLine{};
    };
    const CommandLine kept = parsed({"--print-tuning", "werckmeister3", "--tonic", "A4", "--reference", "415", "--historical-keys"});
    const std::vector<QString> rows = csv_rows(kept.output);
    EXPECT_EQ(rows[69].toStdString(), row(69, 415.0).toStdString());
    // With the table kept on C, C–E is the 390.225 cents of the fifth degree of CENTS_FROM_TONIC
    // in werckmeister.cpp.
    EXPECT_NEAR(cents(rows, 60, 64), 390.225, 1e-3);
    // From the same table, A is 888.27 and C# an octave up is 1290.225, so A–C# is 401.955.
    EXPECT_NEAR(cents(rows, 69, 73), 401.955, 1e-3);
    const CommandLine on_tonic = parsed({"--print-tuning", "werckmeister3", "--tonic", "A4", "--reference", "415"});
    // Without --historical-keys the table is laid on A, so A–C# takes the 390.225 third.
    EXPECT_NEAR(cents(csv_rows(on_tonic.output), 69, 73), 390.225, 1e-3);
    // The meantone's wolf between G# and Eb: C# is the low 76.0 c semitone.
    const CommandLine wolf = parsed({"--print-tuning", "meantone", "--historical-keys", "--wolf", "G#-Eb"});
    EXPECT_NEAR(cents(csv_rows(wolf.output), 60, 61), 76.049, 1e-3);

    const CommandLine plan =
        parsed({"--print-bearing-plan", "werckmeister3", "--tonic", "A4", "--reference", "415", "--historical-keys"});
    EXPECT_EQ(plan.action, CommandLine::Action::print_bearing_plan);
    // The plan is CSV whose header begins with a "section" column; check rows begin with "check,".
    EXPECT_TRUE(plan.output.startsWith(QStringLiteral("section,")));
    // F3-A3, the first major third of the checks, beats 1.873 times a second.
    const QStringList lines = plan.output.split(QLatin1Char('\n'));
    // The row is found by its section and both note names, so its position in the plan does not
    // matter.
    const auto third = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("check,")) && line.contains(QStringLiteral(",F3,")) &&
               line.contains(QStringLiteral(",A3,"));
    });
    ASSERT_NE(third, lines.end()) << plan.output.toStdString();
    EXPECT_TRUE(third->contains(QStringLiteral(",1.873,"))) << third->toStdString();
    // Limiting the range to C4–C5 puts C4 in the plan and leaves out F3.
    const CommandLine c4 = parsed({"--print-bearing-plan", "equal", "--from", "C4", "--to", "C5"});
    EXPECT_TRUE(c4.output.contains(QStringLiteral(",C4,"))) << c4.output.toStdString();
    EXPECT_FALSE(c4.output.contains(QStringLiteral(",F3,")));

    struct Refusal {
        QStringList arguments;
        QString line;
    };
    // --wolf only goes with --historical-keys and takes one of two spellings. --from goes only
    // with the bearing plan and needs a readable note.
    const std::vector<Refusal> refusals = {
        {{"--print-tuning", "meantone", "--wolf", "G#-Eb"}, "tonvela: --wolf se usa con --historical-keys"},
        {{"--print-tuning", "meantone", "--historical-keys", "--wolf", "Ab-Eb"},
         "tonvela: --wolf espera «F#-Db» o «G#-Eb», no «Ab-Eb»"},
        {{"--print-tuning", "equal", "--from", "F3"}, "tonvela: --from solo se usa con --print-bearing-plan"},
        {{"--print-bearing-plan", "equal", "--from", "Q3"}, "tonvela: --from espera una nota (F3, C4) o un número MIDI, no «Q3»"},
    };
    for (const Refusal& refusal : refusals) {
        const auto result = parse_command_line(with_program(refusal.arguments));
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(result)) << refusal.arguments.join(' ').toStdString();
        EXPECT_EQ(std::get<CommandLineError>(result).message, refusal.line);
    }
    // The plan's own refusals (a range too narrow, a scale of 19) come from
    // the plan, in one line.
    for (const QStringList& arguments : {QStringList{"--print-bearing-plan", "equal", "--from", "F3", "--to", "C4"},
                                         QStringList{"--print-bearing-plan", "edo19"}}) {
        // These refusals must still be a one-line "tonvela: " error, whatever the plan's reason
        // says.
        const auto result = parse_command_line(with_program(arguments));
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(result)) << arguments.join(' ').toStdString();
        EXPECT_TRUE(std::get<CommandLineError>(result).message.startsWith(QStringLiteral("tonvela: ")));
    }
}

// What --export-tuning writes, --print-tuning reads back as the same 128 keys;
// and a mapping may send keys past the scale's last degree, into the next period.
TEST_F(CommandLineTest, ExportTuningWritesFilesThatPrintTuningReadsBackAsTheSameKeys) {
    const auto parsed = [&](const QStringList& arguments) {
        const auto result = parse_command_line(with_program(arguments));
        const auto* line = std::get_if<CommandLine>(&result);
        EXPECT_NE(line, nullptr) << std::get<CommandLineError>(result).message.toStdString();
        return line != nullptr ? *line : CommandLine{};
    };
    // mid(1) drops the header, and SkipEmptyParts drops the empty piece after the last newline,
    // leaving one cents value per key.
    const auto cents_column = [](const QString& csv) {
        std::vector<double> cents;
        for (const QString& row : csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1)) cents.push_back(row.section(',', 2, 2).toDouble());
        return cents;
    };
    // The reference output that each exported file must reproduce: meantone with Eb4 at 310 Hz.
    const std::vector<double> expected =
        cents_column(parsed({"--print-tuning", "meantone", "--tonic", "Eb4", "--reference", "310"}).output);
    ASSERT_EQ(expected.size(), 128U);
    // One file per format. The scl and kbm pair is read back together, while tun and syx are each
    // read alone.
    for (const char* format : {"scl", "kbm", "tun", "syx"}) {
        const CommandLine line = parsed({"--export-tuning", "meantone", "--tonic", "Eb4", "--reference", "310", "--format",
                                         format, "--out", path("mesotonico.") + QString::fromLatin1(format)});
        ASSERT_EQ(line.action, CommandLine::Action::export_tuning);
        // run_export writes its messages to the given stream; a temporary file keeps them out of
        // the test output.
        std::FILE* said = std::tmpfile();
        EXPECT_EQ(app::run_export(line.export_tuning, said), 0);
        std::fclose(said);
    }
    struct ReadBack {
        QStringList arguments;
        double tolerance;
    };
    // The syx tolerance is one step of the 14-bit fraction of a semitone that an MIDI Tuning
    // Standard dump carries: 100/16384 cents.
    const std::vector<ReadBack> read_back = {
        {{"--print-tuning", path("mesotonico.scl"), "--kbm", path("mesotonico.kbm")}, 0.001},
        {{"--print-tuning", path("mesotonico.tun")}, 0.001},
        {{"--print-tuning", path("mesotonico.syx")}, 100.0 / 16384.0},
    };
    for (const ReadBack& back : read_back) {
        SCOPED_TRACE(back.arguments.join(' ').toStdString());
        const std::vector<double> cents = cents_column(parsed(back.arguments).output);
        ASSERT_EQ(cents.size(), 128U);
        for (std::size_t key = 0; key < 128; ++key) {
            if (expected[key] < 0.0) continue;  // below what an MTS dump can carry
            EXPECT_NEAR(cents[key], expected[key], back.tolerance) << key;
        }
    }

    // A four-note scale on a twelve-key mapping: key 71 is degree 11, the
    // 7/4 two periods up, at 100 Hz * 4 * 7/4.
    write("exact4.scl", "! exact4.scl\nCuatro notas\n4\n5/4\n3/2\n7/4\n2/1\n");
    // Map size 12 covering every key, C4 at 100 Hz as reference, and twelve entries mapping key i
    // above 60 to degree i. Degrees past the four-note scale carry into later periods.
    write("twelve-c-100.kbm", "12\n0\n127\n60\n60\n100.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    const QStringList rows =
        parsed({"--print-tuning", path("exact4.scl"), "--kbm", path("twelve-c-100.kbm")}).output.split(QLatin1Char('\n'));
    // The split keeps the header, so rows[n] is key n−1. Key 60 is 100 Hz, and key 65 is degree 5,
    // one period plus 5/4, giving 250.
    EXPECT_EQ(rows[61].section(',', 1, 1), QStringLiteral("100.000000"));
    EXPECT_EQ(rows[66].section(',', 1, 1), QStringLiteral("250.000000"));
    EXPECT_EQ(rows[72].section(',', 1, 1), QStringLiteral("700.000000"));

    struct Refusal {
        QStringList arguments;
        QString line;
    };
    // --export-tuning needs a format from its own list and an --out file whose folder exists and
    // which is not a folder itself.
    const std::vector<Refusal> refusals = {
        {{"--export-tuning", "meantone", "--out", path("x.scl")}, "tonvela: --export-tuning necesita --format scl, kbm, tun o syx"},
        {{"--export-tuning", "meantone", "--format", "mid", "--out", path("x.mid")},
         "tonvela: --format espera scl, kbm, tun o syx con --export-tuning, no «mid»"},
        {{"--export-tuning", "meantone", "--format", "tun"}, "tonvela: --export-tuning necesita --out con el archivo que se escribe"},
        {{"--export-tuning", "meantone", "--format", "tun", "--out", path("no-hay/x.tun")},
         QStringLiteral("tonvela: la carpeta de «%1» no existe").arg(path("no-hay/x.tun"))},
        {{"--export-tuning", "meantone", "--format", "tun", "--out", path("carpeta")},
         QStringLiteral("tonvela: --out «%1» es una carpeta: se espera un archivo").arg(path("carpeta"))},
        {{"--export-tuning", "meantone", "--print-tuning", "equal", "--format", "tun", "--out", path("x.tun")},
         "tonvela: --export-tuning y --print-tuning no se usan juntas"},
    };
    for (const Refusal& refusal : refusals) {
        const auto result = parse_command_line(with_program(refusal.arguments));
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(result)) << refusal.arguments.join(' ').toStdString();
        EXPECT_EQ(std::get<CommandLineError>(result).message, refusal.line);
    }
    // A file that cannot be written (even by root: /proc takes no new files) is said.
    const CommandLine denied = parsed({"--export-tuning", "meantone", "--format", "tun", "--out", "/proc/tonvela-prueba.tun"});
    std::FILE* said = std::tmpfile();
    // A write failure is reported by returning 1 and writing a one-line message to the stream.
    EXPECT_EQ(app::run_export(denied.export_tuning, said), 1);
    std::rewind(said);
    // Only the first line is read back, up to 511 characters, enough for the message's fixed
    // start.
    char text[512] = {};
    EXPECT_NE(std::fgets(text, sizeof text, said), nullptr);
    std::fclose(said);
    EXPECT_TRUE(QString::fromLocal8Bit(text).startsWith(QStringLiteral("tonvela: no se pudo escribir «/proc/tonvela-prueba.tun»: ")))
        << text;
}
