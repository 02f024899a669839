#pragma once
// "Cómo se construye cada afinación": the tuning systems in a list and, beside
// it, the description of the chosen one, read from the system itself.

#include <QDialog>

#include <vector>

#include "tuning_engine/base.h"

class QListWidget;
class QTextEdit;

namespace tonvela::gui {

class TuningLogicHelpDialog : public QDialog {
    Q_OBJECT

public:
    // Row i of the list is tunings[i]; the first row is selected on opening
    // (nothing is, for an empty sequence). The systems must outlive the dialog:
    // the registry's do. Opens at 560 x 360 px, the text taking two thirds of
    // the width.
    explicit TuningLogicHelpDialog(std::vector<const tuning::TuningSystem*> tunings, QWidget* parent = nullptr);
    // The registry's sequence (AVAILABLE_TUNINGS) as it is declared.
    explicit TuningLogicHelpDialog(const std::vector<const tuning::ChromaticTuning*>& tunings,
                                   QWidget* parent = nullptr);

private:
    // Shows the description of tunings[row] as plain text, or a placeholder
    // when it is empty; clears the text for a row outside the list (-1 when
    // the list loses its current row).
    void _show_description(int row);

    std::vector<const tuning::TuningSystem*> _tunings;
    QListWidget* _list = nullptr;
    QTextEdit* _text = nullptr;
};

}  // namespace tonvela::gui
