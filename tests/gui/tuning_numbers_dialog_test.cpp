// "La afinación en números" as a user meets it: the tabs follow the playing
// tuning (a Scala scale of 19 degrees too, loaded as the window loads it),
// the circle's colours and label boxes in its pixels and geometry, copying
// and CSV export.
#include "gui/tuning_numbers_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "scala/scala_tuning_system.h"
#include "tuning_engine/registry.h"

using namespace tonvela;
using gui::CircleOfFifthsView;
using gui::PlayingTuning;
using gui::TuningNumbersDialog;
using Tab = TuningNumbersDialog::Tab;

// Readable failure messages; found by argument-dependent lookup, so global.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// What the window hands over for a system on a tonic, as it plays.
PlayingTuning playing(const tuning::TuningSystem& system, int tonic_note = 60, double reference_hz = 261.626) {
    PlayingTuning tuning;
    tuning.id = system.id();
    tuning.name = QString::fromStdString(system.display_name());
    tuning.key_frequencies = system.key_frequencies(tonic_note, reference_hz);
    tuning.tonic_note = tonic_note;
    tuning.reference_hz = reference_hz;
    tuning.degree_cents = system.degree_cents();
    tuning.period_cents = system.period_cents();
    tuning.twelve_tone = system.is_twelve_tone_octave();
    return tuning;
}

const scala::ScalaTuningSystem& edo19() {
    // A function-local static, so the Scala file is parsed once on first use and the same system
    // is shared by every test that calls this. The path goes two levels up from TONVELA_TEST_DATA
    // into tunings/edo19.scl.
    static const scala::ScalaTuningSystem system(
        scala::load_scala_tuning(std::filesystem::path(TONVELA_TEST_DATA) / ".." / ".." / "tunings" / "edo19.scl"));
    return system;
}

