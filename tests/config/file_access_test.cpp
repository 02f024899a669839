// Why a file cannot be read, as an ordinary user meets it: a folder that may
// not be entered, a file that may not be read, a file that is not there. Root
// passes every permission check, so as root the checks run in a child process
// that has become the unprivileged user "nobody".
#include "config/file_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tonvela {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

std::string answer_for(const fs::path& path) {
    const auto problem = file_read_problem(path);
    return problem ? describe_file_problem(*problem) : "legible";
}

// The answers for `paths`, asked by an unprivileged process.
std::optional<std::vector<std::string>> answers_as_ordinary_user(const std::vector<fs::path>& paths) {
    if (::geteuid() != 0) {
        std::vector<std::string> answers;
        for (const fs::path& path : paths) answers.push_back(answer_for(path));
        return answers;
    }
    std::array<int, 2> pipe_ends{};
    if (::pipe(pipe_ends.data()) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
        std::string all;
        for (const fs::path& path : paths) all += answer_for(path) + '\n';
        const bool written = ::write(pipe_ends[1], all.data(), all.size()) == static_cast<ssize_t>(all.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipe_ends[1]);
    std::string all;
    std::array<char, 4096> buffer{};
    for (ssize_t got = 0; (got = ::read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) all.append(buffer.data(), static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::vector<std::string> answers;
    for (std::size_t start = 0, end = 0; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        answers.push_back(all.substr(start, end - start));
    return answers;
}

class FileAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tonvela-acceso.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Open to everyone, so that only the folders and files below refuse.
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::create_directory(root / "privada");
        std::ofstream(root / "privada" / "tono.sf2") << "RIFF";
        fs::permissions(root / "privada", fs::perms::owner_all);
        std::ofstream(root / "secreto.mid") << "MThd";
        fs::permissions(root / "secreto.mid", fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(root / "abierto.scl") << "! abierto.scl\n";
        fs::permissions(root / "abierto.scl", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                  fs::perms::others_read);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root / "privada", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

TEST_F(FileAccessTest, EachReasonIsToldApartAsAnOrdinaryUserMeetsIt) {
    struct Case {
        fs::path path;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {root / "privada" / "tono.sf2",
         "no se puede abrir: falta permiso para entrar en la carpeta «" + (root / "privada").string() + "»"},
        // Whether it is there cannot be known from outside the folder.
        {root / "privada" / "otro.sf2",
         "no se puede abrir: falta permiso para entrar en la carpeta «" + (root / "privada").string() + "»"},
        {root / "secreto.mid", "no se puede leer: falta permiso de lectura"},
        {root / "falta.scl", "no existe"},
        {root / "abierto.scl" / "dentro.scl", "no existe"},
        {root, "es una carpeta, no un archivo"},
        {"/dev/null", "no es un archivo normal"},
        {root / "abierto.scl", "legible"},
    };
    std::vector<fs::path> paths;
    for (const Case& c : cases) paths.push_back(c.path);
    const auto answers = answers_as_ordinary_user(paths);
    ASSERT_TRUE(answers.has_value()) << "could not ask as an unprivileged user";
    ASSERT_EQ(answers->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path.string());
        EXPECT_EQ((*answers)[i], cases[i].answer);
    }
}

}  // namespace
}  // namespace tonvela
