/*
 * Turns the degrees of a playing tuning into the numbers a teacher puts on the board, and those
 * numbers into CSV text. circle_of_fifths measures each fifth and major third between pitch
 * classes from the degree cents. It reads each fifth's deviation as a comma fraction through
 * nearest_fraction, then picks one comma for all the thirds by counting which comma the tempered
 * fifths use. degree_table and interval_matrix start from a TuningSnapshot and share degree_names
 * for their labels; each uses is_twelve_tone to choose between the fixed 5-limit table and a
 * search for the nearest just ratio. The CSV writers only format results already computed, through
 * append_number and append_field.
 */
#include "tuning_engine/tuning_numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <stdexcept>

#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"
#include "tuning_engine/just_5limit.h"

namespace tonvela::tuning {
namespace {

constexpr int TWELVE = 12;
constexpr int FIFTH_SEMITONES = 7;
constexpr int THIRD_SEMITONES = 4;
constexpr double OCTAVE_CENTS = 1200.0;
// A fraction is tried up to one whole comma either way (the Pythagorean
// third, the Pythagorean wolf): with larger numerators nearly any size would
// land near some fraction, and no one counts a wolf in commas.
constexpr int MAX_COMMAS = 1;
// Two candidate fractions this close are the same reading: the simpler wins.
constexpr double SAME_READING_CENTS = 1e-9;
constexpr const char* UNICODE_MINUS = "\u2212";

// The return after the switch is reached only for a value outside the three enumerators, and it
// gives the syntonic size.
double comma_cents(Comma comma) {
    switch (comma) {
        case Comma::syntonic: return SYNTONIC_COMMA_CENTS;
        case Comma::pythagorean: return PYTHAGOREAN_COMMA_CENTS;
        case Comma::schisma: return SCHISMA_CENTS;
    }
    return SYNTONIC_COMMA_CENTS;
}

// Among the fractions of `commas` (and, when allowed, one schisma either
// way), the one nearest to the deviation, if within the tolerance. Candidates
// are visited simplest first, so of two equally near the simpler stays.
template <std::size_t N>
std::optional<CommaFraction> nearest_fraction(double deviation, const std::array<Comma, N>& commas, bool schisma) {
    // A NaN or infinite deviation has no nearest fraction; without this check the conversion to
    // int below would receive a non-finite value.
    if (!std::isfinite(deviation)) return std::nullopt;
    std::optional<CommaFraction> best;
    // Starting the best error at the tolerance makes it the cutoff: a candidate counts only within
    // 0.05 c, so the meantone wolf's +35.68 leaves best empty.
    double best_error = COMMA_FRACTION_TOLERANCE_CENTS;
    const auto consider = [&](const CommaFraction& candidate) {
        const double error = std::abs(deviation - candidate.cents());
        if (error <= best_error && (!best || error < best_error - SAME_READING_CENTS)) {
            best = candidate;
            best_error = error;
        }
    };
    for (int denominator = 1; denominator <= MAX_COMMA_DENOMINATOR; ++denominator) {
        for (Comma comma : commas) {
            // For each denominator only the rounded numerator can be nearest: for -5.377 c at
            // denominator 4 in syntonic commas, -5.377 * 4 / 21.506 is about -1.0001, which rounds
            // to -1, so the candidate is -1/4 c.s. at -5.3766 c, 0.0004 c away.
            const double numerator = std::round(deviation * denominator / comma_cents(comma));
            // A +35.68 c wolf at denominator 1 rounds to 2 in either comma, which is beyond one
            // comma, so it is skipped.
            if (std::abs(numerator) > MAX_COMMAS * denominator) continue;
            const int n = static_cast<int>(numerator);
            // 2/4 is 1/2, already tried; 0 only as 0/1.
            if (std::gcd(n, denominator) != 1) continue;
            // A zero numerator is stored with the syntonic comma whichever comma was being tried,
            // so every pure reading compares equal to {0, 1, syntonic}.
            consider({n, denominator, n == 0 ? Comma::syntonic : comma});
        }
    }
    if (schisma) {
        // The schisma is tried last and only as a whole one, signed like the deviation: for -1.954
        // c it lies about 0.0003 c away and so replaces -1/12 c.p. (-1.955 c), which lies about
        // 0.001 c away.
        consider({deviation < 0.0 ? -1 : 1, 1, Comma::schisma});
    }
    return best;
}

// (high - low) reduced into [0, period).
double interval_up(double low_cents, double high_cents, double period) {
    // std::fmod keeps the sign of high - low, so a negative remainder is lifted by one period:
    // going from 700 c to 200 c gives -500, and then 700 c.
    double cents = std::fmod(high_cents - low_cents, period);
    if (cents < 0.0) cents += period;
    return cents;
}

std::string pitch_class_name(int pitch_class, int tonic_pitch_class) {
    return music_theory::note_name_for_tonic(pitch_class, tonic_pitch_class);
}

void append_number(std::string& text, double value) {
    if (std::abs(value) < 5e-4) value = 0.0;  // never "-0.000"
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 3);
    text.append(buffer.data(), result.ptr);
}

std::string ratio_text(const JustRatio& ratio) { return std::to_string(ratio.p) + '/' + std::to_string(ratio.q); }

// RFC 4180: a field with a comma, quote or line break is quoted, its quotes doubled.
void append_field(std::string& text, const std::string& field) {
    if (field.find_first_of(",\"\n\r") == std::string::npos) {
        text += field;
        return;
    }
    text += '"';
    for (char c : field) {
        if (c == '"') text += '"';
        text += c;
    }
    text += '"';
}

}  // namespace

