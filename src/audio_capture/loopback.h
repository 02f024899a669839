#pragma once
// Records what the computer is playing (the loopback of the default output
// device) on a background thread and keeps the last few seconds in a ring, for
// the oscilloscope to draw. Independent of the synthesizer: it only listens.
// A capture session lasts at most 8 seconds (plus one block); then its stream
// is closed and a new one opened, since a long-open stream builds up delay.
// A failure (no sound server, a server that went away or restarted, a stream
// that broke) does not end the capture: its message is shown and the thread
// tries again every half second until it captures again, which clears it.
//
// Threads: start, stop, snapshot, error and samplerate are for one controlling
// thread (the GUI thread); the capture thread only writes the ring and the
// error text, each handed over under a lock. push() may come from any thread.

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "audio_capture/capture_service.h"

namespace tonvela::audio_capture {

class LoopbackRecorder {
public:
    // The ring holds the whole part of samplerate (Hz) x buffer_seconds
    // samples, 154350 with the defaults; each read asks for block_size frames
    // (1024, about 23 ms). Starts nothing. Throws std::invalid_argument for a
    // rate, block or ring of no samples.
    explicit LoopbackRecorder(int samplerate = 44100, double buffer_seconds = 3.5, int block_size = 1024,
                              std::shared_ptr<CaptureService> service = default_capture_service());
    ~LoopbackRecorder();  // stop(), with its bounded wait
    LoopbackRecorder(const LoopbackRecorder&) = delete;
    LoopbackRecorder& operator=(const LoopbackRecorder&) = delete;

    // Capture rate in Hz; the oscilloscope turns seconds into samples with it.
    const int samplerate;

    // Starts a capture thread unless one is recorded. Clears the previous
    // error text. The thread runs until stop(), through any failure.
    void start();
    // Asks the capture thread to end and waits for it up to 2 s (the
    // PulseAudio service ends a read within about 50 ms); a thread still
    // running then is forgotten, and being told through a stop flag of its
    // own, cannot go on capturing beside a later one. Safe at any time.
    void stop();

    // A copy of the whole ring, oldest sample first; places never written hold
    // 0.0. Taken under the lock, which the capture thread's pushes share.
    std::vector<float> snapshot() const;
    // The same copy into a buffer the caller keeps, so that a copy taken 30
    // times a second allocates (and faults in) no new memory each time.
    void snapshot_into(std::vector<float>& out) const;
    // Only the newest min(count, capacity()) samples, oldest first, into `out`
    // (resized to that): the end of what snapshot() would return, for a reader
    // that draws a fraction of a second and need not copy the whole ring.
    void snapshot_latest(std::size_t count, std::vector<float>& out) const;
    // Why there is no wave to show, all in Spanish, while the capture thread
    // retries: "No se pudo abrir el loopback de audio: <reason>; reintentando…"
    // before anything was captured, "Se interrumpió la captura de audio:
    // <reason>; reintentando…" once something was. No value while capturing
    // (or stopped without a failure). The service's own words of a failure go
    // to stderr, once for a failure that repeats at every retry.
    std::optional<std::string> error() const;

    std::size_t capacity() const { return _capacity; }
    // A capture thread is recorded: from start() until stop().
    bool has_thread() const { return _thread.has_value(); }
    // The recorded thread has ended; it ends only when told to stop, so this
    // is a check for tests. False without a thread.
    bool thread_ended() const;

    // Appends mono samples to the ring, through the same code as the capture
    // thread's blocks: the oldest samples drop out and the chunk fills the
    // end, in time order; a chunk at least as long as the ring leaves only
    // its own last samples. Any thread may call it, beside a running capture
    // (each chunk goes in whole, under the lock). For samples that come from
    // elsewhere than the capture service: a test signal, a benchmark's fill.
    void push(std::span<const float> chunk);

private:
    struct Shared;
    struct CaptureThread {
        std::thread thread;
        std::future<void> finished;
    };

    static void _run(std::shared_ptr<Shared> shared, std::shared_ptr<CaptureService> service, std::stop_token stop,
                     int samplerate, int block_size);
    // Returns when the session ends by age or by the stop flag; throws the
    // service's CaptureError. Calls `captured` after each block it pushed.
    static void _capture_session(Shared& shared, CaptureService& service, const LoopbackDevice& device,
                                 const std::stop_token& stop, int samplerate, int block_size,
                                 const std::function<void()>& captured);

    std::size_t _capacity;
    int _block_size;
    std::shared_ptr<CaptureService> _service;
    // The ring and the error text live apart from the recorder, shared with the
    // capture threads, so a thread forgotten by stop() never outlives them.
    std::shared_ptr<Shared> _shared;
    // The current capture thread's own stop flag; start() makes a fresh one.
    std::stop_source _stop_event;
    std::optional<CaptureThread> _thread;
};

}  // namespace tonvela::audio_capture
