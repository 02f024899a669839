/*
 * Drives the tuner window: a QTimer polls the TunerListener every REFRESH_MS, TunerTracker turns
 * each state snapshot into a TunerReadout, and TunerDisplay paints that readout. The tracker keeps
 * the pitch in cents. It eases small moves, snaps on large ones, holds and then fades a reading
 * after the tone stops, and advances the strobe phase by the deviation. The dialog fills the input
 * selector from its source lister, remembers the choice in the program settings, and listens only
 * while shown: showEvent lists the inputs, which starts listening, and hideEvent stops the
 * listener and sends the tracker back to rest. Each change of readout or tuning reaches the
 * display through its setters, which schedule a repaint.
 */
#include "gui/tuner_dialog.h"

#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "gui/intonation_view.h"
#include "gui/program_settings.h"
#include "music_theory/notes.h"
#include "tuning_engine/registry.h"

namespace tonvela::gui {
namespace {

// A reading whose sequence has not moved for this long comes from a capture
// that stalled: it is no longer heard.
constexpr double STALE_SECONDS = 0.3;
// A jump larger than this is a new note, not a string being turned: the
// needle goes there at once instead of sweeping across the scale.
constexpr double SNAP_CENTS = 25.0;
// Longer gaps between polls (a busy GUI thread) move the strobe no further.
constexpr double MAX_STEP_SECONDS = 0.1;

const QString DASH = QStringLiteral("—");
const QString REST_HINT = QStringLiteral("Tocá una nota sostenida");

// Vertical bands of the display, top to bottom: caption, note name, cents, scale labels, scale,
// strobe, numbers; paintEvent and the rect helpers stack them in this order with the GAPs between.
constexpr double MARGIN = 14.0;
constexpr double CAPTION_HEIGHT = 20.0;
constexpr double NAME_HEIGHT = 66.0;
constexpr double CENTS_HEIGHT = 30.0;
constexpr double SCALE_LABEL_HEIGHT = 18.0;
constexpr double SCALE_HEIGHT = 46.0;
constexpr double STROBE_HEIGHT = 34.0;
constexpr double NUMBERS_HEIGHT = 22.0;
constexpr double GAP = 8.0;
// Total height of the stacked block: 20+66+30+8+18+46+16+34+8+22 = 268 px, centred vertically by
// scale_rect.
constexpr double BLOCK_HEIGHT = CAPTION_HEIGHT + NAME_HEIGHT + CENTS_HEIGHT + GAP + SCALE_LABEL_HEIGHT +
                                SCALE_HEIGHT + 2.0 * GAP + STROBE_HEIGHT + GAP + NUMBERS_HEIGHT;
// Pixel sizes of the painted fonts; NAME_PIXELS is only the upper bound, since fitted_font may
// shrink it for a long name.
constexpr int NAME_PIXELS = 54;
constexpr int CENTS_PIXELS = 24;
constexpr int HINT_PIXELS = 20;
constexpr int ERROR_PIXELS = 15;

constexpr QRgb BACKGROUND = 0xfafafa;
constexpr QRgb TEXT_COLOR = 0x212121;
constexpr QRgb CAPTION_COLOR = 0x616161;
constexpr QRgb REST_COLOR = 0x9e9e9e;
constexpr QRgb ERROR_COLOR = 0xc62828;
constexpr QRgb TRACK_COLOR = 0xffffff;
constexpr QRgb FRAME_COLOR = 0xbdbdbd;
constexpr QRgb TICK_COLOR = 0x757575;
constexpr QRgb IN_TUNE_ZONE = 0xa5d6a7;
constexpr QRgb IN_TUNE_COLOR = 0x2e7d32;
constexpr QRgb OFF_COLOR = 0xd84315;
constexpr QRgb REST_NEEDLE = 0x78909c;
constexpr QRgb STROBE_BG = 0x263238;
constexpr QRgb STROBE_BANDS = 0x80cbc4;
constexpr QRgb STROBE_REST_BG = 0xeceff1;
constexpr QRgb STROBE_REST_BANDS = 0xcfd8dc;

QColor with_alpha(QRgb rgb, double alpha) {
    QColor color(rgb);
    // Alpha is clamped so a presence slightly outside [0, 1] still gives a valid colour.
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

// "Eb4" as engraved, "E♭4"; the Do Re Mi names already come so.
QString engraved(const std::string& name) {
    QString text = QString::fromStdString(name);
    // Only the second character is looked at, so "C#4" becomes "C♯4" and "Eb4" becomes "E♭4",
    // while a one-character name or one with no accidental there is returned as it came.
    if (text.size() > 1 && text.at(1) == u'#') text.replace(1, 1, QStringLiteral("\u266F"));
    if (text.size() > 1 && text.at(1) == u'b') text.replace(1, 1, QStringLiteral("\u266D"));
    return text;
}

// The largest font up to `pixels` in which `text` fits `width`.
QFont fitted_font(QFont font, int pixels, const QString& text, double width) {
    font.setPixelSize(pixels);
    while (pixels > 12 && QFontMetricsF(font).horizontalAdvance(text) > width) font.setPixelSize(--pixels);
    return font;
}

// The dialog's starting tuning: the "equal" registry entry on tonic MIDI 60, with the reference
// taken as that note's equal-tempered frequency, so keys are named in twelve-tone spelling.
PlayingTuning equal_temperament() {
    const tuning::ChromaticTuning& equal = tuning::get_tuning("equal");
    PlayingTuning playing;
    playing.id = equal.id();
    playing.name = QString::fromStdString(equal.display_name());
    playing.tonic_note = 60;
    playing.reference_hz = music_theory::equal_tempered_freq(60);
    playing.key_frequencies = equal.key_frequencies(playing.tonic_note, playing.reference_hz);
    playing.degree_cents = equal.degree_cents();
    playing.period_cents = equal.period_cents();
    playing.twelve_tone = true;
    return playing;
}

// The listener's reasons are the end of a sentence ("no hay un servidor de
// sonido en marcha; reintentando…"): this says what they stopped.
QString listening_failure(const std::string& reason) {
    return QStringLiteral("No se puede escuchar la entrada: ") + QString::fromStdString(reason);
}

}  // namespace

// --- TunerTracker --------------------------------------------------------------

void TunerTracker::set_key_frequencies(const tuning::FrequencyTable& key_frequencies) {
    _key_frequencies = key_frequencies;
    // Recomputes the target for the pitch already held, so a tuning change moves the needle at
    // once instead of waiting for the next reading.
    _retarget();
}

// Clears the pitch and the shown values but keeps error and strobe_phase; update stores the error
// before calling this, so an error survives the reset.
void TunerTracker::reset() {
    _pitch_cents.reset();
    _readout.frequency_hz.reset();
    _readout.target.reset();
    _readout.presence = 0.0;
    _readout.live = false;
}

void TunerTracker::_retarget() {
    if (!_pitch_cents) {
        _readout.frequency_hz.reset();
        _readout.target.reset();
        return;
    }
    // Converts the smoothed cents back to hertz as MIDI0_FREQ_HZ · 2^(cents/1200); the target is
    // then the nearest key of the current table, or none when nearest_key finds none.
    const double hz = tuning::MIDI0_FREQ_HZ * std::exp2(*_pitch_cents / 1200.0);
    _readout.frequency_hz = hz;
    _readout.target = tuning::nearest_key(_key_frequencies, hz);
}

void TunerTracker::update(const audio_capture::TunerListener::State& state, double now_s) {
    // Seconds since the previous poll, clamped to [0, MAX_STEP_SECONDS]; 0 on the first poll, so
    // neither the smoothing nor the strobe moves then. A 250 ms stall counts as 0.1 s.
    const double step = _last_update_s ? std::clamp(now_s - *_last_update_s, 0.0, MAX_STEP_SECONDS) : 0.0;
    _last_update_s = now_s;
    // Remembers when the listener's sequence last changed; a reading whose sequence stays the same
    // longer than STALE_SECONDS is treated as silence below.
    if (state.sequence != _last_sequence) {
        _last_sequence = state.sequence;
        _sequence_changed_s = now_s;
    }
    _readout.error = state.error;
    // A stopped listener or any error sends the display straight to rest, skipping the hold and
    // fade.
    if (!state.listening || !state.error.empty()) {
        reset();
        return;
    }
    // A reading counts only with a finite, positive frequency and a sequence that advanced within
    // the last 0.3 s; NaN, zero or a stalled capture take the silence path.
    const bool heard = state.reading && std::isfinite(state.reading->frequency_hz) &&
                       state.reading->frequency_hz > 0.0 && now_s - _sequence_changed_s <= STALE_SECONDS;
    if (heard) {
        const double cents = tuning::freq_to_cents(state.reading->frequency_hz);
        // Snaps on the first reading, on the first reading after a hold (live was false) or on a
        // jump over 25 c; otherwise moves by 1 − e^(−step/τ) of the distance. With step 0.03 s and
        // τ 0.02 s that is 1 − e^(−1.5) ≈ 0.78 of the way.
        if (!_pitch_cents || !_readout.live || std::abs(cents - *_pitch_cents) > SNAP_CENTS) {
            _pitch_cents = cents;
        } else {
            *_pitch_cents += (cents - *_pitch_cents) * (1.0 - std::exp(-step / TUNER_SMOOTHING_SECONDS));
        }
        _last_heard_s = now_s;
        _readout.presence = 1.0;
        _readout.live = true;
        _retarget();
        if (_readout.target) {
            // The strobe speed uses the deviation clamped to ±50 c, so it tops out at 50 · 0.2 =
            // 10 band widths a second; at +10 c and a 0.03 s step the phase moves 0.06 of a band.
            const double deviation = std::clamp(_readout.target->cents, -TUNER_SCALE_CENTS, TUNER_SCALE_CENTS);
            const double phase = _readout.strobe_phase + deviation * TUNER_STROBE_BANDS_PER_SECOND_PER_CENT * step;
            // Wraps into [0, 1) with floor, which also handles negative phases from flat notes:
            // −0.06 becomes 0.94.
            _readout.strobe_phase = phase - std::floor(phase);
        }
        return;
    }
    // Silence: the strobe stops, but pitch, frequency and target stay, so the last reading remains
    // readable through the hold.
    _readout.live = false;
    if (!_pitch_cents) return;
    const double silent_for = now_s - _last_heard_s;
    // Presence stays 1 for TUNER_HOLD_SECONDS, then falls linearly: 1.2 s after the last reading
    // it is 1 − 0.2/0.4 = 0.5; from 1.4 s the tracker is at rest.
    if (silent_for <= TUNER_HOLD_SECONDS) {
        _readout.presence = 1.0;
    } else if (silent_for < TUNER_HOLD_SECONDS + TUNER_FADE_SECONDS) {
        _readout.presence = 1.0 - (silent_for - TUNER_HOLD_SECONDS) / TUNER_FADE_SECONDS;
    } else {
        reset();
    }
}

// --- TunerDisplay --------------------------------------------------------------

TunerDisplay::TunerDisplay(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole rect before drawing, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TunerDisplay::set_readout(const TunerReadout& readout) {
    _readout = readout;
    update();
}

void TunerDisplay::set_tuning(const QString& name, int tonic_note, bool twelve_tone) {
    _tuning_name = name;
    _tonic_note = tonic_note;
    _twelve_tone = twelve_tone;
    update();
}

QString TunerDisplay::_key_name(int key) const {
    // For a tuning that is not twelve-tone, keys are named by their number instead of a note name.
    if (!_twelve_tone) return QStringLiteral("Tecla %1").arg(key);
    return engraved(music_theory::midi_to_name_for_tonic(key, _tonic_note));
}

QString TunerDisplay::tuning_text() const {
    return QStringLiteral("Afinación: %1 · tónica %2")
        .arg(_tuning_name, engraved(music_theory::note_name_for_tonic(_tonic_note, _tonic_note)));
}

QString TunerDisplay::note_text() const {
    if (_at_rest() || !_readout.target) return DASH;
    return _key_name(_readout.target->key);
}

QString TunerDisplay::cents_text() const {
    if (_at_rest() || !_readout.target) return DASH;
    return signed_cents_text(_readout.target->cents, 1);
}

QString TunerDisplay::frequency_text() const {
    if (_at_rest()) return QStringLiteral("Frecuencia: ") + DASH;
    // _at_rest is false only when frequency_hz is set, so the dereference here always has a value.
    return QStringLiteral("Frecuencia: %1 Hz").arg(QString::number(*_readout.frequency_hz, 'f', 2));
}

QString TunerDisplay::target_text() const {
    if (_at_rest() || !_readout.target) return QStringLiteral("Objetivo: ") + DASH;
    // Lower-case "tecla" here, since it sits inside the parentheses, unlike note_text's "Tecla".
    const QString key = _twelve_tone ? _key_name(_readout.target->key) : QStringLiteral("tecla %1").arg(_readout.target->key);
    return QStringLiteral("Objetivo: %1 Hz (%2)").arg(QString::number(_readout.target->target_hz, 'f', 2), key);
}

QString TunerDisplay::message_text() const {
    // An error wins over the rest hint; both are shown in the reading's place.
    if (!_readout.error.empty()) return listening_failure(_readout.error);
    if (!_readout.frequency_hz) return REST_HINT;
    return {};
}

QRectF TunerDisplay::scale_rect() const {
    // Centres the 268 px block vertically and pins it to the top when the widget is shorter. At
    // height 400: top = 66, and the scale starts at 66+20+66+30+8+18 = 208.
    const double top = std::max(0.0, (height() - BLOCK_HEIGHT) / 2.0);
    const double y = top + CAPTION_HEIGHT + NAME_HEIGHT + CENTS_HEIGHT + GAP + SCALE_LABEL_HEIGHT;
    // The scale is inset 8 px beyond the margin on each side so the ±50 labels, centred on its
    // ends, stay inside the widget.
    return {MARGIN + 8.0, y, std::max(0.0, width() - 2.0 * (MARGIN + 8.0)), SCALE_HEIGHT};
}

double TunerDisplay::x_for_cents(double cents) const {
    const QRectF scale = scale_rect();
    const double clamped = std::clamp(cents, -TUNER_SCALE_CENTS, TUNER_SCALE_CENTS);
    // Linear map onto the scale. At width 500 the scale is 456 px wide with centre x 250, so +25 c
    // lands at 250 + 0.5 · 228 = 364; anything past ±50 c sits on an edge.
    return scale.center().x() + clamped / TUNER_SCALE_CENTS * scale.width() / 2.0;
}

QRectF TunerDisplay::strobe_rect() const {
    const QRectF scale = scale_rect();
    // The strobe spans the full width between margins, two gaps below the scale.
    return {MARGIN, scale.bottom() + 2.0 * GAP, std::max(0.0, width() - 2.0 * MARGIN), STROBE_HEIGHT};
}

QSize TunerDisplay::minimumSizeHint() const {
    // The block plus one gap above and below: ceil(268 + 16) = 284 px; sizeHint adds two gaps on
    // each side for 300 px.
    return {400, static_cast<int>(std::ceil(BLOCK_HEIGHT + 2.0 * GAP))};
}

QSize TunerDisplay::sizeHint() const { return {500, static_cast<int>(std::ceil(BLOCK_HEIGHT + 4.0 * GAP))}; }

void TunerDisplay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(BACKGROUND));

