#include "gui/tuning_comparison.h"

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QRegion>
#include <QRgb>
#include <QStringList>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>

#include "gui/beat_panel.h"
#include "music_theory/intervals.h"
#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"

namespace tonvela::gui {
namespace {

constexpr double EQUAL_STEP_CENTS = 100.0;
constexpr int ROW_HEIGHT = 32;
constexpr int MARGIN_LEFT = 156;
constexpr int MARGIN_RIGHT = 24;
constexpr int HEADER_HEIGHT = 32;
constexpr int GLISSANDO_HEIGHT = 30;
constexpr int ROWS_TOP = HEADER_HEIGHT + GLISSANDO_HEIGHT;
constexpr int MARGIN_BOTTOM = 12;
// Grid lines and guides start a little above the header's bottom so that they
// reach up between the note names.
constexpr int GUIDES_TOP = HEADER_HEIGHT - 6;

constexpr QRgb GRID_COLOR = 0xbdbdbd;
constexpr QRgb LINE_COLOR = 0x616161;
constexpr QRgb LABEL_COLOR = 0x212121;
constexpr QRgb GLISSANDO_BG = 0xe8e8e8;
constexpr QRgb GLISSANDO_BORDER = 0x9e9e9e;
constexpr QRgb GLISSANDO_COLOR = 0x455a64;
// By registry position, so a tuning keeps its colour whatever else is shown.
constexpr std::array<QRgb, 12> PALETTE = {0x1565c0, 0xef6c00, 0x2e7d32, 0x6a1b9a, 0xc62828, 0x00838f,
                                          0x6d4c41, 0xad1457, 0x827717, 0x283593, 0x00695c, 0x546e7a};
constexpr int TRANSLUCENT_ALPHA = 90;

constexpr int SELECTOR_X = 14;
constexpr int SELECTOR_RADIUS = 6;
constexpr int SELECTOR_LABEL_LEFT = 28;
constexpr int NAME_BOX_RIGHT = MARGIN_LEFT - 12;
constexpr int NAME_BOX_HEIGHT = 24;
// A long name first gets a smaller font, down to this many points less, and
// only then an ellipsis.
constexpr double NAME_MAX_SHRINK_POINTS = 1.5;
constexpr double NAME_SHRINK_STEP_POINTS = 0.5;
constexpr std::array<bool, 12> MAJOR_SCALE_DEGREES = {true,  false, true,  false, true,  true,
                                                      false, true,  false, true,  false, true};
constexpr int SCALE_GUIDE_WIDTH = 2;
constexpr int CHROMATIC_GUIDE_WIDTH = 1;
constexpr int SCALE_DOT_RADIUS = 5;
constexpr int CHROMATIC_DOT_RADIUS = 3;
constexpr double SCALE_HEADER_POINT_SIZE_DELTA = 1.0;
constexpr double CHROMATIC_HEADER_POINT_SIZE_DELTA = -1.0;
constexpr int CLICK_RADIUS_PX = 10;
// A dot on its column sits a rounding error off it (1e-13 pixels either way);
// the slack keeps a click exactly 10 pixels away a hit on both sides.
constexpr double CLICK_SLACK_PX = 1e-6;

constexpr int HIGHLIGHT_LINE_WIDTH = 3;
constexpr double HIGHLIGHT_HALO_RADIUS = 10.0;
constexpr double HIGHLIGHT_DOT_RADIUS = 6.0;
constexpr double GLISSANDO_MARKER_Y = HEADER_HEIGHT + GLISSANDO_HEIGHT / 2.0;
// How far a sounding degree's drawing reaches from its dot's x and from its
// line's ends: the halo's radius, its antialiased edge and some room to spare.
constexpr double HIGHLIGHT_REACH = HIGHLIGHT_HALO_RADIUS + 3.0;

const QString CAPTION_TEXT = QStringLiteral("Libre (arrastrar)");
const QString EMPTY_SELECTION_TEXT = QStringLiteral("Elegí al menos una afinación para comparar.");

bool in_major_scale(int degree) { return MAJOR_SCALE_DEGREES[static_cast<std::size_t>(degree)]; }

// Big dots and solid guides: the major scale's degrees of a twelve-tone
// octave system; of any other scale, its first degree.
bool emphasised(const tuning::TuningSystem& system, int degree) {
    return system.is_twelve_tone_octave() ? in_major_scale(degree) : degree == 0;
}

QColor palette_color(int registry_position) {
    return QColor(PALETTE[static_cast<std::size_t>(registry_position) % PALETTE.size()]);
}

QColor translucent(QColor color) {
    color.setAlpha(TRANSLUCENT_ALPHA);
    return color;
}

double axis_span(double width) { return width - MARGIN_LEFT - MARGIN_RIGHT; }

double row_centre_y(int row) { return ROWS_TOP + row * ROW_HEIGHT + ROW_HEIGHT / 2; }

using music_theory::pitch_class;

// Rounded as Qt rounds the surfaces it paints widgets on.
QSize device_size(QSize size, qreal ratio) { return size * ratio; }

// A pitch this close below a C counts as on it: equal temperament's C, a
// rounding error flat, belongs at the left end of the axis, not the right.
constexpr double FOLD_SLACK_CENTS = 1e-6;

// How many octaves down a place `cents` above the axis' C must move to lie in
// the octave the axis shows (negative: up).
int octaves_above_axis(double cents) { return static_cast<int>(std::floor((cents + FOLD_SLACK_CENTS) / 1200.0)); }

// The axis of a tuning that fixes its reference: C4 to C5 in equal
// temperament with A4 = 440 Hz, where the keyboard's middle octave lies.
constexpr double C4_CENTS = 6000.0;
const double C4_HZ = tuning::MIDI0_FREQ_HZ * 32.0;
const double AXIS_MIDDLE_HZ = C4_HZ * std::sqrt(2.0);

// For a tuning that fixes its reference: the pitch in Hz its mapping gives
// `degree`, moved by whole octaves (exactly) to lie between C4 and C5. It is
// the frequency of the key playing that degree closest to the middle of that
// octave, so a key inside the octave is previewed as it sounds; a degree no
// key plays is placed by the scale's cents from the key closest to that
// middle. No value for any other tuning, nor for a mapping that silences
// every key.
std::optional<double> fixed_pitch(const tuning::TuningSystem& system, int degree) {
    if (!system.fixed_reference()) return std::nullopt;
    // The mapping decides every key: the tonic and frequency passed are ignored.
    const tuning::FrequencyTable keys = system.key_frequencies(60, C4_HZ);
    struct Choice {
        double freq = 0.0;
        int degree = 0;
        double distance = 0.0;  // octaves from the middle of the axis
    };
    std::optional<Choice> own;
    std::optional<Choice> nearest;
    for (int key = 0; key < tuning::NUM_MIDI_KEYS; ++key) {
        const double freq = keys[static_cast<std::size_t>(key)];
        if (!(freq > 0.0)) continue;
        const auto key_degree = system.degree_of_key(key, 60);
        if (!key_degree) continue;
        const Choice choice{freq, *key_degree, std::abs(std::log2(freq / AXIS_MIDDLE_HZ))};
        // Strictly closer: of two keys as far, the lower one.
        if (!nearest || choice.distance < nearest->distance) nearest = choice;
        if (*key_degree == degree && (!own || choice.distance < own->distance)) own = choice;
    }
    if (!nearest) return std::nullopt;
    double freq = 0.0;
    if (own) {
        freq = own->freq;
    } else {
        const auto cents = system.degree_cents();
        freq = nearest->freq * std::exp2((cents.at(static_cast<std::size_t>(degree)) -
                                          cents.at(static_cast<std::size_t>(nearest->degree))) / 1200.0);
    }
    return std::ldexp(freq, -octaves_above_axis(tuning::freq_to_cents(freq) - C4_CENTS));
}

}  // namespace

TuningComparisonWidget::TuningComparisonWidget(std::vector<const tuning::TuningSystem*> tunings, QWidget* parent)
    : QWidget(parent), _all_tunings(std::move(tunings)) {
    for (const auto* system : _all_tunings) _selected_ids.insert(system->id());
    _update_min_height();
}

TuningComparisonWidget::TuningComparisonWidget(const std::vector<const tuning::ChromaticTuning*>& tunings,
                                               QWidget* parent)
    : TuningComparisonWidget(std::vector<const tuning::TuningSystem*>(tunings.begin(), tunings.end()), parent) {}

void TuningComparisonWidget::set_tunings(std::vector<const tuning::TuningSystem*> tunings) {
    _all_tunings = std::move(tunings);
    _update_min_height();
    _static_layers_stale = true;
    update();
}

void TuningComparisonWidget::set_selected_ids(const std::set<std::string>& selected_ids) {
    _selected_ids = selected_ids;
    _update_min_height();
    _static_layers_stale = true;
    update();
}

void TuningComparisonWidget::set_base_pitch_class(int tonic) {
    _base_pitch_class = pitch_class(tonic);
    _static_layers_stale = true;
    update();
}

void TuningComparisonWidget::set_root_freq(double freq_hz) { _root_freq_hz = freq_hz; }

void TuningComparisonWidget::set_active_degrees(const std::set<int>& degrees) {
    if (degrees == _active_degrees) return;
    // This runs after nearly every note of a piece: only the columns of the
    // degrees that went on or off are repainted, over the cached layers.
    std::set<int> changed;
    std::set_symmetric_difference(_active_degrees.begin(), _active_degrees.end(), degrees.begin(), degrees.end(),
                                  std::inserter(changed, changed.end()));
    _active_degrees = degrees;
    const auto visible = visible_tunings();
    const auto row = _playing_row(visible);
    if (!row) return;  // nothing is lit off the playing row
    const auto& system = *visible[*row].tuning;
    const double rows_bottom = ROWS_TOP + static_cast<double>(visible.size()) * ROW_HEIGHT;
    QRegion dirty;
    const int degree_count = static_cast<int>(system.degree_cents().size());
    for (const int degree : changed) {
        if (degree < 0 || degree >= degree_count) continue;
        const double x = dot_x(system, degree, width());
        dirty += QRectF(x - HIGHLIGHT_REACH, GUIDES_TOP - HIGHLIGHT_REACH, 2 * HIGHLIGHT_REACH,
                        rows_bottom - GUIDES_TOP + 2 * HIGHLIGHT_REACH)
                     .toAlignedRect();
    }
    update(dirty);
}

void TuningComparisonWidget::set_playing_tuning_id(const std::optional<std::string>& tuning_id) {
    if (tuning_id == _playing_tuning_id) return;
    _playing_tuning_id = tuning_id;
    _static_layers_stale = true;
    update();
}

std::vector<TuningComparisonWidget::VisibleTuning> TuningComparisonWidget::visible_tunings() const {
    std::vector<VisibleTuning> visible;
    for (std::size_t position = 0; position < _all_tunings.size(); ++position) {
        const auto* system = _all_tunings[position];
        if (_selected_ids.count(system->id()) != 0) visible.push_back({static_cast<int>(position), system});
    }
    return visible;
}

std::optional<std::size_t> TuningComparisonWidget::_playing_row(const std::vector<VisibleTuning>& visible) const {
    if (!_playing_tuning_id) return std::nullopt;
    for (std::size_t row = 0; row < visible.size(); ++row) {
        if (visible[row].tuning->id() == *_playing_tuning_id) return row;
    }
    return std::nullopt;
}

void TuningComparisonWidget::_update_min_height() {
    // An empty chart keeps one row's room for its message.
    const int rows = std::max<int>(1, static_cast<int>(visible_tunings().size()));
    setMinimumHeight(ROWS_TOP + rows * ROW_HEIGHT + MARGIN_BOTTOM);
}

double TuningComparisonWidget::x_for_cents(double cents, double width) {
    return MARGIN_LEFT + cents / 1200.0 * axis_span(width);
}

double TuningComparisonWidget::cents_from_c_for_x(double x, double width) {
    const double span = axis_span(width);
    const double fraction = span <= 0.0 ? 0.0 : (x - MARGIN_LEFT) / span;
    return std::clamp(fraction, 0.0, 1.0) * 1200.0;
}

TuningComparisonWidget::AxisPlace TuningComparisonWidget::_axis_place(const tuning::TuningSystem& tuning,
                                                                      int degree) const {
    // For the chromatic systems this is the column of the degree's pitch class
    // plus its deviation; only a deviation past the column of a C (the
    // harmonic series' 7/4 from D, 31 cents flat of C) takes it to the other end.
    const double cents =
        _base_pitch_class * EQUAL_STEP_CENTS + tuning.degree_cents().at(static_cast<std::size_t>(degree));
    const int octaves = octaves_above_axis(cents);
    return {cents - 1200.0 * octaves, octaves};
}

double TuningComparisonWidget::dot_x(const tuning::TuningSystem& tuning, int degree, double width) const {
    if (const auto pitch = fixed_pitch(tuning, degree)) {
        return x_for_cents(tuning::freq_to_cents(*pitch) - C4_CENTS, width);
    }
    return x_for_cents(_axis_place(tuning, degree).cents, width);
}

std::array<TuningComparisonWidget::HeaderLabel, 12> TuningComparisonWidget::header_labels(int tonic_pitch_class,
                                                                                         double width) {
    const int tonic = pitch_class(tonic_pitch_class);
    std::array<HeaderLabel, 12> labels;
    for (int column = 0; column < 12; ++column) {
        labels[static_cast<std::size_t>(column)] = {
            QString::fromStdString(music_theory::note_name_for_tonic(column, tonic)),
            x_for_cents(column * EQUAL_STEP_CENTS, width), in_major_scale(pitch_class(column - tonic))};
    }
    return labels;
}

void TuningComparisonWidget::refresh_note_names() {
    _static_layers_stale = true;
    update();
}

std::vector<TuningComparisonWidget::NameLabel> TuningComparisonWidget::name_labels() const {
    const auto visible = visible_tunings();
    std::vector<NameLabel> labels;
    labels.reserve(visible.size());
    const double box_width = NAME_BOX_RIGHT - SELECTOR_LABEL_LEFT;
    const QFont base_font = _label_font();
    const double floor_size = std::max(1.0, base_font.pointSizeF() - NAME_MAX_SHRINK_POINTS);
    const auto advance = [](const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); };
    // Shrinks `font` by up to NAME_MAX_SHRINK_POINTS until every line fits the box.
    const auto shrink_to_fit = [&](QFont font, const QStringList& lines) {
        if (font.pointSizeF() <= 0) return font;
        const auto widest = [&] {
            double most = 0.0;
            for (const QString& line : lines) most = std::max(most, advance(font, line));
            return most;
        };
        while (widest() > box_width && font.pointSizeF() > floor_size) {
            font.setPointSizeF(std::max(floor_size, font.pointSizeF() - NAME_SHRINK_STEP_POINTS));
        }
        return font;
    };
    for (std::size_t row = 0; row < visible.size(); ++row) {
        const QString name = QString::fromStdString(visible[row].tuning->display_name());
        QStringList lines{name};
        QFont font = shrink_to_fit(base_font, lines);
        if (advance(font, name) > box_width) {
            // Two lines rather than a cut name: broken at the space that
            // leaves the longer line shortest.
            double best = std::numeric_limits<double>::max();
            for (qsizetype space = name.indexOf(QLatin1Char(' ')); space > 0;
                 space = name.indexOf(QLatin1Char(' '), space + 1)) {
                const QStringList split{name.left(space), name.mid(space + 1)};
                const double longer = std::max(advance(base_font, split[0]), advance(base_font, split[1]));
                if (longer < best) {
                    best = longer;
                    lines = split;
                }
            }
            font = shrink_to_fit(base_font, lines);
        }
        const QFontMetricsF metrics(font);
        QStringList shown;
        for (const QString& line : lines) shown << metrics.elidedText(line, Qt::ElideRight, box_width);
        const double height = lines.size() > 1 ? ROW_HEIGHT - 2.0 : NAME_BOX_HEIGHT;
        const double y = row_centre_y(static_cast<int>(row));
        labels.push_back({QRectF(SELECTOR_LABEL_LEFT, y - height / 2.0, box_width, height), font,
                          shown.join(QLatin1Char('\n')), name});
    }
    return labels;
}

