#pragma once
// The bearing plan of a twelve-note keyboard tuning: how a tuner sets it by
// ear inside one "temperament octave" (F3-F4 by default) and then tunes the
// rest of the keyboard by octaves. For the key frequencies that sound, it
// says in which order to set the notes (by fifths and fourths from the
// reference fork's note), how large each interval is, how far from pure,
// whether wide or narrow and how fast it beats, and which thirds and sixths
// to listen to as checks. Pure computation, no Qt: the window's dialog, its
// printout and the command line all print from the same BearingPlan.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tuning_engine/base.h"
#include "tuning_engine/beats.h"

namespace tonvela::tuning {

// The default temperament octave, F3-F4, the one most tuners' manuals use,
// and the fork's key, A4.
inline constexpr int BEARING_FROM_KEY = 53;
inline constexpr int BEARING_TO_KEY = 65;
inline constexpr int BEARING_REFERENCE_KEY = 69;
// How many semitones a temperament octave may span: one octave to two.
inline constexpr int BEARING_MIN_SPAN = 12;
inline constexpr int BEARING_MAX_SPAN = 24;
// An interval within this many cents of its pure ratio is "pura" and beats 0:
// off by 0.05 c, a fifth at F4 beats once in 30 seconds, which no ear hears.
inline constexpr double BEARING_PURE_CENTS = 0.05;

// Why a plan cannot be made; what() is one Spanish sentence for the user,
// e.g. "La octava de temperar tiene que abarcar de 12 a 24 semitonos; de F3 a
// E4 hay 11."
class BearingPlanError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

enum class BearingIntervalKind {
    unison,       // the first note is the fork's own key
    octave_up,    // set an octave (or two) above a set note
    octave_down,  // the first note, octaves below the fork
    fifth_up,
    fourth_down,
    fifth_down,
    fourth_up,
    major_third,  // the checks: between two notes, lower to upper
    minor_third,
    major_sixth,
    fifth,
    fourth,
};

enum class IntervalCharacter { pure, wide, narrow };

// One interval between two sounding keys, measured as a tuner hears it
// against the pure ratio its name stands for (3/2, 4/3, 2/1, 5/4, 6/5, 5/3).
struct BearingInterval {
    BearingIntervalKind kind = BearingIntervalKind::unison;
    // For a note being set, the note it is set from (the fork's key for the
    // first) and the note set; for a check, the lower and the upper note.
    int from_key = 0;
    int to_key = 0;
    double from_hz = 0.0;
    double to_hz = 0.0;
    double cents = 0.0;  // the size, >= 0, whichever note is higher
    JustRatio ratio{1, 1};
    double deviation_cents = 0.0;  // cents - ratio.cents(): positive when wide
    IntervalCharacter character = IntervalCharacter::pure;
    // The beat of the nearly coinciding partials (beats.h's beat_rate, the
    // figure the window's beat panel shows for the same two keys whenever its
    // nearest ratio is this one); 0 for a pure interval.
    double beats_per_second = 0.0;
};

// One note set: `interval.to_key` from `interval.from_key`, then the major
// thirds, minor thirds and major sixths it forms with the notes already set
// (each lower to upper, ordered by the other note's key), to listen to before
// going on.
struct BearingStep {
    BearingInterval interval;
    std::vector<BearingInterval> checks;
};

// One interval of the checks.
struct BearingCheck {
    BearingInterval interval;
    // For a major third after the first: whether it beats faster than the
    // third a semitone below it (in equal temperament, always).
    std::optional<bool> faster_than_previous;
    // For a fifth of the circle: whether fifths.h's is_wolf_fifth calls it a
    // wolf (a fourth is judged by the fifth it inverts).
    bool wolf = false;
};

struct BearingPlan {
    int reference_key = BEARING_REFERENCE_KEY;
    double reference_hz = 0.0;
    int from_key = BEARING_FROM_KEY;
    int to_key = BEARING_TO_KEY;
    // Twelve notes by the circle of fifths, one per pitch class, all in
    // [from_key, from_key + 11]: the first from the fork (by octaves, or the
    // fork's own key), each other from a note already set by a fifth or a
    // fourth; then from_key + 12 ... to_key, each an octave above a set note.
    std::vector<BearingStep> steps;
    // The major thirds of the octave in chromatic order, from_key to
    // from_key + 4 up to to_key - 4 to to_key.
    std::vector<BearingCheck> major_thirds;
    // The twelve fifths of the circle, from from_key's pitch class up by
    // fifths (F-C, C-G, ... Bb-F for F3-F4): each a fifth where both notes
    // fit in [from_key, to_key], otherwise its inversion, a fourth, within
    // the first octave.
    std::vector<BearingCheck> fifths;
};

// The plan for a keyboard that sounds `keys` (Hz per MIDI key, 0 for a
// silent one), with the fork at reference_key and the temperament octave
// from_key..to_key. Needs 12 <= to_key - from_key <= 24, both in 0-127, and
// every key of the range and the reference sounding; throws BearingPlanError
// otherwise. Only meaningful for a twelve-note tuning, which the caller
// checks (the overload below does).
//
// The circle is gone round from the fork's note both ways, the sharp side
// first: from A, E B F# C# G#, then D G C F Bb Eb, so that the last fifth,
// G#-Eb, is never tuned but heard as a check. Where the tuning has wolf
// fifths, the two sides meet at the worst one instead (meantone on C: E B F#
// up, then D G C F Bb Eb Ab Db), so that no note is set from a wolf.
// Equal temperament with A4 = 440 Hz: A3 from A4 (8.ª descendente, pura),
// E4 from A3 (5.ª ascendente, 1.96 c estrecha, 0.74 batimentos/s), ...
BearingPlan bearing_plan(const FrequencyTable& keys, int reference_key = BEARING_REFERENCE_KEY,
                         int from_key = BEARING_FROM_KEY, int to_key = BEARING_TO_KEY);

// The same for `system` sounding `keys` (normally its key_frequencies for the
// window's tonic): refuses a system that is not twelve notes to the octave
// with not_twelve_tone_message.
BearingPlan bearing_plan(const TuningSystem& system, const FrequencyTable& keys,
                         int reference_key = BEARING_REFERENCE_KEY, int from_key = BEARING_FROM_KEY,
                         int to_key = BEARING_TO_KEY);

// "El plan de afinación es para afinaciones de 12 notas por octava; «31-EDO»
// tiene 31 grados por octava." (or "... por período de 1901.955 c" for a
// period other than 1200 cents).
std::string not_twelve_tone_message(std::string_view tuning_name, int degrees, double period_cents);

// Spanish names as the plan prints them: "5.ª justa ascendente",
// "4.ª justa descendente", "8.ª ascendente", "15.ª descendente" (two octaves),
// "unísono", "3.ª mayor", "3.ª menor", "6.ª mayor", "5.ª justa", "4.ª justa".
// `octaves` only matters for the octave kinds.
std::string interval_name(BearingIntervalKind kind, int octaves = 1);
std::string interval_name(const BearingInterval& interval);
// "pura", "ancha", "estrecha".
std::string character_name(IntervalCharacter character);
// A stable ASCII code for files: "fifth_up", "octave_down", "major_third", ...
std::string_view interval_code(BearingIntervalKind kind);
// A key's plain letter name whatever the window's naming: "F3", "C#4", "C-1".
std::string plain_key_name(int key);

// The plan as CSV, UTF-8, one header row then one row per interval, fields
// never quoted (none holds a comma), numbers with a decimal point in any
// locale, "\n" line ends. What --print-bearing-plan prints and "Exportar
// CSV…" writes. Columns:
//   section            set (a note set), set_check (a third or sixth heard
//                      while setting it), check (the checks that follow)
//   number             set, set_check: the note's place in the order, 1...;
//                      check: 1... through the thirds, then on through the fifths
//   interval           interval_code: fifth_up, fourth_down, ..., major_third, fifth, fourth
//   interval_name      interval_name, Spanish
//   from_key,from_name set: the note set from; otherwise the lower note (MIDI, plain_key_name)
//   to_key,to_name     set, set_check: the note set; check: the upper note
//   from_hz,to_hz      their frequencies, 4 decimals
//   cents              the interval's size, 3 decimals
//   ratio              the pure ratio it is heard against, "3/2"
//   deviation_cents    cents minus the ratio's, 3 decimals, + when wide
//   character          pura, ancha, estrecha
//   beats_per_second   3 decimals
//   faster_than_previous  major thirds of check after the first: 1 or 0; else empty
//   wolf               fifths and fourths of check: 1 or 0; else empty
// e.g. "set,2,fifth_up,5.ª justa ascendente,57,A3,64,E4,220.0000,329.6276,
// 700.000,3/2,-1.955,estrecha,0.745,," for equal temperament at A4 = 440 Hz.
std::string bearing_plan_csv(const BearingPlan& plan);

}  // namespace tonvela::tuning