// Both parts are cast to double so that -1/4 does not truncate to 0 in integer division; -1/4 of
// the syntonic comma is -5.377 c.
double CommaFraction::cents() const {
    return static_cast<double>(numerator) / static_cast<double>(denominator) * comma_cents(comma);
}

// Fifths are read in both commas plus the schisma; syntonic comes first in the array, so at the
// same denominator a near-tie goes to syntonic.
std::optional<CommaFraction> fifth_comma_fraction(double deviation_cents) {
    return nearest_fraction(deviation_cents, std::array{Comma::syntonic, Comma::pythagorean}, true);
}

std::optional<CommaFraction> third_comma_fraction(double deviation_cents) {
    return nearest_fraction(deviation_cents, std::array{Comma::syntonic}, true);
}

// Only the Pythagorean unit gets its own search; any other unit, the schisma included, falls back
// to syntonic commas.
std::optional<CommaFraction> third_comma_fraction(double deviation_cents, Comma unit) {
    if (unit != Comma::pythagorean) return third_comma_fraction(deviation_cents);
    return nearest_fraction(deviation_cents, std::array{Comma::pythagorean}, true);
}

std::string comma_fraction_text(const CommaFraction& fraction, MinusSign minus) {
    // A pure interval prints as a bare 0, with no sign and no comma name.
    if (fraction.numerator == 0) return "0";
    std::string text = fraction.numerator < 0 ? (minus == MinusSign::unicode ? UNICODE_MINUS : "-") : "+";
    text += std::to_string(std::abs(fraction.numerator));
    // A whole comma omits the denominator: {1, 1, syntonic} prints as +1 c.s.
    if (fraction.denominator != 1) text += '/' + std::to_string(fraction.denominator);
    switch (fraction.comma) {
        case Comma::syntonic: text += " c.s."; break;
        case Comma::pythagorean: text += " c.p."; break;
        case Comma::schisma: text += " esquisma"; break;
    }
    return text;
}

