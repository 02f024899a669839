#pragma once
// What the loopback recorder needs from the platform's audio service: the
// default output device, the recording device that captures what it plays,
// and a blocking recording stream on that device. Linux serves it through
// PulseAudio (pulse_capture.h), which PipeWire also answers; a Windows build
// needs a service of its own on the audio service's loopback capture.
//
// Every operation reports failure by throwing CaptureError: a reason in
// Spanish, which the recorder puts into its message to the user, and the
// audio service's own words (often English), which only go to the log.
// A service is called from the recorder's capture threads, possibly from two
// at once while a forgotten thread winds down, so its operations must not
// share mutable state between calls.

#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>

namespace tonvela::audio_capture {

class CaptureError : public std::runtime_error {
public:
    // `reason`: the end of a Spanish sentence ("no hay un servidor de sonido
    // en marcha"), what() returns it. `detail`: the service's own text
    // ("Connection refused"), empty when there is nothing to add.
    explicit CaptureError(const std::string& reason, std::string detail = {})
        : std::runtime_error(reason), _detail(std::move(detail)) {}
    const std::string& detail() const { return _detail; }

private:
    std::string _detail;
};

// The system's default output device.
struct Speaker {
    std::string id;    // how the service names the device (PulseAudio: the sink name)
    std::string name;  // for people (PulseAudio: the sink's description)
};

// The recording device that hears what a speaker plays.
struct LoopbackDevice {
    std::string id;  // PulseAudio: the monitor source's name
    std::string speaker_id;
};

// An open recording stream; destroying it closes it.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // Waits until out.size() / channels frames have been captured and writes
    // them interleaved, as floats in [-1, 1]; true then. A service that can
    // gives up when `stop` is requested first and returns false (what was
    // read so far is lost); one that cannot simply waits. Throws CaptureError.
    virtual bool read(std::span<float> out, const std::stop_token& stop) = 0;
};

class CaptureService {
public:
    virtual ~CaptureService() = default;
    // Throws CaptureError when there is no sound server or no default output.
    virtual Speaker default_speaker() = 0;
    // Finds the speaker's loopback among the recording devices. Throws CaptureError.
    virtual LoopbackDevice loopback_of(const Speaker& speaker) = 0;
    // Opens a recording stream; `block_frames` is how many frames each read
    // asks for, so the service can deliver them at that pace rather than in
    // bursts. Throws CaptureError.
    virtual std::unique_ptr<CaptureStream> open(const LoopbackDevice& device, int samplerate, int channels,
                                                int block_frames) = 0;
};

// The platform's service: PulseAudio on Linux.
std::shared_ptr<CaptureService> default_capture_service();

}  // namespace tonvela::audio_capture
