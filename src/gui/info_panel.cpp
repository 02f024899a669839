#include "gui/info_panel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

#include <cmath>
#include <utility>

#include "music_theory/notes.h"
#include "tuning_engine/base.h"

namespace tonvela::gui {

namespace {

constexpr std::array<const char*, InfoPanel::ROW_COUNT> CAPTIONS{"Nota:", "MIDI:", "Frecuencia:", "Octava:"};
const QString SEPARATOR = QStringLiteral(", ");
const QString EMPTY_VALUE = QStringLiteral("-");
// Sets the values' width: a triad in the middle of the keyboard. Wider, and
// the window would not fit a 1280-pixel screen.
const QString WIDEST_SHOWN_WHOLE = QStringLiteral("000.000 Hz, 000.000 Hz, 000.000 Hz");

}  // namespace

InfoPanel::InfoPanel(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    std::array<std::pair<QLabel*, QLabel*>, ROW_COUNT> rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        _texts[i] = EMPTY_VALUE;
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
    _fit_values();
}

int InfoPanel::value_width() const { return _values[0]->width(); }

void InfoPanel::_fit_values() {
    // A label of fixed size takes new text without asking its layout (and
    // every layout up to the window's) to be computed again: notes of a piece
    // change the texts many times a second.
    const QFontMetrics metrics = _values[0]->fontMetrics();
    const QSize size(metrics.horizontalAdvance(WIDEST_SHOWN_WHOLE) + 2, _values[0]->sizeHint().height());
    for (std::size_t row = 0; row < _values.size(); ++row) {
        _values[row]->setFixedSize(size);
        _show_value(row);
    }
}

void InfoPanel::_show_value(std::size_t row) {
    QLabel* value = _values[row];
    const QString& text = _texts[row];
    const QFontMetrics metrics = value->fontMetrics();
    QString shown = text;
    if (metrics.horizontalAdvance(text) > value->width()) {
        // Whole items and then "…", never a number or "Hz" cut in two: as
        // many leading items as fit beside the ellipsis.
        const QString more = SEPARATOR + QStringLiteral("…");
        const QStringList items = text.split(SEPARATOR);
        shown = QStringLiteral("…");
        for (qsizetype count = items.size() - 1; count > 0; --count) {
            const QString leading = QStringList(items.mid(0, count)).join(SEPARATOR) + more;
            if (metrics.horizontalAdvance(leading) <= value->width()) {
                shown = leading;
                break;
            }
        }
    }
    value->setText(shown);
    value->setToolTip(shown == _texts[row] ? QString() : _texts[row]);
}

void InfoPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) _fit_values();
}

void InfoPanel::show_notes(const std::vector<int>& notes, const std::vector<double>& freqs_hz,
                           int tonic_pitch_class, bool by_nearest_pitch) {
    if (notes.empty()) {
        _texts.fill(EMPTY_VALUE);
        for (std::size_t row = 0; row < _values.size(); ++row) _show_value(row);
        return;
    }
    QStringList names, numbers, frequencies, octaves;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const int note = notes[i];
        if (by_nearest_pitch && i < freqs_hz.size() && freqs_hz[i] > 0.0) {
            const auto [nearest, off] = tuning::nearest_equal_tempered_note(freqs_hz[i]);
            names << QString::fromStdString(music_theory::midi_to_name_for_tonic(nearest, tonic_pitch_class)) +
                         QStringLiteral(" ") + (off < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
                         QString::number(std::abs(off), 'f', 1) + QStringLiteral(" c");
        } else {
            names << QString::fromStdString(music_theory::midi_to_name_for_tonic(note, tonic_pitch_class));
        }
        numbers << QString::number(note);
        octaves << QString::number(music_theory::midi_to_octave(note));
    }
    // QString::number formats with C-locale rules: a decimal point even where
    // the system locale (Spanish) writes a comma.
    for (double freq : freqs_hz) frequencies << QString::number(freq, 'f', 3) + QStringLiteral(" Hz");

    _texts[NOTE_ROW] = names.join(SEPARATOR);
    _texts[MIDI_ROW] = numbers.join(SEPARATOR);
    _texts[FREQUENCY_ROW] = frequencies.join(SEPARATOR);
    _texts[OCTAVE_ROW] = octaves.join(SEPARATOR);
    for (std::size_t row = 0; row < _values.size(); ++row) _show_value(row);
}

QString InfoPanel::value_text(int row) const { return _texts.at(static_cast<std::size_t>(row)); }

}  // namespace tonvela::gui
