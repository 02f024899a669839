// The recorder's ring, its start/stop states and its failures, with a scripted
// capture service in place of the sound server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <iterator>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio_capture/loopback.h"
#include "support/eventually.h"

using namespace tonvela::audio_capture;
using namespace std::chrono_literals;

namespace {

using tonvela::test::eventually;

// Each stream fills its blocks with its own number (1 for the first opened, 2
// for the next...), so the ring shows which stream a sample came from.
class FakeService : public CaptureService {
public:
    std::optional<std::string> speaker_failure, loopback_failure, open_failure;
    std::optional<std::string> read_failure;  // thrown by every read of a stream
    std::string open_detail;                  // the service's own words for open_failure
    std::chrono::milliseconds read_time = 2ms;

    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> reads{0};
    std::atomic<int> speakers_asked{0};
    std::atomic<int> open_attempts{0};
    std::atomic<int> open_streams{0};
    std::atomic<int> most_open_streams{0};
    std::atomic<int> last_open_channels{0}, last_open_rate{0}, last_open_block{0};

    // Changes a failure while a capture thread may be asking for it.
    void set(std::optional<std::string> FakeService::*failure, std::optional<std::string> text) {
        const std::lock_guard guard(_failure_lock);
        this->*failure = std::move(text);
    }
    std::optional<std::string> current(std::optional<std::string> FakeService::*failure) {
        const std::lock_guard guard(_failure_lock);
        return this->*failure;
    }

    // While the gate is shut, the first stream's reads block (as a read from an
    // idle server can); let through, such a read throws "late" or, with
    // late_read_delivers, returns its block as usual.
    bool late_read_delivers = false;
    void shut_gate() {
        const std::lock_guard guard(_gate_lock);
        _gate_shut = true;
    }
    void open_gate() {
        {
            const std::lock_guard guard(_gate_lock);
            _gate_shut = false;
        }
        _gate.notify_all();
    }

    Speaker default_speaker() override {
        ++speakers_asked;
        if (const auto failure = current(&FakeService::speaker_failure)) throw CaptureError(*failure);
        return {"sink", "Altavoces"};
    }
    LoopbackDevice loopback_of(const Speaker& speaker) override {
        if (const auto failure = current(&FakeService::loopback_failure)) throw CaptureError(*failure);
        return {speaker.id + ".monitor", speaker.id};
    }
    std::unique_ptr<CaptureStream> open(const LoopbackDevice& device, int samplerate, int channels,
                                        int block_frames) override {
        EXPECT_EQ(device.id, "sink.monitor");
        last_open_rate = samplerate;
        last_open_channels = channels;
        last_open_block = block_frames;
        ++open_attempts;
        if (const auto failure = current(&FakeService::open_failure)) throw CaptureError(*failure, open_detail);
        const int number = ++opens;
        const int now_open = ++open_streams;
        int seen = most_open_streams.load();
        while (now_open > seen && !most_open_streams.compare_exchange_weak(seen, now_open)) {
        }
        return std::make_unique<Stream>(*this, number);
    }

private:
    struct Stream : CaptureStream {
        Stream(FakeService& service, int number) : _service(service), _number(number) {}
        ~Stream() override {
            --_service.open_streams;
            ++_service.closes;
        }
        // Ignores the stop request, as a service whose reads cannot be cut short would.
        bool read(std::span<float> out, const std::stop_token&) override {
            ++_service.reads;
            if (_number == 1) {
                std::unique_lock lock(_service._gate_lock);
                if (_service._gate_shut) {
                    _service._gate.wait_for(lock, 10s, [this] { return !_service._gate_shut; });
                    if (!_service.late_read_delivers) throw CaptureError("late");
                }
            }
            std::this_thread::sleep_for(_service.read_time);
            if (const auto failure = _service.current(&FakeService::read_failure)) throw CaptureError(*failure);
            std::fill(out.begin(), out.end(), static_cast<float>(_number));
            return true;
        }
        FakeService& _service;
        int _number;
    };

    std::mutex _failure_lock;
    std::mutex _gate_lock;
    std::condition_variable _gate;
    bool _gate_shut = false;
};

std::vector<float> iota_chunk(std::size_t n, float first) {
    std::vector<float> chunk(n);
    std::iota(chunk.begin(), chunk.end(), first);
    return chunk;
}

bool ring_holds(const LoopbackRecorder& recorder, float value) {
    const auto ring = recorder.snapshot();
    return std::find(ring.begin(), ring.end(), value) != ring.end();
}

}  // namespace

// --- The ring ----------------------------------------------------------------

