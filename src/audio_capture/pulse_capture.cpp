#include "audio_capture/pulse_capture.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tonvela::audio_capture {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* CLIENT_NAME = "Tonvela";
constexpr const char* STREAM_NAME = "Osciloscopio";
constexpr auto QUERY_TIMEOUT = std::chrono::milliseconds(PulseCaptureService::QUERY_TIMEOUT_MS);
// Pauses between two looks at the stream while a block fills: the longest
// also bounds how long a stop request waits.
constexpr auto MIN_PAUSE = std::chrono::milliseconds(1);
constexpr auto MAX_PAUSE = std::chrono::milliseconds(50);

// PulseAudio's error as the end of a Spanish sentence for the oscilloscope;
// pa_strerror's English text goes along as the detail, for the log.
std::string reason_of(int pa_error) {
    switch (pa_error) {
        case PA_ERR_CONNECTIONREFUSED: return "no hay un servidor de sonido en marcha";
        case PA_ERR_CONNECTIONTERMINATED: return "se perdió la conexión con el servidor de sonido";
        case PA_ERR_KILLED: return "el servidor de sonido cerró la captura";
        case PA_ERR_TIMEOUT: return "el servidor de sonido no respondió a tiempo";
        case PA_ERR_NOENTITY: return "no se encontró la salida de audio predeterminada o su monitor";
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY: return "el servidor de sonido no dio permiso para grabar";
        case PA_ERR_INVALIDSERVER: return "la dirección del servidor de sonido no es válida";
        case PA_ERR_VERSION:
        case PA_ERR_PROTOCOL: return "el servidor de sonido habla otra versión del protocolo";
        case PA_ERR_NOTSUPPORTED: return "el servidor de sonido no admite esta captura";
        case PA_ERR_INVALID: return "el servidor de sonido rechazó los parámetros de la captura";
        default: return "el servidor de sonido informó un error (código " + std::to_string(pa_error) + ")";
    }
}

[[noreturn]] void fail(int pa_error) { throw CaptureError(reason_of(pa_error), pa_strerror(pa_error)); }

