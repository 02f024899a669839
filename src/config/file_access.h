#pragma once
// Why a file the user named cannot be read, told apart the way the system
// tells it (errno): a file that is not there is not a file in a folder the
// user may not enter, nor one the user may not read. Plain C++, no Qt: the
// command line, the Scala reader and the SoundFont check share it.

#include <filesystem>
#include <optional>
#include <string>

namespace tonvela {

struct FileProblem {
    enum class Kind {
        missing,        // nothing at that path (ENOENT, ENOTDIR)
        folder_locked,  // a folder on the way may not be entered (EACCES on the path)
        is_folder,      // a folder, not a file
        not_regular,    // a FIFO, a device, a socket
        unreadable,     // the file may not be read (EACCES/EPERM when opening it)
        other,          // any other failure of the system
    };
    Kind kind = Kind::other;
    // folder_locked: the first folder of the path that may not be entered,
    // when it could be found (empty otherwise).
    std::filesystem::path locked_folder;
    // other: the system's error number.
    int error_number = 0;
};

// No value for a regular file that opens for reading. Never blocks: a FIFO
// is refused without being opened. Any thread.
std::optional<FileProblem> file_read_problem(const std::filesystem::path& path);

// The problem as the end of a Spanish sentence about the file ("el archivo
// MIDI «x» " + ...): "no existe", "no se puede abrir: falta permiso para
// entrar en la carpeta «/srv/privado»", "es una carpeta, no un archivo", "no es
// un archivo normal", "no se puede leer: falta permiso de lectura", "no se
// puede abrir (error del sistema 5)".
std::string describe_file_problem(const FileProblem& problem);

}  // namespace tonvela