QRectF TuningComparisonWidget::preview_label_rect(QPointF point, double text_width, double line_height,
                                                   double width) {
    const double label_width = text_width + 12.0;
    const double label_height = line_height + 6.0;
    // Clamped by hand rather than with std::clamp: on a widget narrower than
    // the label the bounds cross, and the right edge must win.
    double x = std::max(2.0, point.x() - label_width / 2.0);
    x = std::min(x, width - label_width - 2.0);
    double y = point.y() - label_height - 12.0;
    if (y < 0.0) y = point.y() + 12.0;
    return {x, y, label_width, label_height};
}

std::optional<int> TuningComparisonWidget::_row_at(QPoint pos) const {
    // Floor, not truncation: y 61 must be row -1, not row 0.
    const int row = static_cast<int>(std::floor(static_cast<double>(pos.y() - ROWS_TOP) / ROW_HEIGHT));
    if (row < 0 || row >= static_cast<int>(visible_tunings().size())) return std::nullopt;
    return row;
}

const tuning::TuningSystem* TuningComparisonWidget::tuning_at(QPoint pos) const {
    const auto row = _row_at(pos);
    if (!row) return nullptr;
    return visible_tunings()[static_cast<std::size_t>(*row)].tuning;
}

std::optional<TuningComparisonWidget::DotHit> TuningComparisonWidget::hit_test(QPoint pos) const {
    const auto row = _row_at(pos);
    if (!row) return std::nullopt;
    const auto* system = visible_tunings()[static_cast<std::size_t>(*row)].tuning;
    const double width = this->width();
    std::optional<DotHit> best;
    double best_distance = 0.0;
    const int degrees = static_cast<int>(system->degree_cents().size());
    for (int degree = 0; degree < degrees; ++degree) {
        const double distance = std::abs(pos.x() - dot_x(*system, degree, width));
        if (distance > CLICK_RADIUS_PX + CLICK_SLACK_PX) continue;
        // Strictly closer only: on a tie the lower degree, tried first, stays.
        if (!best || distance < best_distance) {
            best = DotHit{system, degree, *row};
            best_distance = distance;
        }
    }
    return best;
}

