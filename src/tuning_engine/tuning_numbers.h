#pragma once
// A tuning in numbers, as a teacher writes it on the board: the circle of
// fifths with how much each fifth is tempered (in cents and as a fraction of
// a comma: "−1/4 c.s.", "−1/6 c.p."), the major thirds around it, each
// degree against equal temperament and against 5-limit just intonation, and
// every interval between two degrees against its nearest just ratio. Also the
// same as CSV text. Pure computation from the degrees of a tuning as it
// plays; the only outside state read is the process-wide note naming
// (music_theory/notes.h), in which the note names are written.

#include <optional>
#include <string>
#include <vector>

#include "tuning_engine/base.h"
#include "tuning_engine/beats.h"
#include "tuning_engine/fifths.h"

namespace tonvela::tuning {

// 81/80, 1200 * log2(81 / 80): what four pure fifths exceed a pure major
// third (5/4) and two octaves by.
inline constexpr double SYNTONIC_COMMA_CENTS = 21.50628959671478;
// 3^12 / 2^19: what twelve pure fifths exceed seven octaves by, and so what
// the twelve fifths of any closed twelve-note octave are narrowed by in all.
inline constexpr double PYTHAGOREAN_COMMA_CENTS = 23.460010384649014;
// 32805/32768, the difference of the two commas (Kirnberger III narrows its
// fifth F#-C# by it).
inline constexpr double SCHISMA_CENTS = 1.9537207879341596;
// 5/4 in cents.
inline constexpr double PURE_MAJOR_THIRD_CENTS = 386.3137138648348;

// A deviation is read as a fraction of a comma only when it lies this close
// to one: published temperaments come in cents rounded to a thousandth, and a
// hundredth of a cent is far below anything heard.
inline constexpr double COMMA_FRACTION_TOLERANCE_CENTS = 0.05;
// Denominators tried for a fraction: 1/12 of the Pythagorean comma (equal
// temperament's fifths) is the finest tempering of the literature.
inline constexpr int MAX_COMMA_DENOMINATOR = 12;

enum class Comma {
    syntonic,     // "c.s.", coma sintónica
    pythagorean,  // "c.p.", coma pitagórica
    schisma,      // "esquisma"
};

// numerator/denominator of a comma, in lowest terms, denominator 1-12;
// {0, 1, syntonic} for a pure interval. Positive for an interval wider than
// pure.
struct CommaFraction {
    int numerator = 0;
    int denominator = 1;
    Comma comma = Comma::syntonic;

