/*
 * These tests check the main window's frame: its menus and how it quits, the equal temperament it
 * starts in and the cents it sends to the synthesizer, reselecting a tuning, releasing the
 * synthesizer on close, the messages for a missing SoundFont or sound output, and its sizes on
 * screen. Each test builds its own window from the shared fixture options. Many steps emit a child
 * widget's signal directly, such as the chart's tuning choice or the computer keyboard's notes,
 * rather than sending mouse or key events.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "window_fixture.h"

using tonvela::gui::MainWindow;
using tonvela::gui::test::cents_of;

namespace {
MainWindow::Options test_options() { return tonvela::gui::test::window_options(); }
}  // namespace

TEST(MainWindowFrame, OpensWithTitleAndHelpMenu) {
    MainWindow window(test_options());
    EXPECT_EQ(window.windowTitle(), "Tonvela");
    const auto menus = window.menuBar()->actions();
    // There are exactly three top-level menus, in this order; the entry lists below also fix their
    // contents and order.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "Archivo");
    EXPECT_EQ(menus[1]->text(), "Afinación");
    EXPECT_EQ(menus[2]->text(), "Ayuda");
    // Flattens one menu-bar action's submenu into its entry texts, writing each separator as "---"
    // so that grouping is checked as well.
    const auto entries_of = [](QAction* menu) {
        QStringList entries;
        for (QAction* action : menu->menu()->actions()) entries << (action->isSeparator() ? "---" : action->text());
        return entries;
    };
    EXPECT_EQ(entries_of(menus[1]), (QStringList{"Temperamento fijo (teclas históricas)",
                                                 "Quinta del lobo (pitagórica y mesotónico)", "---", "Afinador…",
                                                 "Plan de afinación…", "La afinación en números…", "---",
                                                 "Opciones de la salida MIDI…"}));
    EXPECT_EQ(entries_of(menus[0]), (QStringList{"Exportar afinación…", "---", "Nombres de notas: C D E",
                                                 "Nombres de notas: Do Re Mi", "---", "Salir"}));
    EXPECT_EQ(entries_of(menus[2]), (QStringList{"Cómo usar la aplicación", "Cómo se construye cada afinación", "---",
                                                 "Historial de versiones", "Acerca de"}));
}

TEST(MainWindowFrame, SalirAndCtrlQCloseTheWindow) {
    MainWindow window(test_options());
    QAction* quit = tonvela::gui::test::menu_action(window, "Salir");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // A shortcut needs the active window, which bare X11 (no window manager)
    // may never grant; the key's path is then that of the menu entry below.
    if (QTest::qWaitForWindowActive(&window, 2000)) {
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_FALSE(window.isVisible());
    }
    // The key press above may already have hidden the window, so it is shown again; this makes the
    // menu entry's own path checked in every case.
    window.show();
    quit->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST(MainWindowFrame, StartsInEqualTemperamentOnC4At261_626) {
    MainWindow window(test_options());
    EXPECT_EQ(window.current_tuning_id(), "equal");
    ASSERT_TRUE(window.frequency_table().has_value());
    // C4 is set to 261.626 Hz exactly, and each other key lies a whole number of equal semitones
    // away from it.
    EXPECT_DOUBLE_EQ((*window.frequency_table())[60], 261.626);
    // A4 is 261.626 × 2^(9/12), which comes to about 440.0007 Hz rather than exactly 440.
    EXPECT_NEAR((*window.frequency_table())[69], 440.0007, 1e-4);

    const auto main_tuning = window.engine().channel_tuning(0);
    ASSERT_TRUE(main_tuning.has_value());
    // Channel 0 gets the table in cents. A C4 of 261.626 Hz sits about 0.0029 c above key 60's
    // nominal 6000 c.
    EXPECT_NEAR((*main_tuning)[60], 6000.0029, 1e-4);
    EXPECT_NEAR((*main_tuning)[69], cents_of(261.626 * std::pow(2.0, 9.0 / 12.0)), 1e-6);
    // Equal temperament keeps every key's ratio exact, so A4 carries the same 0.0029 c offset as
    // C4.
    EXPECT_NEAR((*main_tuning)[69] - 6900.0, 0.0029, 1e-4);
    // The default instrument on both channels.
    EXPECT_EQ(window.engine().current_bank(), 0);
    // Bank 0, program 78 is the default instrument the window selects at start.
    EXPECT_EQ(window.engine().current_program(), 78);
}

TEST(MainWindowFrame, SelectingATuningAppliesItAndReselectingReappliesIt) {
    MainWindow window(test_options());
    emit window.chart()->tuning_selected("just_5limit");
    EXPECT_EQ(window.current_tuning_id(), "just_5limit");
    // In 5-limit just intonation E4 (key 64) is the pure third 5/4 above the 261.626 Hz C4.
    EXPECT_NEAR((*window.engine().channel_tuning(0))[64], cents_of(261.626 * 5.0 / 4.0), 1e-6);

    // Spoil the synthesizer's table behind the window's back: choosing the same
    // tuning again must send the whole table again.
    std::array<double, 128> flat{};
    // The engine's table is overwritten with all-zero cents under the same tuning id, so a window
    // that skipped resending an unchanged id would leave the synthesizer flat.
    window.engine().apply_tuning(flat, "just_5limit");
    emit window.chart()->tuning_selected("just_5limit");
    EXPECT_NEAR((*window.engine().channel_tuning(0))[64], cents_of(261.626 * 5.0 / 4.0), 1e-6);
    // Checking C4 as well as E4 shows that the whole table was sent again, not only the keys that
    // differ.
    EXPECT_NEAR((*window.engine().channel_tuning(0))[60], cents_of(261.626), 1e-6);
}

// Closing the window closes the engine, so the synthesizer is released with the window rather than
// when the object is destroyed.
TEST(MainWindowFrame, ClosingReleasesTheSynthesizer) {
    MainWindow window(test_options());
    window.show();
    EXPECT_FALSE(window.engine().is_closed());
    window.close();
    EXPECT_TRUE(window.engine().is_closed());
}

TEST(MainWindowFrame, OpensWithoutTheDefaultSoundFontAndSaysWhyInSpanishFirst) {
    auto options = test_options();
    // A path that does not exist makes loading the SoundFont fail while the window is being
    // constructed.
    options.soundfont_path = "/nonexistent/FluidR3_GM.sf2";
    MainWindow window(options);
    EXPECT_FALSE(window.engine().has_soundfont());
    // Even without a SoundFont, channel 0 still gets its tuning table.
    EXPECT_TRUE(window.engine().channel_tuning(0).has_value());
    const QLabel* label = window.top_bar()->soundfont_label();
    EXPECT_EQ(label->text(), "Sin SoundFont");
    // A Spanish sentence, and no library's English words.
    EXPECT_EQ(label->toolTip(), QString::fromUtf8("No se pudo cargar el SoundFont «FluidR3_GM.sf2»: no existe."));
}

// The window's size never follows the notes, and with the oscilloscope on it
// fits a 1366 x 768 laptop screen with a panel bar and a title bar.
TEST(MainWindowFrame, FitsALaptopScreenAndKeepsItsSizeWhileNotesSound) {
    MainWindow window(test_options());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.oscilloscope()->enabled_check()->setChecked(true);
    QTest::qWait(50);
    // Shrinking the window to its minimum size hint makes its size equal that hint, which the
    // check at the end relies on.
    window.resize(window.minimumSizeHint());
    QTest::qWait(50);
    // An allowance for the title bar; the 700-pixel limit below leaves the rest of a 768-pixel
    // screen for a panel bar.
    constexpr int TITLE_BAR = 32;
    EXPECT_LE(window.minimumSizeHint().width(), 1366);
    EXPECT_LE(window.minimumSizeHint().height() + TITLE_BAR, 700) << window.minimumSizeHint().height();
    EXPECT_LE(window.minimumSizeHint().width(), 1280) << "nor is it wider than a 1280-pixel screen";

    const QSize before = window.size();
    // Seventeen notes, 60 to 76, are started one after another without any being released, and the
    // size is checked after each one.
    for (int note = 60; note <= 76; ++note) {
        emit window.computer_keys()->note_on(note);
        QTest::qWait(1);
        ASSERT_EQ(window.size(), before) << "note " << note;
    }
    QTest::qWait(50);
    EXPECT_EQ(window.size(), before);
    // The size hint has not grown either, so a later layout pass would not enlarge the window.
    EXPECT_EQ(window.minimumSizeHint(), before);
    // The panel names all seventeen in its tooltip.
    EXPECT_EQ(window.info_panel()->value_label(tonvela::gui::InfoPanel::MIDI_ROW)->toolTip().count(','), 16);
    // Releases the seventeen notes so no sound is left over from the test.
    for (int note = 60; note <= 76; ++note) emit window.computer_keys()->note_off(note);
}

TEST(MainWindowFrame, SwitchingTheOscilloscopeOffLeavesNoEmptyBand) {
    MainWindow window(test_options());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    const QSize off = window.size();
    // The gap between the bottom of the chart's scroll area and the footer, measured with the
    // oscilloscope off, is the spacing that has to come back once it is switched off again.
    const int chart_to_footer = window.footer()->y() - window.chart_scroll()->geometry().bottom();
    window.oscilloscope()->enabled_check()->setChecked(true);
    QTest::qWait(50);
    EXPECT_GT(window.height(), off.height());
    window.oscilloscope()->enabled_check()->setChecked(false);

    QTest::qWait(50);
    // Switching the oscilloscope off gives back exactly the earlier size and gap, not a blank band
    // where it used to be.
    EXPECT_EQ(window.size(), off);
    EXPECT_EQ(window.footer()->y() - window.chart_scroll()->geometry().bottom(), chart_to_footer);

    // A window the user made taller keeps the height that was theirs.
    window.resize(off.width(), off.height() + 100);
    QTest::qWait(50);
    window.oscilloscope()->enabled_check()->setChecked(true);
    QTest::qWait(50);
    const int taller_with_oscilloscope = window.height();
    window.oscilloscope()->enabled_check()->setChecked(false);
    QTest::qWait(50);
    // After the user has made the window 100 pixels taller, switching the oscilloscope off may
    // shrink it, but never below the plain height and never above its height with the oscilloscope
    // on.
    EXPECT_GE(window.height(), off.height());
    EXPECT_LE(window.height(), taller_with_oscilloscope);
}

TEST(MainWindowFrame, SaysWhenThereIsNoSoundOutputAndNothingWhenThereIsNone) {
    // An engine made without output (the tests' own) is no fault.
    MainWindow quiet(test_options());
    // The test options build an engine without sound output, which counts as no fault, so the
    // status text is empty.
    EXPECT_TRUE(quiet.audio_status_text().isEmpty());

    // An output that cannot open is said beside the SoundFont at once.
    auto options = test_options();
    options.engine.start_audio = true;
    // A driver name that matches no driver makes opening the sound output fail in the constructor,
    // with audio requested.
    options.engine.audio_driver = "no-such-driver";
    MainWindow window(options);
    EXPECT_EQ(window.audio_status_text(), QString::fromUtf8("Sin salida de sonido; reintentando…"));
    EXPECT_EQ(window.engine().check_audio_output(), tonvela::synth::SynthEngine::AudioState::unavailable);
    // The engine keeps the driver's own error text, while the window shows its Spanish message
    // instead.
    EXPECT_FALSE(window.engine().audio_error().empty());
}