QTableWidget& table(TuningNumbersDialog& dialog, const char* name) {
    auto* found = dialog.findChild<QTableWidget*>(QString::fromLatin1(name));
    // A helper that returns a reference cannot use the gtest ASSERT macros, which only work in
    // functions returning void, so it uses EXPECT_NE and streams the object name so a failure says
    // which table was not found.
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

QPushButton& button(TuningNumbersDialog& dialog, const char* name) {
    return *dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

// How far apart two colours are, channel by channel at most.
int colour_distance(QColor a, QColor b) {
    // The largest absolute difference over red, green and blue; alpha is ignored. For example,
    // (255,0,0) against (250,5,3) gives max(5,5,3) = 5.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

}  // namespace

TEST(TuningNumbersDialog, EveryTabFollowsThePlayingTuningAtOnce) {
    TuningNumbersDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "La afinación en números");
    EXPECT_FALSE(dialog.isModal());
    QTableWidget& degrees = table(dialog, "degree_table");
    QTableWidget& intervals = table(dialog, "interval_table");

    dialog.set_playing_tuning(playing(tuning::get_tuning("meantone")));
    EXPECT_EQ(dialog.current_tab(), Tab::circle);
    EXPECT_TRUE(dialog.heading_text().contains("Mesotónico (1/4 de coma)"));
    EXPECT_TRUE(dialog.heading_text().contains("C4, 261.626 Hz"));
    ASSERT_TRUE(dialog.circle_view().circle().has_value());
    // Place 6 in meantone on C is the F#-Db fifth, the only one that closes the circle and so
    // carries the wolf.
    EXPECT_TRUE(dialog.circle_view().circle()->fifths[6].wolf);
    EXPECT_EQ(degrees.rowCount(), 12);
    EXPECT_EQ(degrees.item(4, 1)->text(), "E");
    // Meantone's E is a pure 5/4 at 386.31 c, so it lies 386.31 − 400 = −13.69 c from equal. The
    // table shows this with a typographic minus sign.
    EXPECT_EQ(degrees.item(4, 4)->text(), "−13.69");  // from equal: the pure third
    EXPECT_EQ(degrees.item(4, 6)->text(), "0.00");    // from 5/4
    EXPECT_EQ(intervals.rowCount(), 12);
    EXPECT_EQ(intervals.columnCount(), 12);

    // Nineteen degrees: no circle, and a table and matrix of their own size.
    dialog.show_tab(Tab::circle);
    // The circle tab was selected just before, so this checks that a tuning without a circle moves
    // the dialog off that tab rather than leaving it on an empty page.
    dialog.set_playing_tuning(playing(edo19()));
    EXPECT_FALSE(dialog.circle_available());
    EXPECT_NE(dialog.current_tab(), Tab::circle);
    EXPECT_FALSE(dialog.circle_view().circle().has_value());
    EXPECT_TRUE(dialog.note_text().contains("19 grados")) << dialog.note_text().toStdString();
    EXPECT_EQ(degrees.rowCount(), 19);
    EXPECT_EQ(degrees.item(6, 1)->text(), "grado 6");
    // Degree 6 of 19 equal steps is 6 × 1200 / 19 = 378.95 c. Its nearest twelve-tone name is the
    // 400 c major third, and 378.95 − 400 = −21.05.
    EXPECT_EQ(degrees.item(6, 3)->text(), "400 (3.ª mayor)");
    EXPECT_EQ(degrees.item(6, 4)->text(), "−21.05");
    EXPECT_EQ(intervals.rowCount(), 19);
    EXPECT_EQ(intervals.columnCount(), 19);
    // Cells hold three lines: cents, the nearest just ratio, and the deviation from it. Here
    // 378.95 − 386.31 (5/4) = −7.37.
    EXPECT_EQ(intervals.item(0, 6)->text(), "378.95\n5/4\n−7.37");
    // Without a circle there is nothing to export for that tab, so its CSV comes back empty.
    EXPECT_TRUE(dialog.csv_text(Tab::circle).isEmpty());

    // Back to twelve: the circle returns, and equal's i -> i+4 is 400 c, 5/4, +13.69.
    dialog.set_playing_tuning(playing(tuning::get_tuning("equal"), 62, 293.665));
    EXPECT_TRUE(dialog.circle_available());
    EXPECT_TRUE(dialog.note_text().isEmpty());
    // With tonic 62 (D), the key four semitones up is 66. It is spelled F# rather than Gb,
    // following D major.
    EXPECT_EQ(degrees.item(4, 1)->text(), "F#");  // spelled for D major
    for (int from = 0; from < 12; ++from) {
        // In equal temperament every major third is 400 c. Against 5/4 at 386.31 c that is 400 −
        // 386.31 = +13.69, and it holds from every starting row, wrapping with % 12.
        EXPECT_EQ(intervals.item(from, (from + 4) % 12)->text(), "400.00\n5/4\n+13.69") << from;
    }
}

TEST(TuningNumbersDialog, TheCircleIsColouredByTemperingAndItsLabelsStayApart) {
    TuningNumbersDialog dialog;
    dialog.set_playing_tuning(playing(tuning::get_tuning("meantone")));
    auto* view = dialog.findChild<CircleOfFifthsView*>();
    ASSERT_NE(view, nullptr);
    // The view is given a fixed size so that label rectangles, name positions and arc midpoints
    // are computed on known geometry.
    view->resize(600, 440);

    // Every fifth's label inside the view and clear of the others, of the
    // names and of the arcs.
    const QRectF area = view->rect();
    for (int place = 0; place < 12; ++place) {
        SCOPED_TRACE(place);
        const QRectF label = view->fifth_label_rect(place);
        EXPECT_TRUE(area.contains(label)) << label.x() << ", " << label.y();
        // Starting at place + 1 checks each unordered pair of labels once.
        for (int other = place + 1; other < 12; ++other) EXPECT_FALSE(label.intersects(view->fifth_label_rect(other)));
        for (int name = 0; name < 12; ++name) EXPECT_FALSE(label.contains(view->name_position(name)));
        EXPECT_FALSE(label.contains(view->fifth_arc_middle(place)));
    }

    // Hues: red for a wolf, green for pure, blue for narrow.
    struct Case {
        const char* tuning;
        int place;
        int hue;
    };
    const Case cases[] = {
        {"meantone", 6, 0},        // F#-Db, the wolf
        {"meantone", 0, 215},      // C-G, 5.4 c narrow
        {"pythagorean", 0, 123},   // pure
        {"just_5limit", 2, 0},     // D-A, a syntonic comma narrow: a wolf
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tuning) + " place " + std::to_string(c.place));
        dialog.set_playing_tuning(playing(tuning::get_tuning(c.tuning)));
        // The fifth is read after set_playing_tuning, because the view's circle is rebuilt for
        // each case.
        const tuning::CircleFifth& fifth = view->circle()->fifths[static_cast<std::size_t>(c.place)];
        const QImage pixels = view->grab().toImage();
        // grab() yields an image in device pixels, so the logical arc midpoint is scaled by the
        // image's device pixel ratio before sampling.
        const QPointF at = view->fifth_arc_middle(c.place) * pixels.devicePixelRatio();
        const QColor painted = pixels.pixelColor(at.toPoint());
        // The colour is allowed a tolerance of 8 per channel against fifth_colour for that fifth,
        // which leaves room for antialiasing at the sampled pixel.
        EXPECT_LE(colour_distance(painted, gui::fifth_colour(fifth)), 8);
        const int hue_off = std::abs(painted.hsvHue() - c.hue);
        // Hue is circular. A painted hue of 355 against an expected 0 gives |355 − 0| = 355, and
        // min(355, 5) = 5, which passes.
        EXPECT_LE(std::min(hue_off, 360 - hue_off), 15) << painted.name().toStdString();
    }
}

