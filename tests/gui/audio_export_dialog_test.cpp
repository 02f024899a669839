// "Exportar audio": the dialog driven by clicks over real renders with the
// sine SoundFont, and the transport's button that asks for it.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "gui/audio_export_dialog.h"
#include "gui/main_window.h"
#include "gui/top_bar.h"
#include "window_fixture.h"
#include "gui/file_paths.h"
#include "gui/midi_transport.h"
#include "synth_engine/engine.h"
#include "render/test_files.h"
#include "tuning_engine/registry.h"

namespace tonvela::gui::test {
namespace {

using render::test::ScratchFolder;
using render::test::TimedNote;
using render::test::write_midi;

// equal and meantone shown in the chart, just intonation not.
AudioExportRequest request_for(const std::filesystem::path& midi) {
    AudioExportRequest request;
    request.midi_path = to_qstring(midi);
    request.soundfont_path = TONVELA_SINE_SF2;
    request.bank = 0;
    request.program = 0;
    request.tonic_note = 62;
    request.reference_hz = 293.665;
    request.tunings = {{&tuning::get_tuning("equal"), true},
                       {&tuning::get_tuning("meantone"), true},
                       {&tuning::get_tuning("just_5limit"), false}};
    return request;
}

// The export's outcome, waited for with the event loop running.
QList<QVariant> wait_for_outcome(QSignalSpy& finished) {
    EXPECT_TRUE(finished.count() > 0 || finished.wait(30000));
    return finished.isEmpty() ? QList<QVariant>{} : finished.takeFirst();
}

TEST(AudioExportDialog, RendersTheChosenTuningsWithProgressAndNamesTheFiles) {
    ScratchFolder folder;
    const auto midi = folder.path() / "coral.mid";
    write_midi(midi, {{0.0, 1.0, 62}, {0.5, 1.5, 66}});
    const auto out = folder.path() / "salida";
    std::filesystem::create_directory(out);
    AudioExportDialog dialog(request_for(midi));
    dialog.show();

    ASSERT_EQ(dialog.tuning_boxes().size(), 3U);
    EXPECT_EQ(dialog.tuning_boxes()[0]->text(), QStringLiteral("Temperamento igual"));
    EXPECT_TRUE(dialog.tuning_boxes()[0]->isChecked());
    EXPECT_TRUE(dialog.tuning_boxes()[1]->isChecked());
    EXPECT_FALSE(dialog.tuning_boxes()[2]->isChecked());
    dialog.folder_edit()->setText(to_qstring(out));
    dialog.format_box()->setCurrentIndex(dialog.format_box()->findText(QStringLiteral("WAV, 24 bits")));

    QSignalSpy finished(&dialog, &AudioExportDialog::export_finished);
    QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
    ASSERT_TRUE(dialog.is_exporting());
    ASSERT_NE(dialog.progress_dialog(), nullptr);
    EXPECT_TRUE(dialog.progress_dialog()->isVisible());
    EXPECT_FALSE(dialog.export_button()->isEnabled());

    const QList<QVariant> outcome = wait_for_outcome(finished);
    ASSERT_EQ(outcome.size(), 3);
    const QStringList written = {"coral-igual-D.wav", "coral-mesotonico-D.wav"};
    EXPECT_EQ(outcome[0].toStringList(), written);
    EXPECT_TRUE(outcome[1].toStringList().isEmpty()) << outcome[1].toStringList().join('\n').toStdString();
    EXPECT_FALSE(outcome[2].toBool());
    EXPECT_EQ(dialog.progress_dialog(), nullptr);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"coral.mid", "salida"}));
    for (const QString& name : written) {
        const auto audio = render::test::read_audio(out / name.toStdString());
        EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24) << name.toStdString();
        EXPECT_GT(audio.left.size(), 44100U * 3 / 2) << name.toStdString();
    }

    ASSERT_NE(dialog.result_box(), nullptr);
    EXPECT_TRUE(dialog.result_box()->isVisible());
    for (const QString& name : written) EXPECT_TRUE(dialog.result_box()->text().contains(name));
    dialog.result_box()->button(QMessageBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(AudioExportDialog, CancelStopsTheExportAndRemovesPartialFiles) {
    ScratchFolder folder;
    const auto midi = folder.path() / "larga.mid";
    write_midi(midi, {{0.0, 1800.0, 62}});  // half an hour: far longer to render than the test waits
    AudioExportDialog dialog(request_for(midi));
    dialog.show();
    dialog.folder_edit()->setText(to_qstring(folder.path()));
    QSignalSpy finished(&dialog, &AudioExportDialog::export_finished);
    QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
    ASSERT_NE(dialog.progress_dialog(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.progress_dialog()->value() >= 1, 20000);

    auto* cancel = dialog.progress_dialog()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancelar"));
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(cancel, Qt::LeftButton);
    const QList<QVariant> outcome = wait_for_outcome(finished);
    EXPECT_LT(timer.elapsed(), 1000);
    ASSERT_EQ(outcome.size(), 3);
    EXPECT_TRUE(outcome[0].toStringList().isEmpty());
    EXPECT_TRUE(outcome[2].toBool());
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"larga.mid"}));
    ASSERT_NE(dialog.result_box(), nullptr);
    EXPECT_TRUE(dialog.result_box()->text().startsWith(QStringLiteral("Se canceló la exportación")));
}

