#pragma once
// "Entrada MIDI:" and its selector: "Ninguna" (the default) and the MIDI
// system's input ports; or, made for the output, "Salida MIDI:" and the
// ports that receive. It reports the user's choice and shows what the window
// tells it (the ports there are, which one is open, why there is none). A
// chosen port that the window stops listing (unplugged, its program ended, its
// MIDI system gone) leaves "Ninguna" chosen and a note beside the selector
// saying so, which stays until the user chooses again.

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "midi_input/midi_input_service.h"

class QComboBox;
class QLabel;

namespace tonvela::gui {

class MidiInputPanel : public QWidget {
    Q_OBJECT

public:
    enum class Direction { input, output };

    explicit MidiInputPanel(QWidget* parent = nullptr) : MidiInputPanel(Direction::input, parent) {}
    MidiInputPanel(Direction direction, QWidget* parent = nullptr);

    // Lists "Ninguna" and `ports`, with the port of `selected_id` chosen
    // ("Ninguna" for an empty or unlisted id). When the port chosen until now
    // is no longer among `ports`, shows it as gone (show_vanished) and emits
    // port_vanished; nothing else is emitted.
    void show_ports(const std::vector<midi_input::MidiPort>& ports, const std::string& selected_id);
    // No MIDI system: only "Ninguna", disabled, with the reason as tooltip
    // (a port chosen until then counts as gone). No value: enabled again.
    void show_unavailable(const std::optional<QString>& reason);
    // Notes beside the selector that the port named `port_name` went away and
    // "Ninguna" was chosen; the note goes when the user chooses again or the
    // port is shown chosen again. For a remembered port missing at start too.
    void show_vanished(const QString& port_name);

    // The sentence for the user about a port that went away: "La entrada MIDI
    // «X» desapareció; se eligió «Ninguna»."
    static QString vanished_message(const QString& port_name) { return vanished_message(Direction::input, port_name); }
    // "La salida MIDI «X» desapareció; ..." for the output.
    static QString vanished_message(Direction direction, const QString& port_name);

    // The chosen port's id; empty for "Ninguna".
    std::string selected_id() const;
    QComboBox* selector() const { return _selector; }
    // The note about a port that went away; hidden while there is none.
    QLabel* vanished_label() const { return _vanished_label; }

signals:
    // The user chose a port (its id) or "Ninguna" (empty).
    void port_chosen(const std::string& port_id);
    // The chosen port went away (see show_ports); `message` is
    // vanished_message(port_name), for a status bar.
    void port_vanished(const QString& port_name, const QString& message);

private:
    void _clear_vanished();

    Direction _direction;
    QComboBox* _selector = nullptr;
    QLabel* _vanished_label = nullptr;
};

}  // namespace tonvela::gui
