#pragma once
// The window's last row: the footer logo and beside it the version button
// "v<version>", which asks for the version history.

#include <QWidget>

#include <filesystem>
#include <string>

class QPushButton;

namespace tonvela::gui {

class Footer : public QWidget {
    Q_OBJECT

public:
    // `logo`: the image shown 45 px high (missing is fine); `version`: e.g. "0.9.0".
    Footer(const std::filesystem::path& logo, const std::string& version, QWidget* parent = nullptr);

    QPushButton* version_button() const { return _version_button; }

signals:
    void version_history_requested();

private:
    QPushButton* _version_button = nullptr;
};

}  // namespace tonvela::gui
