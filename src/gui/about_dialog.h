#pragma once
// "Acerca de": the application's icon, title and credit line.

#include <QDialog>

namespace tonvela::gui {

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    // Reads the icon from settings::APP_ICON_PATH; without it the icon's label
    // stays empty and the dialog opens all the same.
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace tonvela::gui
