/*
 * Checks a path cheaply before a SoundFont loader sees it. A stat sorts out missing and
 * non-regular paths. Then comes a non-blocking open, an fstat of the opened descriptor, a read of
 * the 12-byte RIFF header, and a walk over the top-level chunk headers inside the declared RIFF
 * size. Only chunk headers and each LIST's four-byte kind are read, so the cost does not grow with
 * the file, and the first problem found is returned. describe_soundfont_problem turns any result
 * into the Spanish phrase that ends a sentence about the file.
 */
#include "synth_engine/soundfont_file.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonvela::synth {

namespace {

// Owns one file descriptor and closes it when the scope ends, so every early return in
// check_soundfont_file releases it. A negative value from a failed open is held but never closed.
// Copying is deleted so that no two owners close the same descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

// Reads exactly size bytes at offset, looping over short reads and retrying when EINTR interrupts
// the call. It returns false on any other error, or when end of file (pread returning 0) comes
// before size bytes. pread leaves the file position alone, so callers pass absolute offsets.
bool read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Builds a 32-bit value from four bytes, least significant first, as RIFF stores sizes. For
// example, bytes 0x10 0x00 0x00 0x00 give 16 on any host byte order.
std::uint32_t little_endian(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8U) |
           (static_cast<std::uint32_t>(p[2]) << 16U) | (static_cast<std::uint32_t>(p[3]) << 24U);
}

// The RIFF header is "RIFF", a 4-byte size and the 4-byte form type; a chunk header is a 4-byte id
// and a 4-byte size.
constexpr std::uint64_t RIFF_HEADER_BYTES = 12;
constexpr std::uint64_t CHUNK_HEADER_BYTES = 8;

}  // namespace

std::optional<SoundFontProblem> check_soundfont_file(const std::filesystem::path& path) noexcept {
    struct stat info {};
    // ENOENT or ENOTDIR means the path or one of its folders is absent. Any other stat failure,
    // such as a denied search permission, counts as unreadable.
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? SoundFontProblem::missing : SoundFontProblem::unreadable;
    }
    if (!S_ISREG(info.st_mode)) return SoundFontProblem::not_a_file;

    // O_NONBLOCK: should the path have become a FIFO since the stat, opening
    // it must not wait for a writer.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return SoundFontProblem::unreadable;
    // Checks the type again on the descriptor itself, since the path may name something else by
    // the time it is opened.
    if (::fstat(fd.get(), &info) != 0) return SoundFontProblem::unreadable;
    if (!S_ISREG(info.st_mode)) return SoundFontProblem::not_a_file;
    const auto file_size = static_cast<std::uint64_t>(info.st_size);

    std::array<unsigned char, RIFF_HEADER_BYTES> header{};
    if (file_size < RIFF_HEADER_BYTES || !read_at(fd.get(), 0, header.data(), header.size()))
        return SoundFontProblem::not_soundfont;
    if (std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + 8, "sfbk", 4) != 0)
        return SoundFontProblem::not_soundfont;
    // The RIFF size counts everything after the 8-byte id and size field, so adding 8 gives the
    // length the file claims; a size of 1000 declares 1008 bytes. A file longer than declared
    // passes; only a shorter one is truncated.
    const std::uint64_t declared = CHUNK_HEADER_BYTES + little_endian(header.data() + 4);
    if (declared > file_size) return SoundFontProblem::truncated;

    bool info_list = false;
    bool sample_list = false;
    bool preset_list = false;
    // Walks the top-level chunks from just after the form type up to the declared end. Each header
    // and each body must fit inside that end.
    for (std::uint64_t at = RIFF_HEADER_BYTES; at < declared;) {
        // Room for the 8-byte header plus the 4-byte kind that follows it in a LIST.
        std::array<unsigned char, CHUNK_HEADER_BYTES + 4> chunk{};
        if (at + CHUNK_HEADER_BYTES > declared || !read_at(fd.get(), at, chunk.data(), CHUNK_HEADER_BYTES))
            return SoundFontProblem::truncated;
        const std::uint64_t size = little_endian(chunk.data() + 4);
        // All in 64 bits: at stays within declared, and size is below 2^32, so the sum cannot
        // wrap.
        if (at + CHUNK_HEADER_BYTES + size > declared) return SoundFontProblem::truncated;
        if (std::memcmp(chunk.data(), "LIST", 4) == 0) {
            // A LIST whose body is too short to hold its kind, or whose kind cannot be read,
            // counts as damaged, not truncated.
            if (size < 4 || !read_at(fd.get(), at + CHUNK_HEADER_BYTES, chunk.data() + CHUNK_HEADER_BYTES, 4))
                return SoundFontProblem::damaged;
            const unsigned char* kind = chunk.data() + CHUNK_HEADER_BYTES;
            // The flags only accumulate, so the three lists may appear in any order and repeats
            // are accepted. Chunks other than LIST are skipped unread.
            info_list = info_list || std::memcmp(kind, "INFO", 4) == 0;
            sample_list = sample_list || std::memcmp(kind, "sdta", 4) == 0;
            preset_list = preset_list || std::memcmp(kind, "pdta", 4) == 0;
        }
        // RIFF chunks are padded to an even size.
        at += CHUNK_HEADER_BYTES + size + (size & 1U);
    }
    if (!info_list || !sample_list || !preset_list) return SoundFontProblem::damaged;
    return std::nullopt;
}

// The trailing return covers a value outside the enumerators, which no case matches.
std::string describe_soundfont_problem(SoundFontProblem problem) {
    switch (problem) {
        case SoundFontProblem::missing: return "no existe";
        case SoundFontProblem::not_a_file: return "no es un archivo normal (es una carpeta, una tubería o un dispositivo)";
        case SoundFontProblem::unreadable: return "no se puede leer (faltan permisos o no se pudo abrir)";
        case SoundFontProblem::not_soundfont: return "no es un SoundFont (.sf2)";
        case SoundFontProblem::truncated: return "está incompleto: el archivo es más corto de lo que declara su cabecera";
        case SoundFontProblem::damaged: return "está dañado: su estructura no es la de un SoundFont";
        case SoundFontProblem::refused: return "está dañado: FluidSynth no pudo leer sus instrumentos";
        case SoundFontProblem::cancelled: return "no se terminó de cargar";
    }
    return "no se pudo cargar";
}

}  // namespace tonvela::synth