bool TuningComparisonWidget::is_in_glissando_band(QPoint pos) {
    return pos.y() >= HEADER_HEIGHT && pos.y() <= ROWS_TOP;
}

const tuning::TuningSystem* TuningComparisonWidget::selector_at(QPoint pos) const {
    if (std::abs(pos.x() - SELECTOR_X) > CLICK_RADIUS_PX) return nullptr;
    return tuning_at(pos);
}

double TuningComparisonWidget::effective_ratio(const tuning::TuningSystem& tuning, int degree) const {
    const int octaves = _axis_place(tuning, degree).octaves;
    if (const auto* chromatic = dynamic_cast<const tuning::ChromaticTuning*>(&tuning)) {
        // From the ratio itself, so that 9/5 an octave down is 0.9 exactly.
        return std::ldexp(chromatic->degree_ratios()[static_cast<std::size_t>(degree)], -octaves);
    }
    return std::exp2(tuning.degree_cents().at(static_cast<std::size_t>(degree)) / 1200.0 - octaves);
}

double TuningComparisonWidget::degree_freq(const tuning::TuningSystem& tuning, int degree) const {
    if (const auto pitch = fixed_pitch(tuning, degree)) return *pitch;
    return _root_freq_hz * effective_ratio(tuning, degree);
}

