#include "app/qt_translations.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTranslator>
#include <gtest/gtest.h>

// Qt's own dialogs speak the program's language once the translations are
// installed the way main() installs them.
TEST(QtTranslationsTest, AFileDialogBuiltAfterwardsIsSpanish) {
    QTranslator* translator = tonvela::app::install_qt_spanish_translations(*qApp);
    ASSERT_NE(translator, nullptr) << "qtbase_es.qm missing: install qt6-translations-l10n";
    EXPECT_EQ(translator->parent(), qApp);

    QFileDialog dialog(nullptr, QStringLiteral("Abrir MIDI"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto* look_in = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    const auto* file_name = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    ASSERT_TRUE(look_in && file_name);
    const QString look_in_text = look_in->text();
    const QString file_name_text = file_name->text();

    // Other tests in this program read Qt's English texts.
    QCoreApplication::removeTranslator(translator);
    delete translator;

    EXPECT_EQ(look_in_text.toStdString(), "Ver en:");
    EXPECT_EQ(file_name_text.toStdString(), "&Nombre de fichero:");
}