TEST(TuningNumbersDialog, CopiesTheSelectionAndTheWholeTableAsTabSeparatedText) {
    TuningNumbersDialog dialog;
    dialog.set_playing_tuning(playing(tuning::get_tuning("meantone")));
    dialog.show();
    dialog.show_tab(Tab::degrees);
    QTableWidget& degrees = table(dialog, "degree_table");

    // Row E, from its name to its deviation from equal; the minus a
    // spreadsheet reads as a sign.
    degrees.clearSelection();
    // The range runs over rows 4–5 (E and F) and columns 1–4, from the note name to the deviation
    // from equal.
    degrees.setRangeSelected(QTableWidgetSelectionRange(4, 1, 5, 4), true);
    QApplication::clipboard()->clear();
    QTest::keyClick(&degrees, Qt::Key_C, Qt::ControlModifier);
    // Rows are tab-separated with a trailing newline each. The clipboard uses an ASCII '-' or '+'
    // where the table shows the typographic minus.
    EXPECT_EQ(QApplication::clipboard()->text(), "E\t386.31\t400\t-13.69\nF\t503.42\t500\t+3.42\n");

    QTest::mouseClick(&button(dialog, "copy"), Qt::LeftButton);
    const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    // Thirteen lines are the header plus the twelve degrees, with blank lines dropped by
    // SkipEmptyParts.
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[0],
              "Grado\tNota\tCents\tIgual\tDesvío de igual (c)\tJusta (5-limit)\tDesvío de justa (c)\tFrecuencia (Hz)");
    EXPECT_TRUE(lines[5].startsWith("4\tE\t386.31\t400\t-13.69\t5/4\t0.00\t327.0")) << lines[5].toStdString();

    dialog.show_tab(Tab::intervals);
    QTest::mouseClick(&button(dialog, "copy"), Qt::LeftButton);
    const QStringList matrix = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    // The matrix copy has a header row and a header column, so it is 13 × 13 for twelve degrees.
    ASSERT_EQ(matrix.size(), 13);
    EXPECT_EQ(matrix[0].split('\t').size(), 13);
    // Row C, fourth step up (E). In a copied cell the three values are joined with " / " instead
    // of the on-screen line breaks.
    EXPECT_EQ(matrix[1].split('\t')[5], "386.31 / 5/4 / 0.00");
    // The wolf F# -> Db, seven keys, against 3/2.
    EXPECT_EQ(matrix[7].split('\t')[2], "737.64 / 3/2 / +35.68");
}

TEST(TuningNumbersDialog, ExportsTheCurrentTabsCsvWhereTheUserChooses) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TuningNumbersDialog dialog;
    // G4 (note 67) at 392 Hz, so the export is checked on a tonic other than C.
    const PlayingTuning werckmeister = playing(tuning::get_tuning("werckmeister3"), 67, 392.0);
    dialog.set_playing_tuning(werckmeister);
    dialog.show();
    QString target = folder.filePath("numeros.csv");
    QString suggested;
    // The injected chooser stands in for the file dialog. It records the file name the dialog
    // proposes and returns whatever target holds at click time.
    dialog.set_file_chooser([&](QWidget*, const QString&, const QString& file, const QString&) {
        suggested = file;
        return target;
    });
    // The expected CSVs are built straight from the tuning library with a 1200 c period,
    // independently of the dialog, so the test checks the dialog writes the same text.
    const tuning::TuningSnapshot snapshot{werckmeister.degree_cents, 1200.0, 67, werckmeister.key_frequencies};

    struct Case {
        Tab tab;
        std::string csv;
        const char* suggested_end;
    };
    const Case cases[] = {
        {Tab::circle, tuning::circle_of_fifths_csv(tuning::circle_of_fifths(werckmeister.degree_cents, 67)),
         "werckmeister3_quintas.csv"},
        {Tab::degrees, tuning::degree_table_csv(tuning::degree_table(snapshot)), "werckmeister3_grados.csv"},
        {Tab::intervals, tuning::interval_matrix_csv(tuning::interval_matrix(snapshot)),
         "werckmeister3_intervalos.csv"},
    };
    // Every case writes to the same target, so each read sees the file just overwritten by that
    // tab's export.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suggested_end);
        dialog.show_tab(c.tab);
        QTest::mouseClick(&button(dialog, "export_csv"), Qt::LeftButton);
        EXPECT_TRUE(suggested.endsWith(c.suggested_end)) << suggested.toStdString();
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(), c.csv);
        EXPECT_TRUE(dialog.status_text().startsWith("Guardado en")) << dialog.status_text().toStdString();
    }

    // A folder that is not there: told in Spanish, nothing written.
    target = folder.filePath("no/existe/numeros.csv");
    // The parent folders do not exist, so the write fails. The status must report it and no file
    // may appear at the target.
    QTest::mouseClick(&button(dialog, "export_csv"), Qt::LeftButton);
    EXPECT_TRUE(dialog.status_text().startsWith("No se pudo guardar")) << dialog.status_text().toStdString();
    EXPECT_FALSE(QFile::exists(target));
    // Cancelled: nothing changes.
    target.clear();
    // An empty path from the chooser is handled as a cancel: nothing is written and the previous
    // failure message stays.
    QTest::mouseClick(&button(dialog, "export_csv"), Qt::LeftButton);
    EXPECT_TRUE(dialog.status_text().startsWith("No se pudo guardar"));
}

