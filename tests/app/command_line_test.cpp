// The command line, parsed in-process: argument lists to options or to the one
// line the program prints before it exits with status 2.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "config/settings.h"

using namespace tonvela;
using app::CommandLine;
using app::CommandLineError;
using app::parse_command_line;

namespace {

struct CommandLineTest : ::testing::Test {
    QTemporaryDir dir;
    const QString sine = QStringLiteral(TONVELA_SINE_SF2);
    const QString scale = QString::fromStdString((settings::MIDI_DIR / "escala_do_mayor.mid").string());

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write("notas.txt", "do re mi\n");
        // A RIFF header with nothing FluidSynth can read behind it.
        write("roto.sf2", QByteArray("RIFF\x10\x00\x00\x00sfbkLIST", 16) + QByteArray(8, 'x'));
        // An "MThd" chunk cut after its length.
        write("roto.mid", QByteArray("MThd\x00\x00\x00\x06\x00", 9));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("carpeta")));
    }

    void write(const char* name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    static QStringList with_program(QStringList arguments) {
        arguments.prepend(QStringLiteral("tonvela"));
        return arguments;
    }
};

}  // namespace

TEST_F(CommandLineTest, BadArgumentsGiveOneSpanishLine) {
    const auto period_size = synth::SynthEngine::integer_setting_range("audio.period-size");
    const auto periods = synth::SynthEngine::integer_setting_range("audio.periods");
    ASSERT_TRUE(period_size && periods);
    const QString size_range = QStringLiteral("de %1 a %2").arg(period_size->first).arg(period_size->second);
    const QString periods_range = QStringLiteral("de %1 a %2").arg(periods->first).arg(periods->second);

    struct Case {
        QStringList arguments;
        QString line;  // whole line, or its start when `prefix_only`
        bool prefix_only = false;
    };
    const std::vector<Case> cases = {
        {{"--foo"}, "tonvela: la opción «--foo» no existe; vea «tonvela --help»"},
        {{"-x", "--help"}, "tonvela: la opción «-x» no existe; vea «tonvela --help»"},
        {{"--soundfont"}, "tonvela: falta el valor de «--soundfont» (archivo)"},
        {{"--audio-periods", "4", "--midi"}, "tonvela: falta el valor de «--midi» (archivo)"},
        {{"--version=2"}, "tonvela: la opción «--version» no lleva valor"},
        {{"pieza.mid"}, "tonvela: argumento inesperado «pieza.mid»; vea «tonvela --help»"},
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
        {{"--soundfont", path("roto.sf2")}, "tonvela: FluidSynth no pudo cargar el SoundFont «" + path("roto.sf2") + "»", true},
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
        EXPECT_FALSE(error->message.contains('\n'));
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
    ASSERT_FALSE(drivers.empty());
    for (const std::string& driver : drivers) {
        EXPECT_TRUE(message.contains(QString::fromStdString(driver))) << driver;
    }
}

TEST_F(CommandLineTest, NoOptionKeepsEveryDefault) {
    auto result = parse_command_line(with_program({}));
    const auto& line = std::get<CommandLine>(result);
    const gui::MainWindow::Options defaults;
    EXPECT_EQ(line.action, CommandLine::Action::run);
    EXPECT_EQ(line.window.soundfont_path, defaults.soundfont_path);
    EXPECT_FALSE(line.window.engine.audio_driver || line.window.engine.audio_period_size || line.window.engine.audio_periods);
    EXPECT_TRUE(line.window.engine.start_audio);
    EXPECT_FALSE(line.midi_path);
    EXPECT_EQ(line.soundfont_probe, nullptr);
}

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
    EXPECT_EQ(line->window.soundfont_path, std::filesystem::path(TONVELA_SINE_SF2));
    EXPECT_EQ(line->midi_path, scale);
    EXPECT_EQ(line->window.engine.audio_driver, driver);
    EXPECT_EQ(line->window.engine.audio_period_size, period_size.second);
    EXPECT_EQ(line->window.engine.audio_periods, periods.first);
    EXPECT_TRUE(line->window.engine.start_audio);
    // The probe has really loaded the file, and plays nothing.
    ASSERT_NE(line->soundfont_probe, nullptr);
    EXPECT_TRUE(line->soundfont_probe->has_soundfont());
    EXPECT_FALSE(line->soundfont_probe->has_audio_driver());
}

TEST_F(CommandLineTest, HelpAndVersionSkipTheValueChecks) {
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"-h", "--version", "--audio-driver", "nada"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        auto result = parse_command_line(with_program(arguments));
        const auto& line = std::get<CommandLine>(result);
        EXPECT_EQ(line.action, CommandLine::Action::print_help);
        EXPECT_TRUE(line.output.startsWith("Uso: tonvela [opciones]\n"));
        for (const char* option : {"--help", "--version", "--soundfont <archivo>", "--midi <archivo>", "--audio-driver <nombre>",
                                   "--audio-period-size <n>", "--audio-periods <n>"}) {
            EXPECT_TRUE(line.output.contains(QString::fromLatin1(option))) << option;
        }
    }
    for (const QStringList& arguments : {QStringList{"--version"}, QStringList{"-v", "--midi", "falta.mid"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        auto result = parse_command_line(with_program(arguments));
        const auto& line = std::get<CommandLine>(result);
        EXPECT_EQ(line.action, CommandLine::Action::print_version);
        EXPECT_TRUE(QRegularExpression("^tonvela \\d+\\.\\d+\\.\\d+\\n$").match(line.output).hasMatch())
            << line.output.toStdString();
    }
}
