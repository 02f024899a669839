#pragma once
// Qt's own texts in Spanish: the file dialogs ("Ver en:", "Nombre de
// fichero:"), the standard buttons and the context menus of text fields come
// from Qt's translations (Debian's qt6-translations-l10n), not from our code.

class QCoreApplication;
class QTranslator;

namespace tonvela::app {

// Loads qtbase_es.qm from Qt's translations folder
// (QLibraryInfo::path(QLibraryInfo::TranslationsPath)) and installs it on
// `application`, which owns the returned translator. Call it before the first
// widget is made: widgets read their texts when they are built. Returns
// nullptr, and changes nothing, when the file is missing or unreadable (the
// texts then stay English). GUI thread only.
QTranslator* install_qt_spanish_translations(QCoreApplication& application);

}  // namespace tonvela::app
