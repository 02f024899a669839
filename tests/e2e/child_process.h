#pragma once
// Programs the end-to-end test starts (Xvfb, parec, the program itself,
// xdotool). Each is stopped through its own process id, never by name.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tonvela::e2e {

struct SpawnOptions {
    std::vector<std::string> argv{};
    // NAME=VALUE entries that replace or extend the inherited environment.
    std::vector<std::string> env{};
    // Where the child's stdout and stderr go; /dev/null when empty.
    std::filesystem::path output_file{};
    // When set, the child's stdout is this descriptor instead (stderr still goes to output_file).
    int stdout_fd = -1;
    // When set, the child gets this descriptor as its fd 3 (Xvfb's -displayfd).
    int fd3 = -1;
    // When set, the child's stdin is this descriptor instead of /dev/null (a
    // pipe kept open keeps a program with a shell running).
    int stdin_fd = -1;
};

class ChildProcess {
public:
    ChildProcess() = default;
    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const SpawnOptions& options);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return _pid; }
    bool running() const { return _pid > 0 && !_status; }

    // The raw wait status once the child has ended within `limit`; no value while it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    // SIGTERM, up to 2 s for it to end, then SIGKILL. Does nothing once the child has ended.
    void stop();

private:
    pid_t _pid = -1;
    std::optional<int> _status;
};

// Runs a program to its end. The exit code, or no value when it could not be
// started, was killed by a signal or took longer than `limit` (it is then killed).
std::optional<int> run_to_end(const SpawnOptions& options, std::chrono::milliseconds limit);

// Whether an executable of this name is on PATH.
bool on_path(const std::string& program);

}  // namespace tonvela::e2e
