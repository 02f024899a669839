#pragma once
// The panel beside the drawn keyboard listing the sounding notes: spelled name,
// MIDI number, tuned frequency and octave, one comma-separated row each. It keeps
// no notes of its own; the main window hands it the whole list at each change.
// Its size never depends on the notes: the values have room for three
// frequencies, and a longer row ends in "…" with the whole row as its tooltip,
// so the window neither grows nor relays out while a piece plays.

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
    // With `by_nearest_pitch` (a scale that is not twelve notes to the octave),
    // each note is named by the twelve-tone note nearest to its frequency
    // (A4 = 440 Hz) and its distance from it: "D4 -31.3 c".
    void show_notes(const std::vector<int>& notes, const std::vector<double>& freqs_hz, int tonic_pitch_class,
                    bool by_nearest_pitch = false);

    // The whole text of a value, row 0-3 ("Nota:", "MIDI:", "Frecuencia:",
    // "Octava:"), also where the label shows it cut short.
    QString value_text(int row) const;
    // The width every value label has: that of three frequencies such as
    // "261.626 Hz" with their separators, in the panel's font.
    int value_width() const;
    // The label that shows a row's value.
    const QLabel* value_label(int row) const { return _values.at(static_cast<std::size_t>(row)); }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Sizes the value labels for the current font and shows the texts in them.
    void _fit_values();
    void _show_value(std::size_t row);

    std::array<QLabel*, ROW_COUNT> _values{};
    std::array<QString, ROW_COUNT> _texts;
};

}  // namespace tonvela::gui
