#pragma once
// The computer keyboard's octave row: "Octava del teclado de compu (Z/X):",
// a slider over octaves 2-6, "Octava activa: C4" and a hint about Shift and Ctrl.

#include <QWidget>

class QLabel;
class QSlider;

namespace tonvela::gui {

class OctaveBar : public QWidget {
    Q_OBJECT

public:
    // The slider spans the octaves of `min_base`..`max_base` (MIDI notes,
    // multiples of 12) and starts on that of `base`.
    OctaveBar(int base, int min_base, int max_base, QWidget* parent = nullptr);

    // Shows `base_note` (a C) as the active octave, moving the slider without
    // emitting octave_chosen.
    void show_base_note(int base_note);

    QSlider* slider() const { return _slider; }
    QLabel* label() const { return _label; }

signals:
    // The user moved the slider: the C that starts the chosen octave (MIDI note).
    void octave_chosen(int base_note);

private:
    QSlider* _slider = nullptr;
    QLabel* _label = nullptr;
};

}  // namespace tonvela::gui
