/*
 * Tests of the help dialogs: the tuning-logic dialog built from any list of tuning systems,
 * optionally with a tonic key and reference frequency; the usage page; the main window's Help
 * menu; the changelog and the about box. Modal dialogs are driven by with_modal_dialog, which
 * queues a polling timer before the blocking call, so the poll runs inside the dialog's own event
 * loop, hands the dialog to a reader and rejects it to let the call return. Text checks read each
 * QTextEdit as plain text, and description_shown keeps only what precedes the first blank line.
 */
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/about_dialog.h"
#include "gui/changelog_dialog.h"
#include "gui/help_dialog.h"
#include "gui/usage_help_dialog.h"
#include "scala/scala_tuning_system.h"
#include "tuning_engine/registry.h"
#include "window_fixture.h"

using tonvela::gui::MainWindow;
using tonvela::gui::TuningLogicHelpDialog;
using tonvela::tuning::AVAILABLE_TUNINGS;
using tonvela::tuning::get_tuning;

namespace {

// Runs `open`, which blocks in a modal dialog's loop, hands the dialog to
// `read` once it is up, then closes it. Returns whether a dialog was seen.
bool with_modal_dialog(const std::function<void()>& open, const std::function<void(QDialog&)>& read) {
    // seen turns true once a modal dialog is read; polls caps the retries at 200, about two
    // seconds at 10 ms each, before the fallback below.
    bool seen = false;
    int polls = 0;
    // The lambda captures poll by reference, so it can queue itself again while no dialog is up
    // yet.
    std::function<void()> poll = [&] {
        // activeModalWidget is non-null only while a modal loop runs; qobject_cast yields null for
        // a modal widget that is not a QDialog, so such a widget keeps the polling going.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seen = true;
            read(*dialog);
            // Rejecting ends the dialog's exec loop, which is what lets open() return.
            dialog->reject();
        } else if (++polls < 200) {
            // No modal dialog yet: try again in 10 ms.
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
    // Queued before open() blocks, so the first poll fires from inside the modal loop that open()
    // starts; without it nothing would look for the dialog until open() had already returned.
    QTimer::singleShot(0, poll);
    open();
    // False both when no dialog appeared and when the fallback had to close one that never became
    // the active modal widget.
    return seen;
}

// The description the text view starts with: the text before the first
// paragraph the dialog adds.
std::string description_shown(const QTextEdit& text) {
    // Section 0 with the "\n\n" separator is the text before the first blank line, so
    // "Texto.\n\nQuintas..." gives "Texto."; a description that itself contains a blank line would
    // be cut at that point.
    return text.toPlainText().section(QStringLiteral("\n\n"), 0, 0).toStdString();
}

// Item texts in row order, for comparing a whole list at once.
QStringList list_texts(const QListWidget& list) {
    QStringList texts;
    for (int row = 0; row < list.count(); ++row) texts << list.item(row)->text();
    return texts;
}

}  // namespace

TEST(TuningLogicHelpDialogTest, ListsTheRegistryAndShowsTheChosenDescriptionLiterally) {
    // Built from the whole registry, so its rows must match AVAILABLE_TUNINGS one for one.
    TuningLogicHelpDialog dialog(AVAILABLE_TUNINGS);
    EXPECT_EQ(dialog.windowTitle(), "Cómo se construye cada afinación");
    auto* list = dialog.findChild<QListWidget*>();
    auto* text = dialog.findChild<QTextEdit*>();
    ASSERT_TRUE(list && text);
    EXPECT_TRUE(text->isReadOnly());

    // Display names in registry order; six entries.
    EXPECT_EQ(list_texts(*list), (QStringList{"Temperamento igual", "Pitagórica", "Mesotónico (1/4 de coma)",
                                              "Werckmeister III", "Justa (5-limit)", "Serie armónica"}));
    // The first row is selected at construction, so a description shows without any click.
    EXPECT_EQ(list->currentRow(), 0);
    // Shown as plain text: as markdown or HTML, quotes could turn typographic.
    // The description comes first, then a paragraph about the fifths.
    EXPECT_EQ(description_shown(*text), AVAILABLE_TUNINGS[0]->description());
    // The equal-temperament entry also gets the added paragraph about its fifths after the
    // description.
    EXPECT_TRUE(text->toPlainText().contains("raíz duodécima de 2"));

    // Rows taken out of order, so each change must show its own entry rather than the next one in
    // sequence.
    for (int row : {4, 1, 5, 2}) {
        list->setCurrentRow(row);
        EXPECT_EQ(description_shown(*text), AVAILABLE_TUNINGS[static_cast<std::size_t>(row)]->description());
    }
    // Row -1 clears the selection, and the text view is then expected to be empty.
    list->setCurrentRow(-1);
    EXPECT_EQ(text->toPlainText(), "");
}

TEST(TuningLogicHelpDialogTest, ShowsAPlaceholderForAnEmptyDescriptionAndNothingForNoSystems) {
    // The test expects this tuning's description to be shown as the placeholder below.
    const tonvela::tuning::ChromaticTuning bare("bare", "Sin texto", {1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.85,
                                                                      1.9, 1.95});
    TuningLogicHelpDialog with_blank(std::vector<const tonvela::tuning::TuningSystem*>{&bare});
    EXPECT_EQ(description_shown(*with_blank.findChild<QTextEdit*>()), "(Sin descripción todavía.)");

    // An empty system list leaves no row selected (-1) and an empty text view.
    TuningLogicHelpDialog with_none(std::vector<const tonvela::tuning::TuningSystem*>{});
    EXPECT_EQ(with_none.findChild<QListWidget*>()->count(), 0);
    EXPECT_EQ(with_none.findChild<QListWidget*>()->currentRow(), -1);
    EXPECT_EQ(with_none.findChild<QTextEdit*>()->toPlainText(), "");
}

// After each description, where its fifths stand for the window's tonic:
// sizes measured from the keys, so the meantone wolf moves with the tonic.
TEST(TuningLogicHelpDialogTest, SaysWhereTheWolfLiesForTheTonicOrHowTheFifthsAreTempered) {
    // tuning is a registry key, tonic_note a MIDI key, says a substring the shown text must
    // contain.
    struct Case {
        const char* tuning;
        int tonic_note;
        const char* says;
    };
    // Several cases give only the opening of a sentence, because the check below is contains, not
    // equality.
    const Case cases[] = {
        {"meantone", 60,
         "Con tónica C, la quinta del lobo está entre F# y Db: mide 737.6 c, 35.7 c más ancha que una quinta pura "
         "(3/2, 702.0 c), porque la tecla una quinta arriba de F# está afinada como Db y no como C#. Las otras 11 miden "
         "696.6 c."},
        {"meantone", 62, "Con tónica D, la quinta del lobo está entre G# y Eb: mide 737.6 c"},
        {"pythagorean", 60, "la quinta del lobo está entre F# y Db: mide 678.5 c, 23.5 c más estrecha"},
        {"werckmeister3", 60,
         "Con tónica C no hay quinta del lobo: ninguna quinta se aparta más de 15.0 c de una quinta pura (3/2, 702.0 c). "
         "Las más anchas (702.0 c, puras): A–E, E–B, F#–Db, Db–Ab, Ab–Eb, Eb–Bb, Bb–F, F–C. Las más estrechas "
         "(696.1 c, 5.9 c más estrechas que una pura): C–G, G–D, D–A, B–F#."},
        {"equal", 63, "Con tónica Eb, las 12 quintas miden 700.0 c, 2.0 c más estrechas que una quinta pura"},
        // The just table's D is 9/8 and its A 5/3; F# (45/32) to Db (16/15) is
        // a diaschisma wide.
        {"just_5limit", 60,
         "Con tónica C hay 3 quintas del lobo, a más de 15.0 c de una quinta pura (3/2, 702.0 c): D–A, 680.4 c (21.5 c "
         "más estrecha); F#–Db, 721.5 c (19.6 c más ancha); Bb–F, 680.4 c (21.5 c más estrecha). Las otras 9 son "
         "puras (702.0 c)."},
        // Degrees from harmonics 8-14 and midpoints between them: only the
        // fifths C–G (3/2) and G–D (9/4 over 3/2) come near pure.
        {"harmonic_series", 60,
         "Con tónica C, 10 de las 12 quintas son quintas del lobo, a más de 15.0 c de una quinta pura (3/2, 702.0 c): "
         "van de 582.5 c (E–B) a 857.8 c (B–F#). Solo C–G y G–D se acercan a una pura."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tuning) + " " + std::to_string(c.tonic_note));
        // Reference follows the tonic in equal temperament from C4 at 261.626 Hz: tonic 62 gives
        // 261.626 × 2^(2/12) ≈ 293.665 Hz, tonic 63 ≈ 311.127 Hz.
        const double reference = 261.626 * std::exp2((c.tonic_note - 60) / 12.0);
        // A one-system list, so its text is shown at once without choosing a row.
        TuningLogicHelpDialog dialog(std::vector<const tonvela::tuning::TuningSystem*>{&get_tuning(c.tuning)},
                                     c.tonic_note, reference);
        const QString shown = dialog.findChild<QTextEdit*>()->toPlainText();
        // The full text is printed on failure, so a changed wording can be read from the log.
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.says))) << shown.toStdString();
    }
}

