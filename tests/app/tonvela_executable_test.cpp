// The built program itself: what a user typing a command sees.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include <signal.h>
#include <sys/resource.h>

#include "../support/private_sound_server.h"
#include "../support/scoped_env.h"
#include "audio_capture/tuner_listener.h"
#include "config/settings.h"
#include "synth_engine/engine.h"

namespace {

// Outcome of one run of the program; status stays at -1 when the program was killed after the
// timeout or did not exit normally, so a crash can never pass for a real exit status.
struct ProgramRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// `environment_changes`: variables to set, or to remove when the value is empty.
// `in_child`: run in the child process before the program starts.
ProgramRun run_tonvela(const QStringList& arguments, const std::map<QString, QString>& environment_changes = {},
                       const std::function<void()>& in_child = {}) {
    // A runtime folder of its own (made private, as Qt wants): without one Qt
    // writes a warning of its own on stderr.
    QTemporaryDir runtime;
    // Starts from this test's own environment so PATH, HOME and the like reach the program; only
    // the variables named here and in environment_changes differ.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Defaults to the offscreen platform so runs never need a display; the headless maps used
    // below remove it again, and that works only because environment_changes is applied after
    // these defaults.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const auto& [name, value] : environment_changes) {
        // An empty value means "unset", e.g. {"DISPLAY", ""} removes DISPLAY rather than setting
        // it to an empty string.
        if (value.isEmpty()) {
            environment.remove(name);
        } else {
            environment.insert(name, value);
        }
    }

    QProcess process;
    process.setProcessEnvironment(environment);
    // The modifier runs in the forked child before the program replaces it, so limits and signal
    // settings made there apply to the program alone.
    if (in_child) process.setChildProcessModifier(in_child);
    process.start(QStringLiteral(TONVELA_EXECUTABLE), arguments);
    ProgramRun run;
    // Twenty seconds at most; a hung program is killed and then reaped by the second wait, and the
    // returned run keeps status -1 with empty output.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "tonvela did not exit";
        return run;
    }
    // A death by signal maps to -1, so tests that expect 130 after Ctrl+C use QProcess directly
    // and check the exit code themselves.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace

// Each refusal must exit with status 2, write nothing on stdout and exactly one newline-terminated
// line on stderr.
TEST(TonvelaExecutable, ABadValueExitsWithStatus2AndOneLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Shorter than its header says: refused before any library opens it.
    const QString broken_soundfont = dir.filePath(QStringLiteral("roto.sf2"));
    QFile file(broken_soundfont);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("RIFF\x10\x00\x00\x00sfbkLISTxxxxxxxx", 20));
    file.close();

    // Only the start of stderr is compared, because the tails (the list of available drivers, the
    // reason a file is incomplete) depend on the machine and the libraries.
    struct Case {
        QStringList arguments;
        QByteArray start;
    };
    const Case cases[] = {
        {{"--audio-periods", "4", "--audio-driver", "nada"}, "tonvela: el controlador de audio «nada» no existe; disponibles: "},
        {{"--render", "pieza.mid", "--tuning", "equal", "--out", dir.filePath("falta")}, "tonvela: el archivo MIDI «pieza.mid» no existe\n"},
        {{"--soundfont", broken_soundfont}, "tonvela: el SoundFont «" + broken_soundfont.toUtf8() + "» está incompleto: "},
        {{"--measure-instrument", "0:300"}, "tonvela: --measure-instrument espera banco:programa, como 0:78, "},
        {{"--measure-instrument", "0:78", "--soundfont", broken_soundfont},
         "tonvela: el SoundFont «" + broken_soundfont.toUtf8() + "» está incompleto: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = run_tonvela(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.startsWith(c.start)) << run.err.toStdString();
        // Exactly one newline together with endsWith('\n') means a single complete line, with no
        // trailing half-line.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith('\n'));
    }
}

