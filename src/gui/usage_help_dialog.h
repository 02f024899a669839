#pragma once
// "Cómo usar la aplicación": a fixed page that walks a newcomer through the
// window, opened modally from the "Ayuda" menu.

#include <QDialog>

namespace tonvela::gui {

class UsageHelpDialog : public QDialog {
    Q_OBJECT

public:
    // Opens at 560 x 520 px; the page is read-only and has no buttons (Escape
    // or the title bar closes it).
    explicit UsageHelpDialog(QWidget* parent = nullptr);
};

}  // namespace tonvela::gui
