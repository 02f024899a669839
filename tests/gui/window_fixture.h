#pragma once
// A main window on the generated sine SoundFont with no audio output, and the
// small helpers the window tests share.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <cmath>

#include "gui/comparison_bar.h"
#include "gui/computer_keys.h"
#include "gui/footer.h"
#include "gui/info_panel.h"
#include "gui/main_window.h"
#include "gui/midi_input_panel.h"
#include "gui/midi_transport.h"
#include "support/fake_midi_input_service.h"
#include "support/fake_midi_output_service.h"
#include "gui/octave_bar.h"
#include "gui/oscilloscope_panel.h"
#include "gui/piano_keyboard.h"
#include "gui/top_bar.h"
#include "gui/tuning_comparison.h"
#include "support/fluid_call_log.h"

namespace tonvela::gui::test {

// A settings file of the window's own in a folder that lives as long as the
// test program: no test sees the tunings another one loaded, nor the user's.
inline QString fresh_settings_file() {
    static QTemporaryDir folder;
    static int count = 0;
    return folder.filePath(QStringLiteral("ajustes-%1.ini").arg(++count));
}

inline MainWindow::Options window_options() {
    MainWindow::Options options;
    options.soundfont_path = TONVELA_SINE_SF2;
    options.engine.start_audio = false;
    options.settings_file = fresh_settings_file();
    // No test reaches the computer's MIDI system unless it asks to.
    options.midi_input = [] { return std::make_unique<midi_input::FakeMidiInputService>(); };
    options.midi_output = [] { return std::make_unique<midi_input::FakeMidiOutputService>(); };
    // Measuring renders on a thread of its own, whose calls would join those
    // the tests count; the tests of the intonation ask for it.
    options.measure_intonation = false;
    return options;
}

// Makes the instrument selector's entry `label` current, as a click would.
inline void choose_instrument(MainWindow& window, const QString& label) {
    QComboBox* combo = window.top_bar()->instrument_combo();
    combo->setCurrentIndex(combo->findText(label));
    ASSERT_EQ(combo->currentText(), label);
}

// Absolute cents, computed here rather than through the tuning engine.
inline double cents_of(double hz) { return 1200.0 * std::log2(hz / 8.1757989156437); }

// The entry of the window's menus whose text is `text`; nullptr if there is none.
inline QAction* menu_action(const MainWindow& window, const QString& text) {
    for (QAction* menu : window.menuBar()->actions()) {
        if (menu->menu() == nullptr) continue;
        for (QAction* entry : menu->menu()->actions()) {
            if (entry->text() == text) return entry;
        }
    }
    return nullptr;
}

// Answers the next modal message box (accepting it) and keeps what it said.
// Construct it just before the action that opens the box.
struct MessageCatcher {
    QString text;
    MessageCatcher() {
        QTimer::singleShot(0, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                box->accept();
            }
        });
    }
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;
};

inline int calls_to(const char* function, int channel, int key = -1) {
    int count = 0;
    for (const auto& call : synth::test::fluid_calls()) {
        if (call.function == function && call.channel == channel && (key < 0 || call.key == key)) ++count;
    }
    return count;
}

}  // namespace tonvela::gui::test
