// "Plan de afinación": the tables follow what the window tells the dialog,
// and its four outputs (CSV, PDF, print, clipboard) carry the plan shown.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gui/bearing_plan_dialog.h"
#include "music_theory/notes.h"
#include "tuning_engine/registry.h"

using tonvela::gui::BearingPlanDialog;
using tonvela::gui::PlayingTuning;
using tonvela::tuning::get_tuning;

namespace {

// A built-in tuning as the window hands it over, with A4 at a4_hz.
PlayingTuning playing(const std::string& id, double a4_hz, int tonic_note = 60) {
    const auto& system = get_tuning(id);
    const double tonic_hz = a4_hz / system.degree_ratios()[9] * std::exp2((tonic_note - 60) / 12.0);
    PlayingTuning tuning;
    tuning.id = id;
    tuning.name = QString::fromStdString(system.display_name());
    // Built on C, as the historical keyboards were, whatever the tonic.
    tuning.key_frequencies = system.key_frequencies(60, a4_hz / system.degree_ratios()[9]);
    tuning.tonic_note = tonic_note;
    tuning.reference_hz = tonic_hz;
    tuning.degree_cents = system.degree_cents();
    return tuning;
}

QString cell(const QTreeWidget* table, int row, int column) { return table->topLevelItem(row)->text(column); }

void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(BearingPlanDialog, TablesFollowThePlayingTuningAndTheChosenOctave) {
    BearingPlanDialog dialog;
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Plan de afinación"));
    dialog.set_playing_tuning(playing("equal", 440.0));
    EXPECT_TRUE(dialog.heading_label()->text().contains(QStringLiteral("A4 = 440.000 Hz")));
    EXPECT_EQ(dialog.from_box()->currentText(), QStringLiteral("F3"));
    EXPECT_EQ(dialog.to_box()->currentText(), QStringLiteral("F4"));
    const QTreeWidget* order = dialog.order_view();
    ASSERT_EQ(order->topLevelItemCount(), 13);
    EXPECT_EQ(cell(order, 0, 1), QStringLiteral("A3"));
    EXPECT_EQ(cell(order, 1, 1), QStringLiteral("E4"));
    EXPECT_EQ(cell(order, 1, 3), QStringLiteral("5.ª justa ascendente"));
    EXPECT_EQ(cell(order, 1, 5), QStringLiteral("−1.96 c, estrecha"));
    EXPECT_EQ(cell(order, 1, 6), QStringLiteral("0.74"));
    EXPECT_EQ(cell(order, 4, 1), QStringLiteral("Db4"));  // as written in C major
    // C#4 brings A3-C#4 and C#4-E4 to hear.
    EXPECT_EQ(order->topLevelItem(4)->childCount(), 2);
    ASSERT_EQ(dialog.thirds_view()->topLevelItemCount(), 9);
    for (int row = 1; row < 9; ++row) EXPECT_EQ(cell(dialog.thirds_view(), row, 4), QStringLiteral("sí ↑"));

    // Meantone at 415 Hz: pure C-E, one wolf, and the sharp side stops before it.
    dialog.set_playing_tuning(playing("meantone", 415.0));
    EXPECT_TRUE(dialog.heading_label()->text().contains(QStringLiteral("A4 = 415.000 Hz")));
    EXPECT_EQ(cell(dialog.thirds_view(), 7, 0), QStringLiteral("C4–E4"));
    EXPECT_EQ(cell(dialog.thirds_view(), 7, 2), QStringLiteral("pura"));
    EXPECT_EQ(cell(dialog.thirds_view(), 7, 3), QStringLiteral("0.00"));
    int wolves = 0;
    for (int row = 0; row < dialog.fifths_view()->topLevelItemCount(); ++row) {
        if (cell(dialog.fifths_view(), row, 5) == QStringLiteral("quinta del lobo")) ++wolves;
    }
    EXPECT_EQ(wolves, 1);
    EXPECT_EQ(cell(order, 4, 1), QStringLiteral("D4"));

    // Another octave keeps its span; another end changes it.
    dialog.from_box()->setCurrentIndex(dialog.from_box()->findData(60));
    EXPECT_EQ(dialog.to_box()->currentText(), QStringLiteral("C5"));
    ASSERT_TRUE(dialog.plan());
    EXPECT_EQ(dialog.plan()->from_key, 60);
    EXPECT_EQ(dialog.plan()->to_key, 72);
    dialog.to_box()->setCurrentIndex(dialog.to_box()->findData(84));
    EXPECT_EQ(order->topLevelItemCount(), 25);

    // Spelled for the window's tonic and in its naming: A#4 is Si♭4 in Db.
    tonvela::music_theory::set_note_naming(tonvela::music_theory::NoteNaming::solfege);
    dialog.set_playing_tuning(playing("equal", 440.0, 61));
    tonvela::music_theory::set_note_naming(tonvela::music_theory::NoteNaming::letters);
    bool found = false;
    for (int row = 0; row < order->topLevelItemCount(); ++row) found = found || cell(order, row, 1) == QStringLiteral("Si♭4");
    EXPECT_TRUE(found);
    EXPECT_EQ(dialog.from_box()->currentText(), QStringLiteral("Do4"));

    // Not twelve notes to the octave: a Spanish explanation, nothing to save.
    PlayingTuning edo31 = playing("equal", 440.0);
    edo31.name = QStringLiteral("31-EDO");
    edo31.degree_cents.assign(31, 0.0);
    edo31.twelve_tone = false;
    dialog.set_playing_tuning(edo31);
    EXPECT_FALSE(dialog.plan());
    EXPECT_TRUE(dialog.problem_label()->text().startsWith(
        QStringLiteral("El plan de afinación es para afinaciones de 12 notas por octava; «31-EDO» tiene 31 grados")));
    EXPECT_EQ(dialog.order_view()->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog.csv_button()->isEnabled());
    EXPECT_FALSE(dialog.pdf_button()->isEnabled());
}

TEST(BearingPlanDialog, CsvPdfPrintAndCopyCarryThePlanShown) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    BearingPlanDialog dialog;
    dialog.set_playing_tuning(playing("werckmeister3", 415.0));
    QString answer;
    QString offered;
    dialog.set_save_file_chooser([&](QWidget*, const QString&, const QString& path, const QString&) {
        offered = path;
        return answer;
    });

