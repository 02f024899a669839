#pragma once
// The project's own small SoundFont 2, two exact reference tones:
//  - bank 0, every General MIDI program (0-127): one pure, steady sine, the
//    instrument for hearing a tuning without the colour and the detuned layers
//    of a real instrument, and for measuring pitches exactly;
//  - bank 1, program 0: a tone of ten exact harmonics (amplitude 1/k for the
//    k-th), no vibrato and no detune, whose coinciding partials make the beats
//    of an impure interval plain (two sines have no partials to beat).
// soundfonts/sine.sf2 is these bytes, written by tools/make_sine_soundfont.
//
// The sample is recorded at 44100 Hz with root key 69 and holds 440 Hz; its
// loop is 2205 points long, exactly 22 cycles, so the loop joins seamlessly and
// key 69 played at 44100 Hz steps through the sample one point per frame. The
// harmonic tone has the same root, rate and loop (every partial makes whole
// cycles in it); above key 96 (C7) it plays the sine, since higher partials
// would pass the Nyquist frequency.

#include <cstdint>
#include <vector>

namespace tonvela::synth {

inline constexpr int SINE_SOUNDFONT_ROOT_KEY = 69;
inline constexpr int SINE_SOUNDFONT_SAMPLE_RATE = 44100;
inline constexpr double SINE_SOUNDFONT_ROOT_HZ = 440.0;
inline constexpr int SINE_SOUNDFONT_HARMONICS_BANK = 1;
inline constexpr int SINE_SOUNDFONT_HARMONICS_PROGRAM = 0;
inline constexpr int SINE_SOUNDFONT_HARMONIC_PARTIALS = 10;

// The whole file, about 20 KB, the same bytes on every call. Safe to call from
// any thread.
std::vector<std::uint8_t> make_sine_soundfont_bytes();

}  // namespace tonvela::synth
