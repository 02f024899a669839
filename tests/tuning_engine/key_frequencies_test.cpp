/*
 * Tests how a frequency maps to cents and to its nearest equal-tempered note, and how a
 * ChromaticTuning spreads its twelve degree ratios over the MIDI keys around a tonic. It also
 * checks properties that every registered system's table must keep: the tonic sits at its
 * reference, octaves are exact, pitch rises with the key, and the cents table matches
 * freq_to_cents.
 */
#include "tuning_engine/base.h"
#include "tuning_engine/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tonvela::tuning;

namespace {

// Distinct, deliberately uneven ratios so that a wrong degree or octave for a
// note shows up as a wrong frequency.
ChromaticTuning::DegreeRatios uneven_ratios() {
    return {1.0, 1.01, 1.1, 1.15, 1.3, 1.33, 1.4, 1.5, 1.6, 1.7, 1.8, 1.95};
}

}  // namespace

// Cents are counted from MIDI0_FREQ_HZ, so 440 Hz sits at 6900 and each halving of the frequency
// takes away 1200.
TEST(FreqToCents, KnownFrequencies) {
    struct Case {
        double freq_hz;
        double cents;
    };
    const Case cases[] = {
        {MIDI0_FREQ_HZ, 0.0},
        {440.0, 6900.0},
        {880.0, 8100.0},
        {MIDI0_FREQ_HZ / 2.0, -1200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freq_hz);
        EXPECT_NEAR(freq_to_cents(c.freq_hz), c.cents, 1e-9);
    }
}

TEST(NearestEqualTempered, NoteAndCentsOffOfAFrequencyAndOfAnInterval) {
    // Frequencies built from A4 = 440 Hz: note n, `off` cents above it.
    struct Pitch {
        int note;
        double off;
    };
    // Each frequency is built from a note plus an offset under 50 cents, so the function must give
    // that note back; keys 0 and 127 probe the ends of the MIDI range.
    const Pitch pitches[] = {{69, 0.0}, {69, 38.906}, {59, 48.79}, {60, -49.9}, {0, 12.0}, {127, -3.5}, {21, 0.0}};
    for (const Pitch& p : pitches) {
        const double freq_hz = 440.0 * std::exp2((p.note - 69) / 12.0 + p.off / 1200.0);
        SCOPED_TRACE(freq_hz);
        const EqualTemperedNeighbour nearest = nearest_equal_tempered_note(freq_hz);
        EXPECT_EQ(nearest.semitones, p.note);
        EXPECT_NEAR(nearest.cents_off, p.off, 1e-6);
    }
    // Sizes in cents, intervals included; halfway goes away from zero.
    struct Size {
        double cents;
        int semitones;
        double off;
    };
    // Ties at ±50 cents round away from zero: 50 gives 1 semitone and −50 off, while −50 gives −1
    // and +50 off. For example, 678.495 rounds to 7 semitones, leaving −21.505.
    const Size sizes[] = {{678.495, 7, -21.505}, {50.0, 1, -50.0}, {-50.0, -1, 50.0}, {49.999, 0, 49.999},
                          {-120.0, -1, -20.0},   {0.0, 0, 0.0},    {6950.0, 70, -50.0}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.cents);
        const EqualTemperedNeighbour nearest = nearest_equal_tempered(s.cents);
        EXPECT_EQ(nearest.semitones, s.semitones);
        EXPECT_NEAR(nearest.cents_off, s.off, 1e-9);
    }
}

TEST(ChromaticTuningKeys, EachNoteTakesItsDegreeAndOctaveAroundTheTonic) {
    const ChromaticTuning tuning("uneven", "Desigual", uneven_ratios());
    const int root = 62;
    const double root_freq = 300.0;
    const FrequencyTable table = tuning.key_frequencies(root, root_freq);
    const auto ratios = uneven_ratios();

    // Walk outwards from the tonic one semitone at a time, stepping the
    // octave by hand whenever the degree wraps.
    double octave_factor = 1.0;
    // Above the tonic the degree starts at 0 and the octave factor doubles whenever the degree
    // passes 11, so note 74 expects 300 · 1.0 · 2.
    for (int note = root, degree = 0; note < NUM_MIDI_KEYS; ++note) {
        SCOPED_TRACE(note);
        EXPECT_DOUBLE_EQ(table[note], root_freq * ratios[degree] * octave_factor);
        if (++degree == 12) {
            degree = 0;
            octave_factor *= 2.0;
        }
    }
    octave_factor = 0.5;
    // Below the tonic the walk starts at degree 11 in the octave under it (factor 0.5), so note 61
    // expects 300 · 1.95 / 2 = 292.5.
    for (int note = root - 1, degree = 11; note >= 0; --note) {
        SCOPED_TRACE(note);
        EXPECT_DOUBLE_EQ(table[note], root_freq * ratios[degree] * octave_factor);
        if (--degree < 0) {
            degree = 11;
            octave_factor /= 2.0;
        }
    }
    EXPECT_EQ(table[root - 12], 150.0);
    EXPECT_EQ(table[root - 1], 300.0 * 1.95 / 2.0);
}

