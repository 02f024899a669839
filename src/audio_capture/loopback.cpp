#include "audio_capture/loopback.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#endif

namespace tonvela::audio_capture {

namespace {

constexpr const char* OPEN_FAILED = "No se pudo abrir el loopback de audio: ";
constexpr const char* CAPTURE_FAILED = "Se interrumpió la captura de audio: ";
constexpr const char* RETRYING = "; reintentando…";
constexpr int CHANNELS = 1;
// The pause between a failure and the next attempt: a restarted sound server
// is heard again within about this long, and a missing one costs one refused
// connection each time (well under a millisecond).
constexpr std::chrono::milliseconds RETRY_INTERVAL{500};
// The longest a capture session lasts before its stream is closed and a new one
// opened: a long-open capture stream slowly builds up delay.
constexpr std::chrono::duration<double> STREAM_RESTART_SECONDS{8.0};
// How long stop() waits for the capture thread before forgetting it.
constexpr std::chrono::milliseconds STOP_WAIT{2000};

std::size_t ring_capacity(int samplerate, double buffer_seconds) {
    if (samplerate <= 0 || !(buffer_seconds > 0.0)) throw std::invalid_argument("LoopbackRecorder: empty ring");
    const auto capacity = static_cast<std::size_t>(static_cast<double>(samplerate) * buffer_seconds);
    if (capacity == 0) throw std::invalid_argument("LoopbackRecorder: empty ring");
    return capacity;
}

// Which step failed decides the message, so the lookup's errors are told apart
// from the session's.
struct LookupFailed {
    CaptureError error;
};

// Sleeps until the next attempt, or less when a stop is requested meanwhile.
void wait_before_retry(const std::stop_token& stop) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    (void)wake.wait_for(guard, stop, RETRY_INTERVAL, [] { return false; });
}

// What a capture thread has written to stderr: the service's own words of a
// failure go there once, not at every retry, and its return once.
class FailureLog {
public:
    void failed(const std::string& message, const std::string& detail) {
        const std::string line = detail.empty() ? message : message + " (" + detail + ")";
        if (line == _last) return;
        _last = line;
        std::fprintf(stderr, "tonvela: %s\n", line.c_str());
    }
    void recovered() {
        if (_last.empty()) return;
        _last.clear();
        std::fprintf(stderr, "tonvela: la captura de audio volvió\n");
    }

private:
    std::string _last;
};

}  // namespace

struct LoopbackRecorder::Shared {
    explicit Shared(std::size_t capacity) : ring(capacity, 0.0F) {}

    // Guards the ring and its write index, for one copy at a time.
    mutable std::mutex lock;
    // Circular: the next sample goes to ring[write_index], which until then
    // holds the oldest one, so the ring in time order is the part from
    // write_index to the end followed by the part before it.
    std::vector<float> ring;
    std::size_t write_index = 0;

    mutable std::mutex error_lock;
    std::optional<std::string> error;

    void push(std::span<const float> chunk) {
        const std::size_t capacity = ring.size();
        if (chunk.empty()) return;
        if (chunk.size() > capacity) chunk = chunk.last(capacity);
        const std::size_t n = chunk.size();
        const std::lock_guard guard(lock);
        const std::size_t to_end = std::min(n, capacity - write_index);
        std::memcpy(ring.data() + write_index, chunk.data(), to_end * sizeof(float));
        std::memcpy(ring.data(), chunk.data() + to_end, (n - to_end) * sizeof(float));
        write_index = (write_index + n) % capacity;
    }

    // The newest `count` samples (at most the ring's) into `out`, oldest first.
    void copy_latest(std::size_t count, float* out) const {
        if (count == 0) return;
        const std::size_t capacity = ring.size();
        const std::lock_guard guard(lock);
        const std::size_t start = (write_index + capacity - count) % capacity;
        const std::size_t to_end = std::min(count, capacity - start);
        std::memcpy(out, ring.data() + start, to_end * sizeof(float));
        std::memcpy(out + to_end, ring.data(), (count - to_end) * sizeof(float));
    }

    // A thread that has been told to stop has nothing more to report: its
    // failure (often the stop itself) must not replace what a newer thread
    // shows. True when the text was stored.
    bool report(const std::stop_token& stop, std::string text) {
        const std::lock_guard guard(error_lock);
        if (stop.stop_requested()) return false;
        error = std::move(text);
        return true;
    }
    void clear(const std::stop_token& stop) {
        const std::lock_guard guard(error_lock);
        if (!stop.stop_requested()) error.reset();
    }
};

LoopbackRecorder::LoopbackRecorder(int samplerate_hz, double buffer_seconds, int block_size,
                                   std::shared_ptr<CaptureService> service)
    : samplerate(samplerate_hz),
      _capacity(ring_capacity(samplerate_hz, buffer_seconds)),
      _block_size(block_size),
      _service(std::move(service)),
      _shared(std::make_shared<Shared>(_capacity)) {
    if (block_size <= 0) throw std::invalid_argument("LoopbackRecorder: block_size must be positive");
    if (!_service) throw std::invalid_argument("LoopbackRecorder: no capture service");
}

