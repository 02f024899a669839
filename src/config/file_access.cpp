/*
 * Tells whether a path can be opened for reading and, if not, why, in a FileProblem kind with its
 * errno, then turns that into Spanish text. file_read_problem stats the path, rejects folders and
 * non-regular files, and then probes with a real open that it closes at once. When stat answers
 * EACCES, it walks the path's folders to name the one that cannot be entered.
 * describe_file_problem words each kind, and for the kind other it picks the text by the error
 * number.
 */
#include "config/file_access.h"

#include <cerrno>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonvela {

namespace {

// The first folder on the way to `path` that the process may not enter. The
// whole path answered EACCES, so one of them is it; none found when the
// permissions changed meanwhile.
std::filesystem::path first_locked_folder(const std::filesystem::path& path) {
    std::error_code ignored;
    // Made absolute so the walk tests every folder from the root; if that fails, the empty result
    // makes the message name no folder.
    const std::filesystem::path whole = std::filesystem::absolute(path, ignored);
    if (ignored) return {};
    std::filesystem::path folder;
    for (auto part = whole.begin(); part != whole.end(); ++part) {
        // The last part is the file itself, whose own permissions do not block entering the path,
        // so only the folders before it are tested.
        if (std::next(part) == whole.end()) break;  // the file itself
        folder /= *part;
        // Only EACCES marks a folder as locked; any other failure of access() is passed over and
        // the walk goes on.
        if (::access(folder.c_str(), X_OK) != 0 && errno == EACCES) return folder;
    }
    return {};
}

std::string quoted(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return "«" + std::string(reinterpret_cast<const char*>(text.data()), text.size()) + "»";
}

}  // namespace

std::optional<FileProblem> file_read_problem(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        // ENOTDIR means some part of the path is a file, not a folder, so the path is reported as
        // missing.
        if (error == ENOENT || error == ENOTDIR) return FileProblem{FileProblem::Kind::missing, {}, error};
        if (error == EACCES) return FileProblem{FileProblem::Kind::folder_locked, first_locked_folder(path), error};
        return FileProblem{FileProblem::Kind::other, {}, error};
    }
    if (S_ISDIR(info.st_mode)) return FileProblem{FileProblem::Kind::is_folder, {}, 0};
    if (!S_ISREG(info.st_mode)) return FileProblem{FileProblem::Kind::not_regular, {}, 0};
    // O_NONBLOCK: should the path have become a FIFO since the stat, opening
    // it must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) return FileProblem{FileProblem::Kind::unreadable, {}, error};
        if (error == ENOENT) return FileProblem{FileProblem::Kind::missing, {}, error};
        return FileProblem{FileProblem::Kind::other, {}, error};
    }
    ::close(fd);
    return std::nullopt;
}

std::string describe_file_problem(const FileProblem& problem) {
    switch (problem.kind) {
        case FileProblem::Kind::missing: return "no existe";
        case FileProblem::Kind::folder_locked:
            return problem.locked_folder.empty()
                       ? "no se puede abrir: falta permiso para entrar en una de sus carpetas"
                       : "no se puede abrir: falta permiso para entrar en la carpeta " + quoted(problem.locked_folder);
        case FileProblem::Kind::is_folder: return "es una carpeta, no un archivo";
        case FileProblem::Kind::not_regular: return "no es un archivo normal";
        case FileProblem::Kind::unreadable: return "no se puede leer: falta permiso de lectura";
        case FileProblem::Kind::other: break;
    }
    // Only the kind other reaches here; EMFILE and ENFILE share one text, and an unlisted errno is
    // shown by its number.
    switch (problem.error_number) {
        case ELOOP: return "no se puede abrir: hay demasiados enlaces simbólicos en la ruta";
        case ENAMETOOLONG: return "no se puede abrir: el nombre es demasiado largo";
        case EIO: return "no se puede abrir: error de entrada y salida del disco";
        case EMFILE:
        case ENFILE: return "no se puede abrir: hay demasiados archivos abiertos";
        default: return "no se puede abrir (error del sistema " + std::to_string(problem.error_number) + ")";
    }
}

}  // namespace tonvela