TEST(TuningNumbersDialog, ComparesEachDegreeWithAnotherTuning) {
    TuningNumbersDialog dialog;
    dialog.set_playing_tuning(playing(tuning::get_tuning("meantone")));
    // The list mixes a twelve-tone tuning with the 19-degree one to exercise both the matching and
    // the mismatched sizes.
    dialog.set_comparison_tunings({playing(tuning::get_tuning("equal")), playing(edo19())});
    auto* box = dialog.findChild<QComboBox*>("comparison");
    ASSERT_NE(box, nullptr);
    QTableWidget& degrees = table(dialog, "degree_table");
    // Eight columns is the degree table without a comparison column.
    EXPECT_EQ(degrees.columnCount(), 8);

    box->setCurrentIndex(box->findText("Temperamento igual"));
    // Choosing a tuning adds a ninth column whose header names it.
    ASSERT_EQ(degrees.columnCount(), 9);
    EXPECT_TRUE(degrees.horizontalHeaderItem(8)->text().contains("Temperamento igual"));
    // Meantone's E (386.31) compared with equal's E (400) gives −13.69.
    EXPECT_EQ(degrees.item(4, 8)->text(), "−13.69");

    // A new list keeps the choice; a scale of another size has no degree to match.
    dialog.set_comparison_tunings({playing(edo19()), playing(tuning::get_tuning("equal"))});
    // The choice is kept by name even though the new list puts that tuning in another position.
    EXPECT_EQ(box->currentText(), "Temperamento igual");
    box->setCurrentIndex(box->findText(QString::fromStdString(edo19().display_name())));
    // A 19-degree scale has no degree matching a twelve-degree row, so the cell shows an em dash.
    EXPECT_EQ(degrees.item(4, 8)->text(), "—");
    // Going back to index 0 removes the comparison column again.
    box->setCurrentIndex(0);
    EXPECT_EQ(degrees.columnCount(), 8);
}

// With TONVELA_SCREENSHOT_DIR set, saves each tab as the user sees it.
TEST(TuningNumbersDialog, Screenshots) {
    const char* dir = std::getenv("TONVELA_SCREENSHOT_DIR");
    // Without the variable the test is skipped, so normal runs write no files.
    if (dir == nullptr) GTEST_SKIP() << "TONVELA_SCREENSHOT_DIR not set";
    TuningNumbersDialog dialog;
    dialog.show();
    struct Shot {
        const char* file;
        PlayingTuning tuning;
        Tab tab;
    };
    const Shot shots[] = {
        {"numbers_circle_meantone.png", playing(tuning::get_tuning("meantone")), Tab::circle},
        {"numbers_circle_werckmeister.png", playing(tuning::get_tuning("werckmeister3")), Tab::circle},
        {"numbers_circle_equal.png", playing(tuning::get_tuning("equal")), Tab::circle},
        {"numbers_circle_pythagorean_eb.png", playing(tuning::get_tuning("pythagorean"), 63, 311.127), Tab::circle},
        {"numbers_degrees_pythagorean.png", playing(tuning::get_tuning("pythagorean")), Tab::degrees},
        {"numbers_intervals_meantone.png", playing(tuning::get_tuning("meantone")), Tab::intervals},
        {"numbers_degrees_edo19.png", playing(edo19()), Tab::degrees},
        {"numbers_intervals_edo19.png", playing(edo19()), Tab::intervals},
    };
    for (const Shot& shot : shots) {
        dialog.set_playing_tuning(shot.tuning);
        dialog.show_tab(shot.tab);
        // Pending events are processed so that layout and painting for the new tuning and tab are
        // done before grab().
        QApplication::processEvents();
        EXPECT_TRUE(dialog.grab().save(QString::fromUtf8(dir) + '/' + shot.file));
    }
    // The circle's page at about 600 x 520.
    dialog.resize(640, 640);
    dialog.set_playing_tuning(playing(tuning::get_tuning("pythagorean"), 63, 311.127));
    dialog.show_tab(Tab::circle);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(QString::fromUtf8(dir) + "/numbers_circle_small.png"));
}
