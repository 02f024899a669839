/*
 * Implements the pitch arithmetic the tuning systems share: hertz to absolute cents against MIDI
 * note 0, rounding to the nearest equal-tempered semitone, and per-key tables derived from a
 * frequency table. TuningSystem stores its three strings. It builds cents_table and
 * is_twelve_tone_octave on the virtual key_frequencies, degree_cents and period_cents.
 * ChromaticTuning fills all 128 keys from its twelve ratios, splitting each key's distance from
 * the tonic into a pitch class and an octave count with the music_theory helpers.
 */
#include "tuning_engine/base.h"

#include "music_theory/pitch_class.h"

#include <cmath>
#include <utility>

namespace tonvela::tuning {

double freq_to_cents(double freq_hz) {
    return 1200.0 * std::log2(freq_hz / MIDI0_FREQ_HZ);
}

EqualTemperedNeighbour nearest_equal_tempered(double cents) {
    // lround rounds halves away from zero: 650 cents gives 7 semitones with cents_off -50, and
    // -650 gives -7 with +50. For 6938.906, 69.389 rounds to 69, leaving 38.906.
    const auto semitones = static_cast<int>(std::lround(cents / 100.0));
    return {semitones, cents - 100.0 * semitones};
}

EqualTemperedNeighbour nearest_equal_tempered_note(double freq_hz) {
    return nearest_equal_tempered(freq_to_cents(freq_hz));
}

FrequencyTable key_cents_table(const FrequencyTable& key_frequencies) {
    FrequencyTable cents{};
    for (std::size_t key = 0; key < key_frequencies.size(); ++key) {
        // A key at 0 Hz (or NaN, which also fails the test) gets its equal-tempered cents instead
        // of log2(0) = -infinity. For example, key 60 gets 6000.
        cents[key] = key_frequencies[key] > 0.0 ? freq_to_cents(key_frequencies[key]) : 100.0 * static_cast<double>(key);
    }
    return cents;
}

std::array<bool, NUM_MIDI_KEYS> silent_keys(const FrequencyTable& key_frequencies) {
    std::array<bool, NUM_MIDI_KEYS> silent{};
    // Written as !(x > 0.0) so that a NaN entry also counts as silent, matching key_cents_table's
    // test.
    for (std::size_t key = 0; key < silent.size(); ++key) silent[key] = !(key_frequencies[key] > 0.0);
    return silent;
}

TuningSystem::TuningSystem(std::string id, std::string display_name, std::string description)
    : _id(std::move(id)),
      _display_name(std::move(display_name)),
      _description(std::move(description)) {}

TuningSystem::~TuningSystem() = default;

const std::string& TuningSystem::id() const {
    return _id;
}

const std::string& TuningSystem::display_name() const {
    return _display_name;
}

const std::string& TuningSystem::description() const {
    return _description;
}

FrequencyTable TuningSystem::cents_table(int root_note, double root_freq) const {
    FrequencyTable table = key_frequencies(root_note, root_freq);
    for (double& entry : table) {
        // No substitution here, unlike key_cents_table: each entry goes straight through
        // freq_to_cents.
        entry = freq_to_cents(entry);
    }
    return table;
}

bool TuningSystem::is_twelve_tone_octave() const {
    // Needs exactly twelve degrees and a period within 1e-9 cents of 1200, so a twelve-degree
    // scale over the tritave does not qualify.
    return degree_cents().size() == 12 && std::abs(period_cents() - 1200.0) < 1e-9;
}

ChromaticTuning::ChromaticTuning(std::string id, std::string display_name,
                                 DegreeRatios degree_ratios, std::string description)
    : TuningSystem(std::move(id), std::move(display_name), std::move(description)),
      _degree_ratios(degree_ratios) {}

const ChromaticTuning::DegreeRatios& ChromaticTuning::degree_ratios() const {
    return _degree_ratios;
}

std::vector<double> ChromaticTuning::degree_cents() const {
    std::vector<double> cents;
    cents.reserve(_degree_ratios.size());
    // For example, the ratio 1.5 gives 701.955 cents.
    for (const double ratio : _degree_ratios) cents.push_back(1200.0 * std::log2(ratio));
    return cents;
}

std::optional<int> ChromaticTuning::degree_of_key(int key, int root_note) const {
    // pitch_class keeps the degree in 0-11 for keys below the tonic too: key 57 with root 60 gives
    // offset -3, degree 9.
    return music_theory::pitch_class(key - root_note);
}

double ChromaticTuning::deviation_from_equal_cents(int degree) const {
    const int wrapped = music_theory::pitch_class(degree);
    // Degree 7 with ratio 1.5 gives 701.955 - 700 = +1.955.
    return 1200.0 * std::log2(_degree_ratios[wrapped]) - 100.0 * wrapped;
}

FrequencyTable ChromaticTuning::key_frequencies(int root_note, double root_freq) const {
    FrequencyTable table{};
    for (int note = 0; note < NUM_MIDI_KEYS; ++note) {
        const int offset = note - root_note;
        const int degree = music_theory::pitch_class(offset);
        // Root 60 and note 59 give offset -1, degree 11 and octave -1, so the entry is root_freq *
        // ratio[11] / 2.
        const int octave = music_theory::floor_div(offset, 12);
        // ldexp scales by 2^octave without rounding, which is what keeps the
        // tonic's entry equal to root_freq and octaves exactly 2:1.
        table[note] = std::ldexp(root_freq * _degree_ratios[degree], octave);
    }
    return table;
}

}  // namespace tonvela::tuning
