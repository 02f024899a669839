#include "gui/info_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

#include <utility>

#include "music_theory/notes.h"

namespace tonvela::gui {

namespace {

constexpr std::array<const char*, InfoPanel::ROW_COUNT> CAPTIONS{"Nota:", "MIDI:", "Frecuencia:", "Octava:"};
const QString SEPARATOR = QStringLiteral(", ");
const QString EMPTY_VALUE = QStringLiteral("-");

}  // namespace

InfoPanel::InfoPanel(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    std::array<std::pair<QLabel*, QLabel*>, ROW_COUNT> rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        _values[i] = new QLabel(EMPTY_VALUE, this);
        rows[i] = {new QLabel(QString::fromUtf8(CAPTIONS[i]), this), _values[i]};
    }
    for (int row = 0; row < ROW_COUNT; ++row) {
        const auto& [caption, value] = rows[static_cast<std::size_t>(row)];
        grid->addWidget(caption, row, 0);
        // Left-aligned: a value narrower than its column stays where a
        // column-wide label would have put its text.
        grid->addWidget(value, row, 1, Qt::AlignLeft);
    }
    // An empty third column takes the spare width, so captions and values keep
    // their natural widths at the left.
    grid->setColumnStretch(2, 1);
    _fit_values(true);
}

void InfoPanel::_fit_values(bool shrink) {
    // A label of fixed size takes new text without asking its layout (and
    // every layout up to the window's) to be computed again. Notes of a piece
    // change the texts many times a second, so while notes sound each value
    // keeps the widest size it has needed, and only growing past it costs a
    // new layout; when nothing sounds each returns to its natural size.
    for (QLabel* value : _values) {
        // A label's size hint never falls below its minimum size: it is the
        // room its text needs, or the room it already has if that is more.
        if (shrink) value->setMinimumSize(0, 0);
        const QSize size = value->sizeHint();
        if (size != value->minimumSize() || size != value->maximumSize()) value->setFixedSize(size);
    }
}

void InfoPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) _fit_values(true);
}

void InfoPanel::show_notes(const std::vector<int>& notes, const std::vector<double>& freqs_hz,
                           int tonic_pitch_class) {
    if (notes.empty()) {
        for (QLabel* value : _values) value->setText(EMPTY_VALUE);
        _fit_values(true);
        return;
    }
    QStringList names, numbers, frequencies, octaves;
    for (int note : notes) {
        names << QString::fromStdString(music_theory::midi_to_name_for_tonic(note, tonic_pitch_class));
        numbers << QString::number(note);
        octaves << QString::number(music_theory::midi_to_octave(note));
    }
    // QString::number formats with C-locale rules: a decimal point even where
    // the system locale (Spanish) writes a comma.
    for (double freq : freqs_hz) frequencies << QString::number(freq, 'f', 3) + QStringLiteral(" Hz");

    _values[NOTE_ROW]->setText(names.join(SEPARATOR));
    _values[MIDI_ROW]->setText(numbers.join(SEPARATOR));
    _values[FREQUENCY_ROW]->setText(frequencies.join(SEPARATOR));
    _values[OCTAVE_ROW]->setText(octaves.join(SEPARATOR));
    _fit_values(false);
}

QString InfoPanel::value_text(int row) const { return _values.at(static_cast<std::size_t>(row))->text(); }

}  // namespace tonvela::gui
