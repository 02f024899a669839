/*
 * Builds the MIDI output options dialog from a given OutputOptions and reads the user's choice
 * back out. A combo box lists the tuning forms in FORMS order, each item carrying its enum value
 * as integer data, and two spin boxes hold the device id and tuning program. The constructor
 * preselects the item equal to options.form. options() converts the widgets' current state back
 * into a fresh OutputOptions, so it reflects edits whether the dialog was accepted or cancelled;
 * the caller decides by exec's result whether to use it.
 */
#include "gui/midi_output_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tonvela::gui {
namespace {

// Fixes the order of the selector's items, so a combo index maps to a form only through this
// array.
constexpr session::TuningForm FORMS[] = {session::TuningForm::single_note, session::TuningForm::scale_octave,
                                         session::TuningForm::bulk_dump, session::TuningForm::pitch_bend};

}  // namespace

QString MidiOutputDialog::form_name(session::TuningForm form) {
    switch (form) {
    case session::TuningForm::single_note: return QStringLiteral("Cambio por nota (MTS en tiempo real)");
    case session::TuningForm::scale_octave: return QStringLiteral("Escala/octava de 2 bytes (MTS, afinaciones de 12 notas)");
    case session::TuningForm::bulk_dump: return QStringLiteral("Volcado completo (MTS)");
    case session::TuningForm::pitch_bend: return QStringLiteral("Pitch bend por canal (canales 2–16, sin MTS)");
    }
    // Reached only for a value outside the four listed enumerators, such as an out-of-range cast;
    // the item text is then empty.
    return {};
}

MidiOutputDialog::MidiOutputDialog(const session::OutputOptions& options, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Opciones de la salida MIDI"));
    _form = new QComboBox(this);
    for (const session::TuningForm form : FORMS) {
        // The enum travels as int item data and is cast back in options(), so changing the
        // underlying type or values needs both ends kept in step.
        _form->addItem(form_name(form), static_cast<int>(form));
        // The just-added item sits at count() - 1; if no form matches, the first item, current
        // since it was added, stays selected.
        if (form == options.form) _form->setCurrentIndex(_form->count() - 1);
    }
    _device = new QSpinBox(this);
    // Device id and tuning program are limited to the 7-bit range 0..127, so a value outside it
    // passed in is clamped by the spin box.
    _device->setRange(0, 127);
    _device->setValue(options.device_id);
    _device->setToolTip(QStringLiteral("127 se dirige a todos los dispositivos."));
    _program = new QSpinBox(this);
    _program->setRange(0, 127);
    _program->setValue(options.tuning_program);

    auto* explanation = new QLabel(
        QStringLiteral("Cada nota que suena aquí sale también por la salida MIDI, y la afinación se envía al elegir la "
                       "salida, cuando otro programa se conecta a la salida propia «Tonvela» y cada vez que cambian la "
                       "afinación, la tónica o la referencia. El cambio por nota sirve a la mayoría de los "
                       "sintetizadores con MTS; el volcado completo, a los que solo aceptan volcados; el pitch bend, a "
                       "los que no conocen MTS (una nota por canal, hasta 15 a la vez)."),
        this);
    explanation->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Forma de enviar la afinación:"), _form);
    form->addRow(QStringLiteral("Dispositivo (device ID):"), _device);
    form->addRow(QStringLiteral("Programa de afinación:"), _program);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(520);
}

session::OutputOptions MidiOutputDialog::options() const {
    // Only form, device_id and tuning_program are filled in; any other field keeps its
    // default-constructed value rather than the one the dialog was given.
    session::OutputOptions chosen;
    chosen.form = static_cast<session::TuningForm>(_form->currentData().toInt());
    chosen.device_id = _device->value();
    chosen.tuning_program = _program->value();
    return chosen;
}

}  // namespace tonvela::gui
