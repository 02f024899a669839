#include "gui/midi_input_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>

namespace tonvela::gui {

MidiInputPanel::MidiInputPanel(Direction direction, QWidget* parent) : QWidget(parent), _direction(direction) {
    _selector = new QComboBox(this);
    _selector->addItem(QStringLiteral("Ninguna"), QString());
    _selector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _selector->setMaximumWidth(260);
    connect(_selector, &QComboBox::activated, this, [this] {
        _clear_vanished();
        emit port_chosen(selected_id());
    });
    // A status-bar message is gone after a few seconds; this note stays, so
    // that whoever looks at the selector later learns why it says "Ninguna".
    _vanished_label = new QLabel(this);
    _vanished_label->setStyleSheet(QStringLiteral("color: #c62828;"));
    // The note takes the room the top row has left and never widens it: with
    // both MIDI selectors on the row, a long port name would push the window
    // past a laptop's screen. What it cannot show, its tooltip and the status
    // line say.
    _vanished_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _vanished_label->setMinimumWidth(0);
    _vanished_label->hide();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(direction == Direction::input ? QStringLiteral("Entrada MIDI:") : QStringLiteral("Salida MIDI:"), this));
    row->addWidget(_selector);
    row->addWidget(_vanished_label);
}

QString MidiInputPanel::vanished_message(Direction direction, const QString& port_name) {
    return (direction == Direction::input ? QStringLiteral("La entrada MIDI «%1» desapareció; se eligió «Ninguna».")
                                          : QStringLiteral("La salida MIDI «%1» desapareció; se eligió «Ninguna»."))
        .arg(port_name);
}

void MidiInputPanel::show_ports(const std::vector<midi_input::MidiPort>& ports, const std::string& selected_id) {
    // The port chosen until now, read before the list is replaced: a chosen
    // port that is no longer listed went away. A port chosen by the user that
    // failed to open is still listed, and a choice of "Ninguna" has no id.
    const std::string was_selected = this->selected_id();
    const QString was_selected_name = _selector->currentText();
    const bool vanished = !was_selected.empty() && was_selected != selected_id &&
                          std::none_of(ports.begin(), ports.end(),
                                       [&](const midi_input::MidiPort& port) { return port.id == was_selected; });
    {
        const QSignalBlocker block(_selector);
        _selector->clear();
        _selector->addItem(QStringLiteral("Ninguna"), QString());
        for (const midi_input::MidiPort& port : ports) {
            _selector->addItem(QString::fromStdString(port.name), QString::fromStdString(port.id));
            if (port.id == selected_id) _selector->setCurrentIndex(_selector->count() - 1);
        }
    }
    if (!selected_id.empty() && this->selected_id() == selected_id) _clear_vanished();
    if (vanished) {
        show_vanished(was_selected_name);
        emit port_vanished(was_selected_name, vanished_message(_direction, was_selected_name));
    }
}

void MidiInputPanel::show_unavailable(const std::optional<QString>& reason) {
    if (reason) show_ports({}, {});
    _selector->setEnabled(!reason);
    _selector->setToolTip(reason.value_or(QString()));
}

void MidiInputPanel::show_vanished(const QString& port_name) {
    _vanished_label->setText(QStringLiteral("«%1» desapareció").arg(port_name));
    _vanished_label->setToolTip(vanished_message(_direction, port_name) +
                                QStringLiteral(" Elegila de nuevo cuando vuelva a estar conectada."));
    _vanished_label->show();
}

void MidiInputPanel::_clear_vanished() {
    _vanished_label->hide();
    _vanished_label->clear();
    _vanished_label->setToolTip(QString());
}

std::string MidiInputPanel::selected_id() const { return _selector->currentData().toString().toStdString(); }

}  // namespace tonvela::gui
