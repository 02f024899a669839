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

#include <fstream>
#include <iterator>

#include "gui/audio_export_dialog.h"
#include "gui/main_window.h"
#include "gui/top_bar.h"
#include "window_fixture.h"
#include "gui/file_paths.h"
#include "gui/midi_transport.h"
#include "gui/program_settings.h"
#include "synth_engine/engine.h"
#include "render/test_files.h"
#include "tuning_engine/registry.h"

namespace tonvela::gui::test {
namespace {

using render::test::ScratchFolder;
using render::test::TimedNote;
using render::test::write_midi;

// equal and meantone shown in the chart, just intonation not; choices kept in
// a settings file of the test's own.
AudioExportRequest request_for(const std::filesystem::path& midi) {
    AudioExportRequest request;
    request.midi_path = to_qstring(midi);
    request.soundfont_path = TONVELA_SINE_SF2;
    request.bank = 0;
    request.program = 0;
    // MIDI note 62 is D, and 293.665 Hz is D4 in equal temperament at A = 440, so every expected
    // file name below ends in "-D".
    request.tonic_note = 62;
    request.reference_hz = 293.665;
    // The dialog's tuning boxes come out in this order, which the tests index by position: [0]
    // equal, [1] meantone, [2] just_5limit.
    request.tunings = {{&tuning::get_tuning("equal"), true},
                       {&tuning::get_tuning("meantone"), true},
                       {&tuning::get_tuning("just_5limit"), false}};
    // The reopen test hands one request, and so this settings file, to two dialogs in turn; that
    // shared file is how the second dialog sees the first one's choices.
    request.settings_file = fresh_settings_file();
    return request;
}

// Answers the next modal message box by clicking its button labelled
// `answer`, keeping what it said and which button Enter would press.
// Construct it just before the action that asks.
struct Answer {
    QString text;
    QString default_button;
    bool asked = false;
    QObject alive;  // no answer once the test has moved on

    explicit Answer(const QString& answer) {
        // A zero timer fires only once an event loop runs. Clicking a button that opens a modal
        // box starts that box's own loop, which delivers this timer while the box is the active
        // modal widget. Tying the timer to `alive` drops it when the Answer goes out of scope.
        QTimer::singleShot(0, &alive, [this, answer] {
            // When no message box is modal at that moment, nothing is recorded, `asked` stays
            // false, and the caller's ASSERT on `asked` reports it.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            asked = true;
            text = box->text();
            // Read before clicking, because the click closes the box.
            if (box->defaultButton() != nullptr) default_button = box->defaultButton()->text();
            // Buttons are matched by their visible label, so `answer` must be the exact text,
            // accents included (e.g. "Sí").
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == answer) button->click();
            }
        });
    }
};

