#include <QApplication>
#include <QIcon>
#include <QString>

#include "config/settings.h"
#include "gui/main_window.h"
#include "synth_engine/engine.h"

int main(int argc, char* argv[]) {
    tonvela::synth::prepare_library_search_path();
    QApplication app(argc, argv);
    const QIcon icon(QString::fromStdString(tonvela::settings::APP_ICON_PATH.string()));
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
    tonvela::gui::MainWindow window;
    window.show();
    return QApplication::exec();
}
