#include "audio_capture/tuner_listener.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#endif

namespace tonvela::audio_capture {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* CLIENT_NAME = "Tonvela";
// As the capture service's own queries: a server that does not answer in
// this long counts as failed.
constexpr auto QUERY_TIMEOUT = std::chrono::milliseconds(5000);
constexpr int SAMPLE_RATE = 44100;
// About 12 ms a block: the detector analyses every 10 ms, and a block of
// this size wakes the thread under a hundred times a second.
constexpr int BLOCK_FRAMES = 512;
// The pause between a failure and the next attempt, as the loopback recorder's.
constexpr std::chrono::milliseconds RETRY_INTERVAL{500};

// PulseAudio's error as the end of a Spanish sentence, in the words the
// capture service uses for the same errors.
std::string reason_of(int pa_error) {
    switch (pa_error) {
        case PA_ERR_CONNECTIONREFUSED: return "no hay un servidor de sonido en marcha";
        case PA_ERR_CONNECTIONTERMINATED: return "se perdió la conexión con el servidor de sonido";
        case PA_ERR_TIMEOUT: return "el servidor de sonido no respondió a tiempo";
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY: return "el servidor de sonido no dio permiso para grabar";
        case PA_ERR_INVALIDSERVER: return "la dirección del servidor de sonido no es válida";
        case PA_ERR_VERSION:
        case PA_ERR_PROTOCOL: return "el servidor de sonido habla otra versión del protocolo";
        default: return "el servidor de sonido informó un error (código " + std::to_string(pa_error) + ")";
    }
}

[[noreturn]] void fail(int pa_error) { throw CaptureError(reason_of(pa_error), pa_strerror(pa_error)); }

// One connection for one question about the server's devices, run on the
// calling thread with a main loop of its own (libpulse starts no thread), and
// never starting a server: no server is an answer too.
class SourceQuery {
public:
    SourceQuery() : _deadline(Clock::now() + QUERY_TIMEOUT), _loop(pa_mainloop_new()) {
        if (!_loop) fail(PA_ERR_INTERNAL);
        _context.reset(pa_context_new(pa_mainloop_get_api(_loop.get()), CLIENT_NAME));
        if (!_context) fail(PA_ERR_INTERNAL);
        if (pa_context_connect(_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            fail(error_or(PA_ERR_INTERNAL));
        }
        iterate_until([this] {
            const pa_context_state_t state = pa_context_get_state(_context.get());
            if (!PA_CONTEXT_IS_GOOD(state)) fail(error_or(PA_ERR_CONNECTIONREFUSED));
            return state == PA_CONTEXT_READY;
        });
    }

    std::string default_source_name() {
        std::string name;
        wait(pa_context_get_server_info(
            _context.get(),
            [](pa_context*, const pa_server_info* info, void* user) {
                if (info != nullptr && info->default_source_name != nullptr) {
                    *static_cast<std::string*>(user) = info->default_source_name;
                }
            },
            &name));
        return name;
    }

    // In the server's order.
    std::vector<InputSource> sources() {
        std::vector<InputSource> list;
        wait(pa_context_get_source_info_list(
            _context.get(),
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
                if (eol != 0 || info == nullptr || info->name == nullptr) return;
                InputSource source;
                source.id = info->name;
                source.name = info->description != nullptr && *info->description != '\0' ? info->description : info->name;
                // Some servers leave the sink out but keep the name's ending.
                const std::string_view name = source.id;
                source.monitor = info->monitor_of_sink != PA_INVALID_INDEX || name.ends_with(".monitor");
                static_cast<std::vector<InputSource>*>(user)->push_back(std::move(source));
            },
            &list));
        return list;
    }

private:
    int error_or(int fallback) const {
        const int error = pa_context_errno(_context.get());
        return error != PA_OK ? error : fallback;
    }

    void iterate_until(const std::function<bool()>& done) {
        while (!done()) {
            const auto left = _deadline - Clock::now();
            if (left <= Clock::duration::zero()) fail(PA_ERR_TIMEOUT);
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
            if (pa_mainloop_prepare(_loop.get(), static_cast<int>(std::min<long long>(micros, 100'000))) < 0 ||
                pa_mainloop_poll(_loop.get()) < 0 || pa_mainloop_dispatch(_loop.get()) < 0) {
                fail(error_or(PA_ERR_INTERNAL));
            }
        }
    }

    void wait(pa_operation* operation) {
        if (operation == nullptr) fail(error_or(PA_ERR_INTERNAL));
        try {
            iterate_until([&] {
                if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(_context.get()))) fail(error_or(PA_ERR_CONNECTIONTERMINATED));
                return pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
            });
        } catch (...) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
            throw;
        }
        pa_operation_unref(operation);
    }

