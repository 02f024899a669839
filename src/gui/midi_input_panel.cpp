#include "gui/midi_input_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace tonvela::gui {

MidiInputPanel::MidiInputPanel(QWidget* parent) : QWidget(parent) {
    _selector = new QComboBox(this);
    _selector->addItem(QStringLiteral("Ninguna"), QString());
    _selector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _selector->setMaximumWidth(260);
    connect(_selector, &QComboBox::activated, this, [this] { emit port_chosen(selected_id()); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Entrada MIDI:"), this));
    row->addWidget(_selector);
}

void MidiInputPanel::show_ports(const std::vector<midi_input::MidiPort>& ports, const std::string& selected_id) {
    const QSignalBlocker block(_selector);
    _selector->clear();
    _selector->addItem(QStringLiteral("Ninguna"), QString());
    for (const midi_input::MidiPort& port : ports) {
        _selector->addItem(QString::fromStdString(port.name), QString::fromStdString(port.id));
        if (port.id == selected_id) _selector->setCurrentIndex(_selector->count() - 1);
    }
}

void MidiInputPanel::show_unavailable(const std::optional<QString>& reason) {
    if (reason) show_ports({}, {});
    _selector->setEnabled(!reason);
    _selector->setToolTip(reason.value_or(QString()));
}

std::string MidiInputPanel::selected_id() const { return _selector->currentData().toString().toStdString(); }

}  // namespace tonvela::gui
