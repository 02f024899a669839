#pragma once
// "Opciones de la salida MIDI": how the playing tuning goes to the receiving
// synthesizer (the MTS form, or pitch bend for receivers without MTS), its
// device id and tuning program. Shows the options it was given and returns
// the ones chosen; the window applies and remembers them.

#include <QDialog>

#include "session/tuning_transmitter.h"

class QComboBox;
class QSpinBox;

namespace tonvela::gui {

class MidiOutputDialog : public QDialog {
    Q_OBJECT

public:
    MidiOutputDialog(const session::OutputOptions& options, QWidget* parent = nullptr);

    session::OutputOptions options() const;
    QComboBox* form_selector() const { return _form; }
    QSpinBox* device_spin() const { return _device; }
    QSpinBox* program_spin() const { return _program; }

    // The words of each form in the selector, in TuningForm order.
    static QString form_name(session::TuningForm form);

private:
    QComboBox* _form = nullptr;
    QSpinBox* _device = nullptr;
    QSpinBox* _program = nullptr;
};

}  // namespace tonvela::gui
