#pragma once
// Qt's own texts in Spanish: the file dialogs ("Ver en:", "Nombre de
// archivo:"), the standard buttons and the context menus of text fields come
// from Qt's translations (Debian's qt6-translations-l10n), not from our code.

#include <QString>

class QCoreApplication;
class QTranslator;

namespace tonvela::app {

// Loads qtbase_es.qm from Qt's translations folder
// (QLibraryInfo::path(QLibraryInfo::TranslationsPath)) and installs on
// `application`, which owns it, a translator that answers with those texts
// passed through with_archivo. Call it before the first widget is made:
// widgets read their texts when they are built. Returns nullptr, and changes
// nothing, when the file is missing or unreadable (the texts then stay
// English). GUI thread only.
QTranslator* install_qt_spanish_translations(QCoreApplication& application);

// `text` with the word "fichero(s)" as "archivo(s)", in the same case:
// "Ficheros de tipo:" -> "Archivos de tipo:", "Todos los ficheros (*)" ->
// "Todos los archivos (*)". Other words, "fichero" inside them included, stay.
QString with_archivo(const QString& text);

}  // namespace tonvela::app
