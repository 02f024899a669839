#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QString>

#include <cstdio>
#include <memory>
#include <variant>

#include "app/command_line.h"
#include "app/qt_translations.h"
#include "config/settings.h"
#include "gui/main_window.h"

int main(int argc, char* argv[]) {
    // What opens no window needs no display: printing help, the version, a
    // tuning or a measurement, rendering files, listening as a tuner, and
    // refusing a bad option.
    const char* printing_option = tonvela::app::wants_render(argc, argv)               ? "--render"
                                  : tonvela::app::wants_print_tuning(argc, argv)       ? "--print-tuning"
                                  : tonvela::app::wants_print_bearing_plan(argc, argv) ? "--print-bearing-plan"
                                  : tonvela::app::wants_export_tuning(argc, argv)      ? "--export-tuning"
                                  : tonvela::app::wants_measure_instrument(argc, argv) ? "--measure-instrument"
                                  : tonvela::app::wants_tuner(argc, argv)              ? "--tuner"
                                  : tonvela::app::wants_help_or_version(argc, argv)    ? "--help"
                                                                                       : nullptr;
    const bool headless = !tonvela::app::display_named(argc, argv);
    const bool print_only = printing_option != nullptr || headless;
    // Qt takes its own options (-platform, -style, ...) out of the arguments here.
    const std::unique_ptr<QCoreApplication> app =
        print_only ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QApplication>(argc, argv);
    // Before the command line too: Qt's own messages about it come out in Spanish.
    const bool qt_in_spanish = tonvela::app::install_qt_spanish_translations(*app) != nullptr;

    // Everything is checked before the window or the audio output exists.
    auto parsed = tonvela::app::parse_command_line(QCoreApplication::arguments());
    if (const auto* error = std::get_if<tonvela::app::CommandLineError>(&parsed)) {
        std::fprintf(stderr, "%s\n", error->message.toLocal8Bit().constData());
        return tonvela::app::USAGE_ERROR_STATUS;
    }
    auto& command_line = std::get<tonvela::app::CommandLine>(parsed);
    if (command_line.action == tonvela::app::CommandLine::Action::render) return tonvela::app::run_render(command_line.render);
    if (command_line.action == tonvela::app::CommandLine::Action::tuner) return tonvela::app::run_tuner(command_line.tuner);
    if (command_line.action == tonvela::app::CommandLine::Action::export_tuning) {
        return tonvela::app::run_export(command_line.export_tuning);
    }
    if (command_line.action != tonvela::app::CommandLine::Action::run) {
        std::fputs(command_line.output.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (headless) {
        std::fputs("tonvela: no hay pantalla para la ventana (DISPLAY y WAYLAND_DISPLAY están vacías); sin ella "
                   "funcionan --help, --version, --print-tuning, --print-bearing-plan, --export-tuning, --render, --measure-instrument y --tuner\n",
                   stderr);
        return tonvela::app::USAGE_ERROR_STATUS;
    }
    if (print_only) {
        // Only a file literally named like the option, given to --midi, gets here.
        std::fprintf(stderr, "tonvela: %s no se entendió como opción; mirá «tonvela --help»\n", printing_option);
        return tonvela::app::USAGE_ERROR_STATUS;
    }

    if (!qt_in_spanish) {
        std::fputs("tonvela: no se encontraron las traducciones de Qt (paquete qt6-translations-l10n); "
                   "los diálogos de archivos quedan en inglés\n",
                   stderr);
    }
    const QIcon icon(tonvela::gui::to_qstring(tonvela::settings::APP_ICON_PATH));
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
    tonvela::gui::MainWindow window(command_line.window);
    window.show();
    if (command_line.midi_path) window.open_midi_file(*command_line.midi_path);
    return QApplication::exec();
}