QString TuningComparisonWidget::degree_beats_text(const tuning::TuningSystem& tuning, int degree) const {
    const double cents = tuning.degree_cents().at(static_cast<std::size_t>(degree));
    const bool twelve_tone = tuning.is_twelve_tone_octave();
    const int semitones = twelve_tone ? degree : tuning::nearest_equal_tempered(cents).semitones;
    const int tonic_note = 60 + _base_pitch_class;
    const QString tonic = QString::fromStdString(music_theory::midi_to_name_for_tonic(tonic_note, _base_pitch_class));
    const QString note =
        QString::fromStdString(music_theory::midi_to_name_for_tonic(tonic_note + semitones, _base_pitch_class));
    const double f_low = _root_freq_hz;
    const double f_high = _root_freq_hz * std::exp2(cents / 1200.0);
    const tuning::IntervalBeats beats = tuning::describe_interval(f_low, f_high, semitones);

    QString text = QStringLiteral("%1–%2: %3, %4 c")
                       .arg(tonic, note, QString::fromStdString(music_theory::interval_name(semitones)),
                            QString::number(beats.cents, 'f', 1));
    if (beats.ratio) {
        text += QStringLiteral("\nRazón justa más cercana: %1/%2, %3")
                    .arg(beats.ratio->p)
                    .arg(beats.ratio->q)
                    .arg(format_signed_cents(beats.deviation_cents));
        text += QStringLiteral("\nBatimentos previstos con %1 = %2 Hz: %3 por segundo")
                    .arg(tonic, QString::number(_root_freq_hz, 'f', 3), format_beats(beats.beats_per_second));
    }
    return text;
}

