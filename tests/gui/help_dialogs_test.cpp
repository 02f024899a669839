#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/about_dialog.h"
#include "gui/changelog_dialog.h"
#include "gui/help_dialog.h"
#include "gui/usage_help_dialog.h"
#include "tuning_engine/registry.h"
#include "window_fixture.h"

using tonvela::gui::MainWindow;
using tonvela::gui::TuningLogicHelpDialog;
using tonvela::tuning::AVAILABLE_TUNINGS;

namespace {

// Runs `open`, which blocks in a modal dialog's loop, hands the dialog to
// `read` once it is up, then closes it. Returns whether a dialog was seen.
bool with_modal_dialog(const std::function<void()>& open, const std::function<void(QDialog&)>& read) {
    bool seen = false;
    int polls = 0;
    std::function<void()> poll = [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seen = true;
            read(*dialog);
            dialog->reject();
        } else if (++polls < 200) {
            QTimer::singleShot(10, poll);
        } else {
            // Never became the active modal widget: close whatever dialog is
            // showing rather than hang the run.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* open_dialog = qobject_cast<QDialog*>(widget); open_dialog && open_dialog->isVisible()) {
                    open_dialog->reject();
                }
            }
        }
    };
    QTimer::singleShot(0, poll);
    open();
    return seen;
}

QStringList list_texts(const QListWidget& list) {
    QStringList texts;
    for (int row = 0; row < list.count(); ++row) texts << list.item(row)->text();
    return texts;
}

}  // namespace

TEST(TuningLogicHelpDialogTest, ListsTheRegistryAndShowsTheChosenDescriptionLiterally) {
    TuningLogicHelpDialog dialog(AVAILABLE_TUNINGS);
    EXPECT_EQ(dialog.windowTitle(), "Cómo se construye cada afinación");
    auto* list = dialog.findChild<QListWidget*>();
    auto* text = dialog.findChild<QTextEdit*>();
    ASSERT_TRUE(list && text);
    EXPECT_TRUE(text->isReadOnly());

    EXPECT_EQ(list_texts(*list), (QStringList{"Temperamento igual", "Pitagórica", "Mesotónico (1/4 de coma)",
                                              "Werckmeister III", "Justa (5-limit)", "Serie armónica"}));
    EXPECT_EQ(list->currentRow(), 0);
    // Shown as plain text: as markdown or HTML, quotes could turn typographic.
    EXPECT_EQ(text->toPlainText().toStdString(), AVAILABLE_TUNINGS[0]->description());
    EXPECT_TRUE(text->toPlainText().contains("raíz duodécima de 2"));

    for (int row : {4, 1, 5, 2}) {
        list->setCurrentRow(row);
        EXPECT_EQ(text->toPlainText().toStdString(), AVAILABLE_TUNINGS[static_cast<std::size_t>(row)]->description());
    }
    list->setCurrentRow(-1);
    EXPECT_EQ(text->toPlainText(), "");
}

TEST(TuningLogicHelpDialogTest, ShowsAPlaceholderForAnEmptyDescriptionAndNothingForNoSystems) {
    const tonvela::tuning::ChromaticTuning bare("bare", "Sin texto", {1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.85,
                                                                      1.9, 1.95});
    TuningLogicHelpDialog with_blank(std::vector<const tonvela::tuning::TuningSystem*>{&bare});
    EXPECT_EQ(with_blank.findChild<QTextEdit*>()->toPlainText(), "(Sin descripción todavía.)");

    TuningLogicHelpDialog with_none(std::vector<const tonvela::tuning::TuningSystem*>{});
    EXPECT_EQ(with_none.findChild<QListWidget*>()->count(), 0);
    EXPECT_EQ(with_none.findChild<QListWidget*>()->currentRow(), -1);
    EXPECT_EQ(with_none.findChild<QTextEdit*>()->toPlainText(), "");
}