TEST(AudioExportDialog, AFolderThatCannotTakeFilesIsSaidBeforeAnythingStarts) {
    ScratchFolder folder;
    const auto midi = folder.path() / "coral.mid";
    write_midi(midi, {{0.0, 0.5, 62}});
    AudioExportDialog dialog(request_for(midi));
    const auto missing = folder.path() / "no_existe";
    dialog.set_folder_chooser([&](QWidget*, const QString& title, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Carpeta para los archivos de audio"));
        return to_qstring(missing);
    });
    dialog.show();
    QTest::mouseClick(dialog.choose_folder_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.folder_edit()->text(), to_qstring(missing));
    QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
    EXPECT_FALSE(dialog.is_exporting());
    EXPECT_EQ(dialog.problem_label()->text(), QStringLiteral("La carpeta «%1» no existe.").arg(to_qstring(missing)));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"coral.mid"}));

    // No tuning, or no folder: nothing to export.
    for (QCheckBox* box : dialog.tuning_boxes()) box->setChecked(false);
    EXPECT_FALSE(dialog.export_button()->isEnabled());
    dialog.tuning_boxes()[2]->setChecked(true);
    EXPECT_TRUE(dialog.export_button()->isEnabled());
    dialog.folder_edit()->clear();
    EXPECT_FALSE(dialog.export_button()->isEnabled());
}

TEST(AudioExportDialog, TheTransportOffersExportWhileAFileIsOpenPlayingOrNot) {
    ScratchFolder folder;
    const auto midi = folder.path() / "coral.mid";
    write_midi(midi, {{0.0, 0.2, 62}});
    QWidget window;
    synth::SynthEngine::Options silent;
    silent.start_audio = false;
    synth::SynthEngine engine(TONVELA_SINE_SF2, silent);
    MidiTransport transport(&window, engine);
    QSignalSpy asked(&transport, &MidiTransport::export_requested);
    EXPECT_FALSE(transport.export_button()->isEnabled());
    EXPECT_EQ(transport.export_button()->text(), QStringLiteral("Exportar audio…"));
    ASSERT_TRUE(transport.open_file(to_qstring(midi)));
    EXPECT_TRUE(transport.export_button()->isEnabled());  // playing
    transport.stop();
    EXPECT_TRUE(transport.export_button()->isEnabled());
    window.show();
    QTest::mouseClick(transport.export_button(), Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
}

TEST(AudioExportDialog, TheWindowOffersEveryTuningWithTheShownOnesChosen) {
    ScratchFolder folder;
    const auto midi = folder.path() / "coral.mid";
    write_midi(midi, {{0.0, 0.2, 62}});
    MainWindow window(window_options());
    window.top_bar()->instrument_combo()->setCurrentIndex(
        window.top_bar()->instrument_combo()->findText(QStringLiteral("Armónicos exactos")));
    window.set_file_chooser([&](QWidget*, const QString&, const QString&, const QString&) { return to_qstring(midi); });
    QTest::mouseClick(window.transport()->open_button(), Qt::LeftButton);
    ASSERT_TRUE(window.transport()->export_button()->isEnabled());

    // The dialog is modal: looked at from inside its own event loop, then closed.
    QStringList chosen;
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AudioExportDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        for (const QCheckBox* box : dialog->tuning_boxes()) {
            offered << box->text();
            if (box->isChecked()) chosen << box->text();
        }
        dialog->reject();
    });
    QTest::mouseClick(window.transport()->export_button(), Qt::LeftButton);
    EXPECT_EQ(offered.size(), static_cast<qsizetype>(tuning::AVAILABLE_TUNINGS.size()));
    // The chart shows its four rows at start.
    EXPECT_EQ(chosen, (QStringList{"Temperamento igual", "Pitagórica", "Justa (5-limit)", "Serie armónica"}));
}

}  // namespace
}  // namespace tonvela::gui::test
