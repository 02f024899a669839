#pragma once
// The two slow things a SoundFont asks for, done on worker threads so that
// the window keeps painting and the sound keeps playing: reading the file
// (seconds for a large one) and measuring the intonation of the instrument
// that plays (half a second, or an instant from the cache). Each hands its
// result to the engine on the GUI thread, where a timer looks for it.

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "synth_engine/engine.h"
#include "synth_engine/intonation_measure.h"

namespace tonvela::session {

class Session;

// Reads SoundFonts for the session's engine: the one playing goes on until
// the new one is ready. GUI thread only.
class SoundFontLoader : public QObject {
    Q_OBJECT

public:
    explicit SoundFontLoader(synth::SynthEngine& engine, QObject* parent = nullptr);
    // Gives up a read in progress and waits for it (it stops within one
    // 4 MiB part of the file).
    ~SoundFontLoader() override;

    // Starts reading `path`, giving up any read in progress. A file that is
    // not a SoundFont is refused at once (failed() before this returns).
    void load(const std::filesystem::path& path);
    bool loading() const { return _job != nullptr; }
    // The file being read; empty while none is.
    std::filesystem::path loading_path() const;

signals:
    // Every 50 ms while reading: the part of the file read, 0-1.
    void progress(double fraction);
    // The engine plays the new SoundFont.
    void loaded(const QString& path);
    // `reason`: the end of a Spanish sentence about the file, e.g. "no existe".
    void failed(const QString& path, const QString& reason);

private:
    struct Job;
    void _poll();

    synth::SynthEngine& _engine;
    std::unique_ptr<Job> _job;
    // Reads given up, left to end on their own.
    std::vector<std::unique_ptr<Job>> _abandoned;
    QTimer _timer;
};

// Measures the instrument that plays whenever the window asks, and hands
// the measurement to the engine if that instrument still plays. GUI thread only.
class IntonationMeasurer : public QObject {
    Q_OBJECT

public:
    IntonationMeasurer(Session& session, std::filesystem::path cache_dir, QObject* parent = nullptr);
    ~IntonationMeasurer() override;

    // Measures (or finds in the cache) the instrument the engine plays now,
    // giving up any measurement in progress. Nothing without a SoundFont.
    void measure_current();
    bool measuring() const { return _job != nullptr; }

signals:
    // The engine holds the new measurement (SynthEngine::intonation()).
    void measured();
    // The instrument could not be measured; the engine plays it uncorrected.
    void unavailable();

private:
    struct Job;
    void _poll();

    Session& _session;
    std::filesystem::path _cache_dir;
    std::unique_ptr<Job> _job;
    std::vector<std::unique_ptr<Job>> _abandoned;
    QTimer _timer;
};

}  // namespace tonvela::session