// Every registered system is named in the introduction, and no source code
// (a constant's name, a formula in programming notation) reaches any reader.
TEST(UsageHelpDialogTest, NamesEveryTuningAndNoCode) {
    tonvela::gui::UsageHelpDialog dialog;
    auto* page = dialog.findChild<QTextEdit*>();
    ASSERT_NE(page, nullptr);
    const QString intro = page->toPlainText().section(QStringLiteral("Tocar notas"), 0, 0).toLower();
    ASSERT_EQ(AVAILABLE_TUNINGS.size(), 6U);
    for (const char* name : {"temperamento igual", "pitagórica", "mesotónico", "werckmeister iii", "justa 5-limit",
                             "serie armónica"}) {
        EXPECT_TRUE(intro.contains(QString::fromUtf8(name))) << name;
    }
    std::vector<QString> texts{page->toPlainText()};
    for (const auto* tuning : AVAILABLE_TUNINGS) texts.push_back(QString::fromStdString(tuning->description()));
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains(QStringLiteral("**"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Z0-9]+_[A-Z0-9_]+")))) << text.toStdString();
    }
}

TEST(HelpMenuTest, EachEntryOpensItsModalDialogInMenuOrder) {
    MainWindow window(tonvela::gui::test::window_options());
    const QList<QAction*> entries = window.menuBar()->actions().at(1)->menu()->actions();
    QStringList opened;
    for (QAction* entry : entries) {
        if (entry->isSeparator()) {
            opened << "---";
            continue;
        }
        QString title;
        bool parented = false;
        EXPECT_TRUE(with_modal_dialog([&] { entry->trigger(); },
                                      [&](QDialog& dialog) {
                                          title = dialog.windowTitle();
                                          parented = dialog.parent() == &window;
                                      }))
            << entry->text().toStdString();
        EXPECT_TRUE(parented) << title.toStdString();
        opened << title;
    }
    EXPECT_EQ(opened, (QStringList{"Cómo usar la aplicación", "Cómo se construye cada afinación", "---",
                                   "Historial de versiones", "Acerca de"}));
}

TEST(HelpMenuTest, TheTuningDialogStartsOnTheFirstSystemAtEveryOpening) {
    MainWindow window(tonvela::gui::test::window_options());
    std::vector<int> rows_on_opening;
    for (int opening = 0; opening < 2; ++opening) {
        with_modal_dialog([&] { tonvela::gui::test::menu_action(window, "Cómo se construye cada afinación")->trigger(); },
                          [&](QDialog& dialog) {
                              auto* list = dialog.findChild<QListWidget*>();
                              rows_on_opening.push_back(list->currentRow());
                              list->setCurrentRow(3);
                          });
    }
    EXPECT_EQ(rows_on_opening, (std::vector<int>{0, 0}));
}

TEST(HelpMenuTest, HistoryOpensFromTheMenuAndTheVersionButtonWithTheSameContent) {
    MainWindow window(tonvela::gui::test::window_options());
    ASSERT_NE(window.footer()->version_button(), nullptr);
    EXPECT_EQ(window.footer()->version_button()->text().toStdString(), "v" + tonvela::changelog::current_version());
    EXPECT_EQ(window.footer()->version_button()->toolTip(), "Ver historial de versiones");
    EXPECT_TRUE(window.footer()->version_button()->isFlat());

    const auto shown_after = [](const std::function<void()>& open) {
        QString html;
        with_modal_dialog(open, [&](QDialog& dialog) { html = dialog.findChild<QTextEdit*>()->toHtml(); });
        return html;
    };
    const QString from_menu = shown_after([&] { tonvela::gui::test::menu_action(window, "Historial de versiones")->trigger(); });
    const QString from_button = shown_after([&] { window.footer()->version_button()->click(); });
    EXPECT_FALSE(from_menu.isEmpty());
    EXPECT_EQ(from_menu, from_button);

    QTextEdit expected;
    expected.setHtml(tonvela::gui::render_changelog_html(tonvela::changelog::load_changelog()));
    EXPECT_EQ(from_menu, expected.toHtml());
}

TEST(AboutDialogTest, ShowsIconTitleAndCredit) {
    tonvela::gui::AboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Acerca de");
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->pixmap().height(), 96);
    EXPECT_EQ(labels[1]->text(), "Tonvela");
    EXPECT_TRUE(labels[1]->font().bold());
    EXPECT_DOUBLE_EQ(labels[1]->font().pointSizeF(), labels[2]->font().pointSizeF() + 2);
    EXPECT_EQ(labels[2]->text(), "Idea y desarrollo: el equipo de Tonvela");
}