// A loaded tuning says what its keyboard mapping does; a scale that is not
// twelve notes to the octave gives its size and period instead of fifths.
TEST(TuningLogicHelpDialogTest, ExplainsALoadedTuningsMappingAndAScaleOfOtherSize) {
    QTemporaryDir folder;
    // EXPECT rather than ASSERT, since a fatal assertion cannot stop a lambda that returns a
    // value; the QFile closes, and so flushes, when it is destroyed at the end of the lambda.
    const auto write = [&](const QString& name, const char* text) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // encodeName gives the file name in the platform's local 8-bit encoding, for
        // std::filesystem.
        return std::filesystem::path(QFile::encodeName(file.fileName()).toStdString());
    };
    // Quarter-comma meantone from Eb to G#, on keys 36-96 only, A4 at 432 Hz.
    const auto meantone = write("meso.scl", "Mesotónico de Eb a G#\n12\n76.049\n193.157\n310.265\n386.314\n503.422\n"
                                            "579.471\n696.578\n772.627\n889.735\n1006.843\n1082.892\n2/1\n");
    // In Scala keyboard-mapping order: map size 12, first key 36, last key 96, middle key 60,
    // reference key 69 at 432.0 Hz, octave degree 12, then degrees 0 to 11. Keys 36 through 96
    // inclusive are the 61 keys the text must report.
    const auto mapping = write("meso.kbm", "12\n36\n96\n60\n69\n432.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    const auto nineteen = write("diecinueve.scl", "19 iguales\n19\n63.158\n126.316\n189.474\n252.632\n315.789\n"
                                                  "378.947\n442.105\n505.263\n568.421\n631.579\n694.737\n757.895\n"
                                                  "821.053\n884.211\n947.368\n1010.526\n1073.684\n1136.842\n2/1\n");
    // The meantone scale with the mapping, and below it the 19-note scale with no mapping.
    const tonvela::scala::ScalaTuningSystem mapped(tonvela::scala::load_scala_tuning(meantone, mapping));
    const tonvela::scala::ScalaTuningSystem free(tonvela::scala::load_scala_tuning(nineteen));
    // Tonic 64 (E4) at 329.628 Hz, which is 261.626 × 2^(4/12), so the unmapped scale's first
    // degree is reported at that frequency.
    TuningLogicHelpDialog dialog(std::vector<const tonvela::tuning::TuningSystem*>{&mapped, &free}, 64, 329.628);
    auto* text = dialog.findChild<QTextEdit*>();

    const QString about_mapped = text->toPlainText();
    EXPECT_TRUE(about_mapped.startsWith(QString::fromStdString(mapped.description())));
    // The mapping fixes the keys: the wolf is where the file puts it, G#-Eb
    // (spelled as the window spells E major), not A#-F as on tonic E.
    EXPECT_TRUE(about_mapped.contains("Con su mapa de teclado, la quinta del lobo está entre G# y D#: mide 737.6 c"))
        << about_mapped.toStdString();
    EXPECT_TRUE(about_mapped.contains("Su mapa de teclado, «meso.kbm», fija la afinación: la tecla A4 (MIDI 69) suena a "
                                      "432.000 Hz, sean cuales sean la tónica y la frecuencia de referencia de la "
                                      "ventana. Reparte los grados en grupos de 12 teclas a partir de C4 (MIDI 60), y "
                                      "suenan 61 de las 128 teclas, de C2 (MIDI 36) a C7 (MIDI 96)."))
        << about_mapped.toStdString();

    // Row 1 is the 19-note scale: it gets its size and period, not an analysis of fifths.
    dialog.findChild<QListWidget*>()->setCurrentRow(1);
    const QString about_free = text->toPlainText();
    EXPECT_FALSE(about_free.contains("quinta del lobo")) << about_free.toStdString();
    EXPECT_TRUE(about_free.contains("Es una escala de 19 notas por período, y su período mide 1200.0 c (la octava)"))
        << about_free.toStdString();
    EXPECT_TRUE(about_free.contains("No trae mapa de teclado: la tónica de la ventana, E4 (MIDI 64), suena el primer "
                                    "grado (1/1) a la frecuencia de referencia, 329.628 Hz"))
        << about_free.toStdString();
}

