#include "gui/help_dialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tonvela::gui {

TuningLogicHelpDialog::TuningLogicHelpDialog(std::vector<const tuning::TuningSystem*> tunings, QWidget* parent)
    : QDialog(parent), _tunings(std::move(tunings)) {
    setWindowTitle(QStringLiteral("Cómo se construye cada afinación"));
    resize(560, 360);

    _list = new QListWidget(this);
    for (const tuning::TuningSystem* system : _tunings) {
        _list->addItem(QString::fromStdString(system->display_name()));
    }
    _text = new QTextEdit(this);
    _text->setReadOnly(true);

    auto* list_column = new QVBoxLayout;
    list_column->addWidget(_list);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(list_column, 1);
    layout->addWidget(_text, 2);

    // Connected before the first selection, so the first description is
    // already showing when the dialog appears.
    connect(_list, &QListWidget::currentRowChanged, this, &TuningLogicHelpDialog::_show_description);
    if (!_tunings.empty()) _list->setCurrentRow(0);
}

TuningLogicHelpDialog::TuningLogicHelpDialog(const std::vector<const tuning::ChromaticTuning*>& tunings,
                                             QWidget* parent)
    : TuningLogicHelpDialog(std::vector<const tuning::TuningSystem*>(tunings.begin(), tunings.end()), parent) {}

void TuningLogicHelpDialog::_show_description(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= _tunings.size()) {
        _text->clear();
        return;
    }
    const std::string& description = _tunings[static_cast<std::size_t>(row)]->description();
    // Plain text: the descriptions write ratios like 2**(1/12) and quote names,
    // which must show literally.
    _text->setPlainText(description.empty() ? QStringLiteral("(Sin descripción todavía.)")
                                            : QString::fromStdString(description));
}

}  // namespace tonvela::gui
