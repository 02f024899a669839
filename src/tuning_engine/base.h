#pragma once
// What a tuning system is, and the synthesizer's unit of pitch. Pure
// computation: nothing here knows about the synthesizer or the interface.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"

namespace tonvela::tuning {

// MIDI note 0 in equal temperament with A4 = 440 Hz, and the zero of the cents
// scale. Kept as this literal rather than derived from 440 Hz so that every
// build agrees on the last digit: with it, 440 Hz is 6900 cents within 1e-9.
inline constexpr double MIDI0_FREQ_HZ = 8.1757989156437;
using settings::NUM_MIDI_KEYS;

// One value per MIDI note 0-127: hertz from key_frequencies, absolute cents
// from cents_table.
using FrequencyTable = std::array<double, NUM_MIDI_KEYS>;

// Absolute cents of a frequency, 1200 * log2(freq_hz / MIDI0_FREQ_HZ): the unit
// of FluidSynth's key-tuning tables. freq_to_cents(MIDI0_FREQ_HZ) == 0,
// freq_to_cents(440.0) == 6900, freq_to_cents(880.0) == 8100.
// freq_hz must be positive; nothing else is checked.
double freq_to_cents(double freq_hz);

// The whole number of equal-tempered semitones nearest a size in cents, and
// what is left over. For absolute cents (freq_to_cents) `semitones` is the
// nearest MIDI note in equal temperament with A4 = 440 Hz; for an interval, its
// nearest count of semitones. cents_off = cents - 100 * semitones, in
// [-50, +50]; a size exactly halfway goes away from zero. Worked values:
// nearest_equal_tempered(6938.906) == {69, +38.906} (450 Hz),
// nearest_equal_tempered(678.495) == {7, -21.505} (the Pythagorean wolf).
struct EqualTemperedNeighbour {
    int semitones;
    double cents_off;
};
EqualTemperedNeighbour nearest_equal_tempered(double cents);
// The nearest equal-tempered MIDI note of a frequency and how many cents the
// frequency lies above it: nearest_equal_tempered(freq_to_cents(freq_hz)).
// nearest_equal_tempered_note(450.0) == {69, +38.906},
// nearest_equal_tempered_note(254.0) == {59, +48.790}. freq_hz must be positive.
EqualTemperedNeighbour nearest_equal_tempered_note(double freq_hz);

// The synthesizer's tuning table for a table of key frequencies: each key's
// freq_to_cents, and 100 * key (its equal-tempered pitch) for a key at 0 Hz,
// which the system leaves silent and which is never played; its entry only
// has to be a pitch FluidSynth accepts. What the window and the file renderer
// both send, so a file sounds exactly as the keyboard does.
FrequencyTable key_cents_table(const FrequencyTable& key_frequencies);
// The keys a table leaves silent (0 Hz): what no source may strike while it
// plays (SynthEngine::set_silent_keys).
std::array<bool, NUM_MIDI_KEYS> silent_keys(const FrequencyTable& key_frequencies);

// A tuning system as the rest of the program sees it. The registered systems
// are built once and shared read-only, so every accessor is const and any
// thread may call it.
class TuningSystem {
public:
    virtual ~TuningSystem();
    TuningSystem(const TuningSystem&) = delete;
    TuningSystem& operator=(const TuningSystem&) = delete;

    // Registry key and the name of the synthesizer's tuning table; ASCII, at
    // most 15 characters for the registered systems.
    const std::string& id() const;
    // Spanish, shown in the chart rows, the "Comparar:" boxes and the help list.
    const std::string& display_name() const;
    // Spanish explanation of how the system is built; empty when it sets none.
    const std::string& description() const;

    // Frequencies in Hz of MIDI notes 0-127 when MIDI note root_note (0-127)
    // sounds at root_freq Hz. The entry at root_note is root_freq exactly. A
    // key the system leaves unmapped (a keyboard mapping's "x") gets 0 Hz and
    // must not be played. Arguments are not checked.
    virtual FrequencyTable key_frequencies(int root_note, double root_freq) const = 0;

    // key_frequencies converted entry by entry with freq_to_cents.
    FrequencyTable cents_table(int root_note, double root_freq) const;

    // The degrees of one period above the tonic, in cents: degree 0 is 0, then
    // ascending, all below period_cents(). Twelve for the chromatic systems.
    virtual std::vector<double> degree_cents() const = 0;
    // The interval after which the degrees repeat: 1200 cents (the octave)
    // unless a scale says otherwise (the tritave of 3/1 is 1901.955).
    virtual double period_cents() const { return 1200.0; }
    // The degree (0 to degree_cents().size() - 1) that key plays when the
    // tonic is root_note; no value for a key that does not sound.
    virtual std::optional<int> degree_of_key(int key, int root_note) const = 0;
    // For a system that brings its own keyboard mapping, which fixes the key
    // and frequency of its reference: which key sounds at what frequency, e.g.
    // {69, 440.0}; the tonic and reference frequency chosen in the window do
    // not apply to it. No value for every other system.
    virtual std::optional<std::pair<int, double>> fixed_reference() const { return std::nullopt; }
    // Twelve degrees to the octave: named, spelled and charted like the
    // chromatic systems.
    bool is_twelve_tone_octave() const;

protected:
    TuningSystem(std::string id, std::string display_name, std::string description);

private:
    std::string _id;
    std::string _display_name;
    std::string _description;
};

// A system whose octave above the tonic is given by 12 ratios, repeated in
// every other octave scaled by a power of two. Every registered system is one.
class ChromaticTuning : public TuningSystem {
public:
    using DegreeRatios = std::array<double, 12>;

    // degree_ratios: the ratio to the tonic of degrees 0-11, for the registered
    // systems 1.0 at degree 0, each in [1, 2) and increasing; not checked here.
    ChromaticTuning(std::string id, std::string display_name, DegreeRatios degree_ratios,
                    std::string description = {});

    const DegreeRatios& degree_ratios() const;

    // How many cents degree (0-11 above the tonic; any other value is taken
    // modulo 12) lies above its equal-tempered counterpart:
    // 1200 * log2(degree_ratios()[degree]) - 100 * degree. A ratio to the
    // tonic, so the same for every tonic and reference frequency. Equal
    // temperament gives 0 everywhere (to rounding); the Pythagorean fifth
    // (degree 7) +1.955; quarter-comma meantone's major third (degree 4,
    // exactly 5/4) -13.686 and its fifth (5^(1/4)) -3.422.
    double deviation_from_equal_cents(int degree) const;

    // Note n gets root_freq * degree_ratios()[d] * 2^k, where n - root_note =
    // 12k + d with 0 <= d < 12: the note just below the tonic is
    // root_freq * degree_ratios()[11] / 2, and notes 12 apart differ by a
    // factor of exactly 2.
    FrequencyTable key_frequencies(int root_note, double root_freq) const override;
    // 1200 * log2 of each degree ratio.
    std::vector<double> degree_cents() const override;
    // The pitch class of key above the tonic: every key sounds.
    std::optional<int> degree_of_key(int key, int root_note) const override;

private:
    DegreeRatios _degree_ratios;
};

}  // namespace tonvela::tuning
