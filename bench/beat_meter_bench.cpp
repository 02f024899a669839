// The beat meter's cost, without a window: one pair of notes of a held chord
// measured on a 3-second window, then all six pairs of a four-note chord on
// the same window (what the window's table asks for at each refresh), and one
// pair at both ends of the keyboard and for shorter and longer windows. The
// chord is synthetic: harmonic tones with ten partials, equal temperament.
// Also the part of an update that stays on the window's thread: the copy of
// the samples out of the loopback recorder.
// Medians of this thread's CPU time, in microseconds.
//
//   beat_meter_bench [--runs N]
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "audio_capture/beat_meter.h"
#include "audio_capture/loopback.h"
#include "waveform_bench_support.h"

using namespace tonvela;

namespace {

constexpr int RATE = 44100;

double equal(int midi_note) { return 440.0 * std::pow(2.0, (midi_note - 69) / 12.0); }

std::vector<float> chord(const std::vector<int>& notes, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * RATE), 0.0F);
    for (const int note : notes) {
        for (int k = 1; k <= 10 && k * equal(note) < RATE / 2.0; ++k) {
            std::complex<double> partial = std::polar(0.05 / k, 0.7 * k + note);
            const std::complex<double> turn = std::polar(1.0, 2.0 * std::numbers::pi * k * equal(note) / RATE);
            for (float& sample : samples) {
                sample += static_cast<float>(partial.imag());
                partial *= turn;
            }
        }
    }
    return samples;
}

struct Pair {
    int low;
    int high;
    int p;
    int q;
};

double measure(const std::vector<float>& samples, const Pair& pair) {
    return audio_capture::measure_beats(samples, RATE, equal(pair.low), equal(pair.high), pair.p, pair.q)
        .beats_per_second;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 101;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[++i]));
    }
    double sink = 0.0;
    // C4 E4 G4 C5: the third, fifth, octave, minor third, sixth and fourth.
    const std::vector<int> notes{60, 64, 67, 72};
    const std::vector<Pair> pairs{{60, 64, 5, 4}, {60, 67, 3, 2}, {60, 72, 2, 1},
                                  {64, 67, 6, 5}, {64, 72, 8, 5}, {67, 72, 4, 3}};
    const std::vector<float> held = chord(notes, 3.0);

    const double one = bench::median_micros(runs, [&] { sink += measure(held, pairs[0]); });
    std::printf("one pair of a 3 s chord (C4-E4): %.1f us\n", one);
    const double six = bench::median_micros(runs, [&] {
        for (const Pair& pair : pairs) sink += measure(held, pair);
    });
    std::printf("six pairs of a 3 s chord: %.1f us, per pair %.1f us\n", six, six / 6.0);

    // What the window's thread does at each update: copy the samples since the
    // chord began (here the whole 3.5 s ring) out of the recorder; the
    // analysis itself runs on a thread of its own.
    audio_capture::LoopbackRecorder recorder;
    recorder.push(chord(notes, 3.5));
    std::vector<float> copy;
    const double copy_micros =
        bench::median_micros(runs, [&] { recorder.snapshot_latest(recorder.capacity(), copy); sink += copy[0]; });
    std::printf("window thread per update, copy of a 3.5 s window: %.1f us\n", copy_micros);

    std::printf("%-34s %10s\n", "one pair", "us");
    struct Variant {
        const char* name;
        Pair pair;
        double seconds;
    };
    const Variant variants[] = {
        {"C2-E2, 3 s", {36, 40, 5, 4}, 3.0},   {"C6-E6, 3 s", {84, 88, 5, 4}, 3.0},
        {"C4-E4, 0.5 s", {60, 64, 5, 4}, 0.5}, {"C4-E4, 1 s", {60, 64, 5, 4}, 1.0},
        {"C4-E4, 10 s", {60, 64, 5, 4}, 10.0},
    };
    for (const Variant& variant : variants) {
        const std::vector<float> samples = chord({variant.pair.low, variant.pair.high}, variant.seconds);
        const double micros = bench::median_micros(runs, [&] { sink += measure(samples, variant.pair); });
        std::printf("%-34s %10.1f\n", variant.name, micros);
    }
    if (sink == 0.0) std::puts("");
    return 0;
}