TEST(TonvelaExecutable, VersionGoesToStdoutWithStatus0) {
    const ProgramRun run = run_tonvela({"--version"});
    EXPECT_EQ(run.status, 0);
    // Version must be three dot-separated numbers and nothing else, e.g. "tonvela 1.2.3\n".
    EXPECT_TRUE(QRegularExpression("^tonvela \\d+\\.\\d+\\.\\d+\\n$").match(QString::fromUtf8(run.out)).hasMatch())
        << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

// The tuning comes out as CSV on stdout and nothing needs a display, whatever
// the locale: a decimal point, never a comma.
TEST(TonvelaExecutable, PrintTuningWritesCsvWithoutAWindow) {
    // Removing QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY leaves no way to open a window, and
    // the Spanish locale would write a comma as decimal separator if the program used it.
    const std::map<QString, QString> headless_spanish = {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                                                         {"LANG", "es_ES.UTF-8"}, {"LC_ALL", "es_ES.UTF-8"}};
    const ProgramRun run = run_tonvela({"--print-tuning", "meantone"}, headless_spanish);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.split('\n');
    // Header plus 128 keys plus the empty piece after the final newline: 1 + 128 + 1 = 130.
    ASSERT_EQ(lines.size(), 130);
    EXPECT_EQ(lines[0], "key,frequency_hz,cents");
    // E4 in quarter-comma meantone: a pure 5/4 above the equal-tempered C4.
    const double c4 = 440.0 * std::exp2(-9.0 / 12.0);
    const double e4 = c4 * 5.0 / 4.0;
    // Cents count from key 0 at 0, so C4 (key 60) is at 6000 and E4 at 6000 + 1200 * log2(1.25) ≈
    // 6386.313714; row 65 is key 64 because row 0 is the header.
    EXPECT_EQ(lines[65], QStringLiteral("64,%1,%2").arg(e4, 0, 'f', 6).arg(6000.0 + 1200.0 * std::log2(1.25), 0, 'f', 6).toUtf8());
    // The literal repeats the computed line, so a change in the formula above cannot silently move
    // both sides together.
    EXPECT_EQ(lines[65], "64,327.031957,6386.313714");
}

TEST(TonvelaExecutable, WithoutADisplayHelpVersionAndRefusalsStillAnswerInSpanish) {
    const std::map<QString, QString> headless = {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                                                 {"LANG", "es_ES.UTF-8"}, {"LC_ALL", "es_ES.UTF-8"}};
    struct Case {
        QStringList arguments;
        int status;
        QByteArray out_start;
        QByteArray err_start;
    };
    // With no arguments the program would open its window, so headless it refuses with status 2
    // instead; help and version must still answer.
    const Case cases[] = {
        {{"--help"}, 0, "Uso: tonvela", ""},
        {{"-v"}, 0, "tonvela ", ""},
        {{"--frobnicate"}, 2, "", "tonvela: "},
        {{"--audio-periods", "x"}, 2, "", "tonvela: --audio-periods espera un número entero"},
        {{}, 2, "", "tonvela: no hay pantalla para la ventana"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = run_tonvela(c.arguments, headless);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(c.out_start)) << run.out.left(200).toStdString();
        EXPECT_TRUE(run.err.startsWith(c.err_start)) << run.err.toStdString();
        // Only refusals must fit in one line; the help text runs over many.
        if (c.status == 2) {
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        }
    }
}

TEST(TonvelaExecutable, MeasureInstrumentWritesCsvWithoutAWindowAndCachesIt) {
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    // A fresh XDG_CACHE_HOME makes the first run measure from scratch and lets the test look
    // inside the cache afterwards.
    const std::map<QString, QString> headless_spanish = {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                                                         {"LANG", "es_ES.UTF-8"}, {"LC_ALL", "es_ES.UTF-8"},
                                                         {"XDG_CACHE_HOME", cache.path()}};
    const QStringList arguments{"--measure-instrument", "0:78", "--soundfont", TONVELA_SINE_SF2};
    const ProgramRun run = run_tonvela(arguments, headless_spanish);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.split('\n');
    ASSERT_EQ(lines.size(), 130);
    EXPECT_EQ(lines[0], "key,offset_cents,vibrato_cents");
    // The project's sine is exact: every key that sounds is in tune, with no vibrato.
    for (int key = 21; key <= 108; ++key) {
        // Row index is key + 1 because row 0 holds the header.
        const QList<QByteArray> fields = lines[1 + key].split(',');
        ASSERT_EQ(fields.size(), 3) << lines[1 + key].toStdString();
        EXPECT_EQ(fields[0].toInt(), key);
        EXPECT_NEAR(fields[1].toDouble(), 0.0, 0.05) << lines[1 + key].toStdString();
        EXPECT_NEAR(fields[2].toDouble(), 0.0, 0.05) << lines[1 + key].toStdString();
    }
    // The measurement must leave files under the cache folder for the second run to read.
    EXPECT_FALSE(QDir(cache.path() + "/tonvela/entonacion").isEmpty());

    // The second run reads what the first one measured.
    const ProgramRun again = run_tonvela(arguments, headless_spanish);
    EXPECT_EQ(again.status, 0);
    // Identical output shows the cached values are read back exactly as they were written.
    EXPECT_EQ(again.out, run.out);
}

TEST(TonvelaExecutable, PrintTuningReadsAScalaFileOrSaysWhereItIsBroken) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The QFile closes when the lambda returns, so the text is flushed to disk before the program
    // reads it.
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    // CRLF line endings must be accepted; the scale has two degrees, 5/3 and a 3/1 period.
    const QString good = write("tritava.scl", "! tritava.scl\r\nDos notas\r\n 2\r\n 5/3\r\n 3/1\r\n");
    // Tonic D4 (key 62) sounds at 300 Hz, so key 63 is 300 * 5/3 = 500 Hz and key 64, one period
    // up, is 300 * 3 = 900 Hz.
    const ProgramRun run = run_tonvela({"--print-tuning", good, "--tonic", "D4", "--reference", "300"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.split('\n');
    ASSERT_EQ(lines.size(), 130);
    EXPECT_TRUE(lines[1 + 62].startsWith("62,300.000000,")) << lines[63].toStdString();
    EXPECT_TRUE(lines[1 + 63].startsWith("63,500.000000,")) << lines[64].toStdString();
    EXPECT_TRUE(lines[1 + 64].startsWith("64,900.000000,")) << lines[65].toStdString();

    const QString broken = write("rota.scl", "! rota.scl\nRota\n 2\n 5/3\n 3/0\n");
    const ProgramRun refused = run_tonvela({"--print-tuning", broken});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
    // The whole of stderr is compared, so the message must be one line with nothing before or
    // after it.
    EXPECT_EQ(refused.err, "tonvela: no se pudo leer la escala «" + broken.toUtf8() +
                               "»: línea 5: «3/0» no es una razón válida: se esperaba n/d o n, con n y d enteros positivos.\n");
}

namespace {

// A function: settings::MIDI_DIR is set by another file's static initialisation.
QString scale_midi() { return QString::fromStdString((tonvela::settings::MIDI_DIR / "escala_do_mayor.mid").string()); }
// The same headless Spanish environment as the tests above, shared by the render tests below.
const std::map<QString, QString> HEADLESS = {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                                             {"LANG", "es_ES.UTF-8"}, {"LC_ALL", "es_ES.UTF-8"}};

QStringList entries(const QString& folder) {
    // Hidden entries are listed too, so a leftover temporary dot-file counts as a file left
    // behind; sorting by name makes list comparisons independent of directory order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(TonvelaExecutable, RenderWritesOneFilePerTuningWithoutAWindow) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const ProgramRun run = run_tonvela({"--render", scale_midi(), "--tuning", "equal,meantone", "--soundfont", TONVELA_SINE_SF2,
                                        "--instrument", "0:0", "--out", out.path()},
                                       HEADLESS);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // One file per tuning, each named after the MIDI file and the tuning's Spanish name.
    EXPECT_EQ(entries(out.path()), (QStringList{"escala_do_mayor-igual-C.flac", "escala_do_mayor-mesotonico-C.flac"}));
    for (const QString& name : entries(out.path())) {
        QFile file(QDir(out.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(4), "fLaC") << name.toStdString();
        // More than 10000 bytes rules out a file holding little beyond its header.
        EXPECT_GT(file.size(), 10000) << name.toStdString();
        EXPECT_TRUE(run.err.contains("tonvela: escrito «" + QDir(out.path()).filePath(name).toUtf8() + "»\n"));
    }
    // Every stderr line, progress or report, carries the program's prefix.
    for (const QByteArray& line : run.err.trimmed().split('\n')) EXPECT_TRUE(line.startsWith("tonvela: ")) << line.toStdString();

    // Again into the same folder: each file takes the place of the one before, and says so.
    const ProgramRun again = run_tonvela({"--render", scale_midi(), "--tuning", "igual", "--soundfont", TONVELA_SINE_SF2,
                                          "--instrument", "0:0", "--out", out.path()},
                                         HEADLESS);
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("tonvela: escrito «" + QDir(out.path()).filePath("escala_do_mayor-igual-C.flac").toUtf8() +
                                   "», en lugar del que ya había\n"))
        << again.err.toStdString();
}

// A full disk, as a file-size limit on the program (SIGXFSZ ignored, so writes
// past it fail as on a full disk): status 1, the reason, no file at all.
TEST(TonvelaExecutable, RenderOntoAFullDiskExitsWithStatus1AndLeavesNoFile) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const ProgramRun run = run_tonvela({"--render", scale_midi(), "--tuning", "equal", "--soundfont", TONVELA_SINE_SF2,
                                        "--instrument", "0:0", "--format", "wav", "--out", out.path()},
                                       HEADLESS, [] {
                                           // Ignoring SIGXFSZ makes a write past the limit fail
                                           // with an error instead of killing the program, which
                                           // is how a full disk looks to it.
                                           signal(SIGXFSZ, SIG_IGN);
                                           // 64 KiB for both the soft and the hard limit, far
                                           // under the size the WAV would reach, so the write is
                                           // bound to fail partway.
                                           const rlimit limit{64 * 1024, 64 * 1024};
                                           setrlimit(RLIMIT_FSIZE, &limit);
                                       });
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith("tonvela: no se pudo escribir «" + QDir(out.path()).filePath("escala_do_mayor-igual-C.wav").toUtf8() +
                                 "»: el archivo supera el tamaño máximo permitido\n"))
        << run.err.toStdString();
    // The partly written WAV must have been removed; status 1 alone would not show that.
    EXPECT_TRUE(entries(out.path()).isEmpty()) << entries(out.path()).join(' ').toStdString();
}