CircleOfFifths circle_of_fifths(const std::vector<double>& degree_cents, int tonic_pitch_class) {
    // The size check has to come first, because cents_of below indexes degree_cents at 0-11 with
    // no bounds check.
    if (degree_cents.size() != TWELVE) {
        throw std::invalid_argument("circle_of_fifths: a circle of fifths needs twelve degrees to the octave, not " +
                                    std::to_string(degree_cents.size()));
    }
    const int tonic = music_theory::pitch_class(tonic_pitch_class);
    // Degree d sounds pitch class tonic + d, so pitch class p is degree p - tonic: with the tonic
    // at D (2), C (0) is degree 10.
    const auto cents_of = [&](int pitch_class) {
        return degree_cents[static_cast<std::size_t>(music_theory::pitch_class(pitch_class - tonic))];
    };
    CircleOfFifths circle;
    for (int place = 0; place < TWELVE; ++place) {
        // Stepping seven semitones per place walks the circle by pitch class from C, whatever the
        // tonic: places 0, 1 and 2 are C, G and D, and place 11 is F.
        const int low = music_theory::pitch_class(FIFTH_SEMITONES * place);

        CircleFifth fifth;
        fifth.low_pitch_class = low;
        fifth.high_pitch_class = music_theory::pitch_class(low + FIFTH_SEMITONES);
        fifth.low_name = pitch_class_name(low, tonic);
        fifth.high_name = pitch_class_name(fifth.high_pitch_class, tonic);
        // The size is taken modulo the octave, so a fifth whose upper note is the lower degree,
        // such as one crossing the tonic, still comes out near 700 c.
        fifth.cents = interval_up(cents_of(low), cents_of(fifth.high_pitch_class), OCTAVE_CENTS);
        fifth.deviation_cents = fifth.cents - PURE_FIFTH_CENTS;
        fifth.fraction = fifth_comma_fraction(fifth.deviation_cents);
        fifth.wolf = is_wolf_fifth(fifth.cents);
        circle.deviation_sum_cents += fifth.deviation_cents;
        circle.fifths.push_back(std::move(fifth));

        CircleThird third;
        third.low_pitch_class = low;
        third.high_pitch_class = music_theory::pitch_class(low + THIRD_SEMITONES);
        third.low_name = pitch_class_name(low, tonic);
        third.high_name = pitch_class_name(third.high_pitch_class, tonic);
        third.cents = interval_up(cents_of(low), cents_of(third.high_pitch_class), OCTAVE_CENTS);
        third.deviation_cents = third.cents - PURE_MAJOR_THIRD_CENTS;
        circle.thirds.push_back(std::move(third));
    }
    // The thirds are read in the comma that tempers the fifths (not counting
    // a wolf, which only closes the circle): a teacher adds up fractions of
    // one comma around the circle. Syntonic when no fifth says otherwise.
    int pythagorean = 0;
    int syntonic = 0;
    // Only tempered, non-wolf fifths that have a fraction vote, and schisma fractions count for
    // neither comma: Werckmeister III's four -1/4 c.p. fifths and eight pure ones give 4
    // Pythagorean to 0 syntonic.
    for (const CircleFifth& fifth : circle.fifths) {
        if (fifth.wolf || !fifth.fraction || fifth.fraction->numerator == 0) continue;
        if (fifth.fraction->comma == Comma::pythagorean) ++pythagorean;
        if (fifth.fraction->comma == Comma::syntonic) ++syntonic;
    }
    // A tie, no votes at all included, keeps the syntonic comma.
    const Comma unit = pythagorean > syntonic ? Comma::pythagorean : Comma::syntonic;
    // The thirds get their fractions only in this second pass because the unit depends on every
    // fifth of the circle.
    for (CircleThird& third : circle.thirds) third.fraction = third_comma_fraction(third.deviation_cents, unit);
    return circle;
}

bool is_twelve_tone(const TuningSnapshot& tuning) {
    // Both tests are needed: twelve degrees in another period, or an octave with another count of
    // degrees, are named and compared generically.
    return tuning.degree_cents.size() == TWELVE && std::abs(tuning.period_cents - OCTAVE_CENTS) < 1e-6;
}

