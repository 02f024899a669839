// The built program itself: what a user typing a command sees.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

ProgramRun run_tonvela(const QStringList& arguments) {
    // A runtime folder of its own (made private, as Qt wants): without one Qt
    // writes a warning of its own on stderr.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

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
