#include "session/soundfont_tasks.h"

#include <chrono>
#include <system_error>

#include "session/session.h"

namespace tonvela::session {

namespace {

constexpr int POLL_MS = 50;

template <typename T>
bool ready(const std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

// --- SoundFontLoader ----------------------------------------------------------

struct SoundFontLoader::Job {
    std::filesystem::path path;
    std::uint64_t size = 0;
    // Shared with the reading thread, which may outlive a given-up job's owner.
    std::shared_ptr<synth::SoundFontReadProgress> progress = std::make_shared<synth::SoundFontReadProgress>();
    std::future<std::unique_ptr<synth::LoadedSoundFont>> result;
};

SoundFontLoader::SoundFontLoader(synth::SynthEngine& engine, QObject* parent) : QObject(parent), _engine(engine) {
    _timer.setInterval(POLL_MS);
    connect(&_timer, &QTimer::timeout, this, &SoundFontLoader::_poll);
}

SoundFontLoader::~SoundFontLoader() {
    if (_job) _abandoned.push_back(std::move(_job));
    for (auto& job : _abandoned) job->progress->cancel = true;
    for (auto& job : _abandoned) {
        if (job->result.valid()) job->result.wait();
    }
}

std::filesystem::path SoundFontLoader::loading_path() const { return _job ? _job->path : std::filesystem::path{}; }

void SoundFontLoader::load(const std::filesystem::path& path) {
    if (_job) {
        _job->progress->cancel = true;
        _abandoned.push_back(std::move(_job));
    }
    if (const auto problem = synth::check_soundfont_file(path)) {
        emit failed(QString::fromStdString(path.string()), QString::fromStdString(synth::describe_soundfont_problem(*problem)));
        return;
    }
    auto job = std::make_unique<Job>();
    job->path = path;
    std::error_code ignored;
    job->size = std::filesystem::file_size(path, ignored);
    job->result = std::async(std::launch::async, [path, progress = job->progress] {
        return synth::SynthEngine::read_soundfont(path, progress.get());
    });
    _job = std::move(job);
    _timer.start();
    emit progress(0.0);
}

void SoundFontLoader::_poll() {
    std::erase_if(_abandoned, [](const std::unique_ptr<Job>& job) { return !job->result.valid() || ready(job->result); });
    if (!_job) {
        if (_abandoned.empty()) _timer.stop();
        return;
    }
    if (!ready(_job->result)) {
        const double read = static_cast<double>(_job->progress->bytes_read.load());
        emit progress(_job->size > 0 ? std::min(1.0, read / static_cast<double>(_job->size)) : 0.0);
        return;
    }
    const std::unique_ptr<Job> job = std::move(_job);
    if (_abandoned.empty()) _timer.stop();
    const QString path = QString::fromStdString(job->path.string());
    try {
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
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::future<std::optional<synth::InstrumentIntonation>> result;
};

IntonationMeasurer::IntonationMeasurer(Session& session, std::filesystem::path cache_dir, QObject* parent)
    : QObject(parent), _session(session), _cache_dir(std::move(cache_dir)) {
    _timer.setInterval(POLL_MS);
    connect(&_timer, &QTimer::timeout, this, &IntonationMeasurer::_poll);
}

IntonationMeasurer::~IntonationMeasurer() {
    if (_job) _abandoned.push_back(std::move(_job));
    for (auto& job : _abandoned) *job->cancel = true;
    for (auto& job : _abandoned) {
        if (job->result.valid()) job->result.wait();
    }
}

void IntonationMeasurer::measure_current() {
    if (_job) {
        *_job->cancel = true;
        _abandoned.push_back(std::move(_job));
    }
    const synth::SynthEngine& engine = _session.engine();
    const Session::InstrumentSource instrument = _session.instrument_source();
    if (instrument.soundfont.empty() || !engine.channel_instrument(settings::MIDI_CHANNEL)) {
        emit unavailable();
        return;
    }
    auto job = std::make_unique<Job>();
    job->source = synth::IntonationSource{instrument.soundfont, instrument.bank, instrument.program};
    job->bank = engine.current_bank();
    job->result = std::async(std::launch::async, [source = job->source, cache_dir = _cache_dir, cancel = job->cancel]()
                                                      -> std::optional<synth::InstrumentIntonation> {
        try {
            return synth::cached_or_measured_intonation(cache_dir, source, cancel.get());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    _job = std::move(job);
    _timer.start();
}

void IntonationMeasurer::_poll() {
    std::erase_if(_abandoned, [](const std::unique_ptr<Job>& job) { return !job->result.valid() || ready(job->result); });
    if (!_job) {
        if (_abandoned.empty()) _timer.stop();
        return;
    }
    if (!ready(_job->result)) return;
    const std::unique_ptr<Job> job = std::move(_job);
    if (_abandoned.empty()) _timer.stop();
    const std::optional<synth::InstrumentIntonation> intonation = job->result.get();
    if (intonation && _session.engine().set_intonation(*intonation, job->source.soundfont, job->bank, job->source.program)) {
        emit measured();
    } else {
        emit unavailable();
    }
}

}  // namespace tonvela::session