// Every registered system is named in the introduction, and no source code
// (a constant's name, a formula in programming notation) reaches any reader.
TEST(UsageHelpDialogTest, NamesEveryTuningAndNoCode) {
    tonvela::gui::UsageHelpDialog dialog;
    auto* page = dialog.findChild<QTextEdit*>();
    ASSERT_NE(page, nullptr);
    // The introduction is the text before the first "Tocar notas", lowercased so the names match
    // whatever their capitalisation on the page.
    const QString intro = page->toPlainText().section(QStringLiteral("Tocar notas"), 0, 0).toLower();
    // Fixes the registry at six, so the name list below cannot silently fall behind it.
    ASSERT_EQ(AVAILABLE_TUNINGS.size(), 6U);
    for (const char* name : {"temperamento igual", "pitagórica", "mesotónico", "werckmeister iii", "justa 5-limit",
                             "serie armónica"}) {
        EXPECT_TRUE(intro.contains(QString::fromUtf8(name))) << name;
    }
    std::vector<QString> texts{page->toPlainText()};
    for (const auto* tuning : AVAILABLE_TUNINGS) texts.push_back(QString::fromStdString(tuning->description()));
    for (const QString& text : texts) {
        // "**" would be a markdown bold marker left in the text.
        EXPECT_FALSE(text.contains(QStringLiteral("**"))) << text.toStdString();
        // Uppercase or digit runs joined by underscores, the form of a constant's name such as
        // NOTE_COUNT.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Z0-9]+_[A-Z0-9_]+")))) << text.toStdString();
    }
}

