#pragma once
// Renders a MIDI file to audio files, one per tuning, offline and in
// parallel. Each file sounds as live playback sounds through the window: the
// same SynthEngine (its half-cent pitch correction included), the chosen
// instrument on the main channel, the file's velocities, the tuning's key
// table as the window sends it (tuning::key_cents_table), note-ons on silent
// keys dropped. After the last event the release tails and the reverb ring on
// until the output has stayed below QUIET_DBFS for QUIET_SECONDS, or for at
// most MAX_TAIL_SECONDS.
//
// Threads: a batch starts its own worker threads, min(jobs,
// std::thread::hardware_concurrency()); each makes a SynthEngine of its own
// for each file and never shares it, so the window's engine, which only its
// GUI thread calls, is never touched.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "synth_engine/intonation.h"
#include "render/audio_file.h"
#include "render/performance.h"
#include "tuning_engine/base.h"

namespace tonvela::render {

inline constexpr double QUIET_DBFS = -90.0;
inline constexpr double QUIET_SECONDS = 0.05;
inline constexpr double MAX_TAIL_SECONDS = 10.0;
// Cancellation is noticed between slices of this many frames (46 ms of audio,
// rendered in a few milliseconds).
inline constexpr std::uint64_t SLICE_FRAMES = 32 * BLOCK_FRAMES;

// The instrument that plays every note.
struct SoundSource {
    std::filesystem::path soundfont;
    int bank = 0;
    int program = 0;
    // The preset's measured intonation, corrected as the window corrects it
    // (SynthEngine::set_intonation); none renders the SoundFont as it is.
    std::optional<synth::InstrumentIntonation> intonation;
};

struct RenderJob {
    // Hz for MIDI keys 0-127, 0 for a key the tuning leaves silent (as
    // TuningSystem::key_frequencies gives them).
    tuning::FrequencyTable key_frequencies{};
    // The synthesizer's name for the tuning table; any text.
    std::string tuning_name;
    // The finished file; it appears only once complete (audio_file.h).
    std::filesystem::path output;
};

enum class RenderStatus { written, failed, cancelled };

struct RenderResult {
    std::filesystem::path output;
    RenderStatus status = RenderStatus::failed;
    // One Spanish line saying why, for `failed`; empty otherwise.
    std::string error;
};

// Frames rendered so far and in all, for a progress display on another
// thread. The total counts each file's notes plus the longest tail it may
// get; a file that ends sooner, fails or is cancelled adds what it did not
// render, so `done` reaches `total` exactly when the last file is finished.
struct RenderProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
};

// Whether `source` can play: its SoundFont loads and has the instrument. No
// value when it can; otherwise one Spanish line saying why, as a render of it
// would fail. FluidSynth may print its own complaint on stderr meanwhile.
std::optional<std::string> check_sound_source(const SoundSource& source);

// The frames one file counts in RenderProgress::total: its notes and the
// longest tail.
std::uint64_t frame_budget(const Performance& performance);

// Renders one file on the calling thread; the same work a batch's worker does
// for each job. `stop` is checked between slices; a stop leaves no file
// (status cancelled). Adds to progress.done exactly frame_budget(performance)
// by the time it returns; `total` is the caller's. Never throws: every
// failure is in the result.
RenderResult render_file(const Performance& performance, const SoundSource& source, AudioFormat format,
                         const RenderJob& job, std::stop_token stop, RenderProgress& progress);

class RenderBatch {
public:
    // Starts rendering `jobs` at once, in order, on worker threads:
    // min(jobs, max_workers) of them, where max_workers 0 means
    // std::thread::hardware_concurrency(). Returns at once.
    RenderBatch(Performance performance, SoundSource source, AudioFormat format, std::vector<RenderJob> jobs,
                unsigned max_workers = 0);
    // Cancels what is left and waits for the workers (each stops within a
    // slice, or once the SoundFont it is loading has loaded).
    ~RenderBatch();
    RenderBatch(const RenderBatch&) = delete;
    RenderBatch& operator=(const RenderBatch&) = delete;

    // Asks every worker to stop; files not yet complete are removed and
    // reported as cancelled. Returns at once. Any thread.
    void cancel() noexcept;
    bool cancel_requested() const noexcept { return _stop.stop_requested(); }

    // True once every job has its result. Any thread.
    bool finished() const noexcept { return _workers_left.load(std::memory_order_acquire) == 0; }
    // Blocks until finished(). The thread that made the batch only.
    void wait();

    const RenderProgress& progress() const noexcept { return _progress; }
    // done / total, from 0 to 1. Any thread.
    double fraction_done() const noexcept;

    // One result per job, in the jobs' order. Only once finished().
    const std::vector<RenderResult>& results() const { return _results; }

private:
    void _work();

    const Performance _performance;
    const SoundSource _source;
    const AudioFormat _format;
    const std::vector<RenderJob> _jobs;
    std::vector<RenderResult> _results;  // element i written by the worker that took job i
    RenderProgress _progress;
    std::atomic<std::size_t> _next_job{0};
    std::atomic<std::size_t> _workers_left{0};
    std::stop_source _stop;
    std::vector<std::thread> _threads;
};

}  // namespace tonvela::render
