#pragma once
// The tuner's input: the sound server's recording devices (microphones, line
// inputs and the monitors of the outputs, so the program can check its own
// sound), and a listener that captures one of them on a thread of its own and
// keeps the pitch detector's latest reading for the window to poll. Failures
// (no server, the device gone) are shown as Spanish text and the listener
// tries again, as the loopback recorder does.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio_capture/capture_service.h"
#include "audio_capture/pitch_detector.h"

namespace tonvela::audio_capture {

struct InputSource {
    std::string id;    // the sound server's name for the device
    std::string name;  // for people: the device's description
    bool monitor = false;  // the monitor of an output, not a microphone or line input
};

// The recording devices of the sound server, microphones and line inputs
// first, then the monitors, each group in the server's order. A device
// without a description is named by its id. Throws CaptureError (Spanish
// reason) when there is no server. Any thread; a query takes a few
// milliseconds, at most 5 s against a server that does not answer.
std::vector<InputSource> list_input_sources();
// The server's default recording device (on a server with nothing but a null
// sink, that sink's monitor); throws CaptureError.
InputSource default_input_source();

// Captures 44.1 kHz mono in blocks of 512 frames (about 12 ms) and feeds
// every block to a PitchDetector; each block's outcome replaces the state.
class TunerListener {
public:
    // The end of every error text while the thread keeps trying.
    static constexpr std::string_view RETRYING = "; reintentando…";
    // How long stop() waits for the capture thread before letting it end on
    // its own (it is asking a sound server that does not answer).
    static constexpr std::chrono::milliseconds STOP_WAIT{300};

    // Capture uses `service` (PulseAudio by default; tests pass a fake).
    explicit TunerListener(std::shared_ptr<CaptureService> service = default_capture_service());
    ~TunerListener();  // stops (see stop())
    TunerListener(const TunerListener&) = delete;
    TunerListener& operator=(const TunerListener&) = delete;

    // Starts listening to the device `source_id` (an InputSource::id); an
    // empty id is the server's default recording device, looked up again at
    // each attempt. Listening to another device first stops the current one.
    // A failure (no server, no such device, the server gone) shows as the
    // error and the thread tries again every 0.5 s until stop().
    void start(const std::string& source_id);
    // Ends the capture: the thread gives up within about 50 ms of a read and
    // is joined; one still opening on a server that does not answer after
    // STOP_WAIT is let go, to end on its own without touching the state.
    // Clears the state. Safe at any time.
    void stop();

    struct State {
        // From start() until stop(), failures included.
        bool listening = false;
        std::optional<PitchReading> reading;
        // Empty while capture works; else Spanish, e.g. "no hay un servidor
        // de sonido en marcha; reintentando…".
        std::string error;
        // Increases with each analysed block, so a poller knows what is new.
        std::uint64_t sequence = 0;
    };
    // A snapshot; any thread.
    State state() const;

private:
    struct Shared;
    static void _run(Shared& shared, CaptureService& service, const std::string& source_id,
                     const std::stop_token& stop);

    std::shared_ptr<Shared> _shared;
    std::shared_ptr<CaptureService> _service;
    std::jthread _thread;
};

}  // namespace tonvela::audio_capture
