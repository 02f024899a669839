// SoundFonts read while the window goes on, and the instrument's measured intonation.

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "gui/intonation_view.h"
#include "gui/main_window.h"
#include "gui/top_bar.h"
#include "window_fixture.h"

namespace tonvela::gui {
namespace {

// The large General MIDI SoundFont at its usual system path: the first and third tests need the
// file to be present, because they wait for it to finish reading or close the window while it is
// still being read.
const QString LARGE_SOUNDFONT = QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");

TEST(WindowSoundFont, ALargeSoundFontIsReadWhileTheOldOnePlaysAndProgressIsShown) {
    MainWindow window(test::window_options());
    const auto before = window.engine().soundfont_id();
    window.set_file_chooser([](QWidget*, const QString&, const QString&, const QString&) { return LARGE_SOUNDFONT; });
    // The chooser answers the large file without showing a dialog, so this click starts the read
    // straight away.
    QTest::mouseClick(window.top_bar()->soundfont_button(), Qt::LeftButton);
    // The click returns at once: the read has only begun.
    // Cut to the label's width; the tooltip names the file whole.
    EXPECT_TRUE(window.top_bar()->soundfont_label()->text().startsWith(QString::fromUtf8("Cargando «")))
        << window.top_bar()->soundfont_label()->text().toStdString();
    // The label ends in a percentage while the read goes on; the file name between the guillemets
    // can be cut to fit the label.
    EXPECT_TRUE(window.top_bar()->soundfont_label()->text().endsWith(QString::fromUtf8(" %")));
    EXPECT_TRUE(window.top_bar()->soundfont_label()->toolTip().contains(QString::fromUtf8("«FluidR3_GM.sf2»")));
    // Until the read ends, the engine keeps the SoundFont it had, and channel 0's instrument still
    // points at that same SoundFont, so notes go on sounding.
    EXPECT_EQ(window.engine().soundfont_id(), before);
    EXPECT_EQ(window.engine().channel_instrument(0)->soundfont_id, *before);

    // Reading the whole file can take a while, hence the 30-second limit; the label shows the bare
    // file name only once loading has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.top_bar()->soundfont_label()->text() == "FluidR3_GM.sf2"; }, 30000));
    // Once loaded, the engine's SoundFont id changes and channel 0 moves onto the new SoundFont.
    EXPECT_NE(window.engine().soundfont_id(), before);
    EXPECT_EQ(window.engine().channel_instrument(0)->soundfont_id, *window.engine().soundfont_id());
}

// Opening a FIFO for reading blocks until some process writes to it, so the two-second limit can
// only be met if the window checks the file type before opening. A folder has to fail the same
// check.
TEST(WindowSoundFont, AFifoOrAFolderIsRefusedAtOnceWithoutOpeningIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("x.sf2"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    MainWindow window(test::window_options());
    // Each path gets its own caught message, and the chooser is set again for each one, so the two
    // refusals stay apart.
    for (const QString& path : {fifo, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        test::MessageCatcher message;
        window.set_file_chooser([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(window.top_bar()->soundfont_button(), Qt::LeftButton);
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_TRUE(message.text.contains(QString::fromUtf8("no es un archivo normal"))) << message.text.toStdString();
        EXPECT_TRUE(message.text.contains("Sigue sonando el SoundFont anterior.")) << message.text.toStdString();
        // The label still names the SoundFont the test options loaded, so the refusal replaced
        // nothing.
        EXPECT_EQ(window.top_bar()->soundfont_label()->text(), "sine.sf2");
    }
}

// The clock starts just before the scope closes, so the elapsed time measures only the window's
// destruction while the read is still running.
TEST(WindowSoundFont, ClosingTheWindowDuringARead) {
    QElapsedTimer clock;
    {
        MainWindow window(test::window_options());
        window.set_file_chooser([](QWidget*, const QString&, const QString&, const QString&) { return LARGE_SOUNDFONT; });
        QTest::mouseClick(window.top_bar()->soundfont_button(), Qt::LeftButton);
        // A short wait lets the background read get properly under way before the window is
        // destroyed.
        QTest::qWait(20);
        clock.start();
    }
    // The read gives up within one part of the file.
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(WindowIntonation, IsMeasuredShownAndCanBeSwitchedOff) {
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    MainWindow::Options options = test::window_options();
    // Intonation is measured only when the options ask for it, and the results go to a temporary
    // cache folder.
    options.measure_intonation = true;
    options.intonation_cache_dir = cache.path().toStdString();
    MainWindow window(options);
    TopBar& bar = *window.top_bar();
    // The project's sine has no error of its own: corrected, nothing is left but rounding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.intonation_text().startsWith("Entonación: corregida"); }, 10000))
        << bar.intonation_text().toStdString();
    EXPECT_EQ(bar.intonation_text(), QString::fromUtf8("Entonación: corregida (±0.0 c)"));
    ASSERT_TRUE(window.engine().intonation());
    EXPECT_TRUE(window.engine().intonation()->pitched);
    // The cache folder is no longer empty after one measurement, so the result was written to
    // disk.
    EXPECT_FALSE(std::filesystem::is_empty(cache.path().toStdString()));

    // The action toggles correction: the first trigger switches it off and changes the text, and
    // the second switches it back on.
    bar.intonation_correction_action()->trigger();
    EXPECT_FALSE(window.engine().intonation_correction());
    EXPECT_EQ(bar.intonation_text(), QString::fromUtf8("Entonación: sin corregir"));
    bar.intonation_correction_action()->trigger();
    EXPECT_TRUE(window.engine().intonation_correction());

    // Another instrument is measured afresh; meanwhile it says so.
    test::choose_instrument(window, QString::fromUtf8("Violín"));
    // Choosing another instrument drops the old measurement at once, so the engine has none until
    // the new one arrives.
    EXPECT_FALSE(window.engine().intonation());
    EXPECT_EQ(bar.intonation_text(), QString::fromUtf8("Entonación: midiendo…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.intonation_text().startsWith("Entonación: corregida"); }, 10000));

    bar.intonation_view_action()->trigger();
    // The dialog is found as a child of the window, so the action created it with the window as
    // its parent.
    auto* dialog = window.findChild<IntonationDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Entonación del instrumento"));
    EXPECT_TRUE(dialog->summary_text().startsWith(QString::fromUtf8("Desvío del SoundFont antes de corregir"))) << dialog->summary_text().toStdString();
}

}  // namespace
}  // namespace tonvela::gui