double TuningComparisonWidget::freq_for_x(double x, double width) const {
    const double cents_from_tonic = cents_from_c_for_x(x, width) - _base_pitch_class * EQUAL_STEP_CENTS;
    return _root_freq_hz * std::exp2(cents_from_tonic / 1200.0);
}

void TuningComparisonWidget::_update_glissando(QPoint pos, bool first) {
    const double width = this->width();
    // The lower bound is applied last so that a widget too narrow for an axis
    // still holds the marker at the axis start.
    const double x = std::max<double>(MARGIN_LEFT, std::min<double>(pos.x(), width - MARGIN_RIGHT));
    const double freq_hz = freq_for_x(x, width);
    _preview = Preview{QPointF(x, GLISSANDO_MARKER_Y), freq_hz, QColor(GLISSANDO_COLOR)};
    if (first) {
        emit glissando_started(freq_hz);
    } else {
        emit glissando_changed(freq_hz);
    }
    update();
}

void TuningComparisonWidget::mousePressEvent(QMouseEvent* event) {
    // One preview at a time: a further button must neither strike the preview
    // again nor leave the state owned by two buttons.
    if (_dragging_glissando || _pressed) return;
    const QPoint pos = event->position().toPoint();

    if (is_in_glissando_band(pos)) {
        _dragging_glissando = true;
        _preview_button = event->button();
        _update_glissando(pos, true);
        return;
    }
    if (const auto* system = selector_at(pos)) {
        // The filled circle moves only when the window, having retuned,
        // calls set_playing_tuning_id.
        emit tuning_selected(QString::fromStdString(system->id()));
        return;
    }
    if (const auto hit = hit_test(pos)) {
        const auto visible = visible_tunings();
        const int registry_position = visible[static_cast<std::size_t>(hit->row)].registry_position;
        const double freq_hz = degree_freq(*hit->tuning, hit->degree);
        _pressed = std::make_pair(hit->tuning->id(), hit->degree);
        _preview_button = event->button();
        _preview = Preview{QPointF(dot_x(*hit->tuning, hit->degree, width()), row_centre_y(hit->row)), freq_hz,
                           palette_color(registry_position)};
        emit note_preview_on(freq_hz);
        update();
    }
}

