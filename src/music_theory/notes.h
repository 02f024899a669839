#pragma once
// Names, octaves and equal-tempered frequencies of MIDI notes, and the spelling
// of pitch classes as written in a major key. Functions of their arguments,
// independent of the tuning that is playing; the names are written in the
// program's note naming (letters unless the window's option says Do Re Mi).

#include <array>
#include <string>
#include <string_view>

namespace tonvela::music_theory {

// Plain names of pitch classes 0-11 (C = 0), always with sharps.
inline constexpr std::array<std::string_view, 12> NOTE_NAMES{
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B",
};

// The major key chosen for each pitch class 0-11: Db, Gb and B rather than C#,
// F# and Cb.
inline constexpr std::array<std::string_view, 12> CONVENTIONAL_TONIC_NAMES{
    "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B",
};

// How note names are written: "C#4", "Bb" (letters, the default) or
// "Do♯4", "Si♭" (the syllables many Spanish-speaking musicians read).
enum class NoteNaming { letters, solfege };
// Process-wide; the window sets it from its option, the command line never
// does, so file names and CSV keep the letters. Any thread.
void set_note_naming(NoteNaming naming);
NoteNaming note_naming();
// A name written with letters ("C#4", "Bb", "G") in the current naming.
std::string in_note_naming(std::string_view letter_name);

inline constexpr int A4_MIDI = 69;
inline constexpr double A4_FREQ = 440.0;  // Hz

// pitch_class as written in the major key of tonic_pitch_class: a letter with
// at most one "#" or "b" ("D#" in E major, "Eb" in Bb major, "Cb" in Gb major).
// Where the key would need a double accidental the plain name is used instead,
// with flats in flat keys ("D" rather than "Ebb" in Db major). Both arguments
// are taken modulo 12, so a MIDI note number works as either.
std::string note_name_for_tonic(int pitch_class, int tonic_pitch_class);

// Key signature of the major key on tonic_pitch_class (taken modulo 12): "0",
// or the number of accidentals followed by "#" or "b" ("2#" for D, "6b" for Gb).
std::string tonic_key_signature_label(int tonic_pitch_class);

// "C4" for 60, "C#4" for 61, "C-1" for 0, "G9" for 127: NOTE_NAMES plus
// midi_to_octave (in the current naming, as the names below).
std::string midi_to_name(int midi_note);

// note_name_for_tonic plus the MIDI note's own octave, even where the spelled
// letter belongs to the next octave: 71 in Db major is "Cb4".
std::string midi_to_name_for_tonic(int midi_note, int tonic_pitch_class);

// midi_note // 12 - 1 with floor division: 0-11 give -1, 60 gives 4.
int midi_to_octave(int midi_note);

// Hz in equal temperament with A4 = 440 Hz: 69 -> 440.0, 57 -> 220.0,
// 60 -> 261.6255653005986.
double equal_tempered_freq(int midi_note);

}  // namespace tonvela::music_theory
