/*
 * Shows and sets the computer keyboard's octave as a slider over octave indices beside an "Octava
 * activa" label. Moving the slider emits octave_chosen with the C that starts that octave.
 * show_base_note pushes a base note set elsewhere into the label and slider without emitting, so
 * the owner can keep the bar in step with no feedback loop.
 */
#include "gui/octave_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include "music_theory/notes.h"

namespace tonvela::gui {

OctaveBar::OctaveBar(int base, int min_base, int max_base, QWidget* parent) : QWidget(parent) {
    _slider = new QSlider(Qt::Horizontal, this);
    // The slider works in octave indices, not MIDI notes; min_base 36 and max_base 84 would give
    // 2..6.
    _slider->setRange(music_theory::midi_to_octave(min_base), music_theory::midi_to_octave(max_base));
    _slider->setValue(music_theory::midi_to_octave(base));
    _slider->setTickPosition(QSlider::TicksBelow);
    _slider->setTickInterval(1);
    _slider->setMaximumWidth(160);
    // Octave index n starts at MIDI note (n + 1) x 12: octave 4 at 60.
    connect(_slider, &QSlider::valueChanged, this, [this](int octave) { emit octave_chosen((octave + 1) * 12); });
    _label = new QLabel(this);

    auto* hint = new QLabel(QStringLiteral("Mayús = octava más aguda · Ctrl = octava más grave"), this);
    hint->setStyleSheet(QStringLiteral("color: #757575;"));
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(new QLabel(QStringLiteral("Octava del teclado de compu (Z/X):"), this));
    bar->addWidget(_slider);
    bar->addWidget(_label);
    bar->addWidget(hint);
    bar->addStretch();
    show_base_note(base);
}

void OctaveBar::show_base_note(int base_note) {
    _label->setText(QStringLiteral("Octava activa: ") + QString::fromStdString(music_theory::midi_to_name(base_note)));
    const int octave = music_theory::midi_to_octave(base_note);
    // Moving the slider only when it differs, with signals blocked, keeps an outside change from
    // coming back as octave_chosen.
    if (_slider->value() != octave) {
        const QSignalBlocker block(_slider);
        _slider->setValue(octave);
    }
}

}  // namespace tonvela::gui
