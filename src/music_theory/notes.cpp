#include "music_theory/notes.h"

#include "music_theory/pitch_class.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace tonvela::music_theory {
namespace {

std::atomic<NoteNaming> g_note_naming{NoteNaming::letters};

// The fallback spelling of flat keys.
constexpr std::array<std::string_view, 12> SIMPLE_FLAT_NAMES = CONVENTIONAL_TONIC_NAMES;

// Natural letters in order of ascending fifths, so that a place on the line of
// fifths counted from F is letter + 7 * accidentals.
constexpr std::array<std::string_view, 7> FIFTHS_LETTER_CYCLE{"F", "C", "G", "D", "A", "E", "B"};

// Key signature of each tonic's major key as fifths from C (+ sharps, - flats).
constexpr std::array<int, 12> TONIC_FIFTHS_FROM_C{0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, 5};

// Same mapping as the tuning engine's chain of fifths, kept here so that note
// naming does not depend on the tuning engine.
int fifths_for_degree(int degree) {
    for (int k = -5; k <= 6; ++k) {
        if (pitch_class(7 * k) == degree) {
            return k;
        }
    }
    throw std::logic_error("fifths_for_degree: degree out of 0-11");
}

}  // namespace

namespace {

std::string letter_name_for_tonic(int pitch_class, int tonic_pitch_class) {
    // The parameter hides the function of the same name: qualify the calls.
    const int tonic = music_theory::pitch_class(tonic_pitch_class);
    const int degree = music_theory::pitch_class(pitch_class - tonic);
    const int tonic_fifths = TONIC_FIFTHS_FROM_C[tonic];
    const int fifths_from_f = tonic_fifths + fifths_for_degree(degree) + 1;
    const int accidentals = floor_div(fifths_from_f, 7);
    if (std::abs(accidentals) >= 2) {
        const int plain = music_theory::pitch_class(pitch_class);
        return std::string(tonic_fifths < 0 ? SIMPLE_FLAT_NAMES[plain] : NOTE_NAMES[plain]);
    }
    std::string name(FIFTHS_LETTER_CYCLE[floor_mod(fifths_from_f, 7)]);
    if (accidentals == 1) {
        name += '#';
    } else if (accidentals == -1) {
        name += 'b';
    }
    return name;
}

}  // namespace

void set_note_naming(NoteNaming naming) { g_note_naming.store(naming, std::memory_order_relaxed); }

NoteNaming note_naming() { return g_note_naming.load(std::memory_order_relaxed); }

std::string in_note_naming(std::string_view letter_name) {
    if (letter_name.empty() || note_naming() == NoteNaming::letters) return std::string(letter_name);
    // A to G.
    constexpr std::array<std::string_view, 7> SYLLABLES{"La", "Si", "Do", "Re", "Mi", "Fa", "Sol"};
    const char letter = letter_name.front();
    if (letter < 'A' || letter > 'G') return std::string(letter_name);
    std::string name(SYLLABLES[static_cast<std::size_t>(letter - 'A')]);
    std::string_view rest = letter_name.substr(1);
    if (!rest.empty() && (rest.front() == '#' || rest.front() == 'b')) {
        name += rest.front() == '#' ? "\u266F" : "\u266D";
        rest.remove_prefix(1);
    }
    return name + std::string(rest);
}

std::string note_name_for_tonic(int pitch_class, int tonic_pitch_class) {
    return in_note_naming(letter_name_for_tonic(pitch_class, tonic_pitch_class));
}

std::string tonic_key_signature_label(int tonic_pitch_class) {
    const int fifths = TONIC_FIFTHS_FROM_C[pitch_class(tonic_pitch_class)];
    if (fifths == 0) {
        return "0";
    }
    return std::to_string(std::abs(fifths)) + (fifths > 0 ? "#" : "b");
}

int midi_to_octave(int midi_note) {
    return floor_div(midi_note, 12) - 1;
}

std::string midi_to_name(int midi_note) {
    return in_note_naming(std::string(NOTE_NAMES[pitch_class(midi_note)]) + std::to_string(midi_to_octave(midi_note)));
}

std::string midi_to_name_for_tonic(int midi_note, int tonic_pitch_class) {
    return note_name_for_tonic(pitch_class(midi_note), tonic_pitch_class) +
           std::to_string(midi_to_octave(midi_note));
}

double equal_tempered_freq(int midi_note) {
    return A4_FREQ * std::pow(2.0, (midi_note - A4_MIDI) / 12.0);
}

}  // namespace tonvela::music_theory
