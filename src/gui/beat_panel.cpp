#include "gui/beat_panel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

#include <cmath>
#include <utility>

#include "music_theory/intervals.h"
#include "music_theory/notes.h"
#include "tuning_engine/base.h"
#include "tuning_engine/fifths.h"

namespace tonvela::gui {

namespace {

using audio_capture::BeatMeasurement;

const QString TITLE = QStringLiteral("Batimentos por segundo");
const QString PENDING = QStringLiteral("…");
const QString NONE = QStringLiteral("—");

// The headers (the pair and interval columns have the title above them
// instead), and the widest text each column shows whole; wider texts (rare
// compound intervals, distant ratios) end in "…".
constexpr std::array<const char*, BeatPanel::COLUMN_COUNT> HEADERS{"", "", "tamaño", "justa", "previstos", "medidos"};
constexpr std::array<const char*, BeatPanel::COLUMN_COUNT> WIDEST{"Gb4–Db5", "5.ª del lobo", "1100.0 c",
                                                                  "15/8 +48.9 c", "999.9", "999.9"};
constexpr std::array<const char*, BeatPanel::COLUMN_COUNT> HEADER_TIPS{
    "",
    "",
    "El tamaño del intervalo en la afinación que suena, en cents",
    "La razón justa más simple y cercana (hasta el límite 7 y dos octavas) y cuánto se aparta de ella el "
    "intervalo, en cents",
    "Los batimentos por segundo que predice la afinación: la diferencia entre los parciales que casi coinciden, "
    "|q·f₂ − p·f₁| para la razón p/q",
    "Los batimentos por segundo medidos en el sonido que se oye, mientras la onda real (loopback) está activa"};

QString note_name(int note, double freq, int tonic_pitch_class, bool by_nearest_pitch) {
    if (by_nearest_pitch) {
        note = tuning::nearest_equal_tempered_note(freq).semitones;
    }
    return QString::fromStdString(music_theory::midi_to_name_for_tonic(note, tonic_pitch_class));
}

// The name of the interval between two keys of a twelve-note tuning,
// `semitones` apart and `cents` wide. A fifth far from pure, or the fourth
// that inverts it, keeps the number its keys give it but is called what a
// player hears, a wolf: "5.ª del lobo", "4.ª del lobo", "12.ª del lobo".
QString key_interval_name(int semitones, double cents) {
    QString name = QString::fromStdString(music_theory::interval_name(semitones));
    const int within = semitones % 12;
    const double reduced = cents - 1200.0 * (semitones / 12);
    const bool wolf =
        (within == 7 && tuning::is_wolf_fifth(reduced)) || (within == 5 && tuning::is_wolf_fifth(1200.0 - reduced));
    if (wolf && name.endsWith(QStringLiteral(" justa"))) name.replace(name.size() - 5, 5, QStringLiteral("del lobo"));
    return name;
}

}  // namespace

std::vector<BeatPair> beat_pairs(const std::vector<int>& notes, const std::vector<double>& freqs_hz,
                                 int tonic_pitch_class, bool by_nearest_pitch) {
    std::vector<std::pair<int, double>> sounding;
    for (std::size_t i = 0; i < notes.size() && i < freqs_hz.size(); ++i) {
        if (freqs_hz[i] > 0.0) sounding.emplace_back(notes[i], freqs_hz[i]);
    }
    std::vector<BeatPair> pairs;
    for (std::size_t span = 1; span < sounding.size(); ++span) {
        for (std::size_t low = 0; low + span < sounding.size(); ++low) {
            const auto& [low_note, f_low] = sounding[low];
            const auto& [high_note, f_high] = sounding[low + span];
            BeatPair pair{low_note, high_note, f_low, f_high, {}, {}, {}, std::nullopt};
            pair.name = note_name(low_note, f_low, tonic_pitch_class, by_nearest_pitch) + QStringLiteral("–") +
                        note_name(high_note, f_high, tonic_pitch_class, by_nearest_pitch);
            const double cents = 1200.0 * std::log2(f_high / f_low);
            // Keys name the interval in a twelve-note tuning (a wolf fifth is
            // still a fifth, if a wolf); in another scale, its size does.
            const int semitones =
                by_nearest_pitch ? tuning::nearest_equal_tempered(std::abs(cents)).semitones : high_note - low_note;
            pair.interval = by_nearest_pitch ? QString::fromStdString(music_theory::interval_name(semitones))
                                             : key_interval_name(semitones, cents);
            pair.beats = tuning::describe_interval(f_low, f_high, semitones);
            pairs.push_back(std::move(pair));
        }
    }
    return pairs;
}

QString format_signed_cents(double cents) {
    // The sign of the figure shown: -0.04 (an equal octave's rounding) reads
    // "+0.0", not "-0.0". QString::number writes a decimal point whatever the locale.
    const double shown = std::round(cents * 10.0) / 10.0;
    return (shown < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(std::abs(shown), 'f', 1) +
           QStringLiteral(" c");
}

QString format_beats(double beats_per_second) {
    if (beats_per_second >= 999.95) return QStringLiteral("≥1000");
    return QString::number(beats_per_second, 'f', 1);
}

BeatPanel::BeatPanel(QWidget* parent) : QWidget(parent) {
    // A little smaller than the info panel: six columns share its width.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    setFont(small);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    // The title takes the first row's place over the pair and interval
    // columns, which need no header; the other columns' headers follow it.
    _title = new QLabel(TITLE, this);
    grid->addWidget(_title, 0, PAIR, 1, SIZE - PAIR);
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        const auto c = static_cast<std::size_t>(column);
        if (column >= SIZE) {
            _headers[c] = new QLabel(QString::fromUtf8(HEADERS[c]), this);
            _headers[c]->setToolTip(QString::fromUtf8(HEADER_TIPS[c]));
            _headers[c]->setStyleSheet(QStringLiteral("color: #666;"));
            grid->addWidget(_headers[c], 0, column);
        }
        for (int row = 0; row < ROW_COUNT; ++row) {
            auto* cell = new QLabel(this);
            _cells[static_cast<std::size_t>(row)][c] = cell;
            // Numbers line up on the right.
            const bool numeric = column == SIZE || column == PREDICTED || column == MEASURED;
            grid->addWidget(cell, row + 1, column, numeric ? Qt::AlignRight : Qt::AlignLeft);
        }
    }

    grid->setColumnStretch(COLUMN_COUNT, 1);
    _fit_cells();
}

void BeatPanel::_fit_cells() {
    // Fixed sizes: new texts many times a second never ask the window's
    // layout to be computed again.
    const auto* grid = static_cast<QGridLayout*>(layout());
    int pair_width = 0;
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        const auto c = static_cast<std::size_t>(column);
        const QFontMetrics metrics = _cells[0][c]->fontMetrics();
        int width = metrics.horizontalAdvance(QString::fromUtf8(WIDEST[c])) + 2;
        if (column == PAIR) pair_width = width;
        // The title spans the pair and interval columns: the interval column
        // makes room for the whole of it.
        if (column == INTERVAL) {
            width = std::max(width, _title->fontMetrics().horizontalAdvance(TITLE) + 2 - pair_width -
                                        grid->horizontalSpacing());
        }
        if (QLabel* header = _headers[c]) {
            width = std::max(width, header->fontMetrics().horizontalAdvance(header->text()) + 2);
            header->setFixedWidth(width);
        }
        for (int row = 0; row < ROW_COUNT; ++row) {
            _cells[static_cast<std::size_t>(row)][c]->setFixedSize(width, _cells[0][c]->sizeHint().height());
        }
    }
    // A longer title (a count of pairs) never widens them.
    _title->setFixedWidth(_cells[0][PAIR]->width() + grid->horizontalSpacing() + _cells[0][INTERVAL]->width());
    _show_rows();
}

void BeatPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The constructor's own font change comes before the cells exist.
    const bool built = _cells[ROW_COUNT - 1][COLUMN_COUNT - 1] != nullptr;
    if (built && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) _fit_cells();
}

void BeatPanel::show_pairs(std::vector<BeatPair> pairs) {
    _pairs = std::move(pairs);
    _measured.assign(_pairs.size(), std::nullopt);
    _show_rows();
}

void BeatPanel::set_measuring(Measuring measuring) {
    if (measuring == _measuring) return;
    _measuring = measuring;
    _measured.assign(_pairs.size(), std::nullopt);
    _show_rows();
}

void BeatPanel::show_measurements(const std::vector<BeatMeasurement>& measurements) {
    if (_measuring != Measuring::on || measurements.size() != _pairs.size()) return;
    _measured.assign(measurements.begin(), measurements.end());
    _show_rows();
}

QString BeatPanel::_measured_text(std::size_t pair, QString* tip) const {
    if (_measuring == Measuring::off) {
        *tip = QStringLiteral("Activá «Onda real (loopback)» para medir los batimentos en el sonido.");
        return QString();
    }
    if (_measuring == Measuring::other_instrument) {
        *tip = QStringLiteral("Los batimentos se miden con «Armónicos exactos»: el vibrato, las capas desafinadas y la "
                              "caída de otros instrumentos también hacen oscilar el sonido.");
        return NONE;
    }
    if (!_pairs[pair].beats.ratio) {
        *tip = QStringLiteral("Sin razón justa cercana con la que comparar.");
        return NONE;
    }
    const auto& measured = _measured[pair];
    if (!measured) {
        *tip = QStringLiteral("Midiendo…");
        return PENDING;
    }
    switch (measured->status) {
        case BeatMeasurement::Status::measured:
            *tip = QString();
            return format_beats(measured->beats_per_second);
        case BeatMeasurement::Status::steady:
            *tip = QStringLiteral("El sonido no bate de forma apreciable.");
            return QStringLiteral("≈0");
        case BeatMeasurement::Status::too_few_cycles:
            *tip = QStringLiteral("Todavía no suenan ciclos suficientes para medir: seguí sosteniendo las notas.");
            return PENDING;
        case BeatMeasurement::Status::no_partial:
            *tip = QStringLiteral("El sonido no tiene los armónicos que baten en este par (probá «Armónicos exactos»).");
            return NONE;
        case BeatMeasurement::Status::silence:
            *tip = QStringLiteral("La captura está en silencio.");
            return NONE;
    }
    return NONE;
}

