#pragma once
// The tuner's ear: finds the fundamental of a sustained tone in a stream of
// mono samples, precise enough to tune by (a tenth of a cent on a steady
// tone), and says nothing for silence, noise or a tone that has not settled,
// so a needle that follows it never jumps. Pure C++, no threads: one detector
// is fed by one thread at a time.
//
// How: every 10 ms of input, a period search (the cumulative mean normalized
// difference of the newest 46 ms, at half the rate, its first dip under 0.3,
// and 2, 3 or 4 times that period when a weak fundamental leaves a deeper dip
// there and has power of its own) finds the period roughly; three analyses
// in a row that agree make a tone. Its pitch is then the slope of the
// fundamental's phase over the tone's newest 0.1-0.25 s, read through Hann
// windows of whole periods, whose zeros fall on every harmonic, so upper
// partials, stretched or not, cannot pull it; it shows once two analyses in a
// row agree within 3 cents. Measured (tests and bench/tuner_accuracy): sines
// and harmonic tones from 27.5 to 4200 Hz within 0.001 cent, a first reading
// 50-150 ms after the onset; a fundamental 26 dB under its second harmonic
// still read; struck strings with stretched partials within 0.2 cent of their
// first partial; FluidR3's piano and harpsichord never a partial away. About
// 2 % of one core.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace tonvela::audio_capture {

struct PitchReading {
    double frequency_hz = 0.0;  // the fundamental
    // How periodic the analysed window was, 0 (noise) to 1 (a pure periodic tone).
    double clarity = 0.0;
    // RMS level of the analysed window in dB relative to full scale (<= 0).
    double level_db = 0.0;
    // Seconds of input fed since the last reset() when the window ended.
    double time_s = 0.0;
};

class PitchDetector {
public:
    static constexpr double DEFAULT_SAMPLE_RATE = 44100.0;
    // Quieter than this (RMS over the newest 46 ms) the input counts as
    // silence. Low: the program's own piano at FluidSynth's gain sounds at
    // -40 to -65 dBFS within a second of its onset.
    static constexpr double SILENCE_DB = -70.0;
    // The lowest and highest fundamentals it looks for: about A0 to C8.
    static constexpr double MIN_FREQUENCY_HZ = 27.0;
    static constexpr double MAX_FREQUENCY_HZ = 4200.0;

    // Throws std::invalid_argument for a rate under 8000 Hz.
    explicit PitchDetector(double sample_rate = DEFAULT_SAMPLE_RATE);
    ~PitchDetector();
    // Copies carry the whole state; a moved-from detector may only be
    // assigned to or destroyed.
    PitchDetector(const PitchDetector& other);
    PitchDetector& operator=(const PitchDetector& other);
    PitchDetector(PitchDetector&&) noexcept;
    PitchDetector& operator=(PitchDetector&&) noexcept;

    // Appends samples (floats in [-1, 1]; anything not finite counts as 0)
    // and analyses after every 10 ms of them, so a long span is analysed as
    // the same samples in small blocks would be.
    void push(std::span<const float> samples);
    // The current reading: none in silence or noise, and none while a new
    // note is still settling; a steady tone has one within 200 ms of its onset.
    std::optional<PitchReading> reading() const;
    // Forgets everything fed so far (another input was chosen).
    void reset();

    double sample_rate() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace tonvela::audio_capture
