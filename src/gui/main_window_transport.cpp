// The MIDI transport's side of the main window. Not built yet: the window opens without it.
#include "gui/main_window.h"

namespace tonvela::gui {

void MainWindow::_create_midi_transport() {}
void MainWindow::_add_midi_transport(QHBoxLayout* /*row*/) {}
QLayout* MainWindow::_create_seek_bar() { return nullptr; }
void MainWindow::_close_midi_transport() {}

}  // namespace tonvela::gui