    const bool rest = _at_rest();
    // Presence drives the alpha of the reading, so a held reading fades with it; at rest
    // everything drawn with this alpha is invisible.
    const double alpha = rest ? 0.0 : std::clamp(_readout.presence, 0.0, 1.0);
    // In tune means within ±TUNER_IN_TUNE_CENTS of the target; this picks green or orange for the
    // cents, needle and strobe bands.
    const bool in_tune = !rest && _readout.target && std::abs(_readout.target->cents) <= TUNER_IN_TUNE_CENTS;
    const QRgb state_color = in_tune ? IN_TUNE_COLOR : OFF_COLOR;
    const QRectF scale = scale_rect();
    const QRectF strobe = strobe_rect();
    // Walks back up from the scale to the caption, giving the same top that scale_rect centred the
    // block on.
    const double top = scale.top() - SCALE_LABEL_HEIGHT - GAP - CENTS_HEIGHT - NAME_HEIGHT - CAPTION_HEIGHT;
    const QRectF caption(MARGIN, top, width() - 2.0 * MARGIN, CAPTION_HEIGHT);
    const QRectF name(MARGIN, caption.bottom(), caption.width(), NAME_HEIGHT);
    const QRectF cents(MARGIN, name.bottom(), caption.width(), CENTS_HEIGHT);

