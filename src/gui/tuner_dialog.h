#pragma once
// The tuner ("Afinador"): listens to an input of the sound server (a
// microphone near a harpsichord or a piano, a line input, or the monitor of
// an output to check the program's own sound) and shows how far the heard
// pitch lies from the nearest key of the tuning that plays, with a needle, a
// strobe-like band and the numbers. The tuner dialog owns a TunerListener and
// listens only while it is shown. GUI thread only; the listener's capture
// thread is read through its state() snapshots.

#include <QDialog>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_capture/capture_service.h"
#include "audio_capture/tuner_listener.h"
#include "gui/playing_tuning.h"
#include "tuning_engine/base.h"
#include "tuning_engine/tuner_target.h"

class QComboBox;
class QElapsedTimer;
class QLabel;
class QPushButton;
class QTimer;

namespace tonvela::gui {

// Half the needle's scale, in cents: -50 at its left end, +50 at its right.
inline constexpr double TUNER_SCALE_CENTS = 50.0;
// Within this many cents of the target a note counts as in tune: the needle
// and the strobe turn green and the scale shows the zone.
inline constexpr double TUNER_IN_TUNE_CENTS = 1.0;
// How long the last reading stays after the tone stops, so it can be read,
// and how long it then takes to fade to the rest state (seconds).
inline constexpr double TUNER_HOLD_SECONDS = 1.0;
inline constexpr double TUNER_FADE_SECONDS = 0.4;
// The needle's smoothing time constant (seconds): after a change of pitch it
// has come 95 % of the way in three of them, 60 ms, on top of the listener's
// own delay (about 70 ms for a step of 8 c).
inline constexpr double TUNER_SMOOTHING_SECONDS = 0.02;
// The strobe's bands drift this many band widths a second per cent of
// deviation: right when sharp, left when flat, still when in tune.
inline constexpr double TUNER_STROBE_BANDS_PER_SECOND_PER_CENT = 0.2;

// What the tuner shows at one moment.
struct TunerReadout {
    // The smoothed pitch heard (Hz); none at rest.
    std::optional<double> frequency_hz;
    // That pitch against the nearest sounding key of the playing tuning; none
    // at rest or for a tuning with no sounding key.
    std::optional<tuning::TunerTarget> target;
    // 1 while a tone sounds and during the hold after it; falls to 0 over the
    // fade. 0 is the rest state (and then there is no frequency).
    double presence = 0.0;
    // True only while the tone is heard now (not during the hold): the strobe moves.
    bool live = false;
    // The strobe bands' offset, in band widths, in [0, 1).
    double strobe_phase = 0.0;
    // The listener's failure in Spanish; while there is one it is shown in
    // place of the reading, which then rests.
    std::string error;
};

// Turns the listener's snapshots into what the tuner shows: smooths the
// pitch, holds it after the tone stops, fades it, and moves the strobe.
// Plain logic with the time passed in, so tests need no clock.
class TunerTracker {
public:
    // The tuning the pitch is measured against; the current target changes at once.
    void set_key_frequencies(const tuning::FrequencyTable& key_frequencies);
    // One poll of the listener at `now_s` (seconds on a monotonic clock,
    // non-decreasing). A reading counts only while the listener listens, has
    // no error and its sequence has advanced within the last 0.3 s (a stalled
    // capture keeps its last reading but hears nothing new).
    void update(const audio_capture::TunerListener::State& state, double now_s);
    // Back to rest at once (another input, listening stopped).
    void reset();
    const TunerReadout& readout() const { return _readout; }

private:
    void _retarget();

    tuning::FrequencyTable _key_frequencies{};
    TunerReadout _readout;
    // The smoothed pitch in absolute cents (tuning::freq_to_cents).
    std::optional<double> _pitch_cents;
    std::optional<double> _last_update_s;
    double _last_heard_s = 0.0;
    std::uint64_t _last_sequence = 0;
    double _sequence_changed_s = 0.0;
};

// The tuner's display: the tuning measured against, the nearest key's name
// (large, spelled in the key of the tonic and in the window's note naming),
// the cents, the needle over -50...+50 c with the in-tune zone, the strobe
// band and the frequencies. At rest it shows "—" and a hint; a listener error
// shows in red in place of the reading. Paints what its setters stored.
class TunerDisplay : public QWidget {
    Q_OBJECT

public:
    explicit TunerDisplay(QWidget* parent = nullptr);

    void set_readout(const TunerReadout& readout);
    // The tuning's name and its tonic (MIDI note 60-71), for the caption and
    // the spelling; twelve_tone false names keys by number.
    void set_tuning(const QString& name, int tonic_note, bool twelve_tone);
    const TunerReadout& readout() const { return _readout; }

