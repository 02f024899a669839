// Tunings the user loads from Scala files: a chart row and a "Comparar:" box,
// playable from every source, removable, and remembered at the next start.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "window_fixture.h"

using namespace tonvela;
using gui::MainWindow;
using gui::test::calls_to;
using gui::test::cents_of;
using synth::test::clear_fluid_calls;
using synth::test::fluid_calls;

namespace {

const char* const EDO19 =
    "! 19-tet.scl\n"
    "!\n"
    "19 divisiones iguales de la octava\n"
    " 19\n"
    "!\n";

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

QByteArray edo19_text() {
    QByteArray text(EDO19);
    for (int step = 1; step <= 19; ++step) text += QByteArray::number(1200.0 * step / 19.0, 'f', 5) + "\n";
    return text;
}

QByteArray edo31_text() {
    QByteArray text("31 divisiones iguales de la octava\n 31\n");
    for (int step = 1; step <= 31; ++step) text += QByteArray::number(1200.0 * step / 31.0, 'f', 5) + "\n";
    return text;
}

// The twelve keys on the meantone subset of 31-EDO, A4 = 440 Hz on degree 0:
// keys A, Bb, B, C ... G# from key 69 play degrees 0, 3, 5, 8 ... 28, and a
// key n maps later sound a further n periods up.
const char* const MEANTONE31_KBM =
    "! A4 sobre el grado 0\n12\n0\n127\n69\n69\n440.0\n31\n"
    "0\n3\n5\n8\n10\n13\n16\n18\n21\n23\n26\n28\n";

struct TuningsTest : ::testing::Test {
    QTemporaryDir dir;
    MainWindow::Options options = gui::test::window_options();
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(options);

    void load(const QString& path) {
        window->set_file_chooser([path](QWidget*, const QString& title, const QString&, const QString& filter) {
            EXPECT_EQ(title, QString::fromUtf8("Cargar afinación"));
            EXPECT_TRUE(filter.startsWith(QStringLiteral("Afinaciones (*.scl *.tun *.syx)"))) << filter.toStdString();
            return path;
        });
        QTest::mouseClick(window->top_bar()->load_tuning_button(), Qt::LeftButton);
    }
    bool charted(const std::string& id) const {
        for (const auto& row : window->chart()->visible_tunings()) {
            if (row.tuning->id() == id) return true;
        }
        return false;
    }
    double main_cents(int key) const { return (*window->engine().channel_tuning(0))[static_cast<std::size_t>(key)]; }
};

}  // namespace

TEST_F(TuningsTest, ALoadedScaleIsAChartRowThatPlaysNamedByItsNearestNoteAndIsRemembered) {
    load(write_file(dir, "19-tet.scl", edo19_text()));
    ASSERT_EQ(window->loaded_tunings().systems().size(), 1U);
    const std::string id = window->loaded_tunings().systems().front()->id();
    EXPECT_TRUE(charted(id));
    ASSERT_NE(window->comparison_bar()->check_box(id), nullptr);
    // Its box, in the menu of "Cargadas (1)", names it whole; the tooltip describes it.
    EXPECT_EQ(window->comparison_bar()->check_box(id)->text(), QString::fromStdString(window->loaded_tunings().systems().front()->display_name()));
    EXPECT_TRUE(window->comparison_bar()->check_box(id)->text().startsWith("19 divisiones"));
    EXPECT_EQ(window->comparison_bar()->loaded_button()->text(), "Cargadas (1)");
    EXPECT_TRUE(window->comparison_bar()->check_box(id)->isChecked());

    // Chosen with its row's circle, it plays: key C4 + k sounds degree k of 19.
    emit window->chart()->tuning_selected(QString::fromStdString(id));
    EXPECT_EQ(window->current_tuning_id(), id);
    for (const int k : {0, 1, 7, 19, 20, -1}) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(main_cents(60 + k), cents_of(261.626) + 1200.0 * k / 19.0, 1e-4);  // the file has 5 decimals
    }
    // Its nineteen dots stand at their own cents, and the lit degree is the scale's.
    const auto* system = window->loaded_tunings().find(id);
    ASSERT_EQ(system->degree_cents().size(), 19U);
    for (const int degree : {0, 1, 10, 18}) {
        EXPECT_NEAR(window->chart()->dot_x(*system, degree, 900), gui::TuningComparisonWidget::x_for_cents(1200.0 * degree / 19.0, 900), 1e-3);
    }
    emit window->computer_keys()->note_on(61);
    EXPECT_EQ(window->chart()->active_degrees(), (std::set<int>{1}));
    // 63.2 cents above C4 (261.626 Hz, 0.003 c above equal): nearest D flat 4
    // (spelled for C major), 36.8 c below it.
    EXPECT_EQ(window->info_panel()->value_text(gui::InfoPanel::NOTE_ROW), "Db4 -36.8 c");
    emit window->computer_keys()->note_off(61);

    // The next start finds it again, still playable.
    window.reset();
    window = std::make_unique<MainWindow>(options);
    ASSERT_NE(window->loaded_tunings().find(id), nullptr);
    EXPECT_TRUE(charted(id));
    emit window->chart()->tuning_selected(QString::fromStdString(id));
    EXPECT_NEAR(main_cents(79), cents_of(261.626 * 2.0), 1e-6);
}