    answer = folder.filePath(QStringLiteral("plan.csv"));
    click(dialog.csv_button());
    EXPECT_TRUE(offered.endsWith(QStringLiteral("plan-de-afinacion-Werckmeister-III-F3-F4.csv"))) << offered.toStdString();
    EXPECT_EQ(read_file(answer).toStdString(), tonvela::tuning::bearing_plan_csv(*dialog.plan()));
    EXPECT_TRUE(dialog.status_label()->text().startsWith(QStringLiteral("Plan exportado")));

    answer = folder.filePath(QStringLiteral("plan.pdf"));
    click(dialog.pdf_button());
    EXPECT_TRUE(read_file(answer).startsWith("%PDF"));
    // The next offer starts where the last file went.
    click(dialog.pdf_button());
    EXPECT_TRUE(offered.startsWith(folder.path())) << offered.toStdString();

    // A folder that does not exist: said, and nothing else changes.
    answer = folder.filePath(QStringLiteral("no/existe/plan.csv"));
    click(dialog.csv_button());
    EXPECT_TRUE(dialog.status_label()->text().startsWith(QStringLiteral("No se pudo escribir")));
    ASSERT_TRUE(dialog.plan());

    // Cancelled: nothing written, nothing said.
    answer.clear();
    dialog.status_label()->clear();
    click(dialog.pdf_button());
    EXPECT_TRUE(dialog.status_label()->text().isEmpty());

    // "Imprimir…" prints the same document; the print dialog sends it to a PDF here.
    const QString printed = folder.filePath(QStringLiteral("impreso.pdf"));
    dialog.set_printer_setup([&](QWidget*, QPrinter* printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        return true;
    });
    click(dialog.print_button());
    EXPECT_TRUE(read_file(printed).startsWith("%PDF"));
    EXPECT_TRUE(dialog.plan_html().contains(QStringLiteral("Werckmeister III")));

    click(dialog.copy_button());
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied, dialog.plan_text());
    EXPECT_TRUE(copied.contains(QStringLiteral("1\tA3\tA4 (diapasón)\t8.ª descendente\t1200.00 c\tpura\t0.00\n")))
        << copied.toStdString();
    // Every third and sixth heard on the way, under its note.
    qsizetype step_checks = 0;
    for (const auto& step : dialog.plan()->steps) step_checks += static_cast<qsizetype>(step.checks.size());
    EXPECT_EQ(copied.count(QStringLiteral("\n\t\tcomprobá\t")), step_checks);
    EXPECT_EQ(dialog.plan_html().count(QStringLiteral("comprobá")), step_checks);
}

}  // namespace
