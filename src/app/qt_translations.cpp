#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>

namespace tonvela::app {

namespace {

// Qt's Spanish translation writes "fichero", the word of Spain; the program
// says "archivo" everywhere else ("Abrir archivo MIDI", "Archivo → Salir"), so
// a file dialog must not call the same thing by another name. Qt's texts are
// asked of its own translation and only that word is changed.
class ArchivoTranslator : public QTranslator {
public:
    explicit ArchivoTranslator(QObject* parent) : QTranslator(parent), _qtbase(new QTranslator(this)) {}

    bool load_qtbase() {
        return _qtbase->load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }

    QString translate(const char* context, const char* source_text, const char* disambiguation,
                      int n) const override {
        return with_archivo(_qtbase->translate(context, source_text, disambiguation, n));
    }

    bool isEmpty() const override { return _qtbase->isEmpty(); }

private:
    QTranslator* _qtbase;
};

}  // namespace

QString with_archivo(const QString& text) {
    static const QRegularExpression FICHERO(QStringLiteral("\\b(f|F)(ichero|ICHERO)(s|S)?\\b"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QString result;
    qsizetype copied = 0;
    for (auto it = FICHERO.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        const bool capital = match.captured(1) == QStringLiteral("F");
        const bool all_capitals = capital && match.captured(2) == QStringLiteral("ICHERO");
        QString word = all_capitals ? QStringLiteral("ARCHIVO") : capital ? QStringLiteral("Archivo") : QStringLiteral("archivo");
        word += match.captured(3);
        result += word;
        copied = match.capturedEnd();
    }
    if (copied == 0) return text;
    result += QStringView(text).mid(copied);
    return result;
}

QTranslator* install_qt_spanish_translations(QCoreApplication& application) {
    auto* translator = new ArchivoTranslator(&application);
    // Spanish whatever the system locale: the whole interface is Spanish, and
    // Qt's texts must match it.
    if (!translator->load_qtbase() || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

}  // namespace tonvela::app
