#include "app/qt_translations.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTranslator>
#include <gtest/gtest.h>

// Qt's own dialogs speak the program's language once the translations are
// installed the way main() installs them, and call a file "archivo" as the
// rest of the program does.
TEST(QtTranslationsTest, AFileDialogBuiltAfterwardsIsSpanishAndSaysArchivo) {
    QTranslator* translator = tonvela::app::install_qt_spanish_translations(*qApp);
    ASSERT_NE(translator, nullptr) << "qtbase_es.qm missing: install qt6-translations-l10n";
    EXPECT_EQ(translator->parent(), qApp);

    QFileDialog dialog(nullptr, QStringLiteral("Abrir MIDI"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto* look_in = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    const auto* file_name = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    const auto* file_type = dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
    ASSERT_TRUE(look_in && file_name && file_type);
    const QString look_in_text = look_in->text();
    const QString file_name_text = file_name->text();
    const QString file_type_text = file_type->text();

    // Texts of Qt's that say "fichero" in qtbase_es, as the application asks for them.
    struct Case {
        const char* context;
        const char* source;
        const char* spanish;
    };
    const Case cases[] = {
        {"QFileDialog", "All Files (*)", "Todos los archivos (*)"},
        {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "El archivo %1 ya existe.\n¿Desea reemplazarlo?"},
        {"QPrintWidget", "Output &file:", "&Archivo de salida:"},
        {"QIODevice", "Too many open files", "Demasiados archivos abiertos simultáneamente"},
        // Untouched where there is no such word, and empty where Qt has no translation.
        {"QFileDialog", "Look in:", "Ver en:"},
        {"QFileDialog", "not a text of Qt's", ""},
    };
    std::vector<QString> translated;
    for (const Case& c : cases) translated.push_back(QCoreApplication::translate(c.context, c.source));

    // Other tests in this program read Qt's English texts.
    QCoreApplication::removeTranslator(translator);
    delete translator;

    EXPECT_EQ(look_in_text.toStdString(), "Ver en:");
    EXPECT_EQ(file_name_text.toStdString(), "&Nombre de archivo:");
    EXPECT_EQ(file_type_text.toStdString(), "Archivos de tipo:");
    for (std::size_t i = 0; i < translated.size(); ++i) {
        SCOPED_TRACE(cases[i].source);
        const QString expected = *cases[i].spanish ? QString::fromUtf8(cases[i].spanish) : QString::fromUtf8(cases[i].source);
        EXPECT_EQ(translated[i].toStdString(), expected.toStdString());
    }
}

TEST(QtTranslationsTest, ArchivoReplacesTheWholeWordKeepingItsCase) {
    using tonvela::app::with_archivo;
    EXPECT_EQ(with_archivo(QStringLiteral("Fichero no encontrado; el fichero «x»")), "Archivo no encontrado; el archivo «x»");
    EXPECT_EQ(with_archivo(QStringLiteral("FICHEROS y ficheros")), "ARCHIVOS y archivos");
    EXPECT_EQ(with_archivo(QStringLiteral("fichera, ficheroso, antefichero")), "fichera, ficheroso, antefichero");
    EXPECT_EQ(with_archivo(QString()), QString());
}