std::string contents_of(const std::filesystem::path& path) {
    // A missing or unreadable file yields an empty string, not an exception.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One flag per box, in tuning_boxes() order, so a result like {false, true, true} reads as equal
// off, meantone and just on.
std::vector<bool> ticks_of(const AudioExportDialog& dialog) {
    std::vector<bool> ticks;
    for (const QCheckBox* box : dialog.tuning_boxes()) ticks.push_back(box->isChecked());
    return ticks;
}

// The export's outcome, waited for with the event loop running.
QList<QVariant> wait_for_outcome(QSignalSpy& finished) {
    // An emission that came before this call is used as is. Otherwise the spy waits up to 30 s
    // with the event loop running. On timeout the EXPECT fails and an empty list is returned, so
    // the callers' ASSERT_EQ on size 3 stops the test instead of indexing.
    EXPECT_TRUE(finished.count() > 0 || finished.wait(30000));
    // takeFirst removes the emission, so a second wait on the same spy needs a new one.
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

    // The ticks come from the flags in request_for: the two chart tunings are ticked and
    // just_5limit is not.
    ASSERT_EQ(dialog.tuning_boxes().size(), 3U);
    EXPECT_EQ(dialog.tuning_boxes()[0]->text(), QStringLiteral("Temperamento igual"));
    EXPECT_TRUE(dialog.tuning_boxes()[0]->isChecked());
    EXPECT_TRUE(dialog.tuning_boxes()[1]->isChecked());
    EXPECT_FALSE(dialog.tuning_boxes()[2]->isChecked());
    dialog.folder_edit()->setText(to_qstring(out));
    dialog.format_box()->setCurrentIndex(dialog.format_box()->findText(QStringLiteral("WAV, 24 bits")));

    // The spy is made before the click so that it cannot miss an early emission.
    QSignalSpy finished(&dialog, &AudioExportDialog::export_finished);
    QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
    // The export is already running when the click returns, and the export button stays disabled
    // until it ends, so a second click cannot start another export.
    ASSERT_TRUE(dialog.is_exporting());
    ASSERT_NE(dialog.progress_dialog(), nullptr);
    EXPECT_TRUE(dialog.progress_dialog()->isVisible());
    EXPECT_FALSE(dialog.export_button()->isEnabled());

    const QList<QVariant> outcome = wait_for_outcome(finished);
    // The signal's three arguments are the files written, the problems (printed if any), and a
    // flag that is true only when the export was cancelled (see the cancel test).
    ASSERT_EQ(outcome.size(), 3);
    // Only the two ticked tunings are written. Each name is the MIDI file's stem, the tuning's
    // name and the tonic's letter.
    const QStringList written = {"coral-igual-D.wav", "coral-mesotonico-D.wav"};
    EXPECT_EQ(outcome[0].toStringList(), written);
    EXPECT_TRUE(outcome[1].toStringList().isEmpty()) << outcome[1].toStringList().join('\n').toStdString();
    EXPECT_FALSE(outcome[2].toBool());
    EXPECT_EQ(dialog.progress_dialog(), nullptr);
    // Nothing was left beside the MIDI file: all output went into "salida".
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"coral.mid", "salida"}));
    for (const QString& name : written) {
        const auto audio = render::test::read_audio(out / name.toStdString());
        EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24) << name.toStdString();
        // 44100 * 3 / 2 = 66150 samples, more than 1.5 s at 44.1 kHz, which is the latest time
        // among the notes written above.
        EXPECT_GT(audio.left.size(), 44100U * 3 / 2) << name.toStdString();
    }

    ASSERT_NE(dialog.result_box(), nullptr);
    EXPECT_TRUE(dialog.result_box()->isVisible());
    for (const QString& name : written) EXPECT_TRUE(dialog.result_box()->text().contains(name));
    // Pressing OK in the result box accepts and hides the export dialog itself.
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
    // Waits for the first progress step, so the cancel comes in the middle of a render, when a
    // partly written file can exist.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.progress_dialog()->value() >= 1, 20000);

    // This takes the progress dialog's first push button; the text check below confirms it is the
    // cancel button.
    auto* cancel = dialog.progress_dialog()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancelar"));
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(cancel, Qt::LeftButton);
    const QList<QVariant> outcome = wait_for_outcome(finished);
    // The render must stop within a second of the click, not after the half hour of audio.
    EXPECT_LT(timer.elapsed(), 1000);
    ASSERT_EQ(outcome.size(), 3);
    EXPECT_TRUE(outcome[0].toStringList().isEmpty());
    EXPECT_TRUE(outcome[2].toBool());
    // The output folder is the scratch folder itself, so the partly written audio file must be
    // gone and only the MIDI file left.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"larga.mid"}));
    ASSERT_NE(dialog.result_box(), nullptr);
    EXPECT_TRUE(dialog.result_box()->text().startsWith(QStringLiteral("Se canceló la exportación")));
}

TEST(AudioExportDialog, AFolderThatCannotTakeFilesIsSaidBeforeAnythingStarts) {
    ScratchFolder folder;
    const auto midi = folder.path() / "coral.mid";
    write_midi(midi, {{0.0, 0.5, 62}});
    AudioExportDialog dialog(request_for(midi));
    const auto not_a_folder = folder.path() / "notas.txt";
    std::ofstream(not_a_folder) << "notas";
    // The hook replaces the native folder dialog: it checks the title it is given and returns the
    // path of a plain file.
    dialog.set_folder_chooser([&](QWidget*, const QString& title, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Carpeta para los archivos de audio"));
        return to_qstring(not_a_folder);
    });
    dialog.show();
    QTest::mouseClick(dialog.choose_folder_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.folder_edit()->text(), to_qstring(not_a_folder));
    QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
    // The check runs before anything starts: no export, a message in the dialog, and no new
    // entries in the folder.
    EXPECT_FALSE(dialog.is_exporting());
    EXPECT_EQ(dialog.problem_label()->text(), QStringLiteral("«%1» no es una carpeta.").arg(to_qstring(not_a_folder)));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"coral.mid", "notas.txt"}));

    // No tuning, or no folder: nothing to export.
    for (QCheckBox* box : dialog.tuning_boxes()) box->setChecked(false);
    // Whether the button is enabled follows the ticks and the folder text as they change, with no
    // click needed. It checks only that the text is not empty: below, the path of a plain file
    // still enables it.
    EXPECT_FALSE(dialog.export_button()->isEnabled());
    dialog.tuning_boxes()[2]->setChecked(true);
    EXPECT_TRUE(dialog.export_button()->isEnabled());
    dialog.folder_edit()->clear();
    EXPECT_FALSE(dialog.export_button()->isEnabled());
}