    // The texts as painted (decimal points in any locale; "—" at rest):
    // "Afinación: Werckmeister III · tónica E♭".
    QString tuning_text() const;
    // "A4", "E♭4" / "Mi♭4" in the Do Re Mi naming, "Tecla 70" for a tuning
    // that is not twelve-tone; "—" at rest or with an error.
    QString note_text() const;
    // "+4.9 c", "−12.0 c", "0.0 c"; "—" at rest or with an error.
    QString cents_text() const;
    // "Frecuencia: 441.23 Hz" / "Frecuencia: —".
    QString frequency_text() const;
    // "Objetivo: 440.00 Hz (A4)" / "Objetivo: —".
    QString target_text() const;
    // The listener's error, painted in red ("No se puede escuchar la entrada:
    // no hay un servidor de sonido en marcha; reintentando…"), or "Tocá una
    // nota sostenida" at rest, or empty while a reading shows.
    QString message_text() const;
    bool message_is_error() const { return !_readout.error.empty(); }

    // Geometry at the current size, in widget pixels: the needle's scale
    // (x_for_cents maps -TUNER_SCALE_CENTS to its left edge and
    // +TUNER_SCALE_CENTS to its right, clamping beyond) and the strobe band.
    QRectF scale_rect() const;
    double x_for_cents(double cents) const;
    QRectF strobe_rect() const;
    // Width of one light and one dark band of the strobe, in pixels.
    static constexpr double STROBE_BAND_PIXELS = 28.0;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _at_rest() const { return !_readout.error.empty() || !_readout.frequency_hz; }
    QString _key_name(int key) const;

    TunerReadout _readout;
    QString _tuning_name;
    int _tonic_note = 60;
    bool _twelve_tone = true;
};

// "Afinador": the input selector ("Entrada:", with "Actualizar"), the display
// and "Cerrar". Non-modal: show() it and feed it the playing tuning with
// set_playing_tuning whenever that changes; Esc or "Cerrar" hide it.
// Listening starts when it is shown and stops when it is hidden, so nothing
// is captured while it is unseen. The chosen input is remembered under
// "afinador/entrada" (empty: the server's default recording device).
class TunerDialog : public QDialog {
    Q_OBJECT

public:
    // The recording devices, in the order the selector lists them; throws
    // audio_capture::CaptureError (Spanish reason) when they cannot be listed.
    using SourceLister = std::function<std::vector<audio_capture::InputSource>()>;

    static constexpr int REFRESH_MS = 30;
    inline static const QString INPUT_SETTINGS_KEY = QStringLiteral("afinador/entrada");

    // `service` captures the input (PulseAudio by default; tests pass a fake).
    // `settings_file`: an INI file for the remembered input, empty for the
    // program's own settings (gui/program_settings.h). Lists the inputs with
    // audio_capture::list_input_sources until set_source_lister replaces it;
    // nothing is listed or captured before the dialog is shown. Starts with
    // equal temperament, A4 = 440 Hz, until set_playing_tuning.
    explicit TunerDialog(QWidget* parent = nullptr,
                         std::shared_ptr<audio_capture::CaptureService> service =
                             audio_capture::default_capture_service(),
                         QString settings_file = {});
    ~TunerDialog() override;  // stops the listener (its thread is joined)

    // The targets follow this tuning from now on; the display changes at once.
    void set_playing_tuning(const PlayingTuning& tuning);
    const PlayingTuning& playing_tuning() const { return _tuning; }

    // Replaces how the inputs are listed, and lists them again now.
    void set_source_lister(SourceLister lister);
    // What "Actualizar" does: lists the inputs again and keeps the choice
    // when it is still there. A listing failure leaves only the default entry
    // and says why under the selector.
    void refresh_sources();
    // The chosen input's id; empty for "Predeterminada del sistema".
    std::string selected_source_id() const;
    // The listener's own word: it is capturing (or trying to).
    bool is_listening() const;

    TunerDisplay* display() const { return _display; }
    QComboBox* source_combo() const { return _source_combo; }
    QPushButton* refresh_button() const { return _refresh_button; }
    // Why the inputs could not be listed; empty when they were.
    QString source_error_text() const;

    // The selector's text of an input: its name, or "Monitor de <output>" for
    // the monitor of an output (a name the server already gives as "Monitor
    // of X" or "Monitor de X" is not doubled).
    static QString source_label(const audio_capture::InputSource& source);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _on_source_chosen(int index);
    void _start_listening();
    void _poll();

    std::unique_ptr<audio_capture::TunerListener> _listener;
    QString _settings_file;
    SourceLister _lister;
    PlayingTuning _tuning;
    TunerTracker _tracker;
    std::unique_ptr<QElapsedTimer> _clock;
    QTimer* _timer = nullptr;
    QComboBox* _source_combo = nullptr;
    QPushButton* _refresh_button = nullptr;
    QLabel* _source_error = nullptr;
    TunerDisplay* _display = nullptr;
    // The input the listener was started on; none while it is stopped.
    std::optional<std::string> _listening_to;
};

}  // namespace tonvela::gui
