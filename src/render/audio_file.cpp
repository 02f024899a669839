#include "render/audio_file.h"

#include "render/performance.h"

#include <sndfile.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonvela::render {
namespace {

constexpr int CHANNELS = 2;
// Attempts at a free temporary name before giving up; another process would
// have to be racing us with the same names for more than one to be needed.
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

std::string quoted(const std::filesystem::path& path) { return "«" + path.string() + "»"; }

int sndfile_format(AudioFormat format) {
    switch (format) {
        case AudioFormat::flac24: return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
        case AudioFormat::wav24: return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        case AudioFormat::wav_float: return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    }
    return 0;
}

// Hidden, so that a file manager showing the folder meanwhile does not offer
// a half-written file; short, so that a long final name cannot push it past
// the file system's name limit. Unique within the process by the counter and
// across processes by the pid; O_EXCL settles any clash that is left.
std::filesystem::path temporary_name(unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return ".tonvela-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1) + attempt) + ".part";
}

// The created file's descriptor, or -errno.
int create_temporary(const std::filesystem::path& folder, std::filesystem::path& created) {
    int error = 0;
    for (unsigned attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        const std::filesystem::path candidate = folder / temporary_name(attempt);
        // 0666: the finished file gets the permissions the user's umask gives
        // any new file, as a file saved by any other program would.
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = candidate;
            return fd;
        }
        error = errno;
        if (error != EEXIST) break;
    }
    return -error;
}

// The pid in a temporary name ".tonvela-<pid>-<n>.part"; 0 for any other name.
pid_t temporary_owner(const std::string& name) {
    constexpr std::string_view PREFIX = ".tonvela-";
    constexpr std::string_view SUFFIX = ".part";
    if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return 0;
    const std::string middle = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 9) return 0;
    pid_t pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (middle[i] < '0' || middle[i] > '9') return 0;
        pid = pid * 10 + (middle[i] - '0');
    }
    for (std::size_t i = dash + 1; i < middle.size(); ++i) {
        if (middle[i] < '0' || middle[i] > '9') return 0;
    }
    return dash + 1 < middle.size() ? pid : 0;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

int remove_abandoned_temporaries(const std::filesystem::path& folder) noexcept {
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const pid_t owner = temporary_owner(it->path().filename().string());
        // EPERM: alive, another user's.
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored) && std::filesystem::remove(it->path(), ignored)) ++removed;
    }
    return removed;
}

std::string_view file_extension(AudioFormat format) {
    return format == AudioFormat::flac24 ? "flac" : "wav";
}

std::string describe_system_error(int error_number) {
    switch (error_number) {
        case ENOSPC: return "el disco está lleno";
        case EDQUOT: return "se agotó la cuota de disco";
        case EFBIG: return "el archivo supera el tamaño máximo permitido";
        case EACCES:
        case EPERM: return "no hay permiso para escribir";
        case EROFS: return "el sistema de archivos es de solo lectura";
        case ENOENT: return "la carpeta no existe";
        case ENOTDIR: return "la ruta no es una carpeta";
        case EISDIR: return "ya existe una carpeta con ese nombre";
        case ENAMETOOLONG: return "el nombre es demasiado largo";
        case EIO: return "error de entrada y salida del disco";
        default: return "error del sistema: " + std::generic_category().message(error_number);
    }
}

std::optional<std::string> check_output_folder(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (!std::filesystem::exists(status)) return "la carpeta " + quoted(folder) + " no existe";
    if (!std::filesystem::is_directory(status)) return quoted(folder) + " no es una carpeta";
    std::filesystem::path probe;
    const int fd = create_temporary(folder, probe);
    if (fd < 0) return "no se puede escribir en la carpeta " + quoted(folder) + ": " + describe_system_error(-fd);
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

// libsndfile writes through these callbacks rather than a descriptor of its
// own, so that every failed write is seen here, including those made while
// libsndfile finishes the file in sf_close, which it does not report.
struct AudioFileWriter::Output {
    int fd = -1;
    int error = 0;  // the first errno of a failed call, 0 while all went well
    SNDFILE* file = nullptr;

    void note(int error_number) {
        if (error == 0) error = error_number != 0 ? error_number : EIO;
    }

    static Output& of(void* data) { return *static_cast<Output*>(data); }

    static sf_count_t length(void* data) {
        struct stat info {};
        if (::fstat(of(data).fd, &info) != 0) {
            of(data).note(errno);
            return -1;
        }
        return info.st_size;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* data) {
        const off_t position = ::lseek(of(data).fd, static_cast<off_t>(offset), whence);
        if (position < 0) of(data).note(errno);
        return position;
    }
    static sf_count_t tell(void* data) { return seek(0, SEEK_CUR, data); }
    static sf_count_t read(void* buffer, sf_count_t count, void* data) {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(of(data).fd, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) of(data).note(errno);
            if (n <= 0) break;
            done += n;
        }
        return done;
    }
    static sf_count_t write(const void* buffer, sf_count_t count, void* data) {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n =
                ::write(of(data).fd, static_cast<const char*>(buffer) + done, static_cast<std::size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                of(data).note(n < 0 ? errno : ENOSPC);
                break;
            }
            done += n;
        }
        return done;
    }
};