TEST(AudioExportDialog, AMissingFolderIsCreatedOnYesAndLeftAloneOnNo) {
    ScratchFolder folder;
    const auto midi = folder.path() / "coral.mid";
    write_midi(midi, {{0.0, 0.2, 62}});
    AudioExportDialog dialog(request_for(midi));
    dialog.show();
    // Two levels are missing ("audio" and "coral"), so creating the folder needs its parent too.
    const auto missing = folder.path() / "audio" / "coral";
    dialog.folder_edit()->setText(to_qstring(missing));
    dialog.format_box()->setCurrentIndex(dialog.format_box()->findText(QStringLiteral("WAV, 24 bits")));
    dialog.tuning_boxes()[2]->setChecked(true);

    {
        Answer no(QStringLiteral("No"));
        QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
        ASSERT_TRUE(no.asked);
        EXPECT_EQ(no.text, QStringLiteral("La carpeta «%1» no existe. ¿Querés crearla?").arg(to_qstring(missing)));
        EXPECT_FALSE(dialog.is_exporting());
        EXPECT_TRUE(dialog.isVisible());
        // Answering No creates nothing and leaves the dialog open for another try.
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"coral.mid"}));
    }

    // A file where a folder should be: said in the dialog, every choice kept.
    const auto blocked = folder.path() / "notas.txt" / "coral";
    // The file is created only now, so the earlier check saw coral.mid alone.
    std::ofstream(folder.path() / "notas.txt") << "notas";
    dialog.folder_edit()->setText(to_qstring(blocked));
    {
        // Yes is answered, but creating the folder fails because "notas.txt" is a file; the dialog
        // stays open and explains why.
        Answer yes(QStringLiteral("Sí"));
        QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
        ASSERT_TRUE(yes.asked);
    }
    EXPECT_FALSE(dialog.is_exporting());
    EXPECT_EQ(dialog.problem_label()->text(),
              QStringLiteral("No se pudo crear la carpeta «%1»: una parte de la ruta es un archivo, no una carpeta.")
                  .arg(to_qstring(blocked)));
    EXPECT_EQ(dialog.folder_edit()->text(), to_qstring(blocked));
    EXPECT_EQ(dialog.format_box()->currentText(), QStringLiteral("WAV, 24 bits"));
    EXPECT_EQ(ticks_of(dialog), (std::vector<bool>{true, true, true}));

    // Back to the missing path: Yes creates both levels this time, and the export starts.
    dialog.folder_edit()->setText(to_qstring(missing));
    QSignalSpy finished(&dialog, &AudioExportDialog::export_finished);
    {
        Answer yes(QStringLiteral("Sí"));
        QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
        ASSERT_TRUE(yes.asked);
    }
    ASSERT_TRUE(dialog.is_exporting());
    const QList<QVariant> outcome = wait_for_outcome(finished);
    ASSERT_EQ(outcome.size(), 3);
    // All three boxes are ticked by now, so three files are written in request order.
    EXPECT_EQ(outcome[0].toStringList(), (QStringList{"coral-igual-D.wav", "coral-mesotonico-D.wav", "coral-justa-D.wav"}));
    EXPECT_GT(render::test::read_audio(missing / "coral-justa-D.wav").left.size(), 0U);
}

