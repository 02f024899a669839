// The help menu's dialogs and the footer. Not built yet: the window opens without them.
#include "gui/main_window.h"

namespace tonvela::gui {

void MainWindow::_connect_help_actions() {}
QLayout* MainWindow::_build_footer() { return nullptr; }

}  // namespace tonvela::gui
