/*
 * Tests note spelling and pitch helpers. note_name_for_tonic spells a pitch class with the sharps
 * or flats of the major key on a tonic, and tonic_key_signature_label gives that key's signature.
 * midi_to_name and midi_to_name_for_tonic add octave numbers, while midi_to_octave and
 * equal_tempered_freq are checked at known values. Both note and tonic arguments outside 0-11 are
 * reduced to their pitch class, including negative ones.
 */
#include "music_theory/notes.h"

#include <gtest/gtest.h>

#include <string>

using namespace tonvela::music_theory;

// Rows: the major key on pitch class 0-11; columns: pitch class 0-11.
TEST(NoteNameForTonic, EveryPitchClassInEveryKey) {
    // Each key spells its own scale notes, e.g. B (row 11) writes pitch class 5 as E#, and Db (row
    // 1) writes 4 as Fb and 11 as Cb; notes outside the scale take that key's side too, e.g. Bb in
    // D.
    const char* const expected[12][12] = {
        {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"},   // C
        {"C", "Db", "D", "Eb", "Fb", "F", "Gb", "G", "Ab", "A", "Bb", "Cb"}, // Db
        {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"},   // D
        {"C", "Db", "D", "Eb", "Fb", "F", "Gb", "G", "Ab", "A", "Bb", "Cb"}, // Eb
        {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"},   // E
        {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"},   // F
        {"C", "Db", "D", "Eb", "Fb", "F", "Gb", "G", "Ab", "A", "Bb", "Cb"}, // Gb
        {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"},   // G
        {"C", "Db", "D", "Eb", "Fb", "F", "Gb", "G", "Ab", "A", "Bb", "Cb"}, // Ab
        {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "Bb", "B"},   // A
        {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "Cb"},  // Bb
        {"C", "C#", "D", "D#", "E", "E#", "F#", "G", "G#", "A", "A#", "B"},  // B
    };
    for (int tonic = 0; tonic < 12; ++tonic) {
        for (int pitch_class = 0; pitch_class < 12; ++pitch_class) {
            SCOPED_TRACE("tonic " + std::to_string(tonic) + " pitch class " + std::to_string(pitch_class));
            EXPECT_EQ(note_name_for_tonic(pitch_class, tonic), expected[tonic][pitch_class]);
            // Callers pass MIDI note numbers as often as pitch classes.
            EXPECT_EQ(note_name_for_tonic(pitch_class + 12, tonic + 60), expected[tonic][pitch_class]);
            // Negative arguments must reduce to the same pitch class too: -12 gives 0.
            EXPECT_EQ(note_name_for_tonic(pitch_class - 12, tonic - 12), expected[tonic][pitch_class]);
        }
    }
}

TEST(TonicKeySignatureLabel, EveryKeyAndAMidiNumber) {
    // Count of sharps or flats followed by # or b, "0" for C; e.g. tonic 7 (G) gives "1#" and
    // tonic 1 (Db) gives "5b".
    const char* const expected[12] = {"0", "5b", "2#", "3b", "4#", "1b", "6b", "1#", "4b", "3#", "2b", "5#"};
    for (int tonic = 0; tonic < 12; ++tonic) {
        SCOPED_TRACE(tonic);
        EXPECT_EQ(tonic_key_signature_label(tonic), expected[tonic]);
        EXPECT_EQ(tonic_key_signature_label(tonic + 60), expected[tonic]);
    }
    // 13 reduces to pitch class 1, so it gets the Db label.
    EXPECT_EQ(tonic_key_signature_label(13), "5b");
}

TEST(MidiNames, PlainAndKeyAwareNamesWithOctaves) {
    struct Case {
        int midi_note;
        int tonic;  // -1: the plain name
        const char* name;
    };
    const Case cases[] = {
        {60, -1, "C4"}, {61, -1, "C#4"}, {59, -1, "B3"}, {0, -1, "C-1"}, {127, -1, "G9"},
        {61, 1, "Db4"}, {61, 2, "C#4"}, {70, 4, "A#4"}, {70, 2, "Bb4"}, {64, 1, "Fb4"},
        {65, 11, "E#4"}, {66, 6, "Gb4"},
        // The octave number is the MIDI note's own, even for a Cb.
        {71, 1, "Cb4"}, {59, 1, "Cb3"},
        // Double flats fall back to the plain name.
        {62, 1, "D4"}, {67, 6, "G4"},
        {0, 1, "C-1"}, {11, 6, "Cb-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("note " + std::to_string(c.midi_note) + " tonic " + std::to_string(c.tonic));
        // A tonic of -1 selects the plain name, any other the key-aware one.
        EXPECT_EQ(c.tonic < 0 ? midi_to_name(c.midi_note) : midi_to_name_for_tonic(c.midi_note, c.tonic),
                  c.name);
    }
}

TEST(MidiToOctave, FloorDivisionMinusOne) {
    // Octave is floor(note / 12) - 1: 59 gives 4 - 1 = 3 and 60 gives 5 - 1 = 4, so middle C is
    // C4.
    const int cases[][2] = {{0, -1}, {11, -1}, {12, 0}, {59, 3}, {60, 4}, {127, 9}};
    for (const auto& [midi_note, octave] : cases) {
        SCOPED_TRACE(midi_note);
        EXPECT_EQ(midi_to_octave(midi_note), octave);
    }
}

TEST(EqualTemperedFreq, StandardPitch) {
    // Whole octaves from A4 (note 69) are compared exactly; 57 and 81 are one octave down and up.
    EXPECT_EQ(equal_tempered_freq(69), 440.0);
    EXPECT_EQ(equal_tempered_freq(57), 220.0);
    EXPECT_EQ(equal_tempered_freq(81), 880.0);
    // Notes between octaves carry rounding, so they get a 1e-12 tolerance.
    EXPECT_NEAR(equal_tempered_freq(60), 261.6255653005986, 1e-12);
    EXPECT_NEAR(equal_tempered_freq(0), 8.1757989156437, 1e-12);
}