// Every control of the window that opens something (its caption ends in an
// ellipsis) is explained on the page under its caption as shown, so a renamed
// button cannot leave the help pointing at nothing; captions are quoted «».
TEST(UsageHelpDialogTest, QuotesEveryControlThatOpensSomethingAsItIsCaptioned) {
    MainWindow window(tonvela::gui::test::window_options());
    QStringList captions;
    for (const QPushButton* button : window.findChildren<QPushButton*>()) captions << button->text();
    for (const QAction* action : window.findChildren<QAction*>()) captions << action->text();
    // Keeps only captions ending in three dots or in the single ellipsis character.
    captions.removeIf([](const QString& caption) {
        return !caption.endsWith(QStringLiteral("...")) && !caption.endsWith(QStringLiteral("…"));
    });
    // A caption shared by a button and an action is checked once.
    captions.removeDuplicates();
    // At least five, so a search that found nothing cannot pass the loop below without checking
    // anything.
    EXPECT_GE(captions.size(), 5) << captions.join(QStringLiteral(" | ")).toStdString();

    tonvela::gui::UsageHelpDialog dialog;
    const QString page = dialog.findChild<QTextEdit*>()->toPlainText();
    for (const QString& caption : captions) {
        EXPECT_TRUE(page.contains(QStringLiteral("«%1»").arg(caption))) << caption.toStdString();
    }
    // Quoting is only with «», so no straight double quote may appear anywhere on the page.
    EXPECT_FALSE(page.contains(QLatin1Char('"')));
}

