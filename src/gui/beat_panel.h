#pragma once
// The panel under the info panel that says how fast each pair of sounding
// notes beats: the pair, its interval's name and size in the playing tuning,
// the nearest simple just ratio with the distance from it, the beat rate the
// tuning predicts for the lowest coinciding partials, and the rate measured
// from the sound while the oscilloscope records. Like the info panel it keeps
// no notes: the window hands it the sounding notes at each change. Its size
// never depends on them (fixed cells, a fixed number of rows; longer texts end
// in "…" and every pair is listed in the tooltip), so the window never grows.

#include <QWidget>

#include <array>
#include <optional>
#include <vector>

#include "audio_capture/beat_meter.h"
#include "tuning_engine/beats.h"

class QLabel;

namespace tonvela::gui {

// One pair of sounding notes and what the tuning predicts for it.
struct BeatPair {
    int low_note;
    int high_note;
    double f_low;   // Hz, as the playing tuning sounds the notes
    double f_high;
    QString name;      // "C4–E4"
    QString interval;  // "3.ª mayor", "5.ª del lobo"
    tuning::IntervalBeats beats;
    // The rate of the pitches the synthesizer really sounds (whole cents,
    // see SynthEngine::sounding_cents), when the window knows them.
    std::optional<double> sounding_beats_per_second;
};

// Every pair of `notes` (ascending, each with its frequency in `freqs_hz`;
// keys that do not sound, 0 Hz, are left out): neighbours first, from the
// bottom up, then the pairs one note apart, and so on, so the intervals a
// listener hears between adjacent voices come first. Notes are spelled in the
// major key of `tonic_pitch_class`; with `by_nearest_pitch` (a scale that is
// not twelve notes to the octave) each is named by the nearest usual note,
// and its interval by the nearest number of semitones rather than by keys.
// Between keys, a fifth far from pure (tuning::is_wolf_fifth) is "5.ª del
// lobo" rather than "5.ª justa", and the fourth that inverts one "4.ª del lobo".
std::vector<BeatPair> beat_pairs(const std::vector<int>& notes, const std::vector<double>& freqs_hz,
                                 int tonic_pitch_class, bool by_nearest_pitch);

// A rate in beats per second as the window writes it: one decimal and a
// decimal point in any locale ("10.4"); "≥1000" past three digits.
QString format_beats(double beats_per_second);
// A distance in cents with its sign and a decimal point: "+13.7 c", "-5.4 c".
QString format_signed_cents(double cents);

class BeatPanel : public QWidget {
    Q_OBJECT

public:
    enum Column { PAIR = 0, INTERVAL, SIZE, JUST, PREDICTED, MEASURED };
    static constexpr int COLUMN_COUNT = 6;
    // Pairs shown in rows; the others are in the tooltip and counted in the title.
    static constexpr int ROW_COUNT = 4;

    explicit BeatPanel(QWidget* parent = nullptr);

    // Lists the pairs (see beat_pairs); fewer than two notes clears the panel.
    // The measured cells start over: "…" while measuring, empty otherwise.
    void show_pairs(std::vector<BeatPair> pairs);
    const std::vector<BeatPair>& pairs() const { return _pairs; }

    // Whether the beats are measured: only while the oscilloscope records,
    // and only from the reference tones, whose steady exact harmonics beat
    // for no other reason (other instruments' vibrato, detuned layers and
    // decay make their loudness swing too). The measured column is empty
    // while the oscilloscope is off and says why there is no figure with
    // another instrument.
    enum class Measuring { off, other_instrument, on };
    void set_measuring(Measuring measuring);
    Measuring measuring() const { return _measuring; }
    // The meter's latest results, one per pair in the order of pairs(); a
    // list for other pairs (shorter or longer) is ignored.
    void show_measurements(const std::vector<audio_capture::BeatMeasurement>& measurements);

    // The whole text of a cell (row 0 to ROW_COUNT - 1), also where it is cut
    // short on screen, and its tooltip.
    QString cell_text(int row, Column column) const;
    QString cell_tool_tip(int row, Column column) const;
    QString title_text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void _fit_cells();
    void _show_rows();
    void _show_cell(int row, Column column);
    QString _measured_text(std::size_t pair, QString* tip) const;
    QString _pair_line(std::size_t pair) const;

    QLabel* _title = nullptr;
    std::array<QLabel*, COLUMN_COUNT> _headers{};
    std::array<std::array<QLabel*, COLUMN_COUNT>, ROW_COUNT> _cells{};
    std::array<std::array<QString, COLUMN_COUNT>, ROW_COUNT> _texts;
    std::array<std::array<QString, COLUMN_COUNT>, ROW_COUNT> _tips;
    std::vector<BeatPair> _pairs;
    std::vector<std::optional<audio_capture::BeatMeasurement>> _measured;
    Measuring _measuring = Measuring::off;
};

}  // namespace tonvela::gui
