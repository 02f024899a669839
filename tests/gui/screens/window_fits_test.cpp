// The window on a laptop's screen: run once per screen size (the offscreen
// platform's configuration names it), every state must fit with its title
// bar, cut no text, shrink to a true minimum and give back the height of the
// rows that go.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "render/test_files.h"
#include "window_fixture.h"

using namespace tonvela;
using gui::MainWindow;

namespace {

// What a window manager's title bar and borders take together (the platform
// here draws a border of 2 pixels and no title).
constexpr int TITLE_BAR_HEIGHT = 32;

QRect free_area() { return QApplication::primaryScreen()->availableGeometry(); }

void copy_to(const QString& from, const QString& to) {
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
}

struct WindowOnScreen : ::testing::Test {
    QTemporaryDir dir;
    MainWindow::Options options = gui::test::window_options();
    std::unique_ptr<MainWindow> window;

    void open() {
        window = std::make_unique<MainWindow>(options);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(250);  // the second fit, once a frame would be known
    }
    void choose_next_file(const QString& path) {
        window->set_file_chooser([path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    }
    void load_tuning(const QString& path) {
        choose_next_file(path);
        QTest::mouseClick(window->top_bar()->load_tuning_button(), Qt::LeftButton);
    }
    // The fullest window: the oscilloscope on, six loaded tunings (the last
    // one bringing a keyboard mapping, and playing), a MIDI file and a
    // SoundFont with very long names.
    void fill() {
        window->oscilloscope()->enabled_check()->setChecked(true);
        for (const char* name : {"vallotti", "kirnberger3", "young1799", "meantone_1_6", "werckmeister5"}) {
            load_tuning(QStringLiteral(TONVELA_TUNINGS_DIR "/%1.scl").arg(QString::fromLatin1(name)));
        }
        const QString scale = dir.filePath(QStringLiteral("31 divisiones iguales con mapa.scl"));
        copy_to(QStringLiteral(TONVELA_TUNINGS_DIR "/edo31.scl"), scale);
        QFile kbm(dir.filePath(QStringLiteral("31 divisiones iguales con mapa.kbm")));
        ASSERT_TRUE(kbm.open(QIODevice::WriteOnly));
        kbm.write("! A4 sobre el grado 0\n12\n0\n127\n69\n69\n440.0\n31\n0\n3\n5\n8\n10\n13\n16\n18\n21\n23\n26\n28\n");
        kbm.close();
        load_tuning(scale);
        ASSERT_EQ(window->loaded_tunings().systems().size(), 6U);
        emit window->chart()->tuning_selected(QString::fromStdString(window->loaded_tunings().systems().back()->id()));
        ASSERT_FALSE(window->top_bar()->fixed_reference_text().isEmpty());

        const QString long_name = QStringLiteral("Una grabación con un nombre larguísimo de los que pone una cámara");
        const QString midi = dir.filePath(long_name + QStringLiteral(".mid"));
        render::test::write_midi(gui::to_path(midi), {{0.0, 0.5, 60}});
        ASSERT_TRUE(window->open_midi_file(midi));
        const QString soundfont = dir.filePath(long_name + QStringLiteral(".sf2"));
        copy_to(QStringLiteral(TONVELA_SINE_SF2), soundfont);
        choose_next_file(soundfont);
        QTest::mouseClick(window->top_bar()->soundfont_button(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->top_bar()->soundfont_label()->toolTip().contains(long_name); }, 10000));
        QTest::qWait(100);
    }

    // The window and its title bar inside the screen's free area, and every
    // label and button shown whole inside the window.
    void expect_fits(const char* state) {
        SCOPED_TRACE(state);
        const QRect free = free_area();
        QRect frame = window->frameGeometry();
        frame.setTop(std::min(frame.top(), frame.bottom() + 1 - window->height() - TITLE_BAR_HEIGHT));
        EXPECT_TRUE(free.contains(frame)) << state << ": " << frame.width() << "x" << frame.height() << "+"
                                          << frame.x() << "+" << frame.y() << " on " << free.width() << "x"
                                          << free.height();
        std::cout << "[ size     ] " << state << ": " << window->width() << "x" << window->height() << " (+"
                  << TITLE_BAR_HEIGHT << " title) on " << free.width() << "x" << free.height() << '\n';
        const auto cut = [&](QWidget* widget) {
            if (!widget->isVisibleTo(window.get()) || widget->window() != window.get()) return false;
            if (widget->parentWidget() == window->statusBar()) return false;
            const QRect inside(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
            // A widget in the chart's scroll area may lie below its view.
            const bool scrolled = window->chart_scroll()->isAncestorOf(widget);
            if (!scrolled && !window->rect().contains(inside)) return true;
            return widget->width() < widget->minimumSizeHint().width();
        };
        for (QLabel* label : window->findChildren<QLabel*>()) {
            EXPECT_FALSE(cut(label)) << state << ": «" << label->text().toStdString() << "» "
                                     << label->width() << " < " << label->minimumSizeHint().width();
        }
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            EXPECT_FALSE(cut(button)) << state << ": «" << button->text().toStdString() << "» "
                                      << button->width() << " < " << button->minimumSizeHint().width();
        }
    }
};

TEST_F(WindowOnScreen, EveryStateFitsTheScreenWithNothingCut) {
    open();
    expect_fits("al abrir");
    fill();
    expect_fits("lleno");
    // The chart keeps its rows within reach: those the view cannot hold scroll.
    QScrollArea* scroll = window->chart_scroll();
    EXPECT_GE(scroll->viewport()->height(), MainWindow::CHART_MIN_VISIBLE_HEIGHT - 2);
    if (window->chart()->minimumHeight() > scroll->viewport()->height()) {
        EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    }
    EXPECT_EQ(window->chart()->width(), scroll->viewport()->width());
}

TEST_F(WindowOnScreen, ARestoredWindowStartsFullAndAWindowTooBigForTheScreenIsFitted) {
    open();
    fill();
    window->resize(window->width() + 400, free_area().height() + 300);
    window->close();
    window.reset();
    open();
    expect_fits("recordada, más grande que la pantalla");
    EXPECT_EQ(window->loaded_tunings().systems().size(), 6U);
    EXPECT_TRUE(window->oscilloscope()->enabled_check()->isChecked());
}

TEST_F(WindowOnScreen, ShrinksToATrueMinimumAndGivesBackTheHeightOfRowsThatGo) {
    open();
    fill();
    const int full = window->height();
    const int hidden_rows = window->chart()->minimumHeight() - window->chart_scroll()->viewport()->height();
    window->resize(window->minimumSize());
    QTest::qWait(50);
    // Only the chart gives way: the smallest window shows a few rows of it
    // and everything else whole.
    std::cout << "[ size     ] la más chica: " << window->width() << "x" << window->height() << '\n';
    EXPECT_EQ(window->chart_scroll()->viewport()->height(), MainWindow::CHART_MIN_VISIBLE_HEIGHT);
    EXPECT_LE(window->height(), full - (window->chart()->minimumHeight() - hidden_rows - MainWindow::CHART_MIN_VISIBLE_HEIGHT));
    expect_fits("la más chica");

    window->resize(window->width(), full);
    QTest::qWait(50);
    // Every loaded tuning and the oscilloscope go: the chart needs less than
    // the view it had, and the window gives the difference back.
    const auto systems = window->loaded_tunings().systems();
    for (const auto* system : systems) {
        QTest::mouseClick(window->comparison_bar()->remove_button(system->id()), Qt::LeftButton);
    }
    window->oscilloscope()->enabled_check()->setChecked(false);
    QTest::qWait(50);
    EXPECT_LT(window->height(), full);
    const int empty_band = window->chart_scroll()->viewport()->height() - window->chart()->minimumHeight();
    EXPECT_LE(empty_band, 2) << "an empty band of " << empty_band << " px under the chart";
    EXPECT_FALSE(window->comparison_bar()->loaded_button()->isVisible());
    expect_fits("vaciada");
}

}  // namespace