TEST(HelpMenuTest, EachEntryOpensItsModalDialogInMenuOrder) {
    MainWindow window(tonvela::gui::test::window_options());
    // Taken as the Help menu because it is the menu bar's last entry; its actions come in menu
    // order.
    const QList<QAction*> entries = window.menuBar()->actions().last()->menu()->actions();
    QStringList opened;
    for (QAction* entry : entries) {
        if (entry->isSeparator()) {
            // Separators are recorded too, so the expected list also pins where each one stands.
            opened << "---";
            continue;
        }
        QString title;
        bool parented = false;
        EXPECT_TRUE(with_modal_dialog([&] { entry->trigger(); },
                                      [&](QDialog& dialog) {
                                          title = dialog.windowTitle();
                                          // Parented to the window, so the dialog sits over it
                                          // rather than as a free top-level window.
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
    // Two openings: the first moves the selection to row 3, and the second must still start at row
    // 0.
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

    // The changelog view's HTML, or an empty string if no dialog was seen.
    const auto shown_after = [](const std::function<void()>& open) {
        QString html;
        with_modal_dialog(open, [&](QDialog& dialog) { html = dialog.findChild<QTextEdit*>()->toHtml(); });
        return html;
    };
    const QString from_menu = shown_after([&] { tonvela::gui::test::menu_action(window, "Historial de versiones")->trigger(); });
    const QString from_button = shown_after([&] { window.footer()->version_button()->click(); });
    EXPECT_FALSE(from_menu.isEmpty());
    EXPECT_EQ(from_menu, from_button);

    // Passing the expected rendering through a QTextEdit normalises it the way the dialog's view
    // does; comparing the raw rendered string with toHtml() would fail even when the content
    // matched.
    QTextEdit expected;
    expected.setHtml(tonvela::gui::render_changelog_html(tonvela::changelog::load_changelog()));
    EXPECT_EQ(from_menu, expected.toHtml());
}

TEST(AboutDialogTest, ShowsIconTitleAndCredit) {
    tonvela::gui::AboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Acerca de");
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    // The labels are taken in the order icon, title, credit; the icon's pixmap is 96 pixels high.
    EXPECT_EQ(labels[0]->pixmap().height(), 96);
    EXPECT_EQ(labels[1]->text(), "Tonvela");
    EXPECT_TRUE(labels[1]->font().bold());
    // The title is two points larger than the credit line.
    EXPECT_DOUBLE_EQ(labels[1]->font().pointSizeF(), labels[2]->font().pointSizeF() + 2);
    EXPECT_EQ(labels[2]->text(), "Idea y desarrollo: el equipo de Tonvela");
}