// Ctrl+C while rendering: the files being written are removed, status 130.
TEST(TonvelaExecutable, AnInterruptedRenderLeavesNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One note held for half an hour: far longer to render than the test waits.
    QFile midi(dir.filePath("larga.mid"));
    ASSERT_TRUE(midi.open(QIODevice::WriteOnly));
    midi.write(QByteArray("MThd\0\0\0\6\0\0\0\1\0\1", 14));  // one tick per quarter note: half a second at 120 bpm
    const QByteArray track("\x00\x90\x3C\x64\x9C\x10\x80\x3C\x40\x00\xFF\x2F\x00", 13);  // 3600 ticks
    // The chunk length is three zero bytes and then track.size() in the last byte, which holds
    // only while the track stays under 256 bytes.
    midi.write(QByteArray("MTrk\0\0\0", 7) + char(track.size()) + track);
    midi.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("salida"));
    const QString out = dir.filePath("salida");

    QTemporaryDir runtime;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process.setProcessEnvironment(environment);
    // waitForReadyRead waits on the current read channel, so it must be stderr for the loop below
    // to wake on progress lines.
    process.setReadChannel(QProcess::StandardError);  // where the progress lines go
    process.start(QStringLiteral(TONVELA_EXECUTABLE), {"--render", midi.fileName(), "--tuning", "equal,just_5limit",
                                                       "--soundfont", TONVELA_SINE_SF2, "--instrument", "0:0", "--out", out});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray err;
    // Reads until a progress line has arrived, the program has ended, or 20 seconds pass with no
    // output; the next assertion says which case it was.
    while (!err.contains(" %\n") && process.state() == QProcess::Running && process.waitForReadyRead(20000)) {
        err += process.readAllStandardError();
    }
    // Reaching the 10 % line proves rendering had begun and files were open when SIGINT is sent.
    ASSERT_TRUE(err.contains("tonvela: 10 %\n")) << err.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    // Five seconds to react to SIGINT; 130 is the exit status expected for an interrupt.
    ASSERT_TRUE(process.waitForFinished(5000));
    err += process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_TRUE(err.endsWith("tonvela: cancelado: los archivos sin terminar se borraron\n")) << err.toStdString();
    // Both tunings' unfinished files must be gone, leaving the output folder empty.
    EXPECT_TRUE(entries(out).isEmpty()) << entries(out).join(' ').toStdString();
}