    painter.setPen(QColor(CAPTION_COLOR));
    painter.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter, tuning_text());

    // The reading, or in its place the error or the hint.
    if (!_readout.error.empty()) {
        QFont error_font = font();
        error_font.setPixelSize(ERROR_PIXELS);
        error_font.setBold(true);
        painter.setFont(error_font);
        painter.setPen(QColor(ERROR_COLOR));
        // The error takes the height of the name and cents rows together and wraps, since a
        // listener reason can be long.
        painter.drawText(QRectF(name.left(), name.top(), name.width(), NAME_HEIGHT + CENTS_HEIGHT),
                         Qt::AlignCenter | Qt::TextWordWrap, message_text());
    } else if (rest) {
        QFont hint_font = font();
        hint_font.setPixelSize(HINT_PIXELS);
        painter.setFont(hint_font);
        painter.setPen(QColor(REST_COLOR));
        painter.drawText(name, Qt::AlignCenter, REST_HINT);
        painter.drawText(cents, Qt::AlignCenter, DASH);
    } else {
        QFont name_font = font();
        name_font.setBold(true);
        const QString note = note_text();
        // A long key name shrinks to fit the row width instead of being clipped.
        painter.setFont(fitted_font(name_font, NAME_PIXELS, note, name.width()));
        painter.setPen(with_alpha(TEXT_COLOR, alpha));
        painter.drawText(name, Qt::AlignCenter, note);
        QFont cents_font = font();
        cents_font.setPixelSize(CENTS_PIXELS);
        cents_font.setBold(true);
        painter.setFont(cents_font);
        painter.setPen(with_alpha(_readout.target ? state_color : TEXT_COLOR, alpha));
        painter.drawText(cents, Qt::AlignCenter, cents_text());
    }