AudioFileWriter::AudioFileWriter(std::filesystem::path path, AudioFormat format)
    : _path(std::move(path)), _out(std::make_unique<Output>()) {
    const int fd = create_temporary(folder_of(_path), _temporary);
    if (fd < 0) {
        throw AudioFileError("no se pudo escribir " + quoted(_path) + ": " + describe_system_error(-fd));
    }
    _out->fd = fd;

    SF_VIRTUAL_IO io{};
    io.get_filelen = &Output::length;
    io.seek = &Output::seek;
    io.read = &Output::read;
    io.write = &Output::write;
    io.tell = &Output::tell;
    SF_INFO info{};
    info.samplerate = SAMPLE_RATE;
    info.channels = CHANNELS;
    info.format = sndfile_format(format);
    _out->file = sf_open_virtual(&io, SFM_WRITE, &info, _out.get());
    if (_out->file == nullptr) {
        _fail(_out->error != 0 ? describe_system_error(_out->error)
                               : std::string("libsndfile: ") + sf_strerror(nullptr));
    }
    // Integer formats: a sample beyond full scale is clipped, never wrapped
    // round to the opposite sign.
    (void)sf_command(_out->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter() {
    if (!_committed) _discard();
}

void AudioFileWriter::write(std::span<const float> interleaved) {
    if (_out->file == nullptr) throw AudioFileError("no se pudo escribir " + quoted(_path) + ": el archivo ya está cerrado");
    const auto frames = static_cast<sf_count_t>(interleaved.size() / CHANNELS);
    const sf_count_t written = sf_writef_float(_out->file, interleaved.data(), frames);
    if (written != frames || _out->error != 0 || sf_error(_out->file) != SF_ERR_NO_ERROR) {
        _fail(_out->error != 0 ? describe_system_error(_out->error)
                               : std::string("libsndfile: ") + sf_strerror(_out->file));
    }
    _frames += static_cast<std::uint64_t>(frames);
}

void AudioFileWriter::commit() {
    if (_out->file == nullptr) throw AudioFileError("no se pudo escribir " + quoted(_path) + ": el archivo ya está cerrado");
    const int closed = sf_close(std::exchange(_out->file, nullptr));
    if (_out->error != 0) _fail(describe_system_error(_out->error));
    if (closed != 0) _fail(std::string("libsndfile: ") + sf_error_number(closed));
    // The data must be on the disk before the name points at it, or a crash
    // could leave a finished-looking file of zeros.
    if (::fsync(_out->fd) != 0) _fail(describe_system_error(errno));
    const int fd = std::exchange(_out->fd, -1);
    if (::close(fd) != 0) _fail(describe_system_error(errno));
    if (::rename(_temporary.c_str(), _path.c_str()) != 0) _fail(describe_system_error(errno));
    _committed = true;
}

void AudioFileWriter::_fail(const std::string& reason) {
    _discard();
    throw AudioFileError("no se pudo escribir " + quoted(_path) + ": " + reason);
}

void AudioFileWriter::_discard() noexcept {
    if (_out->file != nullptr) (void)sf_close(std::exchange(_out->file, nullptr));
    if (_out->fd >= 0) (void)::close(std::exchange(_out->fd, -1));
    if (!_temporary.empty()) (void)::unlink(_temporary.c_str());
}

}  // namespace tonvela::render