void TuningComparisonWidget::mouseMoveEvent(QMouseEvent* event) {
    // A dot preview keeps its dot until the release; only the glissando follows
    // the pointer, wherever it goes.
    if (_dragging_glissando) _update_glissando(event->position().toPoint(), false);
}

void TuningComparisonWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (_dragging_glissando) {
        if (event->button() != _preview_button) return;
        _dragging_glissando = false;
        _preview_button = Qt::NoButton;
        _preview.reset();
        emit glissando_stopped();
        update();
        return;
    }
    if (_pressed) {
        if (event->button() != _preview_button) return;
        _pressed.reset();
        _preview_button = Qt::NoButton;
        _preview.reset();
        emit note_preview_off();
        update();
    }
}

bool TuningComparisonWidget::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const auto* system = tuning_at(help->pos());
    const QString description = system != nullptr ? QString::fromStdString(system->description()) : QString();
    QString text = description;
    // The name box names the tuning in full, since its text may be elided.
    for (const NameLabel& label : name_labels()) {
        if (label.box.contains(help->pos())) {
            text = description.isEmpty() ? label.full_name : label.full_name + QStringLiteral("\n\n") + description;
            break;
        }
    }
    if (const auto hit = hit_test(help->pos())) {
        const QString beats = degree_beats_text(*hit->tuning, hit->degree);
        text = text.isEmpty() ? beats : text + QStringLiteral("\n\n") + beats;
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
}

void TuningComparisonWidget::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::LayoutDirectionChange: _static_layers_stale = true; break;
        default: break;
    }
    QWidget::changeEvent(event);
}

QFont TuningComparisonWidget::_label_font() const {
    QFont label_font = font();
    label_font.setWeight(QFont::Normal);
    return label_font;
}

void TuningComparisonWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (_dragging_glissando && _preview) {
        // The marker lies beneath the guides and the rows, so while it moves
        // every layer is drawn afresh around it.
        _paint_static_layers(painter, true);
    } else {
        // Device pixels of the target, not of the widget: render() may paint
        // into an image of another ratio, and a scaled blit would blur.
        const qreal ratio = painter.device()->devicePixelRatio();
        if (_static_layers_stale || _static_layers.devicePixelRatio() != ratio ||
            _static_layers.size() != device_size(size(), ratio)) {
            _render_static_layers(ratio);
        }
        painter.drawPixmap(0, 0, _static_layers);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    _paint_sounding_degrees(painter);
    painter.setFont(_label_font());
    _draw_preview_label(painter);
}