TEST(AudioExportDialog, ExistingFilesAreKeptOnCancelAndReplacedOnReplace) {
    ScratchFolder folder;
    const auto midi = folder.path() / "coral.mid";
    write_midi(midi, {{0.0, 0.2, 62}});
    AudioExportRequest request = request_for(midi);
    request.tunings.clear();
    // Every available tuning is ticked, in place of the three from request_for.
    for (const tuning::ChromaticTuning* system : tuning::AVAILABLE_TUNINGS) request.tunings.push_back({system, true});
    // No format is chosen here, so the dialog's default ("FLAC, 24 bits", as the reopen cases
    // expect) gives .flac names, in AVAILABLE_TUNINGS order.
    const QStringList names = {"coral-igual-D.flac",        "coral-pitagorica-D.flac", "coral-mesotonico-D.flac",
                               "coral-werckmeister3-D.flac", "coral-justa-D.flac",      "coral-armonica-D.flac"};
    ASSERT_EQ(request.tunings.size(), static_cast<std::size_t>(names.size()));
    // Each file is filled with "viejo", so the test can tell whether it was left alone or
    // replaced.
    for (const QString& name : names) std::ofstream(folder.path() / name.toStdString()) << "viejo";
    AudioExportDialog dialog(request);
    dialog.show();
    dialog.folder_edit()->setText(to_qstring(folder.path()));

    {
        Answer cancel(QStringLiteral("Cancelar"));
        QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
        ASSERT_TRUE(cancel.asked);
        // Six files clash, but only five are listed; the sixth is counted as "y 1 más".
        EXPECT_EQ(cancel.text, QStringLiteral("Ya existen estos archivos en «%1»:\n• coral-igual-D.flac\n• coral-pitagorica-D.flac"
                                              "\n• coral-mesotonico-D.flac\n• coral-werckmeister3-D.flac\n• coral-justa-D.flac"
                                              "\ny 1 más\n\n¿Querés reemplazarlos?")
                                   .arg(to_qstring(folder.path())));
        // Cancel is the default button, so pressing Enter keeps the existing files.
        EXPECT_EQ(cancel.default_button, QStringLiteral("Cancelar"));
    }
    EXPECT_FALSE(dialog.is_exporting());
    EXPECT_TRUE(dialog.isVisible());
    for (const QString& name : names) EXPECT_EQ(contents_of(folder.path() / name.toStdString()), "viejo") << name.toStdString();

    QSignalSpy finished(&dialog, &AudioExportDialog::export_finished);
    {
        Answer replace(QStringLiteral("Reemplazar"));
        QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
        ASSERT_TRUE(replace.asked);
    }
    const QList<QVariant> outcome = wait_for_outcome(finished);
    ASSERT_EQ(outcome.size(), 3);
    EXPECT_EQ(outcome[0].toStringList(), names);
    for (const QString& name : names) {
        // After Replace, each old text file is now real 24-bit FLAC audio.
        EXPECT_EQ(render::test::read_audio(folder.path() / name.toStdString()).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24)
            << name.toStdString();
    }
}

TEST(AudioExportDialog, ChoicesSurviveAReopenAndGiveWayWhenTheyNoLongerApply) {
    ScratchFolder folder;
    const auto midi = folder.path() / "coral.mid";
    write_midi(midi, {{0.0, 0.2, 62}});
    const auto out = folder.path() / "salida";
    std::filesystem::create_directory(out);
    const AudioExportRequest request = request_for(midi);
    // The default folder comes from a dialog on a second request_for call, not on `request`, and
    // is read before anything is exported.
    const QString default_folder = AudioExportDialog(request_for(midi)).folder_edit()->text();
    {
        AudioExportDialog dialog(request);
        dialog.show();
        dialog.folder_edit()->setText(to_qstring(out));
        dialog.format_box()->setCurrentIndex(dialog.format_box()->findText(QStringLiteral("WAV, 32 bits en coma flotante")));
        dialog.tuning_boxes()[0]->setChecked(false);
        dialog.tuning_boxes()[2]->setChecked(true);
        QSignalSpy finished(&dialog, &AudioExportDialog::export_finished);
        QTest::mouseClick(dialog.export_button(), Qt::LeftButton);
        ASSERT_EQ(wait_for_outcome(finished).size(), 3);
    }
    {
        AudioExportDialog reopened(request);
        EXPECT_EQ(reopened.folder_edit()->text(), to_qstring(out));
        EXPECT_EQ(reopened.format_box()->currentText(), QStringLiteral("WAV, 32 bits en coma flotante"));
        // Box 0 (equal) off and box 2 (just) on, as set before the export.
        EXPECT_EQ(ticks_of(reopened), (std::vector<bool>{false, true, true}));
    }

    // Remembered values from an older run of the program, or from a folder
    // since removed; the chart's tunings are equal and meantone.
    const struct {
        const char* what;
        QString folder;
        QString format;
        QStringList tunings;
        QString expected_folder;
        QString expected_format;
        std::vector<bool> expected_ticks;
    } cases[] = {
        {"nothing applies", to_qstring(folder.path() / "borrada"), "ogg", {"scl:Borrada"}, default_folder,
         "FLAC, 24 bits", {true, true, false}},
        {"some tunings gone", to_qstring(out), "wav24", {"just_5limit", "scl:Borrada"}, to_qstring(out),
         "WAV, 24 bits", {false, false, true}},
    };
    // In the first case the folder is gone, "ogg" is not offered, and the only remembered tuning
    // is unknown, so the dialog falls back to its default folder, FLAC 24 bits and the chart's
    // ticks. In the second case the folder exists and "wav24" names an offered format, so both are
    // kept; the unknown tuning is dropped and just_5limit alone stays ticked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new request_for call for each case, so the settings written by one case are not the
        // ones the next case reads.
        AudioExportRequest older = request_for(midi);
        {
            const auto settings = open_program_settings(older.settings_file);
            settings->setValue("exportar/carpeta", c.folder);
            settings->setValue("exportar/formato", c.format);
            settings->setValue("exportar/afinaciones", c.tunings);
        }
        AudioExportDialog dialog(older);
        EXPECT_EQ(dialog.folder_edit()->text(), c.expected_folder);
        EXPECT_EQ(dialog.format_box()->currentText(), c.expected_format);
        EXPECT_EQ(ticks_of(dialog), c.expected_ticks);
    }
}