    struct LoopFree {
        void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
    };
    struct ContextClose {
        void operator()(pa_context* context) const {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
    };

    Clock::time_point _deadline;
    // The context goes before its loop.
    std::unique_ptr<pa_mainloop, LoopFree> _loop;
    std::unique_ptr<pa_context, ContextClose> _context;
};

// Sleeps until the next attempt, or less when a stop is requested meanwhile.
void wait_before_retry(const std::stop_token& stop) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    (void)wake.wait_for(guard, stop, RETRY_INTERVAL, [] { return false; });
}

}  // namespace

std::vector<InputSource> list_input_sources() {
    std::vector<InputSource> sources = SourceQuery().sources();
    // Microphones and line inputs first: they are what a tuner listens to.
    std::stable_partition(sources.begin(), sources.end(), [](const InputSource& source) { return !source.monitor; });
    return sources;
}

InputSource default_input_source() {
    SourceQuery query;
    const std::string name = query.default_source_name();
    if (name.empty()) throw CaptureError("el servidor de sonido no tiene un dispositivo de grabación predeterminado");
    for (InputSource& source : query.sources()) {
        if (source.id == name) return std::move(source);
    }
    throw CaptureError("no se encontró el dispositivo de grabación predeterminado «" + name + "»");
}

struct TunerListener::Shared {
    mutable std::mutex lock;
    State state;
    // Set by the capture thread as its last act.
    std::atomic<bool> finished{false};

    void update(const std::function<void(State&)>& change) {
        const std::lock_guard guard(lock);
        change(state);
    }
};

TunerListener::TunerListener(std::shared_ptr<CaptureService> service)
    : _shared(std::make_shared<Shared>()), _service(std::move(service)) {
    if (!_service) throw std::invalid_argument("TunerListener: no capture service");
}

TunerListener::~TunerListener() { stop(); }

void TunerListener::start(const std::string& source_id) {
    stop();
    // Each capture writes a state of its own: one that was let go still
    // running (stop) never touches the next one's.
    _shared = std::make_shared<Shared>();
    _shared->update([](State& state) {
        state = State{};
        state.listening = true;
    });
    _thread = std::jthread([shared = _shared, service = _service, source_id](std::stop_token stop) {
        _run(*shared, *service, source_id, stop);
        shared->finished = true;
    });
}

void TunerListener::stop() {
    if (_thread.joinable()) {
        _thread.request_stop();
        // A read gives up within about 50 ms of the request. Opening a stream
        // on a server that does not answer can take the service's whole time
        // limit (seconds): the window is not held up for that. The thread
        // owns what it uses and ends on its own.
        const auto give_up = std::chrono::steady_clock::now() + STOP_WAIT;
        while (!_shared->finished && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (_shared->finished) {
            _thread.join();
        } else {
            _thread.detach();
        }
        _thread = std::jthread();
        _shared = std::make_shared<Shared>();
    }
    _shared->update([](State& state) {
        state.listening = false;
        state.reading.reset();
        state.error.clear();
    });
}

TunerListener::State TunerListener::state() const {
    const std::lock_guard guard(_shared->lock);
    return _shared->state;
}

void TunerListener::_run(Shared& shared, CaptureService& service, const std::string& source_id,
                         const std::stop_token& stop) {
#ifdef __linux__
    // Named so that per-thread tools (top -H) can tell it apart.
    pthread_setname_np(pthread_self(), "afinador");
#endif
    PitchDetector detector(SAMPLE_RATE);
    std::vector<float> block(BLOCK_FRAMES);
    const auto report = [&](const std::string& reason) {
        shared.update([&](State& state) {
            state.reading.reset();
            state.error = reason + std::string(RETRYING);
        });
    };
    // Nothing may escape the thread: every failure becomes the error text.
    while (!stop.stop_requested()) {
        try {
            // The default device is looked up again at each attempt: a
            // restarted server, or a device plugged in, may change it.
            const std::string device = source_id.empty() ? default_input_source().id : source_id;
            const std::unique_ptr<CaptureStream> stream =
                service.open(LoopbackDevice{device, ""}, SAMPLE_RATE, 1, BLOCK_FRAMES);
            // What was heard before the failure is not part of what comes now.
            detector.reset();
            while (!stop.stop_requested()) {
                if (!stream->read(block, stop) || stop.stop_requested()) break;
                detector.push(block);
                shared.update([&](State& state) {
                    state.reading = detector.reading();
                    state.error.clear();
                    ++state.sequence;
                });
            }
        } catch (const CaptureError& e) {
            report(e.what());
        } catch (const std::exception&) {
            report("error inesperado");
        } catch (...) {
            report("error inesperado");
        }
        if (!stop.stop_requested()) wait_before_retry(stop);
    }
}

}  // namespace tonvela::audio_capture