    // The scale: labels, the in-tune zone, ticks every 5 c, the needle.
    painter.setFont(font());
    painter.setPen(QColor(CAPTION_COLOR));
    for (const int label : {-50, -25, 0, 25, 50}) {
        const double x = x_for_cents(label);
        painter.drawText(QRectF(x - 30.0, scale.top() - SCALE_LABEL_HEIGHT, 60.0, SCALE_LABEL_HEIGHT),
                         Qt::AlignHCenter | Qt::AlignBottom, signed_cents_text(label, 0).chopped(2));
    }
    painter.setPen(QPen(QColor(FRAME_COLOR), 1.0));
    painter.setBrush(QColor(TRACK_COLOR));
    painter.drawRect(scale);
    const double zone_left = x_for_cents(-TUNER_IN_TUNE_CENTS);
    const double zone_right = x_for_cents(TUNER_IN_TUNE_CENTS);
    // Drawn over the white track: with ±1 c at 456 px width the green zone is only about 9 px
    // wide.
    painter.fillRect(QRectF(zone_left, scale.top(), zone_right - zone_left, scale.height()), QColor(IN_TUNE_ZONE));
    for (int tick = -50; tick <= 50; tick += 5) {
        const double x = x_for_cents(tick);
        // Tick lengths: the full height at 0, 16 px at ±25 and ±50, 11 px at multiples of 10 and 6
        // px elsewhere.
        const double length = tick == 0 ? scale.height() : tick % 25 == 0 ? 16.0 : tick % 10 == 0 ? 11.0 : 6.0;
        painter.setPen(QPen(QColor(TICK_COLOR), tick == 0 ? 1.5 : 1.0));
        painter.drawLine(QLineF(x, scale.bottom(), x, scale.bottom() - length));
        // Ticks also hang from the top edge, capped at 6 px so they stay short there.
        painter.drawLine(QLineF(x, scale.top(), x, scale.top() + std::min(length, 6.0)));
    }
    {
        // At rest or with no target, the needle stands at 0 c.
        const double needle_cents = rest || !_readout.target ? 0.0 : _readout.target->cents;
        const double x = x_for_cents(needle_cents);
        // At rest the grey needle stands at zero; a reading fades towards it.
        painter.setPen(QPen(QColor(REST_NEEDLE), 3.0, Qt::SolidLine, Qt::FlatCap));
        // The grey needle is drawn only at rest; a live or held reading draws the coloured one,
        // fading with presence.
        if (rest) painter.drawLine(QLineF(x, scale.top() + 3.0, x, scale.bottom() - 3.0));
        const QColor needle = with_alpha(state_color, alpha);
        painter.setPen(QPen(needle, 3.0, Qt::SolidLine, Qt::FlatCap));
        if (!rest) painter.drawLine(QLineF(x, scale.top() + 3.0, x, scale.bottom() - 3.0));
        QPainterPath head;
        head.moveTo(x - 7.0, scale.top() - 1.0);
        head.lineTo(x + 7.0, scale.top() - 1.0);
        head.lineTo(x, scale.top() + 9.0);
        head.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.fillPath(head, rest ? QColor(REST_NEEDLE) : needle);
    }

