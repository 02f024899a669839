#pragma once
// "Cómo se construye cada afinación": the tuning systems in a list and, beside
// it, the description of the chosen one, read from the system itself, followed
// by what its fifths are for the tonic the window plays on: where the wolf
// lies, or the widest and narrowest fifths of a well temperament. A loaded
// Scala tuning also says what its keyboard mapping does, and a scale that is
// not twelve notes to the octave gives its size and period instead.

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
    // the registry's and the window's loaded tunings do. The fifths are
    // measured with the tonic on MIDI key tonic_note (60-71) sounding at
    // reference_hz, as the window tunes the keyboard; a tuning with its own
    // keyboard mapping ignores both, as it does when it plays. Opens at
    // 560 x 360 px, the text taking two thirds of the width.
    TuningLogicHelpDialog(std::vector<const tuning::TuningSystem*> tunings, int tonic_note, double reference_hz,
                          QWidget* parent = nullptr);
    // The same on the window's starting tonic, C4 at 261.626 Hz.
    explicit TuningLogicHelpDialog(std::vector<const tuning::TuningSystem*> tunings, QWidget* parent = nullptr);
    // The registry's sequence (AVAILABLE_TUNINGS) as it is declared, on C4.
    explicit TuningLogicHelpDialog(const std::vector<const tuning::ChromaticTuning*>& tunings,
                                   QWidget* parent = nullptr);

private:
    // Shows the description of tunings[row] as plain text (a placeholder when
    // it is empty) and, after it, the paragraphs about its fifths and mapping;
    // clears the text for a row outside the list (-1 when the list loses its
    // current row).
    void _show_description(int row);

    std::vector<const tuning::TuningSystem*> _tunings;
    int _tonic_note;
    double _reference_hz;
    QListWidget* _list = nullptr;
    QTextEdit* _text = nullptr;
};

}  // namespace tonvela::gui
