#pragma once
// The panel beside the drawn keyboard listing the sounding notes: spelled name,
// MIDI number, tuned frequency and octave, one comma-separated row each. It keeps
// no notes of its own; the main window hands it the whole list at each change.

#include <QWidget>

#include <array>
#include <vector>

class QLabel;

namespace tonvela::gui {

class InfoPanel : public QWidget {
    Q_OBJECT

public:
    // Row indices of value_text.
    enum Row { NOTE_ROW = 0, MIDI_ROW = 1, FREQUENCY_ROW = 2, OCTAVE_ROW = 3 };
    static constexpr int ROW_COUNT = 4;

    explicit InfoPanel(QWidget* parent = nullptr);

    // `freqs_hz` matches `notes` item by item (Hz); names are spelled as in the
    // major key of `tonic_pitch_class` (0-11). Items keep the order given.
    // Frequencies always show three decimals and a decimal point, whatever the
    // locale: 261.626 Hz, 0.000 Hz. Empty `notes` shows "-" in every row.
    // While notes sound each value keeps the widest room it has needed, so
    // that a new note only relays out the window when a text outgrows it;
    // empty `notes` gives the values their natural widths back.
    void show_notes(const std::vector<int>& notes, const std::vector<double>& freqs_hz, int tonic_pitch_class);

    // The text of a value label, row 0-3 ("Nota:", "MIDI:", "Frecuencia:", "Octava:").
    QString value_text(int row) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    // Fixes each value label at the size its text needs, or, unless
    // `shrink`, at the larger size it already has.
    void _fit_values(bool shrink);

    std::array<QLabel*, ROW_COUNT> _values{};
};

}  // namespace tonvela::gui