TEST_F(TuningsTest, TwoScalesWithTheSameDescriptionAreToldApartByTheirFiles) {
    QTemporaryDir other;
    load(write_file(dir, "19-tet.scl", edo19_text()));
    load(write_file(other, "otra.scl", edo19_text()));
    const auto systems = window->loaded_tunings().systems();
    ASSERT_EQ(systems.size(), 2U);
    EXPECT_EQ(systems[0]->display_name(), "19 divisiones iguales de la octava");
    EXPECT_EQ(systems[1]->display_name(), "19 divisiones iguales de la octava («otra.scl»)");
    EXPECT_EQ(window->comparison_bar()->check_box(systems[1]->id())->text(),
              QString::fromUtf8("19 divisiones iguales de la octava («otra.scl»)"));
}

TEST_F(TuningsTest, RemovingAPlayingTuningGoesBackToEqualTemperamentAndForgetsIt) {
    load(write_file(dir, "19-tet.scl", edo19_text()));
    const std::string id = window->loaded_tunings().systems().front()->id();
    emit window->chart()->tuning_selected(QString::fromStdString(id));
    QTest::mouseClick(window->comparison_bar()->remove_button(id), Qt::LeftButton);
    EXPECT_EQ(window->current_tuning_id(), "equal");
    EXPECT_FALSE(charted(id));
    EXPECT_EQ(window->comparison_bar()->check_box(id), nullptr);
    EXPECT_NEAR(main_cents(61), cents_of(261.626 * std::exp2(1.0 / 12.0)), 1e-6);

    window.reset();
    window = std::make_unique<MainWindow>(options);
    EXPECT_TRUE(window->loaded_tunings().empty());
}

TEST_F(TuningsTest, AMalformedFileIsNamedWithItsLineAndChangesNothing) {
    const QString broken = write_file(dir, "rota.scl", "Una escala rota\n3\n9/8\n5/0\n2/1\n");
    gui::test::MessageCatcher warning;
    load(broken);
    EXPECT_TRUE(warning.text.startsWith(QString::fromUtf8("No se pudo cargar la afinación «rota.scl».")))
        << warning.text.toStdString();
    EXPECT_TRUE(warning.text.contains(QString::fromUtf8("línea 4"))) << warning.text.toStdString();
    EXPECT_TRUE(window->loaded_tunings().empty());
    EXPECT_EQ(window->chart()->visible_tunings().size(), 4U);
    EXPECT_EQ(window->current_tuning_id(), "equal");
}