    // numerator / denominator * the comma's size in cents.
    double cents() const;
    friend bool operator==(const CommaFraction&, const CommaFraction&) = default;
};

// How a fifth's deviation from 3/2 (cents) reads as a comma fraction: the
// fraction n/d (d = 1..MAX_COMMA_DENOMINATOR, |n/d| <= 1) of the syntonic or
// Pythagorean comma, or one schisma, nearest to it, when that lies within
// COMMA_FRACTION_TOLERANCE_CENTS; no value otherwise. Some fractions of the
// two commas lie within a thousandth of a cent of each other (1/4 c.p. and
// 3/11 c.s.; 1/12 c.p., 1/11 c.s. and the schisma): the nearest wins, which
// names a temperament by the comma it was built from.
// -5.377 (quarter-comma meantone) -> -1/4 syntonic; -5.865 (Werckmeister III)
// -> -1/4 Pythagorean; -1.955 (equal) -> -1/12 Pythagorean; -1.954
// (Kirnberger III's F#-C#) -> -1 schisma; 0.0 -> 0; +35.68 (meantone's
// wolf) -> none.
std::optional<CommaFraction> fifth_comma_fraction(double deviation_cents);
// The same for a major third's deviation from 5/4, in syntonic commas or one
// schisma: +21.506 (Pythagorean C-E) -> +1 c.s.; +13.686 (equal) -> +7/11
// c.s.; -1.954 (the Pythagorean diminished fourth B-Eb) -> -1 schisma.
std::optional<CommaFraction> third_comma_fraction(double deviation_cents);
// The same in the comma `unit` (syntonic or Pythagorean) or one schisma: a
// circle reads its thirds in the comma its fifths are tempered by, so
// Werckmeister III's C-E (+3.910) is +1/6 c.p., as its fifths are -1/4 c.p.
std::optional<CommaFraction> third_comma_fraction(double deviation_cents, Comma unit);

// Which minus sign a text uses: the real one (U+2212) for the window, the
// ASCII hyphen for CSV, which spreadsheets read as a number's sign.
enum class MinusSign { unicode, ascii };
// "−1/4 c.s.", "+1/6 c.p.", "+1 c.s.", "−1 esquisma", "0" (UTF-8).
std::string comma_fraction_text(const CommaFraction& fraction, MinusSign minus = MinusSign::unicode);

// One fifth of the circle, from the pitch class low_pitch_class up to the one
// seven semitones above.
struct CircleFifth {
    int low_pitch_class = 0;   // C = 0
    int high_pitch_class = 7;
    std::string low_name;      // spelled for the tonic, in the note naming
    std::string high_name;
    double cents = 0.0;        // its size as the tuning has it, in (0, 1200)
    double deviation_cents = 0.0;  // cents - 3/2; negative for a narrow fifth
    std::optional<CommaFraction> fraction;  // fifth_comma_fraction(deviation_cents)
    bool wolf = false;         // is_wolf_fifth (fifths.h)
};

// The major third from low_pitch_class up four semitones.
struct CircleThird {
    int low_pitch_class = 0;
    int high_pitch_class = 4;
    std::string low_name;
    std::string high_name;
    double cents = 0.0;
    double deviation_cents = 0.0;  // cents - 5/4
    std::optional<CommaFraction> fraction;  // third_comma_fraction(deviation_cents)
};

struct CircleOfFifths {
    // C-G, G-D, D-A, A-E, E-B, B-F#, F#-C#, C#-G#, G#-D#, D#-A#, A#-F, F-C by
    // pitch class, whatever the tonic: the standard diagram.
    std::vector<CircleFifth> fifths;
    // C-E, G-B, D-F#, ... F-A: the third on each fifth's lower note.
    std::vector<CircleThird> thirds;
    // The sum of the fifths' deviations: twelve fifths of any closed twelve-
    // note octave make seven octaves, so it is always minus the Pythagorean
    // comma (-23.46 c), however it is shared out.
    double deviation_sum_cents = 0.0;
};

// The circle of a twelve-note octave whose degree d (cents above the tonic,
// degree 0 = 0) sounds pitch class tonic_pitch_class + d. A fifth or third is
// the difference of its two degrees modulo 1200. Throws std::invalid_argument
// unless there are exactly twelve degrees.
CircleOfFifths circle_of_fifths(const std::vector<double>& degree_cents, int tonic_pitch_class);

// A tuning as it plays: what the tables are computed from.
struct TuningSnapshot {
    // One period above the tonic, degree 0 = 0, ascending, below period_cents.
    std::vector<double> degree_cents;
    double period_cents = 1200.0;
    // The MIDI key of degree 0 (0-127), whose pitch class names a twelve-note
    // octave's degrees.
    int tonic_note = 60;
    // The 128 key frequencies that sound (Hz; 0 for a silent key).
    FrequencyTable key_frequencies{};
};

// Twelve degrees to an octave (1200 cents within 1e-6): named by pitch class
// and compared degree by degree with equal temperament and 5-limit just
// intonation.
bool is_twelve_tone(const TuningSnapshot& tuning);

// A degree's names: for a twelve-note octave the pitch class spelled for the
// tonic in the note naming ("E", "Eb", "Mi♭"); otherwise "grado N" (N from 0).
std::vector<std::string> degree_names(const TuningSnapshot& tuning);

struct DegreeNumbers {
    int degree = 0;
    std::string name;   // degree_names
    double cents = 0.0; // above the tonic
    // The equal-tempered pitch compared with, in semitones above the tonic:
    // the degree itself for a twelve-note octave, the nearest one (0-12 for
    // an octave; more for a wider period) otherwise.
    int equal_semitones = 0;
    double deviation_from_equal_cents = 0.0;  // cents - 100 * equal_semitones
    // The just ratio compared with: RATIOS_5_LIMIT[degree] (just_5limit.h)
    // for a twelve-note octave, nearest_just_ratio(cents) otherwise; no value
    // when none lies near (a period beyond two octaves).
    std::optional<JustRatio> just_ratio;
    double deviation_from_just_cents = 0.0;   // cents - just_ratio; 0 without one
    // The key tonic_note + degree's frequency (Hz): the degree in the octave
    // from the tonic up, at the tuning's reference, for a tuning without a
    // keyboard mapping of its own. No value for a silent key or beyond key 127.
    std::optional<double> frequency_hz;
};

// One row per degree, in order: Pythagorean E is +7.82 c from equal and
// +21.51 c from 5/4.
std::vector<DegreeNumbers> degree_table(const TuningSnapshot& tuning);

// The interval from one degree up to another within the period.
struct IntervalNumbers {
    double cents = 0.0;   // (cents of `to` - cents of `from`) mod period, 0 from a degree to itself
    // nearest_just_ratio(cents, semitones) for a twelve-note octave, where
    // the semitones are (to - from) mod 12, so a wolf fifth is still compared
    // with 3/2; nearest_just_ratio(cents) otherwise.
    std::optional<JustRatio> just_ratio;
    double deviation_cents = 0.0;  // cents - just_ratio; 0 without one
};

struct IntervalMatrix {
    std::vector<std::string> names;       // degree_names, one per row and column
    std::vector<IntervalNumbers> cells;   // row-major, names.size() squared

