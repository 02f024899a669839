#pragma once
// A small SoundFont 2 whose every General MIDI program (bank 0, programs 0-127)
// plays one pure, steady sine: the instrument for hearing a tuning without the
// colour and the detuned layers of a real instrument, and for measuring pitches
// exactly. soundfonts/sine.sf2 is these bytes, written by tools/make_sine_soundfont.
//
// The sample is recorded at 44100 Hz with root key 69 and holds 440 Hz; its
// loop is 2205 points long, exactly 22 cycles, so the loop joins seamlessly and
// key 69 played at 44100 Hz steps through the sample one point per frame.

#include <cstdint>
#include <vector>

namespace tonvela::synth {

inline constexpr int SINE_SOUNDFONT_ROOT_KEY = 69;
inline constexpr int SINE_SOUNDFONT_SAMPLE_RATE = 44100;
inline constexpr double SINE_SOUNDFONT_ROOT_HZ = 440.0;

// The whole file, about 20 KB, the same bytes on every call. Safe to call from
// any thread.
std::vector<std::uint8_t> make_sine_soundfont_bytes();

}  // namespace tonvela::synth