void TuningComparisonWidget::_render_static_layers(qreal ratio) {
    // Opaque, like the window's own surface, so that text and edges are
    // blended exactly as they would be when painted there directly.
    _static_layers = QPixmap(device_size(size(), ratio));
    _static_layers.setDevicePixelRatio(ratio);
    _static_layers.fill(Qt::white);
    QPainter painter(&_static_layers);
    painter.setLayoutDirection(layoutDirection());
    painter.fillRect(rect(), palette().brush(backgroundRole()));
    _paint_static_layers(painter, false);
    _static_layers_stale = false;
}

void TuningComparisonWidget::_paint_static_layers(QPainter& painter, bool with_glissando_marker) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = this->width();
    const double span = axis_span(width);
    const auto visible = visible_tunings();
    const double rows_bottom = ROWS_TOP + std::max<int>(1, static_cast<int>(visible.size())) * ROW_HEIGHT;

    // 1. Equal-tempered grid, both Cs included.
    QPen grid_pen(QColor(GRID_COLOR), 1, Qt::DashLine);
    painter.setPen(grid_pen);
    for (int k = 0; k <= 12; ++k) {
        const double x = std::trunc(x_for_cents(k * EQUAL_STEP_CENTS, width));
        painter.drawLine(QLineF(x, GUIDES_TOP, x, rows_bottom));
    }

    // 2. Header: names spelled for the key, the key's scale larger and bold.
    painter.setPen(QColor(LABEL_COLOR));
    const QFont base_font = font();
    for (const HeaderLabel& label : header_labels(_base_pitch_class, width)) {
        QFont header_font = base_font;
        header_font.setBold(label.bold);
        if (base_font.pointSizeF() > 0) {
            const double delta = label.bold ? SCALE_HEADER_POINT_SIZE_DELTA : CHROMATIC_HEADER_POINT_SIZE_DELTA;
            header_font.setPointSizeF(std::max(1.0, base_font.pointSizeF() + delta));
        }
        painter.setFont(header_font);
        painter.drawText(QRectF(label.x - 20, 2, 40, 26), Qt::AlignCenter, label.name);
    }

    // 3. Glissando band, over the grid.
    painter.setPen(QPen(QColor(GLISSANDO_BORDER), 1));
    painter.setBrush(QColor(GLISSANDO_BG));
    painter.drawRoundedRect(QRectF(MARGIN_LEFT, HEADER_HEIGHT, span, GLISSANDO_HEIGHT), 4, 4);
    painter.setBrush(Qt::NoBrush);

    // 4. Caption; its font also serves the row names and the message.
    painter.setFont(_label_font());
    painter.setPen(QColor(LABEL_COLOR));
    painter.drawText(QRectF(4, HEADER_HEIGHT, MARGIN_LEFT - 12, GLISSANDO_HEIGHT), Qt::AlignRight | Qt::AlignVCenter,
                     CAPTION_TEXT);

    // 5. Glissando marker.
    if (with_glissando_marker && _dragging_glissando && _preview) {
        painter.setPen(QPen(_preview->color, HIGHLIGHT_LINE_WIDTH));
        painter.drawLine(QLineF(_preview->point.x(), HEADER_HEIGHT, _preview->point.x(), ROWS_TOP));
    }

    // 6. Nothing selected: the message instead of rows.
    if (visible.empty()) {
        painter.setPen(QColor(LABEL_COLOR));
        painter.drawText(QRectF(MARGIN_LEFT, ROWS_TOP, span, ROW_HEIGHT), Qt::AlignLeft | Qt::AlignVCenter,
                         EMPTY_SELECTION_TEXT);
        return;
    }

    // 7. Dot positions, once per repaint.
    std::vector<std::vector<double>> dot_xs(visible.size());
    for (std::size_t row = 0; row < visible.size(); ++row) {
        const auto degrees = static_cast<int>(visible[row].tuning->degree_cents().size());
        for (int degree = 0; degree < degrees; ++degree) dot_xs[row].push_back(dot_x(*visible[row].tuning, degree, width));
    }

    // 8. Guides, all beneath every row.
    for (std::size_t row = 0; row < visible.size(); ++row) {
        const QColor color = translucent(palette_color(visible[row].registry_position));
        for (int degree = 0; degree < static_cast<int>(dot_xs[row].size()); ++degree) {
            const bool in_scale = emphasised(*visible[row].tuning, degree);
            painter.setPen(QPen(color, in_scale ? SCALE_GUIDE_WIDTH : CHROMATIC_GUIDE_WIDTH,
                                in_scale ? Qt::SolidLine : Qt::DashLine));
            const double x = dot_xs[row][static_cast<std::size_t>(degree)];
            painter.drawLine(QLineF(x, GUIDES_TOP, x, rows_bottom));
        }
    }

    // 9. Rows.
    const auto playing_row = _playing_row(visible);
    const auto names = name_labels();
    for (std::size_t row = 0; row < visible.size(); ++row) {
        const auto& entry = visible[row];
        const QColor color = palette_color(entry.registry_position);
        const double y = row_centre_y(static_cast<int>(row));

        painter.setPen(QPen(QColor(LINE_COLOR), 1));
        painter.drawLine(QLineF(MARGIN_LEFT, y, width - MARGIN_RIGHT, y));

        painter.setPen(QColor(LABEL_COLOR));
        painter.setFont(names[row].font);
        painter.drawText(names[row].box, Qt::AlignRight | Qt::AlignVCenter, names[row].text);

        painter.setPen(QPen(color, 2));
        painter.setBrush(row == playing_row ? QBrush(color) : QBrush(Qt::NoBrush));
        painter.drawEllipse(QPointF(SELECTOR_X, y), SELECTOR_RADIUS, SELECTOR_RADIUS);

        painter.setBrush(color);
        for (int degree = 0; degree < static_cast<int>(dot_xs[row].size()); ++degree) {
            const double radius = emphasised(*entry.tuning, degree) ? SCALE_DOT_RADIUS : CHROMATIC_DOT_RADIUS;
            painter.drawEllipse(QPointF(dot_xs[row][static_cast<std::size_t>(degree)], y), radius, radius);
        }
        painter.setBrush(Qt::NoBrush);
    }
}

