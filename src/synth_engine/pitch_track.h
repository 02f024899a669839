#pragma once
// The pitch of one rendered key, measured near the pitch it should have: the
// centre of its vibrato and of its detuned layers, never a neighbouring
// partial or an octave away. Pure C++, safe on any thread.
//
// How: the tone is shifted so that the nominal pitch sits at 0 Hz, smoothed by
// moving averages two periods long (whose nulls fall on every harmonic and on
// every partial of a tone an octave down, so loud partials cannot pull a weak
// fundamental), and its power-weighted mean frequency is read from its
// autocorrelation under a Hann taper. The shift is then repeated at the centre
// found until it settles. Time and memory are linear in the samples: 128 keys
// of 2 s take about 0.13 s of one core.

#include <optional>
#include <span>

namespace tonvela::synth {

struct ToneEstimate {
    // Above -80 dBFS RMS in the analysed span: from 0.5 s to the end, or, for
    // a note that has died away by then (a pluck), from 0.05 s to 0.5 s.
    bool sounds = false;
    // Centre pitch minus `nominal_hz`, in cents: the power-weighted mean
    // frequency, so detuned layers give the centre of their powers and a
    // vibrato its mean in Hz (a +-20 cent swing reads 0.06 cent above its mean
    // in cents). Layers that beat slower than about once a second do not
    // average out over the span: 1.5 cents off for layers 0.3 and 0.25 at
    // +-4 cents around 110 Hz (0.5 Hz beat), 0.13 at +-8 cents (measured).
    // No value when there is no stable tone within 100 cents of
    // the nominal pitch: silence, noise, a tone an octave or a few semitones
    // away, a glide, or too little power near the nominal pitch.
    std::optional<double> offset_cents;
    // sqrt(2) x the standard deviation of the pitch over time (cents), from
    // 40 ms frames: the amplitude of a sine-shaped vibrato, a little under it
    // (a 5.3 Hz +-20 cent vibrato reads 19.4 from key 57 up, 17 at 55 Hz, 10
    // at 27.5 Hz, where frames and smoothing are longer). Beating layers swing
    // it too. 0 without an offset.
    double vibrato_cents = 0.0;
};

// `samples`: mono, from the note-on on, at `rate` Hz (2 s held is what the
// engine renders). `nominal_hz`: the pitch the key was given. Within 0.005
// cent on clean tones from key 21 (27.5 Hz) to key 108 (4186 Hz) at 44.1 kHz;
// keys beyond may be less accurate or give no value. No value either for a
// nominal pitch at or above `rate` / 3, or an invalid `rate` or pitch. Over
// FluidR3_GM's 112 melodic presets (every octave from key 24), 35 of 765
// sounding keys give no value: tubular bells, guitar harmonics, the
// parallel-fifths lead, the orchestra hit, the lowest piano keys (almost no
// fundamental), a few short plucks.
ToneEstimate estimate_tone(std::span<const float> samples, double rate, double nominal_hz);

}  // namespace tonvela::synth