TEST_F(TuningsTest, ARememberedFileThatIsGoneIsSkippedWithOneMessage) {
    const QString kept = write_file(dir, "19-tet.scl", edo19_text());
    const QString gone = write_file(dir, "otra.scl", "Otra\n1\n2/1\n");
    load(kept);
    load(gone);
    ASSERT_EQ(window->loaded_tunings().systems().size(), 2U);
    QFile::remove(gone);

    window.reset();
    window = std::make_unique<MainWindow>(options);
    EXPECT_EQ(window->loaded_tunings().systems().size(), 1U);
    EXPECT_TRUE(window->statusBar()->currentMessage().contains(QString::fromUtf8("«") + gone + QString::fromUtf8("»")))
        << window->statusBar()->currentMessage().toStdString();
}

// A keyboard mapping beside the scale decides which key sounds what: the
// white keys play a 7-note just major scale with A4 at 440 Hz, the black ones
// nothing; the tonic and reference controls say the file fixes them.
TEST_F(TuningsTest, AKeyboardMappingBesideTheScaleFixesTheReferenceAndSilencesItsUnmappedKeys) {
    write_file(dir, "mayor.kbm",
               "! white keys\n12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    load(write_file(dir, "mayor.scl", "Mayor justa\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n"));
    ASSERT_EQ(window->loaded_tunings().systems().size(), 1U);
    const std::string id = window->loaded_tunings().systems().front()->id();
    emit window->chart()->tuning_selected(QString::fromStdString(id));

    EXPECT_NEAR(main_cents(69), cents_of(440.0), 1e-6);
    EXPECT_NEAR(main_cents(60), cents_of(264.0), 1e-6);
    EXPECT_NEAR(main_cents(64), cents_of(330.0), 1e-6);
    EXPECT_FALSE(window->top_bar()->tonic_combo()->isEnabled());
    EXPECT_FALSE(window->top_bar()->root_freq_spin()->isEnabled());
    EXPECT_TRUE(window->top_bar()->fixed_reference_text().contains("A4 = 440.000 Hz")) << window->top_bar()->fixed_reference_text().toStdString();

    clear_fluid_calls();
    emit window->computer_keys()->note_on(61);  // "x": silent, and not listed as sounding
    EXPECT_EQ(calls_to("noteon", 0, 61), 0);
    EXPECT_TRUE(window->active_notes().empty());
    emit window->computer_keys()->note_off(61);

    emit window->chart()->tuning_selected("equal");
    EXPECT_TRUE(window->top_bar()->tonic_combo()->isEnabled());
    EXPECT_TRUE(window->top_bar()->fixed_reference_text().isEmpty());
}

TEST_F(TuningsTest, SixLoadedTuningsKeepTheWindowWithinALaptopsWidth) {
    window->show();
    for (const char* name : {"neidhardt_circulante", "bohlen_pierce", "meantone_1_3", "meantone_1_6", "kirnberger3",
                             "werckmeister4"}) {
        load(QString::fromStdString((settings::TUNINGS_DIR / (std::string(name) + ".scl")).string()));
    }
    ASSERT_EQ(window->loaded_tunings().systems().size(), 6U);
    QCoreApplication::processEvents();
    EXPECT_LE(window->minimumSizeHint().width(), 1280);
}

// With a keyboard mapping the window's tonic does not apply: the chart lights
// and places the degrees the held keys play, at the pitches they sound, and
// a dot previews what its key plays.
TEST_F(TuningsTest, AMappedTuningsRowShowsAndPreviewsWhatItsKeysSound) {
    write_file(dir, "meantone31.kbm", MEANTONE31_KBM);
    load(write_file(dir, "meantone31.scl", edo31_text()));
    ASSERT_EQ(window->loaded_tunings().systems().size(), 1U);
    const std::string id = window->loaded_tunings().systems().front()->id();
    window->top_bar()->tonic_combo()->setCurrentIndex(3);  // Eb, before the mapping sets it aside
    window->resize(1000, 800);
    window->show();
    emit window->chart()->tuning_selected(QString::fromStdString(id));
    ASSERT_EQ(window->current_tuning_id(), id);
    gui::TuningComparisonWidget* chart = window->chart();
    const auto& system = *window->loaded_tunings().find(id);
    const double width = chart->width();
    int row = -1;
    for (std::size_t r = 0; r < chart->visible_tunings().size(); ++r) {
        if (chart->visible_tunings()[r].tuning->id() == id) row = static_cast<int>(r);
    }
    ASSERT_GE(row, 0);

    struct Held {
        int key;
        int degree;  // within the period: the mapping's degree minus 31 (the octave below A4)
        int column;  // the key's pitch class
    };
    const Held chord[] = {{60, 8, 0}, {64, 18, 4}, {67, 26, 7}};
    for (const Held& held : chord) emit window->computer_keys()->note_on(held.key);
    EXPECT_EQ(chart->active_degrees(), (std::set<int>{8, 18, 26}));
    const auto header = gui::TuningComparisonWidget::header_labels(chart->base_pitch_class(), width);
    QSignalSpy previews(chart, &gui::TuningComparisonWidget::note_preview_on);
    for (const Held& held : chord) {
        SCOPED_TRACE(held.key);
        const double hz = 440.0 * std::exp2((held.degree - 31) / 31.0);  // 263.09, 329.01, 393.46
        EXPECT_NEAR(main_cents(held.key), cents_of(hz), 1e-4);  // the file has 5 decimals
        // The lit dot stands at that pitch, C4 to C5 across the axis: over its key's column.
        const double x = chart->dot_x(system, held.degree, width);
        EXPECT_NEAR(x, gui::TuningComparisonWidget::x_for_cents(cents_of(hz) - 6000.0, width), 1e-4);
        const auto nearest = std::min_element(header.begin(), header.end(), [x](const auto& a, const auto& b) {
            return std::abs(a.x - x) < std::abs(b.x - x);
        });
        EXPECT_EQ(nearest - header.begin(), held.column);

        const QPoint dot(static_cast<int>(std::lround(x)), 62 + 32 * row + 16);
        QTest::mousePress(chart, Qt::LeftButton, {}, dot);
        QTest::mouseRelease(chart, Qt::LeftButton, {}, dot);
        ASSERT_EQ(previews.count(), 1);
        const double sounds = (*window->frequency_table())[static_cast<std::size_t>(held.key)];
        EXPECT_DOUBLE_EQ(previews.takeFirst().at(0).toDouble(), sounds);
    }
    // A degree no key plays: where the mapping would put it, between C4 and C5.
    EXPECT_NEAR(chart->degree_freq(system, 1), 440.0 * std::exp2(1.0 / 31.0), 1e-4);
    for (const Held& held : chord) emit window->computer_keys()->note_off(held.key);
}

// The playing tuning's "Comparar" box cannot be cleared, whichever way it came to play.
TEST_F(TuningsTest, ThePlayingTuningsBoxIsTickedAndLockedAfterAReloadOrARemoval) {
    const QString scale = write_file(dir, "19-tet.scl", edo19_text());
    load(scale);
    const std::string id = window->loaded_tunings().systems().front()->id();
    emit window->chart()->tuning_selected(QString::fromStdString(id));
    load(scale);  // reloaded while it plays: a new box, locked as well
    EXPECT_FALSE(window->comparison_bar()->check_box(id)->isEnabled());

    QCheckBox* equal = window->comparison_bar()->check_box("equal");
    equal->click();
    ASSERT_FALSE(charted("equal"));
    QTest::mouseClick(window->comparison_bar()->remove_button(id), Qt::LeftButton);
    ASSERT_EQ(window->current_tuning_id(), "equal");
    EXPECT_TRUE(equal->isChecked());
    EXPECT_FALSE(equal->isEnabled());
    EXPECT_TRUE(charted("equal"));
}
