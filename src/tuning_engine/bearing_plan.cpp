/*
 * Builds a temperament-setting plan over a span of keys from a table of key frequencies, and
 * renders it as CSV. After the arguments pass their checks, bearing_plan measures every major
 * third in the span and the twelve fifths of the circle as standing checks. It then lists the
 * steps: bring the fork's note into the first octave, walk the sharp side round the circle, walk
 * the flat side the other way until the sides meet, then copy the first octave upward by octaves.
 * Each step also lists the thirds and sixths it forms with keys set before it. Every interval is
 * sized by describe_interval and judged against the just ratio its step names.
 */
#include "tuning_engine/bearing_plan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"
#include "tuning_engine/fifths.h"

namespace tonvela::tuning {
namespace {

using music_theory::pitch_class;

// Interval sizes in semitones; CIRCLE is the number of fifths around the circle.
constexpr int OCTAVE = 12;
constexpr int FIFTH = 7;
constexpr int FOURTH = 5;
constexpr int MINOR_THIRD = 3;
constexpr int MAJOR_THIRD = 4;
constexpr int MAJOR_SIXTH = 9;
constexpr int CIRCLE = 12;
// From the fork's note, the sharp side sets this many fifths before the flat
// side begins: A E B F# C# G#, leaving D G C F Bb Eb to the flat side.
constexpr int SHARP_SIDE_FIFTHS = 5;

// The just ratios each kind of interval is compared with.
constexpr JustRatio UNISON{1, 1};
constexpr JustRatio PURE_FIFTH{3, 2};
constexpr JustRatio PURE_FOURTH{4, 3};
constexpr JustRatio PURE_MAJOR_THIRD{5, 4};
constexpr JustRatio PURE_MINOR_THIRD{6, 5};
constexpr JustRatio PURE_MAJOR_SIXTH{5, 3};

// Callers index only keys that check_arguments has put in 0-127.
double hz(const FrequencyTable& keys, int key) { return keys[static_cast<std::size_t>(key)]; }

bool is_octave_kind(BearingIntervalKind kind) {
    return kind == BearingIntervalKind::octave_up || kind == BearingIntervalKind::octave_down;
}

// The interval from `from` to `to` heard against `ratio`. The size comes from
// describe_interval, the beat panel's own computation; where the panel would
// compare the pair with another ratio (meantone's diminished fourth G#-C is
// nearer 9/7 than 5/4), the plan still compares it with the one it names,
// since that is the interval the tuner is listening for.
BearingInterval measure(const FrequencyTable& keys, BearingIntervalKind kind, int from, int to, JustRatio ratio) {
    // Fields are filled from the arguments first; from_hz and to_hz keep the step's direction,
    // while low_hz and high_hz below are ordered for beat_rate.
    BearingInterval interval;
    interval.kind = kind;
    interval.from_key = from;
    interval.to_key = to;
    interval.from_hz = hz(keys, from);
    interval.to_hz = hz(keys, to);
    interval.ratio = ratio;
    // describe_interval receives the semitone distance so it can pick its own nearest ratio; its
    // cents are used whatever ratio it picks.
    const IntervalBeats heard = describe_interval(interval.from_hz, interval.to_hz, std::abs(to - from));
    interval.cents = heard.cents;
    const double low_hz = std::min(interval.from_hz, interval.to_hz);
    const double high_hz = std::max(interval.from_hz, interval.to_hz);
    const bool same_ratio = heard.ratio && *heard.ratio == ratio;
    // When describe_interval chose another ratio or none, the deviation is taken against the named
    // ratio instead. For example, 400 cents against 5/4's 386.314 gives +13.686.
    interval.deviation_cents = same_ratio ? heard.deviation_cents : heard.cents - ratio.cents();
    // Below BEARING_PURE_CENTS in magnitude the interval counts as pure and gets zero beats,
    // whatever beat rate the sizes would give.
    if (std::abs(interval.deviation_cents) < BEARING_PURE_CENTS) {
        interval.character = IntervalCharacter::pure;
        interval.beats_per_second = 0.0;
    } else {
        interval.character = interval.deviation_cents > 0.0 ? IntervalCharacter::wide : IntervalCharacter::narrow;
        // The panel's beat rate is reused only when it judged the same ratio; otherwise beat_rate
        // computes it from the low and high frequencies for the named ratio.
        interval.beats_per_second = same_ratio ? heard.beats_per_second : beat_rate(low_hz, high_hz, ratio);
    }
    return interval;
}

// Spanish range phrase for error messages, built from plain_key_name of both ends.
std::string error_range(int from_key, int to_key) {
    return "de " + plain_key_name(from_key) + " a " + plain_key_name(to_key);
}

// Throws BearingPlanError with a Spanish message at the first rule broken. Both ends must be on
// the keyboard, and to_key - from_key must lie between BEARING_MIN_SPAN and BEARING_MAX_SPAN. The
// reference key must be on the keyboard and sound, and every key of the span must sound. The
// reference key need not lie inside the span.
void check_arguments(const FrequencyTable& keys, int reference_key, int from_key, int to_key) {
    const auto in_keyboard = [](int key) { return key >= 0 && key < NUM_MIDI_KEYS; };
    if (!in_keyboard(from_key) || !in_keyboard(to_key)) {
        throw BearingPlanError("La octava de temperar tiene que estar entre las teclas MIDI 0 y 127.");
    }
    const int span = to_key - from_key;
    if (span < BEARING_MIN_SPAN || span > BEARING_MAX_SPAN) {
        throw BearingPlanError("La octava de temperar tiene que abarcar de 12 a 24 semitonos; " +
                               error_range(from_key, to_key) + " hay " + std::to_string(span) + ".");
    }
    if (!in_keyboard(reference_key)) {
        throw BearingPlanError("La nota del diapasón tiene que ser una tecla MIDI de 0 a 127.");
    }
    // !(hz > 0.0) rejects both 0 Hz and NaN.
    if (!(hz(keys, reference_key) > 0.0)) {
        throw BearingPlanError("La tecla del diapasón, " + plain_key_name(reference_key) +
                               ", no suena en esta afinación.");
    }
    for (int key = from_key; key <= to_key; ++key) {
        if (!(hz(keys, key) > 0.0)) {
            throw BearingPlanError("La tecla " + plain_key_name(key) +
                                   " no suena en esta afinación, y el plan necesita todas las teclas " +
                                   error_range(from_key, to_key) + ".");
        }
    }
}

// The key of `pc` in the first octave [from_key, from_key + 11].
int first_octave_key(int from_key, int pc) { return from_key + pitch_class(pc - from_key); }

// The twelve fifths of the circle from from_key's pitch class up, each where
// it fits (see BearingPlan::fifths).
std::vector<BearingCheck> circle_fifths(const FrequencyTable& keys, int from_key, int to_key) {
    std::vector<BearingCheck> fifths;
    for (int place = 0; place < CIRCLE; ++place) {
        // Place p is the pitch class p fifths above from_key's, placed in the first octave. With
        // from_key 60, place 1 is 67 and place 2 is 74's class, key 62.
        const int low = first_octave_key(from_key, from_key + FIFTH * place);
        BearingCheck check;
        // The fifth above that note is used if it fits in the span; otherwise the fourth below it,
        // which joins the same two pitch classes. With span 60-72, low 67's fifth 74 is too high,
        // so the fourth 62-67 is measured.
        if (low + FIFTH <= to_key) {
            check.interval = measure(keys, BearingIntervalKind::fifth, low, low + FIFTH, PURE_FIFTH);
            check.wolf = is_wolf_fifth(check.interval.cents);
        } else {
            check.interval = measure(keys, BearingIntervalKind::fourth, low - FOURTH, low, PURE_FOURTH);
            // A fourth is the fifth's octave complement, so 1200 minus its size is the matching
            // fifth's size for the wolf test.
            check.wolf = is_wolf_fifth(1200.0 - check.interval.cents);
        }
        fifths.push_back(check);
    }
    return fifths;
}

std::vector<BearingCheck> chromatic_thirds(const FrequencyTable& keys, int from_key, int to_key) {
    std::vector<BearingCheck> thirds;
    // Every major third whose top note lies in the span, by ascending lower key. A 60-72 span
    // gives nine thirds, 60-64 through 68-72.
    for (int low = from_key; low + MAJOR_THIRD <= to_key; ++low) {
        BearingCheck check;
        check.interval = measure(keys, BearingIntervalKind::major_third, low, low + MAJOR_THIRD, PURE_MAJOR_THIRD);
        // The first third has no predecessor, so its faster_than_previous stays empty and its CSV
        // field is blank.
        if (!thirds.empty()) {
            check.faster_than_previous =
                check.interval.beats_per_second > thirds.back().interval.beats_per_second;
        }
        thirds.push_back(check);
    }
    return thirds;
}

// How many fifths the sharp side sets from the fork's note before the two
// sides meet: SHARP_SIDE_FIFTHS, or up to the worst wolf, so that the fifth
// left unset (heard only as a check) is that wolf.
int sharp_side_fifths(const std::vector<BearingCheck>& fifths, int reference_pc) {
    // Picks the wolf with the largest absolute deviation. Because the comparison is strict, the
    // earliest in circle order wins a tie.
    const BearingCheck* worst = nullptr;
    for (const BearingCheck& fifth : fifths) {
        if (!fifth.wolf) continue;
        if (worst == nullptr || std::abs(fifth.interval.deviation_cents) > std::abs(worst->interval.deviation_cents)) {
            worst = &fifth;
        }
    }
    if (worst == nullptr) return SHARP_SIDE_FIFTHS;
    // The wolf's lower note of the fifth (a fourth's upper note), as places
    // up the circle from the reference: the sharp side stops on it.
    const int low_pc = worst->interval.kind == BearingIntervalKind::fifth ? pitch_class(worst->interval.from_key)
                                                                         : pitch_class(worst->interval.to_key);
    // 7 and 12 are coprime, so twelve places reach every pitch class and the loop finds low_pc.
    // For example, a reference class 9 with wolf class 8 gives place 5.
    for (int place = 0; place < CIRCLE; ++place) {
        if (pitch_class(reference_pc + FIFTH * place) == low_pc) return place;
    }
    return SHARP_SIDE_FIFTHS;
}

// For a newly set key, the checks against each earlier key exactly a major third, minor third or
// major sixth away; other distances add nothing. The sorted copy keeps checks in ascending key
// order.
std::vector<BearingInterval> step_checks(const FrequencyTable& keys, int new_key, const std::vector<int>& set_keys) {
    std::vector<int> others = set_keys;
    std::sort(others.begin(), others.end());
    std::vector<BearingInterval> checks;
    for (const int other : others) {
        const int low = std::min(other, new_key);
        const int high = std::max(other, new_key);
        switch (high - low) {
            case MAJOR_THIRD:
                checks.push_back(measure(keys, BearingIntervalKind::major_third, low, high, PURE_MAJOR_THIRD));
                break;
            case MINOR_THIRD:
                checks.push_back(measure(keys, BearingIntervalKind::minor_third, low, high, PURE_MINOR_THIRD));
                break;
            case MAJOR_SIXTH:
                checks.push_back(measure(keys, BearingIntervalKind::major_sixth, low, high, PURE_MAJOR_SIXTH));
                break;
            default:
                break;
        }
    }
    return checks;
}

void append_number(std::string& out, double value, int decimals) {
    // "-0.000" would read as a direction where there is none.
    const double unit = std::pow(10.0, -decimals) / 2.0;
    if (std::abs(value) < unit) value = 0.0;
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    out.append(buffer.data(), result.ptr);
}

// One CSV line with the header's 17 fields; faster and wolf print as given, empty when the caller
// passes nothing.
void append_row(std::string& out, std::string_view section, int number, const BearingInterval& interval,
                const std::string& faster, const std::string& wolf) {
    out += section;
    out += ',' + std::to_string(number) + ',';
    out += interval_code(interval.kind);
    out += ',' + interval_name(interval);
    out += ',' + std::to_string(interval.from_key) + ',' + plain_key_name(interval.from_key);
    out += ',' + std::to_string(interval.to_key) + ',' + plain_key_name(interval.to_key) + ',';
    append_number(out, interval.from_hz, 4);
    out += ',';
    append_number(out, interval.to_hz, 4);
    out += ',';
    append_number(out, interval.cents, 3);
    out += ',' + std::to_string(interval.ratio.p) + '/' + std::to_string(interval.ratio.q) + ',';
    append_number(out, interval.deviation_cents, 3);
    out += ',' + character_name(interval.character) + ',';
    append_number(out, interval.beats_per_second, 3);
    out += ',' + faster + ',' + wolf + '\n';
}

}  // namespace

BearingPlan bearing_plan(const FrequencyTable& keys, int reference_key, int from_key, int to_key) {
    // Runs before any table lookup, so the indexing below stays within the keyboard.
    check_arguments(keys, reference_key, from_key, to_key);
    BearingPlan plan;
    plan.reference_key = reference_key;
    plan.reference_hz = hz(keys, reference_key);
    plan.from_key = from_key;
    plan.to_key = to_key;
    // The standing checks come first because sharp_side_fifths reads plan.fifths.
    plan.major_thirds = chromatic_thirds(keys, from_key, to_key);
    plan.fifths = circle_fifths(keys, from_key, to_key);

    std::vector<int> set_keys;
    // Each step is checked only against keys set before it, then its target joins them, so the
    // order of the calls below shapes the checks.
    const auto set = [&](BearingInterval interval) {
        BearingStep step{interval, step_checks(keys, interval.to_key, set_keys)};
        set_keys.push_back(interval.to_key);
        plan.steps.push_back(std::move(step));
    };

    const int reference_pc = pitch_class(reference_key);
    const int first = first_octave_key(from_key, reference_pc);
    // A reference already in the first octave is set by unison. Otherwise an octave, possibly
    // compound, brings it there. Reference 69 with span 48-60 gives first 57, twelve keys down,
    // ratio 2/1, octave_down.
    if (first == reference_key) {
        set(measure(keys, BearingIntervalKind::unison, reference_key, first, UNISON));
    } else {
        const int octaves = std::abs(reference_key - first) / OCTAVE;
        // The reference and its first-octave key share a pitch class, so they are a whole number
        // of octaves apart; the ratio is 2^octaves over 1.
        const JustRatio ratio{1 << octaves, 1};
        set(measure(keys, first > reference_key ? BearingIntervalKind::octave_up : BearingIntervalKind::octave_down,
                    reference_key, first, ratio));
    }

    // Each side goes from note to note by the one interval that stays in the
    // first octave: of a fifth up and a fourth down (or a fifth down and a
    // fourth up) exactly one lands there, as they are an octave apart.
    const int sharp_fifths = sharp_side_fifths(plan.fifths, reference_pc);
    int key = first;
    for (int place = 1; place <= sharp_fifths; ++place) {
        // A fifth up if it stays at most from_key + 11, else a fourth down. From 60, key 69 steps
        // to 64, since 76 is past 71.
        const bool up = key + FIFTH <= from_key + OCTAVE - 1;
        const int next = up ? key + FIFTH : key - FOURTH;
        set(measure(keys, up ? BearingIntervalKind::fifth_up : BearingIntervalKind::fourth_down, key, next,
                    up ? PURE_FIFTH : PURE_FOURTH));
        key = next;
    }
    key = first;
    // The flat side sets 11 - sharp_fifths notes, so with the first note and the sharp side all
    // twelve pitch classes are set once. The fifth between the two ends is never set.
    for (int place = 1; place < CIRCLE - sharp_fifths; ++place) {
        const bool down = key - FIFTH >= from_key;
        const int next = down ? key - FIFTH : key + FOURTH;
        set(measure(keys, down ? BearingIntervalKind::fifth_down : BearingIntervalKind::fourth_up, key, next,
                    down ? PURE_FIFTH : PURE_FOURTH));
        key = next;
    }
    // Each key above the first octave is set as an octave of the key twelve below it, which
    // ascending order has already set.
    for (int upper = from_key + OCTAVE; upper <= to_key; ++upper) {
        set(measure(keys, BearingIntervalKind::octave_up, upper - OCTAVE, upper, JustRatio{2, 1}));
    }
    return plan;
}

BearingPlan bearing_plan(const TuningSystem& system, const FrequencyTable& keys, int reference_key, int from_key,
                         int to_key) {
    // A system without twelve degrees to the octave is refused before any key is examined.
    if (!system.is_twelve_tone_octave()) {
        throw BearingPlanError(not_twelve_tone_message(system.display_name(),
                                                       static_cast<int>(system.degree_cents().size()),
                                                       system.period_cents()));
    }
    return bearing_plan(keys, reference_key, from_key, to_key);
}

std::string not_twelve_tone_message(std::string_view tuning_name, int degrees, double period_cents) {
    std::string period = "octava";
    // Prints "octava" for a period within 1e-6 of 1200, else the period to three decimals, e.g.
    // "período de 1901.955 c".
    if (std::abs(period_cents - 1200.0) > 1e-6) {
        period = "período de ";
        append_number(period, period_cents, 3);
        period += " c";
    }
    return "El plan de afinación es para afinaciones de 12 notas por octava; «" + std::string(tuning_name) +
           "» tiene " + std::to_string(degrees) + (degrees == 1 ? " grado" : " grados") + " por " + period + ".";
}

std::string interval_name(BearingIntervalKind kind, int octaves) {
    // Compound octaves are counted as the interval they span: 8.ª, 15.ª, 22.ª.
    const std::string octave = std::to_string(7 * std::max(octaves, 1) + 1) + ".ª";
    switch (kind) {
        case BearingIntervalKind::unison: return "unísono";
        case BearingIntervalKind::octave_up: return octave + " ascendente";
        case BearingIntervalKind::octave_down: return octave + " descendente";
        case BearingIntervalKind::fifth_up: return "5.ª justa ascendente";
        case BearingIntervalKind::fourth_down: return "4.ª justa descendente";
        case BearingIntervalKind::fifth_down: return "5.ª justa descendente";
        case BearingIntervalKind::fourth_up: return "4.ª justa ascendente";
        case BearingIntervalKind::major_third: return "3.ª mayor";
        case BearingIntervalKind::minor_third: return "3.ª menor";
        case BearingIntervalKind::major_sixth: return "6.ª mayor";
        case BearingIntervalKind::fifth: return "5.ª justa";
        case BearingIntervalKind::fourth: return "4.ª justa";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::string interval_name(const BearingInterval& interval) {
    // Only octave kinds pass their span in octaves: 60 to 84 gives 2, hence "15.ª".
    const int octaves = is_octave_kind(interval.kind) ? std::abs(interval.to_key - interval.from_key) / OCTAVE : 1;
    return interval_name(interval.kind, octaves);
}

std::string character_name(IntervalCharacter character) {
    switch (character) {
        case IntervalCharacter::pure: return "pura";
        case IntervalCharacter::wide: return "ancha";
        case IntervalCharacter::narrow: return "estrecha";
    }
    return {};
}

std::string_view interval_code(BearingIntervalKind kind) {
    switch (kind) {
        case BearingIntervalKind::unison: return "unison";
        case BearingIntervalKind::octave_up: return "octave_up";
        case BearingIntervalKind::octave_down: return "octave_down";
        case BearingIntervalKind::fifth_up: return "fifth_up";
        case BearingIntervalKind::fourth_down: return "fourth_down";
        case BearingIntervalKind::fifth_down: return "fifth_down";
        case BearingIntervalKind::fourth_up: return "fourth_up";
        case BearingIntervalKind::major_third: return "major_third";
        case BearingIntervalKind::minor_third: return "minor_third";
        case BearingIntervalKind::major_sixth: return "major_sixth";
        case BearingIntervalKind::fifth: return "fifth";
        case BearingIntervalKind::fourth: return "fourth";
    }
    return {};
}

std::string plain_key_name(int key) {
    // The octave number is floor_div(key, 12) - 1, so key 60 is in octave 4 and key 0 in octave
    // -1.
    return std::string(music_theory::NOTE_NAMES[static_cast<std::size_t>(pitch_class(key))]) +
           std::to_string(music_theory::floor_div(key, OCTAVE) - 1);
}

std::string bearing_plan_csv(const BearingPlan& plan) {
    std::string out =
        "section,number,interval,interval_name,from_key,from_name,to_key,to_name,from_hz,to_hz,cents,ratio,"
        "deviation_cents,character,beats_per_second,faster_than_previous,wolf\n";
    // Set rows are numbered by step, and each step's check rows repeat its number. The standing
    // check rows are numbered straight through, thirds first, then fifths.
    int number = 0;
    for (const BearingStep& step : plan.steps) {
        ++number;
        append_row(out, "set", number, step.interval, {}, {});
        for (const BearingInterval& check : step.checks) append_row(out, "set_check", number, check, {}, {});
    }
    number = 0;
    for (const BearingCheck& third : plan.major_thirds) {
        // "1" or "0" when a previous third exists, an empty field for the first one.
        const std::string faster =
            third.faster_than_previous ? (*third.faster_than_previous ? "1" : "0") : std::string();
        append_row(out, "check", ++number, third.interval, faster, {});
    }
    for (const BearingCheck& fifth : plan.fifths) {
        append_row(out, "check", ++number, fifth.interval, {}, fifth.wolf ? "1" : "0");
    }
    return out;
}

}  // namespace tonvela::tuning
