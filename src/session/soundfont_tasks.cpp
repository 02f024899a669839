/*
 * Runs SoundFont loading and intonation measuring on std::async threads and delivers their results
 * on the GUI thread, through a QTimer that polls every POLL_MS. Each class keeps at most one
 * current job. Starting another gives the old one up: its cancel flag is set and it moves to the
 * abandoned list, where a poll drops it once its future is ready. The timer stops only when there
 * is neither a current job nor an abandoned one. Destructors cancel every job and wait on its
 * future, and the threads share progress and cancel flags through shared_ptr copies.
 */
#include "session/soundfont_tasks.h"

#include <chrono>
#include <system_error>

#include "session/session.h"

namespace tonvela::session {

namespace {

constexpr int POLL_MS = 50;

template <typename T>
bool ready(const std::future<T>& future) {
    // A zero timeout checks readiness without blocking the GUI thread.
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Both classes keep the job in hand and the jobs given up, which end on
// their own: a job is given up by asking it to stop and setting it aside,
// dropped once its thread is done, and waited for when its owner goes.
template <typename Job>
void give_up(std::unique_ptr<Job>& job, std::vector<std::unique_ptr<Job>>& abandoned) {
    if (!job) return;
    job->cancel();
    abandoned.push_back(std::move(job));
}

template <typename Job>
void drop_finished(std::vector<std::unique_ptr<Job>>& abandoned) {
    // An invalid future, whose result was already taken or never set, counts as finished.
    std::erase_if(abandoned, [](const std::unique_ptr<Job>& job) { return !job->result.valid() || ready(job->result); });
}

template <typename Job>
void wait_for_all(std::unique_ptr<Job>& job, std::vector<std::unique_ptr<Job>>& abandoned) {
    give_up(job, abandoned);
    for (auto& given_up : abandoned) {
        if (given_up->result.valid()) given_up->result.wait();
    }
}

}  // namespace

// --- SoundFontLoader ----------------------------------------------------------

struct SoundFontLoader::Job {
    std::filesystem::path path;
    std::uint64_t size = 0;
    // Shared with the reading thread, which may outlive a given-up job's owner.
    std::shared_ptr<synth::SoundFontReadProgress> progress = std::make_shared<synth::SoundFontReadProgress>();
    std::future<std::unique_ptr<synth::LoadedSoundFont>> result;

    void cancel() { progress->cancel = true; }
};

SoundFontLoader::SoundFontLoader(synth::SynthEngine& engine, QObject* parent) : QObject(parent), _engine(engine) {
    _timer.setInterval(POLL_MS);
    connect(&_timer, &QTimer::timeout, this, &SoundFontLoader::_poll);
}

SoundFontLoader::~SoundFontLoader() { wait_for_all(_job, _abandoned); }

std::filesystem::path SoundFontLoader::loading_path() const { return _job ? _job->path : std::filesystem::path{}; }

void SoundFontLoader::load(const std::filesystem::path& path) {
    give_up(_job, _abandoned);
    if (const auto problem = synth::check_soundfont_file(path)) {
        emit failed(QString::fromStdString(path.string()), QString::fromStdString(synth::describe_soundfont_problem(*problem)));
        return;
    }
    auto job = std::make_unique<Job>();
    job->path = path;
    std::error_code ignored;
    // The error_code overload does not throw; on failure it returns
    // static_cast<std::uintmax_t>(-1).
    job->size = std::filesystem::file_size(path, ignored);
    // The thread copies the path and the shared progress, not the Job, so it holds nothing that
    // belongs to the Job itself.
    job->result = std::async(std::launch::async, [path, progress = job->progress] {
        return synth::SynthEngine::read_soundfont(path, progress.get());
    });
    _job = std::move(job);
    _timer.start();
    // Progress 0 is sent at once, so the view shows the load before the first poll.
    emit progress(0.0);
}

void SoundFontLoader::_poll() {
    drop_finished(_abandoned);
    if (!_job) {
        // Polling goes on while abandoned jobs still run, so they can be dropped.
        if (_abandoned.empty()) _timer.stop();
        return;
    }
    if (!ready(_job->result)) {
        const double read = static_cast<double>(_job->progress->bytes_read.load());
        // For example, 30 MB read of 120 MB gives 0.25; the value is capped at 1.0, and an unknown
        // size of 0 gives 0.
        emit progress(_job->size > 0 ? std::min(1.0, read / static_cast<double>(_job->size)) : 0.0);
        return;
    }
    // _job is cleared before the engine call, so loading_path() is already empty when failed or
    // loaded arrives.
    const std::unique_ptr<Job> job = std::move(_job);
    if (_abandoned.empty()) _timer.stop();
    const QString path = QString::fromStdString(job->path.string());
    try {
        // get() rethrows what read_soundfont threw, which is then caught below like errors from
        // use_soundfont.
        _engine.use_soundfont(job->result.get());
    } catch (const synth::SoundFontLoadError& error) {
        emit failed(path, QString::fromStdString(synth::describe_soundfont_problem(error.problem())));
        return;
    } catch (const std::exception& error) {
        emit failed(path, QStringLiteral("no se pudo cargar: %1").arg(QString::fromUtf8(error.what())));
        return;
    }
    emit loaded(path);
}

// --- IntonationMeasurer -------------------------------------------------------

struct IntonationMeasurer::Job {
    synth::IntonationSource source;
    int bank = 0;  // as the engine numbers it (reference tones with their offset)
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
    std::future<std::optional<synth::InstrumentIntonation>> result;

