// MIDI input through JACK, from another program's output port to the window's
// hands: on a private JACK server (dummy driver, 256 frames at 44.1 kHz, a
// 5.8 ms period) that this program starts and stops, a JACK client of its own
// (RtMidiOut) plays into the service's own port "Tonvela".
//   - latency: from just before each note-on is sent to (a) its arrival stamp,
//     taken in the MIDI system's callback, and (b) the moment take_events()
//     hands it over on a thread woken by the ready callback, as the GUI
//     thread would be; median, p99 and max over --notes notes sent at
//     irregular intervals, so they fall anywhere in the period;
//   - throughput: 20,000 messages sent as fast as JACK carries them while a
//     thread drains at most 512 per call (end to end, events per second), and
//     the queue alone drained in steps of 512 (events per second).
//
//   midi_input_bench [--notes N] [--no-realtime]
//
// --no-realtime runs the server without realtime priority (the default asks
// for it, as a JACK user's server runs; without the right to it, jackd goes on
// without). Needs jackd (Debian: jackd2).
#include <RtMidi.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "midi_input/event_queue.h"
#include "midi_input/rtmidi_service.h"

extern char** environ;

namespace mi = tonvela::midi_input;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Summary {
    double median = 0, p99 = 0, max = 0;
};

Summary summarise(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
    return {at(0.5), at(0.99), values.back()};
}

pid_t start_jackd(const std::string& name, bool realtime) {
    std::vector<std::string> args = {"jackd"};
    if (!realtime) args.emplace_back("--no-realtime");
    for (const char* a : {"-n", name.c_str(), "-d", "dummy", "-r", "44100", "-p", "256"}) args.emplace_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "jackd", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return failed == 0 ? pid : 0;
}

