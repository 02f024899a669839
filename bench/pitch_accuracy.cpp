// Renders every key from 24 to 108 of each registered tuning (tonic C4 at
// 261.626 Hz) on the pure-sine SoundFont, offline, and prints how far the
// measured pitch lies from the exact one: max and mean |error| in cents.
// Then prints what the pitch-rounding probe costs, as medians: its first call
// in a fresh process, which also pays FluidSynth's one-time set-up (tables the
// first synthesizer of a process builds); its first call once a SynthEngine
// exists, which is the time the probe adds to the program's start; and calls
// repeated in one process.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../tests/synth_engine/pitch_measure.h"
#include "synth_engine/engine.h"
#include "synth_engine/pitch_rounding.h"
#include "tuning_engine/registry.h"

using namespace tonvela;

namespace {

constexpr int PROBE_PROCESSES = 9;
constexpr int PROBE_REPEATS = 21;

struct ProbeTiming {
    double milliseconds;
    bool floors;
};

ProbeTiming time_probe() {
    const auto start = std::chrono::steady_clock::now();
    const auto probe = synth::probe_pitch_rounding();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return {spent.count(), probe && probe->floors};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each child is forked before this process has touched FluidSynth, so it
// starts as the program does.
std::vector<double> first_calls_in_fresh_processes(const char* sf2, bool after_engine) {
    std::vector<double> times;
    for (int run = 0; run < PROBE_PROCESSES; ++run) {
        int fds[2];
        if (pipe(fds) != 0) break;
        const pid_t child = fork();
        if (child < 0) {
            close(fds[0]);
            close(fds[1]);
            break;
        }
        if (child == 0) {
            close(fds[0]);
            std::optional<synth::SynthEngine> engine;
            if (after_engine) engine.emplace(sf2, synth::SynthEngine::Options{.start_audio = false});
            const ProbeTiming timing = time_probe();
            const bool written = write(fds[1], &timing, sizeof timing) == static_cast<ssize_t>(sizeof timing);
            _exit(written ? 0 : 1);
        }
        close(fds[1]);
        ProbeTiming timing{};
        const bool got = read(fds[0], &timing, sizeof timing) == static_cast<ssize_t>(sizeof timing);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (got && timing.floors) times.push_back(timing.milliseconds);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const char* sf2 = argc > 1 ? argv[1] : TONVELA_BENCH_SINE_SF2;
    const std::vector<double> cold_calls = first_calls_in_fresh_processes(sf2, false);
    const std::vector<double> calls_after_engine = first_calls_in_fresh_processes(sf2, true);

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
    double all_max = 0.0, all_sum = 0.0, all_signed = 0.0;
    int all_count = 0;
    std::string signed_lines;
    for (const tuning::ChromaticTuning* system : tuning::AVAILABLE_TUNINGS) {
        const auto freqs = system->key_frequencies(60, 261.626);
        tuning::FrequencyTable cents{};
        for (int k = 0; k < tuning::NUM_MIDI_KEYS; ++k) cents[k] = tuning::freq_to_cents(freqs[k]);
        engine.apply_tuning(cents, system->id());
        double max_err = 0.0, sum = 0.0, signed_sum = 0.0;
        int count = 0;
        for (int key = 24; key <= 108; ++key) {
            engine.note_on(key, 100);
            engine.render(left.data(), right.data(), static_cast<int>(left.size()));
            engine.all_notes_off();
            engine.render(flush.data(), flush.data(), static_cast<int>(flush.size()));
            const auto fit = synth::test::measure_pitch(std::span<const float>(left).subspan(attack));
            if (!fit) continue;
            const double signed_err = synth::test::cents_between(fit->frequency_hz, freqs[key]);
            const double err = std::abs(signed_err);
            max_err = std::max(max_err, err);
            sum += err;
            signed_sum += signed_err;
            ++count;
        }
        std::printf("%-28s %10.4f %10.4f\n", system->id().c_str(), max_err, sum / count);
        all_max = std::max(all_max, max_err);
        all_sum += sum;
        all_signed += signed_sum;
        all_count += count;
        char line[96];
        std::snprintf(line, sizeof line, "%-28s %+10.4f\n", system->id().c_str(), signed_sum / count);
        signed_lines += line;
    }
    std::printf("%-28s %10.4f %10.4f   (%d notes)\n", "all six systems", all_max, all_sum / all_count, all_count);
    // A correction that stopped matching FluidSynth would shift every note alike.
    std::printf("\n%-28s %10s\n%s%-28s %+10.4f\n", "tuning", "mean err", signed_lines.c_str(), "all six systems (signed)",
                all_signed / all_count);

    std::vector<double> repeated;
    bool floors = true;
    for (int run = 0; run < PROBE_REPEATS; ++run) {
        const ProbeTiming timing = time_probe();
        repeated.push_back(timing.milliseconds);
        floors = floors && timing.floors;
    }
    std::printf("\n%-48s %s\n", "rounding probe: FluidSynth floors cents", floors ? "yes" : "no");
    const auto print_processes = [](const char* label, const std::vector<double>& times) {
        if (times.empty()) std::printf("%-48s not measured\n", label);
        else std::printf("%-48s %8.3f ms   (median of %zu processes)\n", label, median(times), times.size());
    };
    print_processes("rounding probe: first call in a fresh process", cold_calls);
    print_processes("rounding probe: first call after a SynthEngine", calls_after_engine);
    std::printf("%-48s %8.3f ms   (median of %d calls)\n", "rounding probe: repeated in one process", median(repeated),
                PROBE_REPEATS);
    return 0;
}