TEST(ChromaticTuningKeys, ASystemWithoutDescriptionHasAnEmptyOne) {
    const ChromaticTuning tuning("uneven", "Desigual", uneven_ratios());
    // Built from only an id and a display name, a ChromaticTuning reports an empty description.
    EXPECT_EQ(tuning.description(), "");
    EXPECT_EQ(tuning.id(), "uneven");
    EXPECT_EQ(tuning.display_name(), "Desigual");
}

TEST(EqualTemperamentKeys, MiddleCTableIsTheStandardPitchTable) {
    // 261.6255653006 Hz is equal-tempered C4 from A4 = 440 Hz, so key 69 must give 440 and key 0
    // about 8.1758 Hz, and the cents table reads 100 cents per key.
    const FrequencyTable table = get_tuning("equal").key_frequencies(60, 261.6255653006);
    EXPECT_NEAR(table[69], 440.0, 1e-9);
    EXPECT_NEAR(table[0], 8.1757989156437, 1e-12);
    EXPECT_NEAR(table[127], 12543.854, 1e-3);
    const FrequencyTable cents = get_tuning("equal").cents_table(60, 261.6255653006);
    for (int note = 0; note < NUM_MIDI_KEYS; ++note) {
        SCOPED_TRACE(note);
        EXPECT_NEAR(cents[note], 100.0 * note, 1e-9);
    }
}

TEST(EqualTemperamentKeys, NotesBelowTheTonicUseTheOctaveUnderIt) {
    const FrequencyTable table = get_tuning("equal").key_frequencies(62, 300.0);
    // Key 50 is one octave below tonic 62, hence exactly 150 Hz; key 61 is degree 11 of that lower
    // octave.
    EXPECT_EQ(table[50], 150.0);
    EXPECT_NEAR(table[61], 283.1623, 1e-4);
    EXPECT_NEAR(table[61], 300.0 * std::exp2(11.0 / 12.0) / 2.0, 1e-12);
}

TEST(PythagoreanKeys, AugmentedFourthAboveAndBelowMiddleC) {
    const FrequencyTable table = get_tuning("pythagorean").key_frequencies(60, 261.6255653006);
    // 729/512 is six pure fifths, (3/2)^6 = 729/64, brought down three octaves; key 54 must be
    // exactly half of it.
    EXPECT_NEAR(table[66], 261.6255653006 * 729.0 / 512.0, 1e-12);
    EXPECT_NEAR(table[66], 372.510, 1e-3);
    EXPECT_EQ(table[54], table[66] / 2.0);
}

// Every registered system, every tonic the window can choose, and reference
// frequencies across the whole range of the reference box.
TEST(AllSystemsKeys, TonicIsExactOctavesAreExactAndPitchRisesWithTheKey) {
    const double references[] = {20.0, 261.626, 440.0, 20000.0};
    for (const ChromaticTuning* tuning : AVAILABLE_TUNINGS) {
        for (int tonic = 60; tonic <= 71; ++tonic) {
            for (double reference : references) {
                SCOPED_TRACE(tuning->id() + " tonic " + std::to_string(tonic) + " at " +
                             std::to_string(reference));
                const FrequencyTable table = tuning->key_frequencies(tonic, reference);
                // These checks use exact equality, not a tolerance: the tonic must take the
                // reference unchanged and each octave must be an exact doubling across all 128
                // keys. ASSERT stops at the first bad key of a table.
                EXPECT_EQ(table[tonic], reference);
                for (int note = 0; note + 12 < NUM_MIDI_KEYS; ++note) {
                    ASSERT_EQ(table[note + 12], 2.0 * table[note]) << "note " << note;
                }
                for (int note = 1; note < NUM_MIDI_KEYS; ++note) {
                    ASSERT_GT(table[note], table[note - 1]) << "note " << note;
                }
                const FrequencyTable cents = tuning->cents_table(tonic, reference);
                for (int note = 0; note < NUM_MIDI_KEYS; ++note) {
                    // The cents table must equal freq_to_cents of each frequency bit for bit.
                    ASSERT_EQ(cents[note], freq_to_cents(table[note])) << "note " << note;
                }
            }
        }
    }
}

TEST(KeyCentsTable, SoundingKeysTakeTheirCentsAndSilentKeysTheirEqualTemperedPitch) {
    FrequencyTable freqs{};
    freqs.fill(0.0);
    freqs[69] = 440.0;
    freqs[70] = 440.0 * std::exp2(0.25 / 12.0);  // a quarter tone above A4
    freqs[0] = MIDI0_FREQ_HZ;
    // Keys left at 0 Hz are silent and get their equal-tempered place, 100 cents per key, while
    // sounding keys keep their own cents; a quarter tone above A4 gives 6925.
    const FrequencyTable cents = key_cents_table(freqs);
    EXPECT_NEAR(cents[69], 6900.0, 1e-9);
    EXPECT_NEAR(cents[70], 6925.0, 1e-9);
    EXPECT_NEAR(cents[0], 0.0, 1e-9);
    for (int key : {1, 57, 71, 127}) {
        SCOPED_TRACE(key);
        EXPECT_DOUBLE_EQ(cents[static_cast<std::size_t>(key)], 100.0 * key);
    }
}
