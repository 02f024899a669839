#pragma once
// Writing rendered audio to a file through libsndfile, all or nothing: the
// audio goes to a hidden temporary file in the target folder, which takes the
// final name only once every byte of it has been written and flushed. Any
// failure, and a writer dropped before commit(), removes the temporary file,
// so the folder never holds a partial file under the final name or any other.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tonvela::render {

// Stereo at the renderer's rate (performance.h) in every format.
enum class AudioFormat {
    flac24,     // FLAC, 24-bit samples
    wav24,      // WAV, 24-bit integer samples
    wav_float,  // WAV, 32-bit floating point samples
};

// "flac" or "wav", without the dot.
std::string_view file_extension(AudioFormat format);

// Why a file could not be written. what() is one Spanish line (UTF-8) naming
// the file and the reason, e.g. "no se pudo escribir «/m/coral-igual-C.flac»:
// el disco está lleno".
class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A system error number in Spanish, e.g. ENOSPC -> "el disco está lleno";
// numbers without a translation of their own give the system's text.
std::string describe_system_error(int error_number);

// Whether files can be written in `folder`: no value when a file could be
// created there (it is removed at once); otherwise one Spanish line saying
// why, e.g. "la carpeta «/x» no existe". Any thread.
std::optional<std::string> check_output_folder(const std::filesystem::path& folder);

// Removes from `folder` the temporary files that a render left behind when
// its process was killed (SIGKILL, a crash, a power cut): those whose
// process no longer exists. Those of a running process, this one's included,
// are left alone. Returns how many it removed; never throws.
int remove_abandoned_temporaries(const std::filesystem::path& folder) noexcept;

// One file being written; one thread at a time.
class AudioFileWriter {
public:
    // Creates the temporary file in `path`'s folder. Throws AudioFileError.
    AudioFileWriter(std::filesystem::path path, AudioFormat format);
    // Removes the temporary file unless commit() succeeded.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Appends interleaved stereo frames (left, right, left, ...), nominally in
    // [-1, 1]; integer formats clip what lies beyond. Throws AudioFileError
    // when not every byte reached the file (disk full, file size limit, I/O
    // error); the writer is unusable afterwards.
    void write(std::span<const float> interleaved);

    // Finishes the file, flushes it to the disk and renames it to `path`,
    // replacing a file of that name. Throws AudioFileError, and the temporary
    // file is removed, when any of it fails.
    void commit();

    const std::filesystem::path& path() const { return _path; }
    const std::filesystem::path& temporary_path() const { return _temporary; }
    std::uint64_t frames_written() const { return _frames; }

private:
    struct Output;
    [[noreturn]] void _fail(const std::string& reason);
    void _discard() noexcept;

    std::filesystem::path _path;
    std::filesystem::path _temporary;
    std::unique_ptr<Output> _out;
    std::uint64_t _frames = 0;
    bool _committed = false;
};

}  // namespace tonvela::render