void stop_jackd(pid_t pid) {
    if (pid == 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

// Wakes a waiting thread when the service's queue gets something.
struct Doorbell {
    std::mutex lock;
    std::condition_variable rung;
    bool ringing = false;

    void ring() {
        {
            const std::lock_guard guard(lock);
            ringing = true;
        }
        rung.notify_one();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock);
        const bool came = rung.wait_for(guard, limit, [this] { return ringing; });
        ringing = false;
        return came;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int notes = 1000;
    bool realtime = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--notes") == 0 && i + 1 < argc) notes = std::max(10, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-realtime") == 0) realtime = false;
        else {
            std::fprintf(stderr, "usage: midi_input_bench [--notes N] [--no-realtime]\n");
            return 2;
        }
    }

    const std::string server = "tonvela-bench-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    const pid_t jackd = start_jackd(server, realtime);
    if (jackd == 0) {
        std::fprintf(stderr, "midi_input_bench: could not start jackd (apt-get install jackd2)\n");
        return 1;
    }
    int status = 0;
    {
        mi::RtMidiInputService::Options options;
        options.use_alsa = false;
        options.client_name = "TonvelaBench";
        mi::RtMidiInputService service(options);
        for (int i = 0; i < 100 && service.unavailable_reason(); ++i) {
            std::this_thread::sleep_for(100ms);
            service.check();
        }
        if (const auto why = service.unavailable_reason()) {
            std::fprintf(stderr, "midi_input_bench: the private JACK server did not come up: %s\n", why->c_str());
            stop_jackd(jackd);
            return 1;
        }
        service.open_own_port();
        Doorbell doorbell;
        service.set_events_ready([&doorbell] { doorbell.ring(); });

        RtMidiOut out(RtMidi::UNIX_JACK, "EmisorBench");
        bool connected = false;
        for (unsigned i = 0; i < out.getPortCount() && !connected; ++i) {
            if (out.getPortName(i) == "TonvelaBench:TonvelaBench") {
                out.openPort(i, "salida");
                connected = true;
            }
        }
        if (!connected) {
            std::fprintf(stderr, "midi_input_bench: the own port did not show\n");
            status = 1;
        } else {
            std::this_thread::sleep_for(200ms);
            // Latency, one note at a time.
            std::vector<double> to_arrival;
            std::vector<double> to_take;
            std::mt19937 random(7);
            int lost = 0;
            for (int n = 0; n < notes; ++n) {
                std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 6000));
                const unsigned char note_on[3] = {0x90, static_cast<unsigned char>(n % 128), 100};
                const auto sent = Clock::now();
                out.sendMessage(note_on, 3);
                std::vector<mi::MidiEvent> got;
                while (got.empty() && doorbell.wait(1000ms)) got = service.take_events();
                const auto taken = Clock::now();
                if (got.empty()) {
                    ++lost;
                    continue;
                }
                to_arrival.push_back(ms_between(sent, got.front().arrival));
                to_take.push_back(ms_between(sent, taken));
            }
            const Summary arrival = summarise(to_arrival);
            const Summary take = summarise(to_take);
            std::printf("JACK server: dummy driver, 256 frames at 44100 Hz (period 5.805 ms), %s\n",
                        realtime ? "realtime requested" : "no realtime");
            std::printf("notes measured: %zu (lost %d)\n", to_take.size(), lost);
            std::printf("latency to arrival stamp, ms (median p99 max): %.3f %.3f %.3f\n", arrival.median, arrival.p99,
                        arrival.max);
            std::printf("latency to take_events, ms (median p99 max): %.3f %.3f %.3f\n", take.median, take.p99, take.max);

            // A flood end to end, drained 512 at a time on another thread.
            constexpr int FLOOD = 20000;
            constexpr int BURST = 500;
            const auto received_before = service.stats().received;
            std::atomic<std::size_t> drained{0};
            std::atomic<bool> stop{false};
            std::thread drainer([&] {
                while (!stop) {
                    const auto events = service.take_events(512);
                    drained += events.size();
                    if (events.empty()) doorbell.wait(5ms);
                }
            });
            const auto flood_start = Clock::now();
            for (int sent = 0; sent < FLOOD;) {
                for (const int end = sent + BURST; sent < end; ++sent) {
                    const unsigned char message[3] = {static_cast<unsigned char>(sent % 2 ? 0x80 : 0x90),
                                                      static_cast<unsigned char>(36 + (sent / 2) % 48), 100};
                    out.sendMessage(message, 3);
                }
                const auto limit = Clock::now() + 2s;
                while (service.stats().received - received_before < static_cast<std::uint64_t>(sent) && Clock::now() < limit) {
                    std::this_thread::sleep_for(100us);
                }
            }
            const auto limit = Clock::now() + 5s;
            while (drained < static_cast<std::size_t>(FLOOD) && Clock::now() < limit) std::this_thread::sleep_for(100us);
            const auto flood_end = Clock::now();
            stop = true;
            drainer.join();
            const mi::QueueStats stats = service.stats();
            std::printf("flood of %d: %zu drained, %llu dropped, end to end %.0f events/s\n", FLOOD, drained.load(),
                        static_cast<unsigned long long>(stats.dropped + stats.dropped_releases),
                        static_cast<double>(drained.load()) / (ms_between(flood_start, flood_end) / 1000.0));
        }
    }
    {
        // The queue alone: full, then drained in steps of 512.
        mi::MidiEventQueue queue;
        std::vector<double> rates;
        std::vector<mi::MidiEvent> step;
        for (int round = 0; round < 201; ++round) {
            for (std::size_t i = 0; i < queue.capacity(); ++i) {
                const std::uint8_t bytes[3] = {0x90, static_cast<std::uint8_t>(i % 128), 100};
                queue.push(mi::MidiEvent::from_bytes(bytes, 1));
            }
            const auto start = Clock::now();
            std::size_t taken = 0;
            while (!queue.empty()) {
                step.clear();
                taken += queue.take_into(step, 512);
            }
            rates.push_back(static_cast<double>(taken) / (ms_between(start, Clock::now()) / 1000.0));
        }
        std::printf("queue drained in steps of 512, events/s (median): %.0f\n", summarise(rates).median);
    }
    stop_jackd(jackd);
    return status;
}
