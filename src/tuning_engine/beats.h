#pragma once
// How an interval between two sounding notes compares with the nearest simple
// just ratio, and how fast it beats. Two harmonic tones a little off a ratio
// p/q have a pair of partials that nearly coincide, the p-th of the lower note
// and the q-th of the upper; their difference frequency is the beat a listener
// hears. Pure functions of their arguments.

#include <array>
#include <optional>

namespace tonvela::tuning {

// A frequency ratio p/q with p >= q >= 1, in lowest terms.
struct JustRatio {
    int p;
    int q;

    // 1200 * log2(p / q): JustRatio{3, 2}.cents() == 701.955.
    double cents() const;

    friend bool operator==(const JustRatio&, const JustRatio&) = default;
};

// The ratios an interval is compared with: every ratio up to the 7-limit that
// musicians name within two octaves, smallest first. The first octave, in
// cents:
//   1/1 0.0, 16/15 111.7, 10/9 182.4, 9/8 203.9, 8/7 231.2, 7/6 266.9,
//   6/5 315.6, 5/4 386.3, 9/7 435.1, 4/3 498.0, 7/5 582.5, 10/7 617.5,
//   3/2 702.0, 14/9 764.9, 8/5 813.7, 5/3 884.4, 12/7 933.1, 7/4 968.8,
//   16/9 996.1, 9/5 1017.6, 15/8 1088.3, 2/1 1200.0;
// then each of those but 1/1 doubled and reduced, 1200 cents higher:
//   32/15, 20/9, 9/4, 16/7, 7/3, 12/5, 5/2, 18/7, 8/3, 14/5, 20/7, 3/1,
//   28/9, 16/5, 10/3, 24/7, 7/2, 32/9, 18/5, 15/4, 4/1 (2400.0).
inline constexpr std::array<JustRatio, 43> JUST_RATIOS{{
    {1, 1},   {16, 15}, {10, 9}, {9, 8},   {8, 7},   {7, 6},  {6, 5},  {5, 4},  {9, 7},
    {4, 3},   {7, 5},   {10, 7}, {3, 2},   {14, 9},  {8, 5},  {5, 3},  {12, 7}, {7, 4},
    {16, 9},  {9, 5},   {15, 8}, {2, 1},   {32, 15}, {20, 9}, {9, 4},  {16, 7}, {7, 3},
    {12, 5},  {5, 2},   {18, 7}, {8, 3},   {14, 5},  {20, 7}, {3, 1},  {28, 9}, {16, 5},
    {10, 3},  {24, 7},  {7, 2},  {32, 9},  {18, 5},  {15, 4}, {4, 1},
}};

// How far past the widest ratio (4/1, 2400 cents) an interval may reach and
// still be compared with it.
inline constexpr double JUST_RATIO_REACH_CENTS = 50.0;

// The JUST_RATIOS entry nearest to an interval of `cents` (>= 0). Where two
// are equally near (to 1e-9 cents) the simpler one wins, the smaller p + q:
// 600 cents lies exactly halfway between 7/5 and 10/7, whose product is 2,
// and gives 7/5. No value below 0 cents, above 2400 + JUST_RATIO_REACH_CENTS,
// or for NaN.
// nearest_just_ratio(400.0) == 5/4; nearest_just_ratio(737.64) == 14/9 (the
// meantone wolf fifth is nearer to 14/9 than to 3/2).
std::optional<JustRatio> nearest_just_ratio(double cents);

// The entry nearest to `cents` among those a player calls the same interval
// as two keys `semitones` apart: the ratios whose size rounds to that many
// equal-tempered semitones (the table has some for every count from 0 to 24).
// So a meantone wolf fifth G#-Eb (737.64 cents, seven keys) is still compared
// with 3/2, +35.7 cents, rather than with 14/9, an eight-semitone ratio. The
// same limits as above; for a count the table lacks, the nearest overall.
std::optional<JustRatio> nearest_just_ratio(double cents, int semitones);

// Beats per second of two notes at f_low <= f_high (Hz) heard against the
// ratio r, f_high / f_low being near r.p / r.q: the lowest coinciding
// partials are the p-th of the lower note and the q-th of the upper, and they
// beat at |q * f_high - p * f_low|. Zero for a pure ratio. Nothing is checked.
// beat_rate(261.6256, 329.6276, {5, 4}) == 10.38 (the equal major third).
double beat_rate(double f_low, double f_high, JustRatio r);

struct IntervalBeats {
    double cents;                   // the interval's size, >= 0
    std::optional<JustRatio> ratio;  // nearest_just_ratio(cents)
    // cents - ratio->cents(), positive when the interval is wider than the
    // ratio; 0 when there is no ratio.
    double deviation_cents;
    // beat_rate against the ratio; 0 when there is no ratio.
    double beats_per_second;
};

// Everything the window lists for a pair of sounding notes, in either order
// (the lower is found first). Both frequencies must be positive (Hz).
// C4-E4 in equal temperament (261.6256, 329.6276 Hz): 400 cents, 5/4,
// +13.69 cents, 10.38 beats per second.
IntervalBeats describe_interval(double f_a, double f_b);
// The same, compared with nearest_just_ratio(cents, semitones): for two keys
// of a twelve-note tuning, `semitones` apart.
IntervalBeats describe_interval(double f_a, double f_b, int semitones);

}  // namespace tonvela::tuning
