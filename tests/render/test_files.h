#pragma once
// Small files for the renderer's tests, written and read here independently
// of the program's own code: a Standard MIDI File of timed notes, a scratch
// folder that removes itself, and audio read back through libsndfile.

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tonvela::render::test {

namespace fs = std::filesystem;

// A note from `start` to `end`, in seconds.
struct TimedNote {
    double start;
    double end;
    int note;
    int velocity = 100;
};

// Format 0, 960 ticks per quarter at the default 120 bpm: 1920 ticks a second,
// so times that are multiples of 1/1920 s are exact.
inline void write_midi(const fs::path& path, const std::vector<TimedNote>& notes) {
    constexpr double TICKS_PER_SECOND = 1920.0;
    struct Event {
        std::uint32_t tick;
        bool on;
        int note;
        int velocity;
    };
    std::vector<Event> events;
    for (const TimedNote& n : notes) {
        events.push_back({static_cast<std::uint32_t>(n.start * TICKS_PER_SECOND + 0.5), true, n.note, n.velocity});
        events.push_back({static_cast<std::uint32_t>(n.end * TICKS_PER_SECOND + 0.5), false, n.note, 0});
    }
    // Note-offs first at equal ticks, as a sequencer writes them.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : !a.on && b.on; });
    std::vector<std::uint8_t> track;
    auto vlq = [&](std::uint32_t value) {
        std::uint8_t bytes[4];
        int count = 0;
        do {
            bytes[count++] = static_cast<std::uint8_t>(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        while (count > 0) {
            const std::uint8_t byte = bytes[--count];
            track.push_back(count > 0 ? static_cast<std::uint8_t>(byte | 0x80) : byte);
        }
    };
    std::uint32_t previous = 0;
    for (const Event& e : events) {
        vlq(e.tick - previous);
        previous = e.tick;
        track.push_back(e.on ? 0x90 : 0x80);
        track.push_back(static_cast<std::uint8_t>(e.note));
        track.push_back(static_cast<std::uint8_t>(e.on ? e.velocity : 64));
    }
    vlq(0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::ofstream out(path, std::ios::binary);
    const std::uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    const auto size = static_cast<std::uint32_t>(track.size());
    const std::uint8_t chunk[] = {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(size >> 24),
                                  static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size)};
    out.write(reinterpret_cast<const char*>(chunk), sizeof chunk);
    out.write(reinterpret_cast<const char*>(track.data()), static_cast<std::streamsize>(track.size()));
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        _path = fs::temp_directory_path() / ("tonvela-render-test-" + std::to_string(random()));
        fs::create_directories(_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return _path; }
    // Every entry's name, hidden ones included, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(_path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path _path;
};

struct Audio {
    int rate = 0;
    int channels = 0;
    int format = 0;  // libsndfile's SF_FORMAT_* of the file
    std::vector<float> left;
    std::vector<float> right;
};

inline Audio read_audio(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    if (file == nullptr) return audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (info.channels != 2) return audio;
    for (sf_count_t i = 0; i < read; ++i) {
        audio.left.push_back(interleaved[static_cast<std::size_t>(2 * i)]);
        audio.right.push_back(interleaved[static_cast<std::size_t>(2 * i + 1)]);
    }
    return audio;
}

}  // namespace tonvela::render::test
