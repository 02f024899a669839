// The oscilloscope's side of the main window. Not built yet: the window opens without it.
#include "gui/main_window.h"

namespace tonvela::gui {

void MainWindow::_create_waveform_recorder() {}
void MainWindow::_create_waveform_widgets() {}
QLayout* MainWindow::_build_oscilloscope_column() { return nullptr; }
void MainWindow::_stop_waveform_recorder() {}
bool MainWindow::_handle_arrow_key(QEvent* /*event*/) { return false; }

}  // namespace tonvela::gui
