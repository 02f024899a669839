#pragma once
// The intonation of the instrument that plays, as measured by the engine
// (synth_engine/intonation.h): a plot of every MIDI key's offset from the
// pitch it was asked for, before correction, with its vibrato, and the dialog
// that shows it with the instrument's name and a summary in words.
// GUI thread only.

#include <QDialog>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

#include "synth_engine/intonation.h"

class QLabel;

namespace tonvela::gui {

// Cents with their sign and `decimals` decimals, a decimal point in any locale
// and a real minus sign, then " c": "+9.5 c", "−30.1 c", "0 c" (decimals 0).
// A value that rounds to zero has no sign: "0.0 c" for -0.04.
QString signed_cents_text(double cents, int decimals);

// What the intonation dialog says under the plot.
struct IntonationSummary {
    // One line, always present: "Midiendo la entonación…" before the
    // measurement; for an unpitched instrument, that it is not corrected;
    // otherwise the range of the offsets, the keys measured and the widest
    // vibrato ("Desvío del SoundFont antes de corregir: de −30.1 c a +9.5 c
    // (teclas 21–108, A0–C8); vibrato hasta ±20.0 c.").
    QString line;
    // Empty, or a paragraph advising the exact reference tones when a measured
    // key in the middle of the range (36–96) has a vibrato wider than ±5 c.
    QString warning;
};
IntonationSummary intonation_summary(const std::optional<synth::InstrumentIntonation>& intonation);

// The plot: keys 0-127 along x (each C labelled, "C4" = 60; the drawn
// piano's range, keys 48-83, shaded), cents along y, symmetric about 0. A
// measured key is a dot at its offset with a bar from offset - vibrato to
// offset + vibrato; a key that sounds but was not measured is a grey tick
// under the axis; a silent key shows nothing. A thin band of ±1 c around 0
// marks what should sound after correction.
class IntonationView : public QWidget {
    Q_OBJECT

public:
    explicit IntonationView(QWidget* parent = nullptr);

    // No value: not measured yet (the plot says "Midiendo…").
    void set_intonation(std::optional<synth::InstrumentIntonation> intonation);
    const std::optional<synth::InstrumentIntonation>& intonation() const { return _intonation; }

    // Half the y axis' span in cents: the smallest multiple of the grid step
    // that holds every measured offset ± its vibrato, and at least 10 (also
    // before the measurement). 26.6 c of data gives 30; 30.1 c gives 40.
    double cents_range() const;
    // Cents between grid lines: 5 up to a range of 20, then 10, 20, 50, ...
    // so that each half of the axis has at most four lines.
    double grid_step_cents() const;

    // The plot area, in widget pixels, at the current size: y_for_cents maps
    // +cents_range() to its top and -cents_range() to its bottom.
    QRectF plot_rect() const;
    // The centre of `key`'s column (0-127; others extrapolate), in widget pixels.
    double x_for_key(int key) const;
    // Widget pixels; larger cents are higher (smaller y).
    double y_for_cents(double cents) const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<synth::InstrumentIntonation> _intonation;
};

// "Entonación del instrumento": the instrument's name, the plot and the
// summary (intonation_summary), with a "Cerrar" button. Meant to be shown
// non-modally (show()) and fed while open; closing only hides it.
class IntonationDialog : public QDialog {
    Q_OBJECT

public:
    explicit IntonationDialog(QWidget* parent = nullptr);

    // The instrument's name as the selector shows it; plain text.
    void set_instrument(const QString& label);
    void set_intonation(std::optional<synth::InstrumentIntonation> intonation);

    const IntonationView& view() const { return *_view; }
    QString heading_text() const;
    QString summary_text() const;
    // Empty while there is nothing to warn about (the paragraph is then hidden).
    QString warning_text() const;

private:
    QLabel* _heading = nullptr;
    IntonationView* _view = nullptr;
    QLabel* _summary = nullptr;
    QLabel* _warning = nullptr;
};

}  // namespace tonvela::gui
