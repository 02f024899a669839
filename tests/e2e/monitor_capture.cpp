/*
 * Records the default PulseAudio monitor through a parec child that writes mono float samples into
 * a pipe. A background thread turns the bytes into samples appended to a shared vector under a
 * mutex. Other threads poll that growing buffer for its size, copies of a range, or where the
 * level crosses a threshold. The destructor stops parec first, so the reader meets end of file and
 * can be joined.
 */
#include "monitor_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tonvela::e2e {
namespace {

constexpr auto POLL_STEP = std::chrono::milliseconds(10);
// Ten milliseconds of samples at CAPTURE_RATE: the unit wait_for_sound tests.
constexpr std::size_t BLOCK = CAPTURE_RATE / 100;

}  // namespace

MonitorCapture::MonitorCapture(const std::filesystem::path& log_file) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    try {
        // A short fragment, or PulseAudio hands the samples over in bursts of seconds.
        _parec = ChildProcess(SpawnOptions{
            .argv = {"parec", "--format=float32le", "--rate=44100", "--channels=1", "--latency-msec=20",
                     "--device=@DEFAULT_MONITOR@", "--client-name=tonvela-e2e"},
            .output_file = log_file,
            .stdout_fd = fds[1]});
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // If the parent kept its copy of the write end, the pipe would still have a writer after parec
    // ends and the reader would never see end of file.
    close(fds[1]);
    _reader = std::thread([this, fd = fds[0]] { read_loop(fd); });
}

MonitorCapture::~MonitorCapture() {
    // parec's end closes the pipe, which ends the reader.
    _parec.stop();
    if (_reader.joinable()) _reader.join();
}

void MonitorCapture::read_loop(int fd) {
    std::vector<char> pending;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.insert(pending.end(), buffer, buffer + n);
        // A read can end inside a float, so the leftover bytes stay in pending for the next read:
        // 10 bytes give two samples and keep 2.
        const std::size_t whole = pending.size() / sizeof(float);
        std::vector<float> fresh(whole);
        // Copied rather than cast, since the char buffer need not be aligned for float; the lock
        // is then held only for the append.
        std::memcpy(fresh.data(), pending.data(), whole * sizeof(float));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(float)));
        std::lock_guard lock(_mutex);
        _samples.insert(_samples.end(), fresh.begin(), fresh.end());
    }
    close(fd);
}

std::size_t MonitorCapture::size() const {
    std::lock_guard lock(_mutex);
    return _samples.size();
}

bool MonitorCapture::wait_for_size(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(POLL_STEP);
    }
    return true;
}

std::vector<float> MonitorCapture::samples(std::size_t from, std::size_t to) const {
    std::lock_guard lock(_mutex);
    to = std::min(to, _samples.size());
    // The end is clamped to what has arrived, and returning a copy lets callers analyse it without
    // holding the lock.
    if (from >= to) return {};
    return {_samples.begin() + static_cast<std::ptrdiff_t>(from), _samples.begin() + static_cast<std::ptrdiff_t>(to)};
}

void MonitorCapture::save(const std::filesystem::path& path) const {
    std::lock_guard lock(_mutex);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(_samples.data()),
              static_cast<std::streamsize>(_samples.size() * sizeof(float)));
}

std::optional<std::size_t> MonitorCapture::wait_for_sound(std::size_t from, float level,
                                                          std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t block = from;
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            // Only whole blocks counted from `from` are tested, and the cursor keeps its place
            // between polls. The result is the start of the first block with a sample louder than
            // level, so a loud sample 2.5 blocks after from gives from plus 2 blocks.
            for (; block + BLOCK <= _samples.size(); block += BLOCK) {
                const auto begin = _samples.begin() + static_cast<std::ptrdiff_t>(block);
                if (std::any_of(begin, begin + BLOCK, [level](float v) { return std::abs(v) > level; }))
                    return block;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(POLL_STEP);
    }
}

std::optional<std::size_t> MonitorCapture::wait_for_silence(std::size_t from, float level,
                                                            std::chrono::milliseconds quiet_span,
                                                            std::chrono::milliseconds limit) const {
    const std::size_t needed = samples_for(quiet_span);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t run_start = from;
    std::size_t next = from;
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            for (; next < _samples.size(); ++next) {
                // run_start marks where the current quiet run begins, and a loud sample moves it
                // past itself. With needed 3, level 0.1 and samples 0.5, 0, 0, 0 after `from`, it
                // returns from plus 1.
                if (std::abs(_samples[next]) > level) run_start = next + 1;
                else if (next + 1 - run_start >= needed) return run_start;
            }
        }
        // The deadline is checked only after scanning, so a zero limit still examines what has
        // already arrived.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(POLL_STEP);
    }
}

}  // namespace tonvela::e2e