QString BeatPanel::_pair_line(std::size_t index) const {
    const BeatPair& pair = _pairs[index];
    QString line = pair.name + QStringLiteral(" · ") + pair.interval + QStringLiteral(" · ") +
                   QString::number(pair.beats.cents, 'f', 1) + QStringLiteral(" c");
    if (pair.beats.ratio) {
        line += QStringLiteral(" (%1/%2 %3) · %4 batimentos/s")
                    .arg(pair.beats.ratio->p)
                    .arg(pair.beats.ratio->q)
                    .arg(format_signed_cents(pair.beats.deviation_cents), format_beats(pair.beats.beats_per_second));
    }
    QString tip;
    const QString measured = _measured_text(index, &tip);
    if (_measuring == Measuring::on && !measured.isEmpty()) line += QStringLiteral(" · medido: ") + measured;
    return line;
}

void BeatPanel::_show_rows() {
    for (int row = 0; row < ROW_COUNT; ++row) {
        const auto r = static_cast<std::size_t>(row);
        _texts[r].fill(QString());
        _tips[r].fill(QString());
        if (r >= _pairs.size()) continue;
        const BeatPair& pair = _pairs[r];
        _texts[r][PAIR] = pair.name;
        _texts[r][INTERVAL] = pair.interval;
        _texts[r][SIZE] = QString::number(pair.beats.cents, 'f', 1) + QStringLiteral(" c");
        if (pair.beats.ratio) {
            _texts[r][JUST] = QStringLiteral("%1/%2 ").arg(pair.beats.ratio->p).arg(pair.beats.ratio->q) +
                              format_signed_cents(pair.beats.deviation_cents);
            _texts[r][PREDICTED] = format_beats(pair.beats.beats_per_second);
            const auto& sounding = pair.sounding_beats_per_second;
            if (sounding && format_beats(*sounding) != _texts[r][PREDICTED]) {
                _tips[r][PREDICTED] = QStringLiteral("La afinación predice %1 batimentos/s. FluidSynth afina cada tecla al "
                                                     "cent entero más cercano: con las alturas que suenan, %2/s.")
                                          .arg(_texts[r][PREDICTED], format_beats(*sounding));
            }
        } else {
            _texts[r][JUST] = NONE;
            _texts[r][PREDICTED] = NONE;
            _tips[r][JUST] = QStringLiteral("Más de dos octavas: sin razón justa en la tabla.");
        }
        _texts[r][MEASURED] = _measured_text(r, &_tips[r][MEASURED]);
    }
    for (int row = 0; row < ROW_COUNT; ++row) {
        for (int column = 0; column < COLUMN_COUNT; ++column) _show_cell(row, static_cast<Column>(column));
    }

    // More pairs than rows: the title counts them (all are in the tooltip).
    const QString title = static_cast<int>(_pairs.size()) > ROW_COUNT
                              ? QStringLiteral("Batimentos (%1 de %2)").arg(ROW_COUNT).arg(_pairs.size())
                              : TITLE;
    _title->setText(_title->fontMetrics().elidedText(title, Qt::ElideRight, _title->width()));
    QStringList lines;
    for (std::size_t i = 0; i < _pairs.size(); ++i) lines << _pair_line(i);
    setToolTip(lines.join(QLatin1Char('\n')));
}

void BeatPanel::_show_cell(int row, Column column) {
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(column);
    QLabel* cell = _cells[r][c];
    const QString& text = _texts[r][c];
    const QString shown = cell->fontMetrics().elidedText(text, Qt::ElideRight, cell->width());
    cell->setText(shown);
    cell->setToolTip(shown == text ? _tips[r][c] : text);
}

QString BeatPanel::cell_text(int row, Column column) const {
    return _texts.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

QString BeatPanel::cell_tool_tip(int row, Column column) const {
    return _cells.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column))->toolTip();
}

QString BeatPanel::title_text() const { return _title->text(); }

}  // namespace tonvela::gui