// A connection to the server with its own main loop, run on the calling thread
// only: no thread of libpulse's own is involved.
class PulseConnection {
public:
    explicit PulseConnection(Clock::time_point deadline) : _loop(pa_mainloop_new()) {
        if (!_loop) fail(PA_ERR_INTERNAL);
        _context.reset(pa_context_new(pa_mainloop_get_api(_loop.get()), CLIENT_NAME));
        if (!_context) fail(PA_ERR_INTERNAL);
        // Never start a server of our own: no server is an answer too.
        if (pa_context_connect(_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            fail(error_or(PA_ERR_INTERNAL));
        }
        iterate_until(deadline, [this] {
            const pa_context_state_t state = pa_context_get_state(_context.get());
            if (!PA_CONTEXT_IS_GOOD(state)) fail(error_or(PA_ERR_CONNECTIONREFUSED));
            return state == PA_CONTEXT_READY;
        });
    }

    pa_context* context() const { return _context.get(); }

    int error_or(int fallback) const {
        const int error = pa_context_errno(_context.get());
        return error != PA_OK ? error : fallback;
    }

    // Runs the main loop until `done` says so, at most until the deadline.
    void iterate_until(Clock::time_point deadline, const std::function<bool()>& done) {
        while (!done()) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) fail(PA_ERR_TIMEOUT);
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
            if (pa_mainloop_prepare(_loop.get(), static_cast<int>(std::min<long long>(micros, 100'000))) < 0 ||
                pa_mainloop_poll(_loop.get()) < 0 || pa_mainloop_dispatch(_loop.get()) < 0) {
                fail(error_or(PA_ERR_INTERNAL));
            }
        }
    }

    // Handles everything the server has sent so far, without waiting.
    void drain() {
        // Bounded, though the server cannot outpace this loop for long.
        for (int round = 0; round < 100'000; ++round) {
            const int dispatched = pa_mainloop_iterate(_loop.get(), 0, nullptr);
            if (dispatched < 0) fail(error_or(PA_ERR_CONNECTIONTERMINATED));
            if (dispatched == 0) return;
        }
    }

    void wait(Clock::time_point deadline, pa_operation* operation) {
        if (operation == nullptr) fail(error_or(PA_ERR_INTERNAL));
        try {
            iterate_until(deadline, [&] {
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

private:
    struct LoopFree {
        void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
    };
    struct ContextClose {
        void operator()(pa_context* context) const {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
    };

    // Members, so that a connection that fails half-way is released too; the
    // context goes before its loop.
    std::unique_ptr<pa_mainloop, LoopFree> _loop;
    std::unique_ptr<pa_context, ContextClose> _context;
};

// The server queries: a connection each, closed when done.
class PulseQuery {
public:
    PulseQuery() : _deadline(Clock::now() + QUERY_TIMEOUT), _connection(_deadline) {}

    std::string default_sink_name() {
        std::string name;
        _connection.wait(_deadline, pa_context_get_server_info(
                                        _connection.context(),
                                        [](pa_context*, const pa_server_info* info, void* user) {
                                            if (info != nullptr && info->default_sink_name != nullptr) {
                                                *static_cast<std::string*>(user) = info->default_sink_name;
                                            }
                                        },
                                        &name));
        return name;
    }

    // The sink's description; fails with PulseAudio's reason when there is no such sink.
    std::string sink_description(const std::string& sink_name) {
        struct Answer {
            std::string description;
            bool found = false;
        } answer;
        _connection.wait(_deadline, pa_context_get_sink_info_by_name(
                                        _connection.context(), sink_name.c_str(),
                                        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                                            auto& a = *static_cast<Answer*>(user);
                                            if (eol == 0 && info != nullptr) {
                                                a.found = true;
                                                if (info->description != nullptr) a.description = info->description;
                                            }
                                        },
                                        &answer));
        if (!answer.found) fail(_connection.error_or(PA_ERR_NOENTITY));
        return answer.description;
    }

    struct Source {
        std::string name;
        std::string monitor_of_sink;  // empty for a source that is no monitor
    };
    std::vector<Source> sources() {
        std::vector<Source> list;
        _connection.wait(_deadline, pa_context_get_source_info_list(
                                        _connection.context(),
                                        [](pa_context*, const pa_source_info* info, int eol, void* user) {
                                            if (eol != 0 || info == nullptr) return;
                                            static_cast<std::vector<Source>*>(user)->push_back(
                                                {info->name != nullptr ? info->name : "",
                                                 info->monitor_of_sink_name != nullptr ? info->monitor_of_sink_name : ""});
                                        },
                                        &list));
        return list;
    }

private:
    Clock::time_point _deadline;
    PulseConnection _connection;
};

// A record stream read on the caller's thread. The server sends a monitor's
// sound in the sink's own small blocks (about a thousand a second under a
// low-latency player); waking for each of them cost several per cent of a
// core. So a read sleeps for as long as the rest of its block takes to play,
// then takes in everything that has arrived at once, and looks at the stop
// request between pauses.
class PulseStream : public CaptureStream {
public:
    PulseStream(const LoopbackDevice& device, int samplerate, int channels, int block_frames)
        : _connection(Clock::now() + QUERY_TIMEOUT),
          _bytes_per_second(static_cast<double>(samplerate) * channels * static_cast<double>(sizeof(float))) {
        const auto deadline = Clock::now() + QUERY_TIMEOUT;
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<std::uint32_t>(samplerate);
        spec.channels = static_cast<std::uint8_t>(channels);
        _stream.reset(pa_stream_new(_connection.context(), STREAM_NAME, &spec, nullptr));
        if (!_stream) fail(_connection.error_or(PA_ERR_INTERNAL));

        pa_buffer_attr attributes{};
        constexpr auto server_default = std::numeric_limits<std::uint32_t>::max();
        attributes.maxlength = server_default;
        attributes.tlength = server_default;
        attributes.prebuf = server_default;
        attributes.minreq = server_default;
        // One block per fragment: without it the server may hold seconds of sound back.
        attributes.fragsize = static_cast<std::uint32_t>(block_frames) * static_cast<std::uint32_t>(channels) *
                              static_cast<std::uint32_t>(sizeof(float));
        if (pa_stream_connect_record(_stream.get(), device.id.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            fail(_connection.error_or(PA_ERR_INTERNAL));
        }
        _connection.iterate_until(deadline, [this] {
            const pa_stream_state_t state = pa_stream_get_state(_stream.get());
            if (!PA_STREAM_IS_GOOD(state)) fail(_connection.error_or(PA_ERR_NOENTITY));
            return state == PA_STREAM_READY;
        });
    }

    bool read(std::span<float> out, const std::stop_token& stop) override {
        auto* target = reinterpret_cast<std::byte*>(out.data());
        const std::size_t wanted = out.size_bytes();
        std::size_t filled = std::min(wanted, _pending.size());
        if (filled > 0) {
            std::memcpy(target, _pending.data(), filled);
            _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(filled));
        }
        while (filled < wanted) {
            if (stop.stop_requested()) return false;
            _connection.drain();
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(_connection.context())) ||
                !PA_STREAM_IS_GOOD(pa_stream_get_state(_stream.get()))) {
                fail(_connection.error_or(PA_ERR_CONNECTIONTERMINATED));
            }
            filled += _take(target + filled, wanted - filled);
            if (filled < wanted) {
                const std::chrono::duration<double> rest(static_cast<double>(wanted - filled) / _bytes_per_second);
                std::this_thread::sleep_for(std::clamp<std::chrono::duration<double>>(rest, MIN_PAUSE, MAX_PAUSE));
            }
        }
        return true;
    }

private:
    // Copies what the stream holds, up to `room` bytes; the rest of a fragment
    // waits in _pending for the next read.
    std::size_t _take(std::byte* target, std::size_t room) {
        std::size_t taken = 0;
        while (taken < room) {
            const void* data = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(_stream.get(), &data, &length) < 0) fail(_connection.error_or(PA_ERR_INTERNAL));
            if (length == 0) break;
            const std::size_t used = std::min(length, room - taken);
            if (data == nullptr) {
                // A hole in the stream: nothing was captured there, which is silence.
                std::memset(target + taken, 0, used);
                _pending.insert(_pending.end(), length - used, std::byte{0});
            } else {
                const auto* bytes = static_cast<const std::byte*>(data);
                std::memcpy(target + taken, bytes, used);
                _pending.insert(_pending.end(), bytes + used, bytes + length);
            }
            taken += used;
            pa_stream_drop(_stream.get());
        }
        return taken;
    }

    struct StreamClose {
        void operator()(pa_stream* stream) const {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    };

    PulseConnection _connection;
    double _bytes_per_second;
    std::unique_ptr<pa_stream, StreamClose> _stream;  // closed before its connection
    std::vector<std::byte> _pending;
};

}  // namespace

Speaker PulseCaptureService::default_speaker() {
    PulseQuery query;
    Speaker speaker;
    speaker.id = query.default_sink_name();
    if (speaker.id.empty()) fail(PA_ERR_NOENTITY);
    speaker.name = query.sink_description(speaker.id);
    return speaker;
}

LoopbackDevice PulseCaptureService::loopback_of(const Speaker& speaker) {
    PulseQuery query;
    for (const auto& source : query.sources()) {
        if (source.monitor_of_sink == speaker.id) return LoopbackDevice{source.name, speaker.id};
    }
    fail(PA_ERR_NOENTITY);
}

std::unique_ptr<CaptureStream> PulseCaptureService::open(const LoopbackDevice& device, int samplerate, int channels,
                                                         int block_frames) {
    if (samplerate <= 0 || channels <= 0 || channels > static_cast<int>(PA_CHANNELS_MAX) || block_frames <= 0) {
        fail(PA_ERR_INVALID);
    }
    return std::make_unique<PulseStream>(device, samplerate, channels, block_frames);
}

std::shared_ptr<CaptureService> default_capture_service() { return std::make_shared<PulseCaptureService>(); }

}  // namespace tonvela::audio_capture