std::vector<std::string> degree_names(const TuningSnapshot& tuning) {
    std::vector<std::string> names;
    names.reserve(tuning.degree_cents.size());
    // For a twelve-note octave, degree d is pitch class tonic + d: with tonic_note 62 (D), degree
    // 4 is pitch class 6.
    const bool twelve = is_twelve_tone(tuning);
    const int tonic = music_theory::pitch_class(tuning.tonic_note);
    for (std::size_t degree = 0; degree < tuning.degree_cents.size(); ++degree) {
        names.push_back(twelve ? pitch_class_name(tonic + static_cast<int>(degree), tonic)
                               : "grado " + std::to_string(degree));
    }
    return names;
}

std::vector<DegreeNumbers> degree_table(const TuningSnapshot& tuning) {
    const bool twelve = is_twelve_tone(tuning);
    std::vector<std::string> names = degree_names(tuning);
    std::vector<DegreeNumbers> rows;
    rows.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int degree = static_cast<int>(i);
        DegreeNumbers row;
        row.degree = degree;
        row.name = std::move(names[i]);
        row.cents = tuning.degree_cents[i];
        // A twelve-note degree is compared with its own semitone even when it lies nearer another
        // one; any other tuning takes the nearest equal-tempered step.
        row.equal_semitones = twelve ? degree : nearest_equal_tempered(row.cents).semitones;
        row.deviation_from_equal_cents = row.cents - 100.0 * row.equal_semitones;
        if (twelve) {
            // Indexing RATIOS_5_LIMIT by i stays in range only because a twelve-tone snapshot has
            // exactly twelve degrees.
            const IntegerRatio just = JustIntonation5Limit::RATIOS_5_LIMIT[i];
            row.just_ratio = JustRatio{just.numerator, just.denominator};
        } else {
            row.just_ratio = nearest_just_ratio(row.cents);
        }
        // Without a ratio the deviation keeps its default of 0, and the CSV leaves both just
        // fields empty.
        if (row.just_ratio) row.deviation_from_just_cents = row.cents - row.just_ratio->cents();
        const int key = tuning.tonic_note + degree;
        // A frequency is taken only for a key within 0-127 that sounds: with tonic_note 120 and
        // twelve degrees, degrees 8-11 get none.
        if (key >= 0 && key < NUM_MIDI_KEYS && tuning.key_frequencies[static_cast<std::size_t>(key)] > 0.0) {
            row.frequency_hz = tuning.key_frequencies[static_cast<std::size_t>(key)];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

const IntervalNumbers& IntervalMatrix::at(int from, int to) const {
    // Row-major: cell (from, to) sits at from * size + to, so with 12 names the cell (2, 5) is at
    // index 29.
    return cells[static_cast<std::size_t>(from * size() + to)];
}

IntervalMatrix interval_matrix(const TuningSnapshot& tuning) {
    const bool twelve = is_twelve_tone(tuning);
    IntervalMatrix matrix;
    matrix.names = degree_names(tuning);
    const int n = matrix.size();
    // n squared cells are reserved because every ordered pair, the diagonal included, gets one.
    matrix.cells.reserve(static_cast<std::size_t>(n * n));
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            IntervalNumbers cell;
            // The diagonal keeps 0 c, yet it is still looked up for a ratio below.
            if (from != to) {
                cell.cents = interval_up(tuning.degree_cents[static_cast<std::size_t>(from)],
                                         tuning.degree_cents[static_cast<std::size_t>(to)], tuning.period_cents);
            }
            // For a twelve-note octave the key distance (to - from) mod 12 chooses the ratio:
            // Pythagorean F# (6) up to C# (1) is 7 semitones, about 678 c, and is still read
            // against 3/2.
            cell.just_ratio = twelve ? nearest_just_ratio(cell.cents, music_theory::pitch_class(to - from))
                                     : nearest_just_ratio(cell.cents);
            if (cell.just_ratio) cell.deviation_cents = cell.cents - cell.just_ratio->cents();
            matrix.cells.push_back(cell);
        }
    }
    return matrix;
}

