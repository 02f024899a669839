#pragma once
// A main window on the generated sine SoundFont with no audio output, and the
// small helpers the window tests share.

#include <cmath>

#include "gui/main_window.h"
#include "support/fluid_call_log.h"

namespace tonvela::gui::test {

inline MainWindow::Options window_options() {
    MainWindow::Options options;
    options.soundfont_path = TONVELA_SINE_SF2;
    options.engine.start_audio = false;
    return options;
}

// Absolute cents, computed here rather than through the tuning engine.
inline double cents_of(double hz) { return 1200.0 * std::log2(hz / 8.1757989156437); }

inline int calls_to(const char* function, int channel, int key = -1) {
    int count = 0;
    for (const auto& call : synth::test::fluid_calls()) {
        if (call.function == function && call.channel == channel && (key < 0 || call.key == key)) ++count;
    }
    return count;
}

}  // namespace tonvela::gui::test