LoopbackRecorder::~LoopbackRecorder() { stop(); }

void LoopbackRecorder::start() {
    if (_thread) return;
    _stop_event = std::stop_source{};
    {
        const std::lock_guard guard(_shared->error_lock);
        _shared->error.reset();
    }
    std::promise<void> finished;
    CaptureThread capture;
    capture.finished = finished.get_future();
    capture.thread = std::thread([shared = _shared, service = _service, stop = _stop_event.get_token(),
                                  rate = samplerate, block = _block_size, done = std::move(finished)]() mutable {
        _run(std::move(shared), std::move(service), std::move(stop), rate, block);
        done.set_value();
    });
    _thread = std::move(capture);
}

void LoopbackRecorder::stop() {
    _stop_event.request_stop();
    if (!_thread) return;
    if (_thread->finished.wait_for(STOP_WAIT) == std::future_status::ready) {
        _thread->thread.join();
    } else {
        // Still blocked in a read: it keeps only shared state alive and ends on
        // its own flag after that read.
        _thread->thread.detach();
    }
    _thread.reset();
}

bool LoopbackRecorder::thread_ended() const {
    return _thread && _thread->finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::vector<float> LoopbackRecorder::snapshot() const {
    std::vector<float> copy;
    snapshot_into(copy);
    return copy;
}

void LoopbackRecorder::snapshot_into(std::vector<float>& out) const { snapshot_latest(_capacity, out); }

void LoopbackRecorder::snapshot_latest(std::size_t count, std::vector<float>& out) const {
    out.resize(std::min(count, _capacity));
    _shared->copy_latest(out.size(), out.data());
}

std::optional<std::string> LoopbackRecorder::error() const {
    const std::lock_guard guard(_shared->error_lock);
    return _shared->error;
}

void LoopbackRecorder::push(std::span<const float> chunk) { _shared->push(chunk); }

void LoopbackRecorder::_run(std::shared_ptr<Shared> shared, std::shared_ptr<CaptureService> service,
                            std::stop_token stop, int samplerate, int block_size) {
#ifdef __linux__
    // Named so that per-thread tools (top -H, the benchmark) can tell it apart.
    pthread_setname_np(pthread_self(), "loopback");
#endif
    FailureLog log;
    // Once something was captured, any later failure interrupted the capture.
    bool captured_before = false;
    bool failing = false;
    const std::function<void()> captured = [&] {
        captured_before = true;
        if (!failing) return;
        failing = false;
        shared->clear(stop);
        log.recovered();
    };
    const auto report = [&](const char* prefix, const std::string& reason, const std::string& detail) {
        failing = true;
        const std::string message = (captured_before ? CAPTURE_FAILED : prefix) + reason;
        if (shared->report(stop, message + RETRYING)) log.failed(message, detail);
    };
    // Nothing may escape the thread: every failure becomes the error text, and
    // the device is looked up afresh at each attempt, since a restarted server
    // may name its default output differently.
    while (!stop.stop_requested()) {
        try {
            LoopbackDevice device;
            try {
                const Speaker speaker = service->default_speaker();
                device = service->loopback_of(speaker);
            } catch (const CaptureError& e) {
                throw LookupFailed{e};
            }
            while (!stop.stop_requested()) {
                _capture_session(*shared, *service, device, stop, samplerate, block_size, captured);
            }
        } catch (const LookupFailed& failure) {
            report(OPEN_FAILED, failure.error.what(), failure.error.detail());
        } catch (const CaptureError& e) {
            report(CAPTURE_FAILED, e.what(), e.detail());
        } catch (const std::exception& e) {
            report(CAPTURE_FAILED, "error inesperado", e.what());
        } catch (...) {
            report(CAPTURE_FAILED, "error inesperado", {});
        }
        wait_before_retry(stop);
    }
}

void LoopbackRecorder::_capture_session(Shared& shared, CaptureService& service, const LoopbackDevice& device,
                                        const std::stop_token& stop, int samplerate, int block_size,
                                        const std::function<void()>& captured) {
    const auto session_start = std::chrono::steady_clock::now();
    const std::unique_ptr<CaptureStream> stream = service.open(device, samplerate, CHANNELS, block_size);
    std::vector<float> block(static_cast<std::size_t>(block_size) * CHANNELS);
    while (!stop.stop_requested()) {
        if (std::chrono::steady_clock::now() - session_start > STREAM_RESTART_SECONDS) return;
        // A block that arrives after the stop request belongs to no one.
        if (!stream->read(block, stop) || stop.stop_requested()) return;
        shared.push(block);
        captured();
    }
}

}  // namespace tonvela::audio_capture
