#pragma once
// A PulseAudio daemon of one test's own, whose only sink (so the default) is
// a null sink: a test may stop and start it again, as a user's sound server
// restarts, without disturbing the suite's shared server. Clients reach it
// through address(), for PULSE_SERVER. Started and stopped by its process id.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace tonvela::test {

class PrivateSoundServer {
public:
    PrivateSoundServer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tonvela-pulse.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) _folder = pattern;
    }
    ~PrivateSoundServer() {
        stop();
        std::error_code ignored;
        if (!_folder.empty()) std::filesystem::remove_all(_folder, ignored);
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    std::string address() const { return "unix:" + socket().string(); }

    // Starts the daemon and waits, at most `limit`, until its socket is there.
    // False when it could not be started (no pulseaudio installed) or in time.
    bool start(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        if (_folder.empty() || _pid > 0) return false;
        std::vector<std::string> arguments = {
            "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket().string(),
            "--load=module-null-sink sink_name=private_sink",
            "--log-target=file:" + (_folder / "pulse.log").string()};
        std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + _folder.string()};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string(*entry).rfind("XDG_RUNTIME_DIR=", 0) != 0) environment.emplace_back(*entry);
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = ::posix_spawnp(&pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;
        _pid = pid;

        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(socket())) return true;
            int status = 0;
            if (::waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = 0;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Ends the daemon (SIGTERM, as a restart does) and waits for it.
    void stop() {
        if (_pid <= 0) return;
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = 0;
        std::error_code ignored;
        std::filesystem::remove(socket(), ignored);
    }

private:
    std::filesystem::path socket() const { return _folder / "native"; }

    std::filesystem::path _folder;
    pid_t _pid = 0;
};

}  // namespace tonvela::test
