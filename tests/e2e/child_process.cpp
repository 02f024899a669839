/*
 * Starts helper programs with posix_spawnp, wiring stdin, stdout, stderr and optionally fd 3 to
 * /dev/null, a log file or caller descriptors, and passing the current environment merged with
 * overrides. ChildProcess owns one pid and keeps the wait status once the child is reaped. On
 * destruction or move-assignment it stops a child that still runs. run_to_end spawns and waits
 * with a limit, and on_path searches PATH.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace tonvela::e2e {
namespace {

// Keys each entry by the text before its first '=', so an override replaces the inherited entry of
// that name: inherited DISPLAY=:0 with override DISPLAY=:99 leaves only DISPLAY=:99.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        entries[entry.substr(0, entry.find('='))] = entry;
    }
    for (const auto& entry : overrides) entries[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> result;
    result.reserve(entries.size());
    for (auto& [name, entry] : entries) result.push_back(std::move(entry));
    return result;
}

// The pointers point into the strings' own buffers, so `strings` must outlive the result
// unchanged; the trailing nullptr ends the array as exec expects.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawn(const SpawnOptions& options) {
    if (options.argv.empty()) throw std::runtime_error("spawn: no program");
    auto args = options.argv;
    auto env = merged_environment(options.env);
    auto argv = c_strings(args);
    auto envp = c_strings(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = options.output_file.empty() ? "/dev/null" : options.output_file.string();
    if (options.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Stderr is opened before stdout is set, so the default dup2 below copies this file and both
    // streams share one log; without O_TRUNC, earlier log contents are kept.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, STDOUT_FILENO);
    else posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    if (options.fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, options.fd3, 3);

    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, and the file actions are
    // destroyed before any failure is thrown.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + options.argv[0] + ": " + std::strerror(rc));
    return pid;
}

}  // namespace

ChildProcess::ChildProcess(const SpawnOptions& options) : _pid(spawn(options)) {}

ChildProcess::~ChildProcess() { stop(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : _pid(std::exchange(other._pid, -1)), _status(std::exchange(other._status, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        _pid = std::exchange(other._pid, -1);
        _status = std::exchange(other._status, std::nullopt);
    }
    return *this;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    if (_pid <= 0) return std::nullopt;
    // A reaped pid cannot be waited for again, so the cached status answers every later call.
    if (_status) return _status;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(_pid, &status, WNOHANG);
        if (r == _pid) {
            _status = status;
            return _status;
        }
        // Zero means the child still runs; any error other than EINTR gives up at once.
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::stop() {
    if (_pid <= 0 || _status) return;
    kill(_pid, SIGTERM);
    if (wait_for_exit(std::chrono::seconds(2))) return;
    kill(_pid, SIGKILL);
    wait_for_exit(std::chrono::seconds(2));
}

std::optional<int> run_to_end(const SpawnOptions& options, std::chrono::milliseconds limit) {
    ChildProcess child;
    try {
        // Spawning into a default object lets a start failure return no value; on a timeout, the
        // destructor at return sends SIGTERM and then SIGKILL.
        child = ChildProcess(options);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    const auto status = child.wait_for_exit(limit);
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs(path);
    std::size_t start = 0;
    // The <= lets the segment after the last colon be checked, and empty segments are skipped:
    // "/usr/bin:/bin" (13 characters) yields /usr/bin, then /bin, after which start is 14 and the
    // loop ends.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace tonvela::e2e