TEST(LoopbackRing, SnapshotBeforeAnyCaptureIsTheWholeRingOfZeros) {
    const LoopbackRecorder recorder;
    EXPECT_EQ(recorder.samplerate, 44100);
    const auto ring = recorder.snapshot();
    ASSERT_EQ(ring.size(), 154350U);
    EXPECT_TRUE(std::all_of(ring.begin(), ring.end(), [](float v) { return v == 0.0F; }));
    EXPECT_FALSE(recorder.error().has_value());
}

TEST(LoopbackRing, PushesKeepTimeOrderOldestFirst) {
    // Capacity: the whole part of 10 Hz x 1.05 s = 10 samples.
    LoopbackRecorder recorder(10, 1.05, 4, std::make_shared<FakeService>());
    ASSERT_EQ(recorder.capacity(), 10U);

    recorder.push(iota_chunk(3, 1.0F));
    EXPECT_EQ(recorder.snapshot(), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
    recorder.push(iota_chunk(4, 4.0F));
    EXPECT_EQ(recorder.snapshot(), (std::vector<float>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7}));
    recorder.push(iota_chunk(9, 8.0F));  // one short of the ring: only the oldest sample stays
    EXPECT_EQ(recorder.snapshot(), (std::vector<float>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    recorder.push(iota_chunk(10, 100.0F));  // exactly the ring
    EXPECT_EQ(recorder.snapshot(), iota_chunk(10, 100.0F));
    recorder.push(iota_chunk(25, 200.0F));  // longer than the ring: its last 10 samples
    EXPECT_EQ(recorder.snapshot(), iota_chunk(10, 215.0F));
    recorder.push({});
    EXPECT_EQ(recorder.snapshot(), iota_chunk(10, 215.0F));
}

TEST(LoopbackRing, LatestSamplesAreTheEndOfTheSnapshot) {
    LoopbackRecorder recorder(10, 1.05, 4, std::make_shared<FakeService>());
    recorder.push(iota_chunk(3, 1.0F));
    recorder.push(iota_chunk(9, 4.0F));  // wraps: the newest samples straddle the ring's end
    const std::vector<float> whole = recorder.snapshot();
    ASSERT_EQ(whole, (std::vector<float>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    std::vector<float> latest(50, -1.0F);  // a reused buffer: resized to what is copied
    for (const std::size_t count : {0U, 1U, 4U, 9U, 10U, 11U, 1000U}) {
        SCOPED_TRACE(count);
        recorder.snapshot_latest(count, latest);
        const std::size_t kept = std::min<std::size_t>(count, 10);
        EXPECT_EQ(latest, std::vector<float>(whole.end() - static_cast<std::ptrdiff_t>(kept), whole.end()));
    }
    const LoopbackRecorder fresh(10, 1.05, 4, std::make_shared<FakeService>());
    fresh.snapshot_latest(4, latest);
    EXPECT_EQ(latest, (std::vector<float>{0, 0, 0, 0})) << "never written";
}

TEST(LoopbackRing, ACopyTakenDuringPushesIsNeverTorn) {
    // Another thread pushes consecutive numbers in blocks while this one
    // copies: every copy must be a run of consecutive numbers (after the zeros
    // never written), or a block was seen half written.
    LoopbackRecorder recorder(1000, 1.0, 64, std::make_shared<FakeService>());
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    std::thread pusher([&] {
        while (copies == 0) std::this_thread::yield();
        float next = 1.0F;
        for (int block = 0; block < 3000; ++block) {
            recorder.push(iota_chunk(97, next));  // 97: blocks end anywhere in the ring
            next += 97.0F;
            std::this_thread::yield();
        }
        done = true;
    });
    std::vector<float> copy;
    std::optional<std::string> torn;
    do {
        recorder.snapshot_latest(300 + static_cast<std::size_t>(copies % 700), copy);
        const auto first = std::find_if(copy.begin(), copy.end(), [](float v) { return v != 0.0F; });
        const auto gap = std::adjacent_find(first, copy.end(), [](float a, float b) { return b != a + 1.0F; });
        if (gap != copy.end()) {
            torn = std::to_string(*gap) + " then " + std::to_string(*std::next(gap));
            break;
        }
        ++copies;
    } while (!done);
    pusher.join();
    EXPECT_FALSE(torn.has_value()) << *torn;
}

TEST(LoopbackRing, ChunkLongerThanTheDefaultRingLeavesItsLastSamples) {
    LoopbackRecorder recorder(44100, 3.5, 1024, std::make_shared<FakeService>());
    recorder.push(iota_chunk(200000, 0.0F));
    const auto ring = recorder.snapshot();
    ASSERT_EQ(ring.size(), 154350U);
    EXPECT_EQ(ring.front(), 200000.0F - 154350.0F);
    EXPECT_EQ(ring.back(), 199999.0F);
}

TEST(LoopbackRing, RefusesARingOrBlockOfNoSamples) {
    auto service = std::make_shared<FakeService>();
    EXPECT_THROW(LoopbackRecorder(0, 3.5, 1024, service), std::invalid_argument);
    EXPECT_THROW(LoopbackRecorder(44100, 0.00001, 1024, service), std::invalid_argument);
    EXPECT_THROW(LoopbackRecorder(44100, 3.5, 0, service), std::invalid_argument);
    EXPECT_THROW(LoopbackRecorder(44100, 3.5, 1024, nullptr), std::invalid_argument);
}

// --- Start and stop ----------------------------------------------------------

TEST(LoopbackCapture, CapturesMonoBlocksAtTheRateAskedFor) {
    auto service = std::make_shared<FakeService>();
    LoopbackRecorder recorder(44100, 3.5, 1024, service);
    recorder.start();
    ASSERT_TRUE(eventually([&] { return ring_holds(recorder, 1.0F); }));
    EXPECT_EQ(service->last_open_rate, 44100);
    EXPECT_EQ(service->last_open_channels, 1);
    EXPECT_EQ(service->last_open_block, 1024);
    recorder.stop();
    EXPECT_FALSE(recorder.has_thread());
    EXPECT_EQ(service->closes, service->opens) << "the stream is closed when the session ends";
    // Stopped means stopped: no read after stop() returned.
    const int reads = service->reads;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(service->reads, reads);
}

TEST(LoopbackCapture, StartWhileCapturingChangesNothingAndStopStartRunsAgain) {
    auto service = std::make_shared<FakeService>();
    LoopbackRecorder recorder(1000, 1.0, 16, service);
    recorder.stop();  // before any start: only sets the flag
    EXPECT_FALSE(recorder.has_thread());

    recorder.start();
    recorder.start();
    ASSERT_TRUE(eventually([&] { return service->reads > 5; }));
    EXPECT_EQ(service->opens, 1);
    EXPECT_EQ(service->most_open_streams, 1);

    recorder.stop();
    const auto before_restart = recorder.snapshot();
    recorder.start();
    // The ring is not cleared by a new start; the second stream's samples push the first's out.
    EXPECT_TRUE(std::find(before_restart.begin(), before_restart.end(), 1.0F) != before_restart.end());
    ASSERT_TRUE(eventually([&] { return ring_holds(recorder, 2.0F); }));
    EXPECT_EQ(service->most_open_streams, 1);
    recorder.stop();
}

TEST(LoopbackCapture, AFailureIsShownAndRetriedUntilTheCaptureWorksAgain) {
    struct Case {
        const char* name;
        std::optional<std::string> FakeService::*failure;
        const char* message;
    };
    const Case cases[] = {
        {"no speaker", &FakeService::speaker_failure, "No se pudo abrir el loopback de audio: sin altavoz; reintentando…"},
        {"no loopback", &FakeService::loopback_failure, "No se pudo abrir el loopback de audio: sin altavoz; reintentando…"},
        {"open", &FakeService::open_failure, "Se interrumpió la captura de audio: sin altavoz; reintentando…"},
        {"read", &FakeService::read_failure, "Se interrumpió la captura de audio: sin altavoz; reintentando…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = std::make_shared<FakeService>();
        (*service).*c.failure = "sin altavoz";
        LoopbackRecorder recorder(1000, 1.0, 16, service);
        recorder.start();
        ASSERT_TRUE(eventually([&] { return recorder.error().has_value(); }));
        EXPECT_EQ(recorder.error(), c.message);
        // The thread keeps trying, without a stop and a start.
        const int speakers_asked = service->speakers_asked;
        ASSERT_TRUE(eventually([&] { return service->speakers_asked >= speakers_asked + 2; }, 3000ms));
        EXPECT_FALSE(recorder.thread_ended());
        EXPECT_EQ(recorder.error(), c.message);

        // Once the service works again, the capture resumes by itself and the message goes.
        service->set(c.failure, std::nullopt);
        ASSERT_TRUE(eventually([&] { return !recorder.error().has_value(); }, 3000ms));
        const float newest = static_cast<float>(service->opens.load());
        ASSERT_TRUE(eventually([&] { return ring_holds(recorder, newest); }));
        recorder.stop();
        EXPECT_EQ(service->closes, service->opens) << "every stream is closed, the failed sessions' too";
    }
}

TEST(LoopbackCapture, ACaptureThatBreaksOffSaysItWasInterruptedWhateverFailsNext) {
    auto service = std::make_shared<FakeService>();
    LoopbackRecorder recorder(1000, 1.0, 16, service);
    recorder.start();
    ASSERT_TRUE(eventually([&] { return ring_holds(recorder, 1.0F); }));
    // The server goes away: the read fails, then so does every lookup.
    service->set(&FakeService::speaker_failure, "no hay un servidor de sonido en marcha");
    service->set(&FakeService::read_failure, "se perdió la conexión con el servidor de sonido");
    ASSERT_TRUE(eventually([&] { return recorder.error().has_value(); }));
    EXPECT_EQ(recorder.error(), "Se interrumpió la captura de audio: se perdió la conexión con el servidor de sonido; reintentando…");
    ASSERT_TRUE(eventually([&] { return recorder.error() != "Se interrumpió la captura de audio: se perdió la conexión con el servidor de sonido; reintentando…"; }, 3000ms));
    EXPECT_EQ(recorder.error(), "Se interrumpió la captura de audio: no hay un servidor de sonido en marcha; reintentando…");

    // A stop during the pause between attempts is not kept waiting for it.
    const auto asked = std::chrono::steady_clock::now();
    recorder.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 100ms);
    EXPECT_FALSE(recorder.has_thread());
}

TEST(LoopbackCapture, TheServicesOwnWordsGoToStderrOnceAndNeverIntoTheMessage) {
    auto service = std::make_shared<FakeService>();
    service->open_detail = "Connection refused";
    service->open_failure = "no hay un servidor de sonido en marcha";
    LoopbackRecorder recorder(1000, 1.0, 16, service);
    testing::internal::CaptureStderr();
    recorder.start();
    const bool retried = eventually([&] { return service->open_attempts >= 3; }, 3000ms);
    service->set(&FakeService::open_failure, std::nullopt);
    const bool recovered = eventually([&] { return ring_holds(recorder, 1.0F); });
    recorder.stop();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(retried);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(log,
              "tonvela: Se interrumpió la captura de audio: no hay un servidor de sonido en marcha (Connection refused)\n"
              "tonvela: la captura de audio volvió\n");
}

TEST(LoopbackCapture, AThreadForgottenByStopNeitherCapturesNorReportsBesideTheNewOne) {
    // The forgotten read ends either way: with a block of 1s, which must be
    // dropped, or with a failure, which must not be shown.
    for (const bool delivers : {true, false}) {
        SCOPED_TRACE(delivers ? "the late read delivers a block" : "the late read fails");
        auto service = std::make_shared<FakeService>();
        service->late_read_delivers = delivers;
        service->shut_gate();
        // A ring of 10 s: a block the forgotten thread pushed would stay in it
        // for over a second of the new capture's blocks.
        LoopbackRecorder recorder(1000, 10.0, 16, service);
        recorder.start();
        ASSERT_TRUE(eventually([&] { return service->reads == 1; }));

        const auto stop_began = std::chrono::steady_clock::now();
        recorder.stop();  // the first stream's read blocks: waited for 2 s, then forgotten
        EXPECT_GE(std::chrono::steady_clock::now() - stop_began, 1900ms);
        EXPECT_FALSE(recorder.has_thread());

        recorder.start();
        ASSERT_TRUE(eventually([&] { return ring_holds(recorder, 2.0F); }));
        service->open_gate();
        ASSERT_TRUE(eventually([&] { return service->closes == 1; })) << "the forgotten thread closes its stream";
        EXPECT_FALSE(ring_holds(recorder, 1.0F)) << "its block is not in the ring";

        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(service->opens, 2) << "the forgotten thread opened no new session";
        EXPECT_FALSE(ring_holds(recorder, 1.0F));
        EXPECT_FALSE(recorder.error().has_value()) << "its failure is not shown over the new capture";
        recorder.stop();
        EXPECT_EQ(service->closes, 2);
    }
}

TEST(LoopbackCapture, SessionsAreRenewedAfterEightSeconds) {
    auto service = std::make_shared<FakeService>();
    service->read_time = 10ms;
    LoopbackRecorder recorder(1000, 1.0, 16, service);
    const auto started = std::chrono::steady_clock::now();
    recorder.start();
    ASSERT_TRUE(eventually([&] { return service->opens == 2; }, 12000ms));
    const auto renewed_after = std::chrono::steady_clock::now() - started;
    EXPECT_GT(renewed_after, 8s);
    EXPECT_LT(renewed_after, 8500ms);
    EXPECT_EQ(service->closes, 1);
    EXPECT_EQ(service->most_open_streams, 1) << "the old stream is closed before the new one opens";
    ASSERT_TRUE(eventually([&] { return ring_holds(recorder, 2.0F); }));
    EXPECT_FALSE(recorder.error().has_value());
    recorder.stop();
}
