#pragma once
// The beat rate of two sounding notes, measured from the captured sound. Near
// a just ratio p/q the p-th partial of the lower note and the q-th of the upper
// lie close together, near P1 = p * f_low and P2 = q * f_high; heard together
// their loudness rises and falls |P2 - P1| times a second. The meter isolates
// the band around those two partials and times that rise and fall, so it
// reports what actually sounds (a SoundFont a few cents off included), not
// what the tuning predicts. Plain C++ on a block of samples: no Qt, no state.
//
// How: the band is shifted to 0 Hz at F = (P1 + P2) / 2 and smoothed by three
// moving averages one period of f_low long (a whole number of periods for a
// high note), which puts triple zeros on every other partial of the lower
// note and on the frequencies that would fold onto 0 Hz when the result is
// kept once per average's length (at about f_low, never below 100 Hz unless
// f_low is). Two steady partials in the band make the band's power exactly a
// constant plus one sinusoid at the beat rate. The power is divided by the
// exponential fitted to it (a fading note fades its beat too), then a
// constant, a slope and a sinusoid are fitted by least squares, the frequency
// found on a spectrum of the power and refined by golden-section search.
//
// Whatever makes the band's loudness swing is timed: an instrument's own
// vibrato, or its layered and slightly detuned samples, reads as a beat even
// on a single note. The figure means what the readout says on steady
// harmonic tones; a piano's unison strings and two-stage decay blur it.

#include <span>

namespace tonvela::audio_capture {

// Below this RMS (full scale 1.0) the samples are `silence`.
inline constexpr double SILENCE_RMS = 1e-4;
// Below this fraction of the signal's power in the band there is `no_partial`
// to beat: 1e-4 is -40 dB, while the 5th and 4th partials of two tones whose
// partials fall as 1/k carry about 3 % of their power.
inline constexpr double NO_PARTIAL_POWER_FRACTION = 1e-4;
// Shorter windows are `too_few_cycles`, whatever they hold.
inline constexpr double MIN_BEAT_WINDOW_SECONDS = 0.4;
// A window must hold this many cycles of the fitted rate to be `measured`:
// the fit is sound from about 1.5 cycles, and 1.4 lets a beat of 0.5/s be
// measured on 3 s despite a little noise in the estimate.
inline constexpr double MIN_BEAT_CYCLES = 1.4;
// The slowest and (unless the prediction is faster) the fastest rate looked
// for, in beats per second. The fastest is raised to 1.5 times the predicted
// rate |q * f_high - p * f_low| when that is higher, and lowered to 0.4 f_low
// for low notes (26/s at C2): a faster beat is not measured, and reads as the
// strongest modulation below the limit or as `steady`.
inline constexpr double MIN_BEAT_HZ = 0.25;
inline constexpr double MAX_BEAT_HZ = 40.0;
// The band's power swinging by less than this fraction of its mean (a
// sinusoid of amplitude < 5 % of the mean) is `steady`, once the window is at
// least STEADY_MIN_SECONDS long; before that it is `too_few_cycles`, since a
// slow beat has not yet shown. Two partials of amplitudes a and b swing by
// 2ab / (a^2 + b^2): 5 % means one is about 40 times the other.
inline constexpr double STEADY_MODULATION = 0.05;
inline constexpr double STEADY_MIN_SECONDS = 1.0;

struct BeatMeasurement {
    enum class Status {
        measured,        // beats_per_second holds the rate
        steady,          // the band's loudness does not swing: no audible beat
        too_few_cycles,  // too short, or the beat too slow, to time yet
        no_partial,      // nothing sounds in the band (pure tones, or a band past Nyquist)
        silence,         // nothing sounds at all
    };
    Status status;
    double beats_per_second;  // meaningful only for `measured`
};

// The beat rate in `samples` (mono, oldest first, full scale 1.0) of the
// partials near p * f_low and q * f_high, where f_low <= f_high (Hz) are the
// two notes' frequencies as the tuning predicts them and p/q (p >= q >= 1)
// their ratio from nearest_just_ratio. Pass only what was recorded since the
// chord started: a window that spans a change of notes measures neither.
// Statuses are decided in the order silence, no_partial, too_few_cycles (a
// window under MIN_BEAT_WINDOW_SECONDS), steady, too_few_cycles (under
// MIN_BEAT_CYCLES), measured; a window shorter than three periods of f_low is
// too_few_cycles before the band is looked at. Arguments that name no band (a
// non-positive sample rate, frequency, p or q, or a band at or above half the
// sample rate) give no_partial, and so do samples that are not finite.
// Never throws on audio. Costs about 0.1 ms per second of samples at
// 44100 Hz (0.3 ms for a pair on 3 s, on one core of the machines we test
// on). Any thread.
BeatMeasurement measure_beats(std::span<const float> samples, int samplerate, double f_low, double f_high, int p,
                              int q);

}  // namespace tonvela::audio_capture