std::optional<std::vector<double>> degree_differences(const TuningSnapshot& tuning, const TuningSnapshot& other) {
    // The period uses the same 1e-6 c tolerance as is_twelve_tone; a difference in the number of
    // degrees is enough on its own to give no value.
    if (tuning.degree_cents.size() != other.degree_cents.size() ||
        std::abs(tuning.period_cents - other.period_cents) >= 1e-6) {
        return std::nullopt;
    }
    std::vector<double> differences;
    differences.reserve(tuning.degree_cents.size());
    for (std::size_t degree = 0; degree < tuning.degree_cents.size(); ++degree) {
        differences.push_back(tuning.degree_cents[degree] - other.degree_cents[degree]);
    }
    return differences;
}

std::string degree_table_csv(const std::vector<DegreeNumbers>& rows) {
    std::string text =
        "degree,name,cents,equal_semitones,deviation_from_equal_cents,just_ratio,deviation_from_just_cents,"
        "frequency_hz\n";
    for (const DegreeNumbers& row : rows) {
        text += std::to_string(row.degree) + ',';
        append_field(text, row.name);
        text += ',';
        append_number(text, row.cents);
        text += ',' + std::to_string(row.equal_semitones) + ',';
        append_number(text, row.deviation_from_equal_cents);
        text += ',';
        // Without a ratio the else branch writes only this field's comma, so just_ratio and
        // deviation_from_just_cents both come out empty.
        if (row.just_ratio) {
            text += ratio_text(*row.just_ratio) + ',';
            append_number(text, row.deviation_from_just_cents);
        } else {
            text += ',';
        }
        text += ',';
        // A missing frequency leaves the last field empty before the line end.
        if (row.frequency_hz) append_number(text, *row.frequency_hz);
        text += '\n';
    }
    return text;
}

std::string interval_matrix_csv(const IntervalMatrix& matrix) {
    std::string text = "from_degree,from_name,to_degree,to_name,cents,just_ratio,deviation_cents\n";
    const int n = matrix.size();
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            // Rows are written from-major, the same order in which interval_matrix stores its
            // cells.
            const IntervalNumbers& cell = matrix.at(from, to);
            text += std::to_string(from) + ',';
            append_field(text, matrix.names[static_cast<std::size_t>(from)]);
            text += ',' + std::to_string(to) + ',';
            append_field(text, matrix.names[static_cast<std::size_t>(to)]);
            text += ',';
            append_number(text, cell.cents);
            text += ',';
            // As in the degree table, a missing ratio leaves just_ratio and deviation_cents empty.
            if (cell.just_ratio) {
                text += ratio_text(*cell.just_ratio) + ',';
                append_number(text, cell.deviation_cents);
            } else {
                text += ',';
            }
            text += '\n';
        }
    }
    return text;
}

std::string circle_of_fifths_csv(const CircleOfFifths& circle) {
    std::string text = "interval,from,to,cents,pure_ratio,deviation_cents,comma_fraction,wolf\n";
    // Fifths and thirds share one row writer, so both kinds of line keep the same eight columns.
    const auto append_row = [&text](const char* interval, const std::string& from, const std::string& to,
                                    double cents, const char* pure, double deviation,
                                    const std::optional<CommaFraction>& fraction, bool wolf) {
        text += interval;
        text += ',';
        append_field(text, from);
        text += ',';
        append_field(text, to);
        text += ',';
        append_number(text, cents);
        text += ',';
        text += pure;
        text += ',';
        append_number(text, deviation);
        text += ',';
        // A missing fraction leaves comma_fraction empty; the wolf field brings its own leading
        // comma and the line end.
        if (fraction) text += comma_fraction_text(*fraction, MinusSign::ascii);
        text += wolf ? ",yes\n" : ",no\n";
    };
    for (const CircleFifth& fifth : circle.fifths) {
        append_row("fifth", fifth.low_name, fifth.high_name, fifth.cents, "3/2", fifth.deviation_cents,
                   fifth.fraction, fifth.wolf);
    }
    for (const CircleThird& third : circle.thirds) {
        append_row("major_third", third.low_name, third.high_name, third.cents, "5/4", third.deviation_cents,
                   third.fraction, false);
    }
    return text;
}

}  // namespace tonvela::tuning
