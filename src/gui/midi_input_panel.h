#pragma once
// "Entrada MIDI:" and its selector: "Ninguna" (the default) and the MIDI
// system's input ports. It reports the user's choice and shows what the window
// tells it (the ports there are, which one is open, why there is none).

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "midi_input/midi_input_service.h"

class QComboBox;

namespace tonvela::gui {

class MidiInputPanel : public QWidget {
    Q_OBJECT

public:
    explicit MidiInputPanel(QWidget* parent = nullptr);

    // Lists "Ninguna" and `ports`, with the port of `selected_id` chosen
    // ("Ninguna" for an empty or unlisted id); emits nothing.
    void show_ports(const std::vector<midi_input::MidiPort>& ports, const std::string& selected_id);
    // No MIDI system: only "Ninguna", disabled, with the reason as tooltip.
    // No value: enabled again.
    void show_unavailable(const std::optional<QString>& reason);

    // The chosen port's id; empty for "Ninguna".
    std::string selected_id() const;
    QComboBox* selector() const { return _selector; }

signals:
    // The user chose a port (its id) or "Ninguna" (empty).
    void port_chosen(const std::string& port_id);

private:
    QComboBox* _selector = nullptr;
};

}  // namespace tonvela::gui