    // The strobe: light bands over a dark ground, shifted by the phase.
    {
        // save/restore confine the rounded clip to the bands, so the frame drawn afterwards is not
        // clipped.
        painter.save();
        QPainterPath frame;
        frame.addRoundedRect(strobe, 4.0, 4.0);
        painter.setClipPath(frame);
        painter.fillRect(strobe, QColor(rest ? STROBE_REST_BG : STROBE_BG));
        const QColor bands = rest ? QColor(STROBE_REST_BANDS) : QColor(in_tune ? IN_TUNE_ZONE : STROBE_BANDS);
        const double offset = _readout.strobe_phase * STROBE_BAND_PIXELS;
        // Bands start one period left of the edge so that, shifted right by up to one band width,
        // they still cover the left edge; each period is half light, half ground.
        for (double x = strobe.left() - STROBE_BAND_PIXELS + offset; x < strobe.right(); x += STROBE_BAND_PIXELS) {
            painter.fillRect(QRectF(x, strobe.top(), STROBE_BAND_PIXELS / 2.0, strobe.height()), bands);
        }
        painter.restore();
        painter.setPen(QPen(QColor(FRAME_COLOR), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(strobe, 4.0, 4.0);
    }

    // The numbers.
    const QRectF numbers(scale.left(), strobe.bottom() + GAP, scale.width(), NUMBERS_HEIGHT);
    QFont numbers_font = font();
    // A font set in pixels reports a point size of −1, so the one-point enlargement applies only
    // to point-sized fonts.
    if (numbers_font.pointSizeF() > 0) numbers_font.setPointSizeF(numbers_font.pointSizeF() + 1.0);
    painter.setFont(numbers_font);
    // While the reading fades, the numbers keep at least 0.3 alpha so they stay legible to the end
    // of the hold.
    painter.setPen(rest ? QColor(REST_COLOR) : with_alpha(TEXT_COLOR, std::max(alpha, 0.3)));
    painter.drawText(numbers, Qt::AlignLeft | Qt::AlignVCenter, frequency_text());
    painter.drawText(numbers, Qt::AlignRight | Qt::AlignVCenter, target_text());
}

// --- TunerDialog ---------------------------------------------------------------

TunerDialog::TunerDialog(QWidget* parent, std::shared_ptr<audio_capture::CaptureService> service,
                         QString settings_file)
    : QDialog(parent),
      _listener(std::make_unique<audio_capture::TunerListener>(std::move(service))),
      _settings_file(std::move(settings_file)),
      _lister([] { return audio_capture::list_input_sources(); }),
      _clock(std::make_unique<QElapsedTimer>()),
      _timer(new QTimer(this)),
      _source_combo(new QComboBox(this)),
      _refresh_button(new QPushButton(QStringLiteral("Actualizar"), this)),
      _source_error(new QLabel(this)),
      _display(new TunerDisplay(this)) {
    setWindowTitle(QStringLiteral("Afinador"));
    // Polling passes elapsed seconds from this monotonic clock to the tracker, which needs
    // non-decreasing times.
    _clock->start();

    auto* source_label = new QLabel(QStringLiteral("Entrada:"), this);
    source_label->setBuddy(_source_combo);
    _source_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _source_combo->setMinimumContentsLength(20);
    _source_combo->setToolTip(QStringLiteral("Elegí el micrófono o la entrada de línea que escucha el instrumento; "
                                             "«Monitor de …» escucha lo que suena en esa salida."));
    // Without autoDefault off, Enter in the dialog would trigger the button.
    _refresh_button->setAutoDefault(false);
    _refresh_button->setToolTip(QStringLiteral("Volver a buscar las entradas (por ejemplo, tras enchufar un micrófono)"));
    connect(_refresh_button, &QPushButton::clicked, this, &TunerDialog::refresh_sources);
    connect(_source_combo, &QComboBox::currentIndexChanged, this, &TunerDialog::_on_source_chosen);
    _source_error->setWordWrap(true);
    _source_error->setTextFormat(Qt::PlainText);
    _source_error->setStyleSheet(QStringLiteral("QLabel { color: #c62828; }"));
    _source_error->hide();

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("Cerrar"), QDialogButtonBox::RejectRole);
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* source_row = new QHBoxLayout;
    source_row->addWidget(source_label);
    source_row->addWidget(_source_combo, 1);
    source_row->addWidget(_refresh_button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(source_row);
    layout->addWidget(_source_error);
    layout->addWidget(_display, 1);
    layout->addWidget(buttons);

    // The timer only runs while the listener is started; _start_listening starts it and hideEvent
    // stops it.
    _timer->setInterval(REFRESH_MS);
    connect(_timer, &QTimer::timeout, this, &TunerDialog::_poll);
    // Gives the display a caption and the tracker a table before any tuning is fed in.
    set_playing_tuning(equal_temperament());
    resize(520, 420);
}

TunerDialog::~TunerDialog() {
    // The timer stops first so no poll reads the listener while it is being stopped.
    _timer->stop();
    _listener->stop();
}

void TunerDialog::set_playing_tuning(const PlayingTuning& tuning) {
    _tuning = tuning;
    _tracker.set_key_frequencies(_tuning.key_frequencies);
    _display->set_tuning(_tuning.name, _tuning.tonic_note, _tuning.twelve_tone);
    _display->set_readout(_tracker.readout());
}

void TunerDialog::set_source_lister(SourceLister lister) {
    _lister = std::move(lister);
    refresh_sources();
}

QString TunerDialog::source_label(const audio_capture::InputSource& source) {
    // Falls back to the id when the server gives the source no name.
    QString name = QString::fromStdString(source.name.empty() ? source.id : source.name);
    if (!source.monitor) return name;
    // Strips an existing prefix so "Monitor of Built-in Audio" is shown as "Monitor de Built-in
    // Audio" instead of doubling it.
    for (const QString& prefix : {QStringLiteral("Monitor of "), QStringLiteral("Monitor de ")}) {
        if (name.startsWith(prefix, Qt::CaseInsensitive)) name = name.mid(prefix.size());
    }
    return QStringLiteral("Monitor de ") + name;
}

void TunerDialog::refresh_sources() {
    std::vector<audio_capture::InputSource> sources;
    QString error;
    try {
        sources = _lister();
    } catch (const std::exception& failure) {
        // On failure the source list stays empty, so the selector holds only the default entry and
        // the reason shows under it.
        error = QStringLiteral("No se pudieron listar las entradas: %1.").arg(QString::fromStdString(failure.what()));
    }
    // What the user chose last, also when that device is away now: it is
    // chosen again as soon as it comes back.
    const QString chosen = open_program_settings(_settings_file)->value(INPUT_SETTINGS_KEY).toString();
    {
        // Without blocking, clear and the first addItem would fire _on_source_chosen with index 0
        // and overwrite the remembered input with the default, losing a device that is only
        // unplugged.
        const QSignalBlocker quiet(_source_combo);
        _source_combo->clear();
        // The default entry carries an empty id, which the listener gets for the server's default
        // recording device.
        _source_combo->addItem(QStringLiteral("Predeterminada del sistema"), QString());
        // Microphones and line inputs first, then the monitors, each in the server's order.
        for (const bool monitors : {false, true}) {
            bool first = true;
            for (const auto& source : sources) {
                if (source.monitor != monitors) continue;
                // A separator goes before each group that has at least one source, so an empty
                // group leaves no stray separator.
                if (first) _source_combo->insertSeparator(_source_combo->count());
                first = false;
                _source_combo->addItem(source_label(source), QString::fromStdString(source.id));
            }
        }
        const int index = _source_combo->findData(chosen);
        // findData gives −1 when the remembered input is absent, so the default entry is chosen
        // without touching the stored value.
        _source_combo->setCurrentIndex(std::max(index, 0));
    }
    _source_error->setText(error);
    _source_error->setVisible(!error.isEmpty());
    // While hidden nothing starts; showEvent runs this listing again and starts listening then.
    if (isVisible()) _start_listening();
}

std::string TunerDialog::selected_source_id() const { return _source_combo->currentData().toString().toStdString(); }

bool TunerDialog::is_listening() const { return _listener->state().listening; }

QString TunerDialog::source_error_text() const { return _source_error->text(); }

void TunerDialog::_on_source_chosen(int index) {
    // −1 comes when the combo is emptied; there is no choice to save then.
    if (index < 0) return;
    // Each choice the user makes is written at once, so it outlasts the dialog.
    open_program_settings(_settings_file)->setValue(INPUT_SETTINGS_KEY, _source_combo->itemData(index).toString());
    if (isVisible()) _start_listening();
}

void TunerDialog::_start_listening() {
    const std::string source = selected_source_id();
    // A refresh that keeps the same input does not restart the listener or drop the current
    // reading.
    if (_listening_to == source) return;
    _listening_to = source;
    // A new input starts from rest so the previous input's pitch is not held or faded under the
    // new one.
    _tracker.reset();
    _display->set_readout(_tracker.readout());
    _listener->start(source);
    _timer->start();
}

void TunerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Listing starts the listener on the chosen input.
    refresh_sources();
}

void TunerDialog::hideEvent(QHideEvent* event) {
    _timer->stop();
    _listener->stop();
    // Clearing the remembered input makes the next show restart the listener even on the same
    // source.
    _listening_to.reset();
    _tracker.reset();
    _display->set_readout(_tracker.readout());
    QDialog::hideEvent(event);
}

void TunerDialog::_poll() {
    // nsecsElapsed converted to seconds is the tracker's clock; each poll then pushes the new
    // readout, which repaints the display.
    _tracker.update(_listener->state(), static_cast<double>(_clock->nsecsElapsed()) * 1e-9);
    _display->set_readout(_tracker.readout());
}

}  // namespace tonvela::gui
