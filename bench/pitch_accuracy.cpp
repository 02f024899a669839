// Renders every key from 24 to 108 of each registered tuning (tonic C4 at
// 261.626 Hz) on the pure-sine SoundFont, offline, and prints how far the
// measured pitch lies from the exact one: max and mean |error| in cents.
#include <cmath>
#include <cstdio>
#include <vector>

#include "../tests/synth_engine/pitch_measure.h"
#include "synth_engine/engine.h"
#include "tuning_engine/registry.h"

using namespace tonvela;

int main(int argc, char** argv) {
    const char* sf2 = argc > 1 ? argv[1] : TONVELA_BENCH_SINE_SF2;
    synth::SynthEngine::Options options;
    options.start_audio = false;
    synth::SynthEngine engine(sf2, options);
    if (!engine.has_soundfont()) {
        std::fprintf(stderr, "cannot load %s: %s\n", sf2, engine.startup_error().c_str());
        return 1;
    }
    const int attack = 4410;   // 0.1 s settles the envelope
    const int window = 22050;  // 0.5 s measured
    std::vector<float> left(static_cast<std::size_t>(attack + window)), right(left.size()), flush(4410);

    std::printf("%-28s %10s %10s\n", "tuning", "max|err|", "mean|err|");
    double all_max = 0.0, all_sum = 0.0;
    int all_count = 0;
    for (const tuning::ChromaticTuning* system : tuning::AVAILABLE_TUNINGS) {
        const auto freqs = system->key_frequencies(60, 261.626);
        tuning::FrequencyTable cents{};
        for (int k = 0; k < tuning::NUM_MIDI_KEYS; ++k) cents[k] = tuning::freq_to_cents(freqs[k]);
        engine.apply_tuning(cents, system->id());
        double max_err = 0.0, sum = 0.0;
        int count = 0;
        for (int key = 24; key <= 108; ++key) {
            engine.note_on(key, 100);
            engine.render(left.data(), right.data(), static_cast<int>(left.size()));
            engine.all_notes_off();
            engine.render(flush.data(), flush.data(), static_cast<int>(flush.size()));
            const auto fit = synth::test::measure_pitch(std::span<const float>(left).subspan(attack));
            if (!fit) continue;
            const double err = std::abs(synth::test::cents_between(fit->frequency_hz, freqs[key]));
            max_err = std::max(max_err, err);
            sum += err;
            ++count;
        }
        std::printf("%-28s %10.4f %10.4f\n", system->id().c_str(), max_err, sum / count);
        all_max = std::max(all_max, max_err);
        all_sum += sum;
        all_count += count;
    }
    std::printf("%-28s %10.4f %10.4f   (%d notes)\n", "all six systems", all_max, all_sum / all_count, all_count);
    return 0;
}