    int size() const { return static_cast<int>(names.size()); }
    // From degree `from` up to degree `to`, both 0 .. size() - 1 (not checked).
    const IntervalNumbers& at(int from, int to) const;
};

// Every degree to every degree: equal temperament's C->E is 400 c, 5/4,
// +13.69 c.
IntervalMatrix interval_matrix(const TuningSnapshot& tuning);

// How much each degree of `tuning` lies above the same degree of `other`
// (cents), when both have as many degrees and the same period (within 1e-6
// cents); no value otherwise. Meantone's E against equal's: -13.69.
std::optional<std::vector<double>> degree_differences(const TuningSnapshot& tuning, const TuningSnapshot& other);

// CSV text: UTF-8, a header line, one line per row, "\n" line ends, three
// decimals with a decimal point whatever the locale, the ASCII minus sign,
// an empty field for a missing value, and a field holding a comma or quote
// quoted as RFC 4180 says. The columns:
//
// degree_table_csv:
//   degree, name, cents, equal_semitones, deviation_from_equal_cents,
//   just_ratio ("5/4"), deviation_from_just_cents, frequency_hz
std::string degree_table_csv(const std::vector<DegreeNumbers>& rows);
// interval_matrix_csv, one line per pair of degrees, `from` major:
//   from_degree, from_name, to_degree, to_name, cents, just_ratio,
//   deviation_cents
std::string interval_matrix_csv(const IntervalMatrix& matrix);
// circle_of_fifths_csv, the twelve fifths and then the twelve thirds:
//   interval ("fifth" or "major_third"), from, to, cents, pure_ratio ("3/2"
//   or "5/4"), deviation_cents, comma_fraction ("-1/4 c.s."; empty when
//   none), wolf ("yes" or "no"; always "no" for a third)
std::string circle_of_fifths_csv(const CircleOfFifths& circle);

}  // namespace tonvela::tuning