TEST(AudioExportDialog, TheTransportOffersExportWhileAFileIsOpenPlayingOrNot) {
    ScratchFolder folder;
    const auto midi = folder.path() / "coral.mid";
    write_midi(midi, {{0.0, 0.2, 62}});
    QWidget window;
    synth::SynthEngine::Options silent;
    // No audio output is started, so the test runs without a sound device.
    silent.start_audio = false;
    synth::SynthEngine engine(TONVELA_SINE_SF2, silent);
    MidiTransport transport(&window, engine);
    QSignalSpy asked(&transport, &MidiTransport::export_requested);
    // With no file open there is nothing to export.
    EXPECT_FALSE(transport.export_button()->isEnabled());
    EXPECT_EQ(transport.export_button()->text(), QStringLiteral("Exportar audio…"));
    ASSERT_TRUE(transport.open_file(to_qstring(midi)));
    EXPECT_TRUE(transport.export_button()->isEnabled());  // playing
    transport.stop();
    EXPECT_TRUE(transport.export_button()->isEnabled());
    // The window is shown before the click, so the button is visible when it is clicked.
    window.show();
    QTest::mouseClick(transport.export_button(), Qt::LeftButton);
    // The transport only emits export_requested, once per click; opening the dialog is left to
    // whoever receives the signal.
    EXPECT_EQ(asked.count(), 1);
}

TEST(AudioExportDialog, TheWindowOffersEveryTuningWithTheShownOnesChosen) {
    ScratchFolder folder;
    const auto midi = folder.path() / "coral.mid";
    write_midi(midi, {{0.0, 0.2, 62}});
    MainWindow window(window_options());
    window.top_bar()->instrument_combo()->setCurrentIndex(
        window.top_bar()->instrument_combo()->findText(QStringLiteral("Armónicos exactos")));
    // The hook stands in for the native file dialog, so the open button loads the test's MIDI
    // file.
    window.set_file_chooser([&](QWidget*, const QString&, const QString&, const QString&) { return to_qstring(midi); });
    QTest::mouseClick(window.transport()->open_button(), Qt::LeftButton);
    ASSERT_TRUE(window.transport()->export_button()->isEnabled());

    // The dialog is modal: looked at from inside its own event loop, then closed.
    QStringList chosen;
    QStringList offered;
    // The click below starts the dialog's own modal loop and returns only once that loop ends.
    // This timer runs inside that loop, while the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AudioExportDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        for (const QCheckBox* box : dialog->tuning_boxes()) {
            offered << box->text();
            if (box->isChecked()) chosen << box->text();
        }
        // Rejecting ends the modal loop without exporting, which lets the click at the bottom
        // return.
        dialog->reject();
    });
    QTest::mouseClick(window.transport()->export_button(), Qt::LeftButton);
    // Every tuning is offered, not only the three that request_for passes.
    EXPECT_EQ(offered.size(), static_cast<qsizetype>(tuning::AVAILABLE_TUNINGS.size()));
    // The chart shows its four rows at start.
    EXPECT_EQ(chosen, (QStringList{"Temperamento igual", "Pitagórica", "Justa (5-limit)", "Serie armónica"}));
}

}  // namespace
}  // namespace tonvela::gui::test