// --tuner against real sound servers: a private PulseAudio daemon whose null
// sink this test's synthesizer plays into, and none at all.
namespace {

// The description the private server gives its null sink's monitor.
std::string monitor_description(const tonvela::test::PrivateSoundServer& server) {
    // Points this process at the private server only while the sources are listed.
    const tonvela::test::ScopedEnv private_server("PULSE_SERVER", server.address());
    for (const auto& source : tonvela::audio_capture::list_input_sources()) {
        if (source.id == "private_sink.monitor") return source.name;
    }
    ADD_FAILURE() << "the private server has no monitor";
    return {};
}

}  // namespace

// A macro rather than a function because FAIL and GTEST_SKIP return from the test that uses it;
// with TONVELA_REQUIRE_PULSE set a missing daemon fails the test instead of skipping it.
#define START_PRIVATE_SERVER(server)                                                                             \
    if (!(server).start()) {                                                                                     \
        if (std::getenv("TONVELA_REQUIRE_PULSE") != nullptr) FAIL() << "a private PulseAudio daemon did not start"; \
        GTEST_SKIP() << "a private PulseAudio daemon did not start";                                             \
    }

TEST(TonvelaExecutable, TunerRefusalsAndAServerThatIsNotThereEachGiveOneLine) {
    tonvela::test::PrivateSoundServer server;
    START_PRIVATE_SERVER(server);
    const QString address = QString::fromStdString(server.address());
    const std::map<QString, QString> with_server = {{"PULSE_SERVER", address}, {"QT_QPA_PLATFORM", ""},
                                                    {"DISPLAY", ""}, {"LANG", "es_ES.UTF-8"}, {"LC_ALL", "es_ES.UTF-8"}};
    // A socket path that does not exist, so connecting fails at once.
    const std::map<QString, QString> no_server = {{"PULSE_SERVER", "unix:/nonexistent/tonvela-no-server"}};
    struct Case {
        QStringList arguments;
        // A reference to one of the two maps above, which outlive the cases array.
        const std::map<QString, QString>& environment;
        int status;
        QByteArray err;  // the whole of stderr
        QByteArray out;
    };
    // The server names its devices in the language it was started in.
    const QByteArray monitor = "private_sink.monitor («" + QByteArray::fromStdString(monitor_description(server)) + "»)";
    // Each case fixes stderr and stdout completely; with no server the default-input case still
    // writes the CSV header before failing.
    const Case cases[] = {
        {{"--tuner", "--seconds", "0"}, with_server, 2,
         "tonvela: --seconds espera un número de 0.1 a 3600, con punto decimal, no «0»\n", ""},
        {{"--tuner", "--input", "nada"}, with_server, 2,
         "tonvela: la entrada «nada» no existe; disponibles: " + monitor + "\n", ""},
        {{"--tuner", "--seconds", "1"}, no_server, 1,
         "tonvela: no se pudo escuchar la entrada predeterminada: no hay un servidor de sonido en marcha\n",
         "time_s,key,name,frequency_hz,target_hz,cents\n"},
        {{"--tuner", "--input", "mic"}, no_server, 1,
         "tonvela: no se pudieron listar las entradas de sonido: no hay un servidor de sonido en marcha\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = run_tonvela(c.arguments, c.environment);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, c.out);
    }
}

// A real run: A4 (a pure sine, 440 Hz) plays into the private server's null
// sink; `tonvela --tuner` on its monitor, named by its description, writes
// rows for A4 at 0 cents in equal temperament and, in Werckmeister III on C
// (whose A lies 11.73 cents under equal temperament's), +11.73 cents. Ctrl+C
// ends a long run at once, with its rows kept.
TEST(TonvelaExecutable, TunerWritesWhatItHearsAsCsvAndStopsOnCtrlC) {
    tonvela::test::PrivateSoundServer server;
    START_PRIVATE_SERVER(server);
    const QString address = QString::fromStdString(server.address());
    // Set in this process so the synthesizer created next plays into the private server's null
    // sink.
    const tonvela::test::ScopedEnv private_server("PULSE_SERVER", server.address());
    tonvela::synth::SynthEngine engine(TONVELA_SINE_SF2, tonvela::synth::SynthEngine::Options{});
    ASSERT_TRUE(engine.has_audio_driver());
    std::array<double, tonvela::synth::NUM_MIDI_KEYS> equal{};
    // Equal temperament as cents per key from key 0, e.g. key 69 at 6900.
    for (int key = 0; key < tonvela::synth::NUM_MIDI_KEYS; ++key) equal[static_cast<std::size_t>(key)] = 100.0 * key;
    engine.apply_tuning(equal, "equal");
    // Key 69 is A4; it sounds for the whole test, until note_off at the end.
    engine.note_on(69);
    const QString description = QString::fromStdString(monitor_description(server));

    struct Case {
        QStringList tuning;
        double cents;
    };
    // Werckmeister's A is 888.27 cents above C4 against 900 in equal temperament, so 1200 *
    // log2(440 / A) = 900 - 888.27 = 11.73 cents.
    const Case cases[] = {{{}, 0.0}, {{"--tuning", "werckmeister3"}, 1200.0 * std::log2(440.0 / (440.0 * std::exp2(-9.0 / 12.0) * std::exp2(888.27 / 1200.0)))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tuning.join(' ').toStdString());
        const ProgramRun run = run_tonvela(QStringList{"--tuner", "--input", description, "--seconds", "4"} + c.tuning,
                                           {{"PULSE_SERVER", address}, {"LANG", "es_ES.UTF-8"}, {"LC_ALL", "es_ES.UTF-8"}});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        QList<QByteArray> lines = run.out.split('\n');
        // An empty last piece after splitting means stdout ended with a newline.
        ASSERT_TRUE(lines.back().isEmpty()) << "every row ends in a newline";
        lines.removeLast();
        ASSERT_GE(lines.size(), 10) << run.out.toStdString();
        EXPECT_EQ(lines.front(), "time_s,key,name,frequency_hz,target_hz,cents");
        // Each row must be A4 (key 69) with three decimals for time and frequencies and two for
        // the signed cents.
        static const QRegularExpression ROW("^(\\d+\\.\\d{3}),69,A4,(\\d+\\.\\d{3}),(\\d+\\.\\d{3}),(-?\\d+\\.\\d{2})$");
        int near = 0;
        double previous_time = 0.0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QRegularExpressionMatch match = ROW.match(QString::fromUtf8(lines[i]));
            ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
            const double time = match.captured(1).toDouble();
            // Times must rise strictly and stay within the four requested seconds plus 0.1 s of
            // slack.
            EXPECT_GT(time, previous_time);
            EXPECT_LE(time, 4.1);
            previous_time = time;
            // A row counts as near when it reads within 0.05 Hz of 440 and within 0.1 cents of the
            // expected offset.
            if (std::abs(match.captured(2).toDouble() - 440.0) < 0.05 && std::abs(match.captured(4).toDouble() - c.cents) < 0.1) ++near;
        }
        // A loaded machine can make the synthesizer skip now and then.
        EXPECT_GE(near * 10, (lines.size() - 1) * 8) << run.out.toStdString();
    }

    QTemporaryDir runtime;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("PULSE_SERVER"), address);
    process.setProcessEnvironment(environment);
    // Sixty seconds and the default input: a run long enough that only Ctrl+C can end it within
    // the test.
    process.start(QStringLiteral(TONVELA_EXECUTABLE), {"--tuner", "--seconds", "60"});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    // Waits for the header and two rows, so SIGINT arrives in the middle of listening.
    while (out.count('\n') < 3 && process.state() == QProcess::Running && process.waitForReadyRead(15000)) {
        out += process.readAllStandardOutput();
    }
    ASSERT_GE(out.count('\n'), 3) << out.toStdString() << process.readAllStandardError().toStdString();
    const auto asked = std::chrono::steady_clock::now();
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(5000));
    // The program must stop within one second of SIGINT rather than finishing its current stretch
    // of listening.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
    out += process.readAllStandardOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    // Rows written before the interrupt are kept, and the output still ends on a complete line.
    EXPECT_TRUE(out.startsWith("time_s,key,name,frequency_hz,target_hz,cents\n"));
    EXPECT_TRUE(out.endsWith('\n'));
    EXPECT_TRUE(process.readAllStandardError().isEmpty());
    engine.note_off(69);
}
