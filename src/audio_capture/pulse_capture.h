#pragma once
// The capture service on PulseAudio (PipeWire answers it too): the default
// sink is the speaker, its monitor source the loopback, and a record stream of
// 32-bit floats reads it. Each query and stream runs its own connection on the
// calling thread; libpulse starts no thread. A failure's reason is Spanish
// ("no hay un servidor de sonido en marcha" when no server runs) and its
// detail PulseAudio's own words (pa_strerror: "Connection refused"). The
// client never starts a server of its own.

#include "audio_capture/capture_service.h"

namespace tonvela::audio_capture {

class PulseCaptureService : public CaptureService {
public:
    // Server queries give up after this long without an answer.
    static constexpr int QUERY_TIMEOUT_MS = 5000;

    Speaker default_speaker() override;
    LoopbackDevice loopback_of(const Speaker& speaker) override;
    // The stream's fragment is one block, so sound arrives as it plays rather
    // than in bursts of seconds. A read blocks until its frames are there.
    std::unique_ptr<CaptureStream> open(const LoopbackDevice& device, int samplerate, int channels,
                                        int block_frames) override;
};

}  // namespace tonvela::audio_capture
