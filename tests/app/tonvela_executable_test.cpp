// The built program itself: what a user typing a command sees.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

struct ProgramRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// `environment_changes`: variables to set, or to remove when the value is empty.
ProgramRun run_tonvela(const QStringList& arguments, const std::map<QString, QString>& environment_changes = {}) {
    // A runtime folder of its own (made private, as Qt wants): without one Qt
    // writes a warning of its own on stderr.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const auto& [name, value] : environment_changes) {
        if (value.isEmpty()) {
            environment.remove(name);
        } else {
            environment.insert(name, value);
        }
    }

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TONVELA_EXECUTABLE), arguments);
    ProgramRun run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "tonvela did not exit";
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace

TEST(TonvelaExecutable, ABadValueExitsWithStatus2AndOneLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // FluidSynth refuses it, and then its DLS reader complains on stderr by itself.
    const QString broken_soundfont = dir.filePath(QStringLiteral("roto.sf2"));
    QFile file(broken_soundfont);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("RIFF\x10\x00\x00\x00sfbkLISTxxxxxxxx", 20));
    file.close();

    struct Case {
        QStringList arguments;
        QByteArray start;
    };
    const Case cases[] = {
        {{"--audio-periods", "4", "--audio-driver", "nada"}, "tonvela: el controlador de audio «nada» no existe; disponibles: "},
        {{"--soundfont", broken_soundfont}, "tonvela: FluidSynth no pudo cargar el SoundFont «" + broken_soundfont.toUtf8() + "»: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = run_tonvela(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.startsWith(c.start)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith('\n'));
    }
}

TEST(TonvelaExecutable, VersionGoesToStdoutWithStatus0) {
    const ProgramRun run = run_tonvela({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(QRegularExpression("^tonvela \\d+\\.\\d+\\.\\d+\\n$").match(QString::fromUtf8(run.out)).hasMatch())
        << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

// The tuning comes out as CSV on stdout and nothing needs a display, whatever
// the locale: a decimal point, never a comma.
TEST(TonvelaExecutable, PrintTuningWritesCsvWithoutAWindow) {
    const std::map<QString, QString> headless_spanish = {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                                                         {"LANG", "es_ES.UTF-8"}, {"LC_ALL", "es_ES.UTF-8"}};
    const ProgramRun run = run_tonvela({"--print-tuning", "meantone"}, headless_spanish);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.split('\n');
    ASSERT_EQ(lines.size(), 130);
    EXPECT_EQ(lines[0], "key,frequency_hz,cents");
    // E4 in quarter-comma meantone: a pure 5/4 above the equal-tempered C4.
    const double c4 = 440.0 * std::exp2(-9.0 / 12.0);
    const double e4 = c4 * 5.0 / 4.0;
    EXPECT_EQ(lines[65], QStringLiteral("64,%1,%2").arg(e4, 0, 'f', 6).arg(6000.0 + 1200.0 * std::log2(1.25), 0, 'f', 6).toUtf8());
    EXPECT_EQ(lines[65], "64,327.031957,6386.313714");
}

TEST(TonvelaExecutable, PrintTuningReadsAScalaFileOrSaysWhereItIsBroken) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    const QString good = write("tritava.scl", "! tritava.scl\r\nDos notas\r\n 2\r\n 5/3\r\n 3/1\r\n");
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
    EXPECT_EQ(refused.err, "tonvela: no se pudo leer la escala «" + broken.toUtf8() +
                               "»: línea 5: «3/0» no es una razón válida: se esperaba n/d o n, con n y d enteros positivos.\n");
}