    void cancel() { *cancel_flag = true; }
};

IntonationMeasurer::IntonationMeasurer(Session& session, std::filesystem::path cache_dir, QObject* parent)
    : QObject(parent), _session(session), _cache_dir(std::move(cache_dir)) {
    _timer.setInterval(POLL_MS);
    connect(&_timer, &QTimer::timeout, this, &IntonationMeasurer::_poll);
}

IntonationMeasurer::~IntonationMeasurer() { wait_for_all(_job, _abandoned); }

void IntonationMeasurer::measure_current() {
    give_up(_job, _abandoned);
    const synth::SynthEngine& engine = _session.engine();
    const Session::InstrumentSource instrument = _session.instrument_source();
    // The previous job is already given up, so an instrument without a file or channel instrument
    // leaves nothing running.
    if (instrument.soundfont.empty() || !engine.channel_instrument(settings::MIDI_CHANNEL)) {
        emit unavailable();
        return;
    }
    auto job = std::make_unique<Job>();
    job->source = synth::IntonationSource{instrument.soundfont, instrument.bank, instrument.program};
    // set_intonation later gets this engine bank, while the source carries the file's bank.
    job->bank = engine.current_bank();
    job->result = std::async(std::launch::async, [source = job->source, cache_dir = _cache_dir, cancel = job->cancel_flag]()
                                                      -> std::optional<synth::InstrumentIntonation> {
        try {
            return synth::cached_or_measured_intonation(cache_dir, source, cancel.get());
        } catch (const std::exception&) {
            // Any exception from measuring becomes no value, which the poll reports as
            // unavailable.
            return std::nullopt;
        }
    });
    _job = std::move(job);
    _timer.start();
}

void IntonationMeasurer::_poll() {
    drop_finished(_abandoned);
    if (!_job) {
        if (_abandoned.empty()) _timer.stop();
        return;
    }
    if (!ready(_job->result)) return;
    const std::unique_ptr<Job> job = std::move(_job);
    if (_abandoned.empty()) _timer.stop();
    const std::optional<synth::InstrumentIntonation> intonation = job->result.get();
    // A false result from set_intonation is reported as unavailable, just like a missing
    // measurement.
    if (intonation && _session.engine().set_intonation(*intonation, job->source.soundfont, job->bank, job->source.program)) {
        emit measured();
    } else {
        emit unavailable();
    }
}

}  // namespace tonvela::session
