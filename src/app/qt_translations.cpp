#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tonvela::app {

QTranslator* install_qt_spanish_translations(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    // Spanish whatever the system locale: the whole interface is Spanish, and
    // Qt's texts must match it.
    if (!translator->load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

}  // namespace tonvela::app
