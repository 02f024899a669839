/*
 * Measures an interval between two frequencies against the JUST_RATIOS table and works out how
 * fast it beats. describe_with puts the lower frequency first, takes the size in cents and picks a
 * ratio with nearest_just_ratio, limited to one semitone count when one is given. It then derives
 * the deviation and beat rate from that ratio. Both nearest_just_ratio overloads scan the table
 * through nearest_of, differing only in the filter they pass.
 */
#include "tuning_engine/beats.h"

#include <cmath>
#include <utility>

#include "tuning_engine/base.h"

namespace tonvela::tuning {

namespace {

// Two table entries at mathematically equal distances (7/5 and 10/7 from
// 600 cents) differ by a few ulps once computed through log2.
constexpr double TIE_CENTS = 1e-9;

}  // namespace

double JustRatio::cents() const { return 1200.0 * std::log2(static_cast<double>(p) / static_cast<double>(q)); }

namespace {

// The nearest of the table's entries that `accept`, or none when it accepts none.
template <typename Accept>
std::optional<JustRatio> nearest_of(double cents, Accept accept) {
    // The widest comparable size is 2400 + 50 = 2450 cents. The condition is negated so that NaN
    // fails it too and yields no ratio.
    const double widest = JUST_RATIOS.back().cents() + JUST_RATIO_REACH_CENTS;
    if (!(cents >= 0.0 && cents <= widest)) return std::nullopt;
    const JustRatio* best = nullptr;
    double best_distance = 0.0;
    for (const JustRatio& ratio : JUST_RATIOS) {
        if (!accept(ratio)) continue;
        const double distance = std::abs(cents - ratio.cents());
        // A later entry replaces the best only when it is nearer by more than TIE_CENTS, or as
        // near and with a smaller p + q. At 600 cents, 7/5 (sum 12) is met first and keeps its
        // place against 10/7 (sum 17).
        const bool nearer = best == nullptr || distance < best_distance - TIE_CENTS;
        const bool as_near_and_simpler =
            best != nullptr && std::abs(distance - best_distance) <= TIE_CENTS && ratio.p + ratio.q < best->p + best->q;
        if (nearer || as_near_and_simpler) {
            best = &ratio;
            best_distance = distance;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

}  // namespace

std::optional<JustRatio> nearest_just_ratio(double cents) {
    return nearest_of(cents, [](const JustRatio&) { return true; });
}

std::optional<JustRatio> nearest_just_ratio(double cents, int semitones) {
    // Keeps only the ratios whose size rounds to the same equal-tempered count: 3/2 (702.0 c)
    // counts as 7 and 14/9 (764.9 c) as 8.
    const auto same_interval = [semitones](const JustRatio& ratio) {
        return nearest_equal_tempered(ratio.cents()).semitones == semitones;
    };
    // nearest_of also returns none when the filter accepts nothing, so that case falls back to the
    // unrestricted search.
    if (auto ratio = nearest_of(cents, same_interval)) return ratio;
    return nearest_just_ratio(cents);
}

double beat_rate(double f_low, double f_high, JustRatio r) {
    // For 3/2 at 220 and 330 Hz: 2 × 330 − 3 × 220 = 0, a pure fifth.
    return std::abs(static_cast<double>(r.q) * f_high - static_cast<double>(r.p) * f_low);
}

namespace {

IntervalBeats describe_with(double f_a, double f_b, const std::optional<int>& semitones) {
    // Ordering the pair keeps cents at or above 0 and hands beat_rate its f_low first.
    if (f_a > f_b) std::swap(f_a, f_b);
    IntervalBeats result{1200.0 * std::log2(f_b / f_a), std::nullopt, 0.0, 0.0};
    result.ratio = semitones ? nearest_just_ratio(result.cents, *semitones) : nearest_just_ratio(result.cents);
    // Without a ratio, deviation and beats stay at the 0 set just above.
    if (result.ratio) {
        result.deviation_cents = result.cents - result.ratio->cents();
        result.beats_per_second = beat_rate(f_a, f_b, *result.ratio);
    }
    return result;
}

}  // namespace

IntervalBeats describe_interval(double f_a, double f_b) { return describe_with(f_a, f_b, std::nullopt); }

IntervalBeats describe_interval(double f_a, double f_b, int semitones) { return describe_with(f_a, f_b, semitones); }

}  // namespace tonvela::tuning
