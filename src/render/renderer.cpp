#include "render/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "config/settings.h"
#include "synth_engine/engine.h"

namespace tonvela::render {
namespace {

constexpr std::uint64_t frames_in_blocks(double seconds) {
    const double blocks = seconds * SAMPLE_RATE / static_cast<double>(BLOCK_FRAMES);
    const auto whole = static_cast<std::uint64_t>(blocks);
    return (static_cast<double>(whole) < blocks ? whole + 1 : whole) * BLOCK_FRAMES;
}

constexpr std::uint64_t QUIET_FRAMES = frames_in_blocks(QUIET_SECONDS);
constexpr std::uint64_t MAX_TAIL_FRAMES = frames_in_blocks(MAX_TAIL_SECONDS);
const float QUIET_LEVEL = static_cast<float>(std::pow(10.0, QUIET_DBFS / 20.0));
constexpr int CHANNELS = 2;

std::string quoted(const std::filesystem::path& path) { return "«" + path.string() + "»"; }

// FluidSynth does not promise that two threads may create, load or delete
// synthesizers at the same moment (its one-time initialisation and its shared
// sample cache), so the workers take turns for those; rendering, the long
// part, runs in parallel on synthesizers that share nothing but read-only
// samples. Loading in parallel would save little (each worker loads while
// the other renders), and ThreadSanitizer then reports races in FluidSynth's
// sample cache, whose GLib lock it cannot see: not worth the doubt.
std::mutex& engine_lifetime_mutex() {
    static std::mutex mutex;
    return mutex;
}

struct EngineDeleter {
    void operator()(synth::SynthEngine* engine) const {
        const std::lock_guard lock(engine_lifetime_mutex());
        delete engine;
    }
};
using EnginePtr = std::unique_ptr<synth::SynthEngine, EngineDeleter>;

class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An engine as the window's plays, with the instrument on the main channel.
// Throws RenderError in Spanish. The caller holds engine_lifetime_mutex().
std::unique_ptr<synth::SynthEngine> open_engine(const SoundSource& source) {
    synth::SynthEngine::Options options;
    options.start_audio = false;
    // One preset is played: its samples alone are read (see engine.h).
    options.load_samples_on_demand = true;
    // Started without a SoundFont so that a refused one comes with FluidSynth's reason.
    auto engine = std::make_unique<synth::SynthEngine>(std::filesystem::path{}, options);
    try {
        engine->load_soundfont(source.soundfont);
    } catch (const synth::SoundFontLoadError& error) {
        throw RenderError("no se pudo cargar el SoundFont " + quoted(source.soundfont) + ": " +
                          synth::describe_soundfont_problem(error.problem()));
    }
    engine->select_instrument(source.bank, source.program);
    const auto instrument = engine->channel_instrument(settings::MIDI_CHANNEL);
    if (!instrument || instrument->bank != source.bank || instrument->program != source.program) {
        throw RenderError("el SoundFont " + quoted(source.soundfont) + " no tiene el instrumento del banco " +
                          std::to_string(source.bank) + ", programa " + std::to_string(source.program));
    }
    return engine;
}

// open_engine with the job's tuning sent as the window sends it.
EnginePtr make_engine(const SoundSource& source, const RenderJob& job) {
    const std::lock_guard lock(engine_lifetime_mutex());
    std::unique_ptr<synth::SynthEngine> engine = open_engine(source);
    if (source.intonation) (void)engine->set_intonation(*source.intonation, source.soundfont, source.bank, source.program);
    engine->apply_tuning(tuning::key_cents_table(job.key_frequencies), job.tuning_name);
    // The keys the tuning leaves silent take no note-on, as in the window.
    engine->set_silent_keys(tuning::silent_keys(job.key_frequencies));
    return EnginePtr(engine.release());
}

float block_peak(const float* left, const float* right, std::uint64_t frames) {
    float peak = 0.0F;
    for (std::uint64_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    return peak;
}

}  // namespace

std::optional<std::string> check_sound_source(const SoundSource& source) {
    try {
        const std::lock_guard lock(engine_lifetime_mutex());
        (void)open_engine(source);
    } catch (const RenderError& error) {
        return error.what();
    } catch (const std::exception& error) {
        return "no se pudo abrir el sintetizador: " + std::string(error.what());
    }
    return std::nullopt;
}

std::uint64_t frame_budget(const Performance& performance) { return performance.end_frame + MAX_TAIL_FRAMES; }

namespace {

// render_file for a worker that renders several files: `warm` holds the
// engine of its previous file until the next one has loaded, so that
// FluidSynth finds the instrument's samples in its cache instead of reading
// them again, and then holds this file's engine.
RenderResult render_keeping_warm(const Performance& performance, const SoundSource& source, AudioFormat format,
                                 const RenderJob& job, std::stop_token stop, RenderProgress& progress, EnginePtr& warm) {
    RenderResult result{job.output, RenderStatus::failed, {}};
    std::uint64_t counted = 0;
    auto count = [&](std::uint64_t frames) {
        progress.done.fetch_add(frames, std::memory_order_relaxed);
        counted += frames;
    };
    try {
        if (stop.stop_requested()) {
            result.status = RenderStatus::cancelled;
        } else {
            // The file first: a folder that cannot take it fails before a SoundFont is loaded for nothing.
            AudioFileWriter file(job.output, format);
            EnginePtr engine = make_engine(source, job);
            warm.reset();
            std::vector<float> left(SLICE_FRAMES);
            std::vector<float> right(SLICE_FRAMES);
            std::vector<float> interleaved(CHANNELS * SLICE_FRAMES);
            const std::vector<NoteEventAtFrame>& actions = performance.actions;
            std::size_t next = 0;
            std::uint64_t position = 0;
            std::uint64_t tail = 0;
            std::uint64_t quiet = 0;
            bool finished = false;
            while (!finished) {
                if (stop.stop_requested()) {
                    result.status = RenderStatus::cancelled;
                    break;  // the writer removes its temporary file
                }
                std::uint64_t filled = 0;
                while (filled < SLICE_FRAMES && !finished) {
                    for (; next < actions.size() && actions[next].frame <= position; ++next) {
                        const NoteEventAtFrame& action = actions[next];
                        if (!action.on) {
                            engine->note_off(action.note);
                        } else {
                            engine->note_on(action.note, action.velocity);
                        }
                    }
                    float* l = left.data() + filled;
                    float* r = right.data() + filled;
                    if (next < actions.size()) {
                        // Up to the next event, which falls on a block start
                        // as `position` does: FluidSynth is never left with
                        // part of a block rendered ahead.
                        const std::uint64_t frames = std::min(SLICE_FRAMES - filled, actions[next].frame - position);
                        engine->render(l, r, static_cast<int>(frames));
                        filled += frames;
                        position += frames;
                    } else {
                        engine->render(l, r, static_cast<int>(BLOCK_FRAMES));
                        quiet = block_peak(l, r, BLOCK_FRAMES) < QUIET_LEVEL ? quiet + BLOCK_FRAMES : 0;
                        tail += BLOCK_FRAMES;
                        filled += BLOCK_FRAMES;
                        position += BLOCK_FRAMES;
                        finished = quiet >= QUIET_FRAMES || tail >= MAX_TAIL_FRAMES;
                    }
                }
                for (std::uint64_t i = 0; i < filled; ++i) {
                    interleaved[CHANNELS * i] = left[i];
                    interleaved[CHANNELS * i + 1] = right[i];
                }
                file.write(std::span<const float>(interleaved.data(), CHANNELS * filled));
                count(filled);
            }
            if (result.status != RenderStatus::cancelled) {
                file.commit();
                result.status = RenderStatus::written;
            }
            warm = std::move(engine);
        }
    } catch (const AudioFileError& error) {
        result.error = error.what();
    } catch (const RenderError& error) {
        result.error = error.what();
    } catch (const std::exception& error) {
        result.error = "no se pudo generar " + quoted(job.output) + ": " + error.what();
    }
    const std::uint64_t budget = frame_budget(performance);
    if (counted < budget) progress.done.fetch_add(budget - counted, std::memory_order_relaxed);
    return result;
}

}  // namespace

RenderResult render_file(const Performance& performance, const SoundSource& source, AudioFormat format,
                         const RenderJob& job, std::stop_token stop, RenderProgress& progress) {
    EnginePtr warm;
    return render_keeping_warm(performance, source, format, job, std::move(stop), progress, warm);
}

RenderBatch::RenderBatch(Performance performance, SoundSource source, AudioFormat format, std::vector<RenderJob> jobs,
                         unsigned max_workers)
    : _performance(std::move(performance)), _source(std::move(source)), _format(format), _jobs(std::move(jobs)) {
    // What a killed earlier run left half-written in these folders goes first.
    std::set<std::filesystem::path> folders;
    for (const RenderJob& job : _jobs) folders.insert(job.output.has_parent_path() ? job.output.parent_path() : ".");
    for (const auto& folder : folders) (void)remove_abandoned_temporaries(folder);
    _results.reserve(_jobs.size());
    for (const RenderJob& job : _jobs) _results.push_back({job.output, RenderStatus::cancelled, {}});
    _progress.total.store(frame_budget(_performance) * _jobs.size());
    if (max_workers == 0) max_workers = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>(_jobs.size(), max_workers);
    _workers_left.store(workers, std::memory_order_release);
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            _threads.emplace_back([this] { _work(); });
        } catch (const std::system_error&) {
            // The system could start no more threads: fewer workers share the jobs.
            _workers_left.fetch_sub(workers - i, std::memory_order_acq_rel);
            if (_threads.empty()) {
                _workers_left.store(1, std::memory_order_release);
                _work();
            }
            break;
        }
    }
}

RenderBatch::~RenderBatch() {
    cancel();
    wait();
}

void RenderBatch::cancel() noexcept { _stop.request_stop(); }

void RenderBatch::wait() {
    for (std::thread& thread : _threads) {
        if (thread.joinable()) thread.join();
    }
}

double RenderBatch::fraction_done() const noexcept {
    const std::uint64_t total = _progress.total.load(std::memory_order_relaxed);
    if (total == 0) return 1.0;
    const std::uint64_t done = _progress.done.load(std::memory_order_relaxed);
    return std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
}

void RenderBatch::_work() {
    EnginePtr warm;
    for (std::size_t job = _next_job.fetch_add(1); job < _jobs.size(); job = _next_job.fetch_add(1)) {
        _results[job] = render_keeping_warm(_performance, _source, _format, _jobs[job], _stop.get_token(), _progress, warm);
    }
    warm.reset();
    _workers_left.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace tonvela::render