void TuningComparisonWidget::_paint_sounding_degrees(QPainter& painter) const {
    if (_active_degrees.empty()) return;
    const auto visible = visible_tunings();
    const auto playing_row = _playing_row(visible);
    if (!playing_row) return;
    const auto& entry = visible[*playing_row];
    const QColor color = palette_color(entry.registry_position);
    const double width = this->width();
    const double y = row_centre_y(static_cast<int>(*playing_row));
    const double rows_bottom = ROWS_TOP + static_cast<double>(visible.size()) * ROW_HEIGHT;
    painter.setPen(QPen(color, HIGHLIGHT_LINE_WIDTH));
    const int degrees = static_cast<int>(entry.tuning->degree_cents().size());
    for (const int degree : _active_degrees) {
        if (degree < 0 || degree >= degrees) continue;
        const double x = dot_x(*entry.tuning, degree, width);
        painter.drawLine(QLineF(x, GUIDES_TOP, x, rows_bottom));
    }
    for (const int degree : _active_degrees) {
        if (degree < 0 || degree >= degrees) continue;
        const QPointF centre(dot_x(*entry.tuning, degree, width), y);
        painter.setPen(Qt::NoPen);
        painter.setBrush(translucent(color));
        painter.drawEllipse(centre, HIGHLIGHT_HALO_RADIUS, HIGHLIGHT_HALO_RADIUS);
        painter.setPen(QPen(QColor(Qt::white), 2));
        painter.setBrush(color);
        painter.drawEllipse(centre, HIGHLIGHT_DOT_RADIUS, HIGHLIGHT_DOT_RADIUS);
    }
    painter.setBrush(Qt::NoBrush);
}

void TuningComparisonWidget::_draw_preview_label(QPainter& painter) const {
    if (!_preview) return;
    // QString::number ignores the locale: the label always shows a decimal point.
    const QString text = QString::number(_preview->freq_hz, 'f', 2) + QStringLiteral(" Hz");
    const QFontMetricsF metrics(painter.font());
    const QRectF rect = preview_label_rect(_preview->point, metrics.horizontalAdvance(text), metrics.height(), width());
    painter.setPen(Qt::NoPen);
    painter.setBrush(_preview->color);
    painter.drawRoundedRect(rect, 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QColor(Qt::white));
    painter.drawText(rect, Qt::AlignCenter, text);
}

}  // namespace tonvela::gui
