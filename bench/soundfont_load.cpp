// What loading a SoundFont costs the window: the GUI thread's longest stall
// (the largest gap between ticks of a 1 ms timer on it; the aim is at most
// 50 ms for FluidR3_GM), the time until the new SoundFont plays, and the
// process's memory. Two files: FluidR3_GM (142 MiB) and a SoundFont of at
// least 1 GiB of samples, which nothing packaged provides, so it is written
// here once (a sine in 128 one-key zones) and kept in the data folder.
//
// Three ways, each run in a fresh process (so that VmHWM, a high-water mark,
// is that case's own) and interleaved so that a drift of the machine touches
// them alike:
//   - loader: session::SoundFontLoader reads on its worker thread while the
//     GUI thread's event loop runs, as the window does; then it switches back
//     to the sine SoundFont, which frees the large one on the GUI thread;
//   - on GUI: engine.load_soundfont(path) called from the event loop, the way
//     before the loader (its stall is its whole duration);
//   - read only: SynthEngine::read_soundfont on the main thread, no Qt, then
//     use_soundfont and dropping the engine, each timed.
// Every case plays a note from the loaded SoundFont afterwards: a silent one
// fails the run (the generated file must be one FluidSynth really plays).
// Page cache warm (the file read once before) and, where posix_fadvise can
// drop it, cold; the share of the file still cached is shown. Medians of
// --runs runs. Prints figures; asserts nothing else.
//
//   soundfont_load [--data DIR] [--gm PATH] [--sine PATH] [--big-mib N]
//                  [--runs N] [--no-cold] [--no-big]    (defaults: 1024 MiB, 5 runs)
//
// --data: where the large file is kept (default <build>/bench-data); it is
// written only when missing or of the wrong size. Needs no display
// (QT_QPA_PLATFORM=offscreen unless set otherwise).
#include <QApplication>
#include <QTimer>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/soundfont_tasks.h"
#include "synth_engine/engine.h"

using namespace tonvela;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Figures = std::map<std::string, double, std::less<>>;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// Qt sets the C locale from the environment; the parent reads these back.
std::string number(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return {text, result.ptr};
}

struct Memory {
    double rss_mib = 0.0;
    double hwm_mib = 0.0;  // the process's peak resident memory so far
};

Memory memory() {
    Memory m;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        const auto kib = [&] { return std::strtod(line.c_str() + line.find(':') + 1, nullptr) / 1024.0; };
        if (line.starts_with("VmRSS:")) m.rss_mib = kib();
        if (line.starts_with("VmHWM:")) m.hwm_mib = kib();
    }
    return m;
}

// ---- the large SoundFont ------------------------------------------------------

// Little-endian bytes of the RIFF structure, as the SoundFont 2.04 format lays them out.
class Bytes {
public:
    void u8(std::uint8_t v) { data.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v & 0xFF));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void fourcc(const char* id) { data.insert(data.end(), id, id + 4); }
    void name(std::string_view text) {  // the format's fixed 20-byte names
        for (std::size_t i = 0; i < 20; ++i) u8(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    void zstr(std::string_view text) {  // zero-terminated, even length
        data.insert(data.end(), text.begin(), text.end());
        u8(0);
        if (data.size() % 2 != 0) u8(0);
    }
    void sub(const char* id, const Bytes& body) {
        fourcc(id);
        u32(static_cast<std::uint32_t>(body.data.size()));
        data.insert(data.end(), body.data.begin(), body.data.end());
        if (body.data.size() % 2 != 0) u8(0);
    }
    void list(const char* kind, const Bytes& body) {
        Bytes inner;
        inner.fourcc(kind);
        inner.data.insert(inner.data.end(), body.data.begin(), body.data.end());
        sub("LIST", inner);
    }
    std::vector<std::uint8_t> data;
};

constexpr int BIG_SAMPLES = 128;  // one per key, as a multi-sampled instrument has
constexpr std::uint32_t BIG_RATE = 44100;
constexpr std::uint32_t LOOP_POINTS = 2205;  // 22 whole cycles of 440 Hz at 44.1 kHz
constexpr int LOOP_CYCLES = 22;
constexpr std::uint32_t TRAILING_ZEROS = 46;  // the format's minimum after each sample
constexpr std::uint8_t BIG_ROOT_KEY = 69;

struct BigLayout {
    std::uint32_t loops_per_sample = 0;
    std::uint32_t points() const { return loops_per_sample * LOOP_POINTS; }
    std::uint32_t stride() const { return points() + TRAILING_ZEROS; }
    std::uint64_t smpl_bytes() const { return std::uint64_t{2} * BIG_SAMPLES * stride(); }
};

BigLayout big_layout(std::uint64_t sample_mib) {
    const std::uint64_t per_sample_points = (sample_mib << 20) / 2 / BIG_SAMPLES;
    BigLayout layout;
    layout.loops_per_sample =
        static_cast<std::uint32_t>((per_sample_points - TRAILING_ZEROS + LOOP_POINTS - 1) / LOOP_POINTS);
    return layout;
}

Bytes big_info(std::uint64_t sample_mib) {
    Bytes version;
    version.u16(2);
    version.u16(1);
    Bytes engine;
    engine.zstr("EMU8000");
    Bytes name;
    name.zstr("Tonvela benchmark, " + std::to_string(sample_mib) + " MiB of samples");
    Bytes body;
    body.sub("ifil", version);
    body.sub("isng", engine);
    body.sub("INAM", name);
    return body;
}

// Bank 0 program 0: one instrument whose zone for key k plays sample k, a
// looped 440 Hz sine that key tracking moves to the key's pitch.
Bytes big_presets(const BigLayout& layout) {
    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    const auto preset = [&](std::string_view label, std::uint16_t bag) {
        phdr.name(label);
        phdr.u16(0);  // program
        phdr.u16(0);  // bank
        phdr.u16(bag);
        phdr.u32(0);
        phdr.u32(0);
        phdr.u32(0);
    };
    preset("Big sine", 0);
    preset("EOP", 1);
    pbag.u16(0);
    pbag.u16(0);
    pbag.u16(1);
    pbag.u16(0);
    for (int i = 0; i < 5; ++i) pmod.u16(0);
    pgen.u16(41);  // instrument
    pgen.u16(0);
    pgen.u32(0);

    constexpr std::uint16_t GENERATORS_PER_ZONE = 3;
    for (int key = 0; key < BIG_SAMPLES; ++key) {
        igen.u16(43);  // key range: this key alone
        igen.u8(static_cast<std::uint8_t>(key));
        igen.u8(static_cast<std::uint8_t>(key));
        igen.u16(54);  // sample modes: loop continuously
        igen.u16(1);
        igen.u16(53);  // sample id, last as the format requires
        igen.u16(static_cast<std::uint16_t>(key));
        ibag.u16(static_cast<std::uint16_t>(key * GENERATORS_PER_ZONE));
        ibag.u16(0);
    }
    igen.u32(0);
    ibag.u16(static_cast<std::uint16_t>(BIG_SAMPLES * GENERATORS_PER_ZONE));
    ibag.u16(0);
    for (int i = 0; i < 5; ++i) imod.u16(0);
    inst.name("Big sine");
    inst.u16(0);
    inst.name("EOI");
    inst.u16(BIG_SAMPLES);

    for (int key = 0; key < BIG_SAMPLES; ++key) {
        const std::uint32_t start = static_cast<std::uint32_t>(key) * layout.stride();
        const std::uint32_t end = start + layout.points();
        shdr.name("Sine " + std::to_string(key));
        shdr.u32(start);
        shdr.u32(end);
        // The loop ends one loop before the sample does: the format wants
        // points on both sides of it.
        shdr.u32(end - 2 * LOOP_POINTS);
        shdr.u32(end - LOOP_POINTS);
        shdr.u32(BIG_RATE);
        shdr.u8(BIG_ROOT_KEY);
        shdr.u8(0);
        shdr.u16(0);
        shdr.u16(1);  // mono
    }
    shdr.name("EOS");
    for (int i = 0; i < 5; ++i) shdr.u32(0);
    shdr.u16(0);
    shdr.u16(0);
    shdr.u16(0);

    Bytes body;
    body.sub("phdr", phdr);
    body.sub("pbag", pbag);
    body.sub("pmod", pmod);
    body.sub("pgen", pgen);
    body.sub("inst", inst);
    body.sub("ibag", ibag);
    body.sub("imod", imod);
    body.sub("igen", igen);
    body.sub("shdr", shdr);
    return body;
}

std::uint64_t big_file_size(std::uint64_t sample_mib) {
    const BigLayout layout = big_layout(sample_mib);
    Bytes info;
    info.list("INFO", big_info(sample_mib));
    Bytes presets;
    presets.list("pdta", big_presets(layout));
    // "RIFF" size "sfbk", INFO, "LIST" size "sdta" "smpl" size <samples>, pdta.
    return 12 + info.data.size() + 20 + layout.smpl_bytes() + presets.data.size();
}

bool write_all(std::FILE* file, const void* data, std::size_t size) { return std::fwrite(data, 1, size, file) == size; }

// Written beside and renamed, so that a file of the right size is a whole one.
// The samples go out one sample (8 MiB) at a time.
bool write_big_soundfont(const fs::path& path, std::uint64_t sample_mib) {
    const BigLayout layout = big_layout(sample_mib);
    Bytes info;
    info.list("INFO", big_info(sample_mib));
    Bytes presets;
    presets.list("pdta", big_presets(layout));
    const std::uint64_t riff_size = big_file_size(sample_mib) - 8;
    if (riff_size > UINT32_MAX) return false;

    Bytes head;
    head.fourcc("RIFF");
    head.u32(static_cast<std::uint32_t>(riff_size));
    head.fourcc("sfbk");
    head.data.insert(head.data.end(), info.data.begin(), info.data.end());
    head.fourcc("LIST");
    head.u32(static_cast<std::uint32_t>(12 + layout.smpl_bytes()));
    head.fourcc("sdta");
    head.fourcc("smpl");
    head.u32(static_cast<std::uint32_t>(layout.smpl_bytes()));

    Bytes loop;
    for (std::uint32_t i = 0; i < LOOP_POINTS; ++i) {
        const double phase = 2.0 * std::numbers::pi * LOOP_CYCLES * static_cast<double>(i) / LOOP_POINTS;
        loop.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(16000.0 * std::sin(phase)))));
    }
    Bytes sample;
    for (std::uint32_t i = 0; i < layout.loops_per_sample; ++i) {
        sample.data.insert(sample.data.end(), loop.data.begin(), loop.data.end());
    }
    for (std::uint32_t i = 0; i < TRAILING_ZEROS; ++i) sample.u16(0);

    fs::path partial = path;
    partial += ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = write_all(file, head.data.data(), head.data.size());
    for (int i = 0; ok && i < BIG_SAMPLES; ++i) ok = write_all(file, sample.data.data(), sample.data.size());
    ok = ok && write_all(file, presets.data.data(), presets.data.size());
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    std::error_code error;
    if (ok) fs::rename(partial, path, error);
    if (!ok || error) {
        fs::remove(partial, error);
        return false;
    }
    return true;
}

// ---- the page cache -------------------------------------------------------------

// The share of the file's pages in the page cache, 0-1 (nan if unknown).
double cached_share(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nan("");
    struct stat info {};
    double share = std::nan("");
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
            std::vector<unsigned char> resident((size + page - 1) / page);
            if (::mincore(map, size, resident.data()) == 0) {
                const auto in = std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
                share = static_cast<double>(in) / static_cast<double>(resident.size());
            }
            ::munmap(map, size);
        }
    }
    ::close(fd);
    return share;
}

void drop_from_cache(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fdatasync(fd);  // dirty pages would stay
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void read_into_cache(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    std::vector<char> buffer(std::size_t{8} << 20);
    while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
    }
    std::fclose(file);
}

// ---- the cases, each in a process of its own --------------------------------------

synth::SynthEngine::Options offline_options() {
    synth::SynthEngine::Options options;
    options.start_audio = false;
    return options;
}

// Key 60 of the playing instrument, half a second: its peak. The voice is
// then stopped and rendered away: FluidSynth defers freeing a SoundFont one
// of whose voices still sounds, which an engine without audio would never end.
double note_peak(synth::SynthEngine& engine) {
    constexpr int FRAMES = 22050;
    std::vector<float> left(FRAMES), right(FRAMES);
    engine.note_on(60, 100);
    engine.render(left.data(), right.data(), FRAMES);
    engine.note_off(60);
    engine.all_sounds_off();
    engine.render(left.data(), right.data(), 64);
    float peak = 0.0F;
    for (int i = 0; i < FRAMES; ++i) {
        peak = std::max({peak, std::fabs(left[static_cast<std::size_t>(i)]), std::fabs(right[static_cast<std::size_t>(i)])});
    }
    return peak;
}

void print_figures(const Figures& figures) {
    std::string line;
    for (const auto& [key, value] : figures) line += key + "=" + number(value) + " ";
    std::printf("%s\n", line.c_str());
}

int child_read_only(const fs::path& file, const fs::path& sine) {
    Figures f;
    auto engine = std::make_unique<synth::SynthEngine>(sine, offline_options());
    engine->select_instrument(0, 0);
    f["rss_before"] = memory().rss_mib;
    auto start = Clock::now();
    std::unique_ptr<synth::LoadedSoundFont> read = synth::SynthEngine::read_soundfont(file);
    f["load_ms"] = ms_since(start);
    start = Clock::now();
    engine->use_soundfont(std::move(read));
    f["use_ms"] = ms_since(start);
    const Memory loaded = memory();
    f["rss_loaded"] = loaded.rss_mib;
    f["note_peak"] = note_peak(*engine);
    start = Clock::now();
    engine.reset();
    f["drop_ms"] = ms_since(start);
    const Memory dropped = memory();
    f["hwm"] = dropped.hwm_mib;
    f["rss_dropped"] = dropped.rss_mib;
    print_figures(f);
    return 0;
}

// The GUI thread's ticks: the largest gap between two, reset at each phase.
class TickProbe {
public:
    TickProbe() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            const Clock::time_point now = Clock::now();
            const double gap = std::chrono::duration<double, std::milli>(now - _last).count();
            if (gap > _largest_ms) {
                _largest_ms = gap;
                _largest_started = _last;
            }
            _last = now;
        });
        _last = Clock::now();
        _timer.start();
    }
    // The largest gap since the previous call; the gap in progress counts
    // toward the next phase.
    double take() { return std::exchange(_largest_ms, 0.0); }
    // When the largest gap so far began.
    Clock::time_point largest_started() const { return _largest_started; }
    // For work deliberately done on the GUI thread outside any phase.
    void forget() {
        _largest_ms = 0.0;
        _last = Clock::now();
    }

private:
    QTimer _timer;
    Clock::time_point _last;
    Clock::time_point _largest_started;
    double _largest_ms = 0.0;
};

// The ticks right after the work: the gap that holds its end.
constexpr int SETTLE_MS = 30;
constexpr int IDLE_MS = 300;

int child_gui(const fs::path& file, const fs::path& sine, bool use_loader) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "soundfont_load";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    Figures f;
    int status = 0;
    auto engine = std::make_unique<synth::SynthEngine>(sine, offline_options());
    engine->select_instrument(0, 0);
    auto loader = std::make_unique<session::SoundFontLoader>(*engine);
    f["rss_before"] = memory().rss_mib;
    TickProbe probe;
    Clock::time_point start;
    int loads = 0;

    const auto after_switch = [&] {
        f["switch_stall_ms"] = probe.take();
        f["rss_switched"] = memory().rss_mib;
        app.quit();
    };
    const auto switch_back = [&] {
        // Where in the load the stall began: at its end is use_soundfont's work.
        f["stall_at_ms"] = std::chrono::duration<double, std::milli>(probe.largest_started() - start).count();
        f["stall_ms"] = probe.take();
        f["note_peak"] = note_peak(*engine);
        probe.forget();
        start = Clock::now();
        if (use_loader) {
            loader->load(sine);
        } else {
            engine->load_soundfont(sine);
            f["switch_ms"] = ms_since(start);
            QTimer::singleShot(SETTLE_MS, after_switch);
        }
    };
    QObject::connect(loader.get(), &session::SoundFontLoader::loaded, [&] {
        if (++loads == 1) {
            f["load_ms"] = ms_since(start);
            f["rss_loaded"] = memory().rss_mib;
            QTimer::singleShot(SETTLE_MS, switch_back);
        } else {
            f["switch_ms"] = ms_since(start);
            QTimer::singleShot(SETTLE_MS, after_switch);
        }
    });
    QObject::connect(loader.get(), &session::SoundFontLoader::failed, [&](const QString& path, const QString& reason) {
        std::fprintf(stderr, "soundfont_load: %s: %s\n", qPrintable(path), qPrintable(reason));
        status = 1;
        app.quit();
    });
    QTimer::singleShot(IDLE_MS, [&] {
        f["idle_gap_ms"] = probe.take();
        start = Clock::now();
        if (use_loader) {
            loader->load(file);
            f["call_ms"] = ms_since(start);
            return;
        }
        try {
            engine->load_soundfont(file);
        } catch (const synth::SoundFontLoadError& error) {
            std::fprintf(stderr, "soundfont_load: %s: %s\n", file.c_str(), error.reason().c_str());
            status = 1;
            app.quit();
            return;
        }
        f["load_ms"] = f["call_ms"] = ms_since(start);
        f["rss_loaded"] = memory().rss_mib;
        QTimer::singleShot(SETTLE_MS, switch_back);
    });
    QApplication::exec();

    loader.reset();
    start = Clock::now();
    engine.reset();
    f["drop_ms"] = ms_since(start);
    const Memory dropped = memory();
    f["hwm"] = dropped.hwm_mib;
    f["rss_dropped"] = dropped.rss_mib;
    if (status == 0) print_figures(f);
    return status;
}

// ---- the parent ---------------------------------------------------------------------

std::optional<Figures> parse_figures(std::string_view text) {
    Figures figures;
    while (!text.empty()) {
        const std::size_t space = text.find_first_of(" \n");
        const std::string_view word = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos) continue;
        double value = 0.0;
        const std::string_view digits = word.substr(equals + 1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{}) continue;
        figures[std::string(word.substr(0, equals))] = value;
    }
    if (figures.empty()) return std::nullopt;
    return figures;
}

std::optional<Figures> run_child(const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        std::string self = "/proc/self/exe";
        argv.push_back(self.data());
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return parse_figures(output);
}

struct Way {
    const char* key;
    const char* label;
};
constexpr Way WAYS[] = {
    {"loader", "loader (worker thread)"},
    {"gui", "load_soundfont on GUI"},
    {"read", "read only (no Qt)"},
};

struct Cell {
    std::vector<Figures> runs;
    std::vector<double> cached_before;  // share of the file cached as each cold run began
    int failures = 0;
    int silent = 0;

    double get(std::string_view key) const {
        std::vector<double> values;
        for (const Figures& f : runs) {
            if (const auto it = f.find(key); it != f.end()) values.push_back(it->second);
        }
        return median(values);
    }
};

std::string shown(double value, int decimals = 1) {
    if (std::isnan(value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

struct Subject {
    std::string name;
    fs::path path;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
        const std::string_view way = argv[2];
        try {
            if (way == "read") return child_read_only(argv[3], argv[4]);
            return child_gui(argv[3], argv[4], way == "loader");
        } catch (const synth::SoundFontLoadError& error) {
            std::fprintf(stderr, "soundfont_load: %s: %s\n", argv[3], error.reason().c_str());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "soundfont_load: %s\n", error.what());
        }
        return 1;
    }

    fs::path data = TONVELA_BENCH_DATA_DIR;
    fs::path gm = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    fs::path sine = TONVELA_BENCH_SINE_SF2;
    std::uint64_t big_mib = 1024;
    int runs = 5;
    bool cold = true;
    bool big = true;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--data") == 0 && has_value) {
            data = argv[++i];
        } else if (std::strcmp(argv[i], "--gm") == 0 && has_value) {
            gm = argv[++i];
        } else if (std::strcmp(argv[i], "--sine") == 0 && has_value) {
            sine = argv[++i];
        } else if (std::strcmp(argv[i], "--big-mib") == 0 && has_value) {
            big_mib = std::clamp<std::uint64_t>(std::strtoull(argv[++i], nullptr, 10), 1, 3800);
        } else if (std::strcmp(argv[i], "--runs") == 0 && has_value) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--no-cold") == 0) {
            cold = false;
        } else if (std::strcmp(argv[i], "--no-big") == 0) {
            big = false;
        } else {
            std::fprintf(stderr,
                         "usage: soundfont_load [--data DIR] [--gm PATH] [--sine PATH] [--big-mib N] [--runs N] "
                         "[--no-cold] [--no-big]\n");
            return 2;
        }
    }

    std::vector<Subject> subjects;
    if (fs::exists(gm)) subjects.push_back({"FluidR3_GM", gm});
    else std::printf("%s is not installed: skipped\n", gm.c_str());
    if (big) {
        const fs::path big_path = data / "big.sf2";
        std::error_code error;
        const std::uint64_t wanted = big_file_size(big_mib);
        if (fs::file_size(big_path, error) != wanted || error) {
            fs::create_directories(data, error);
            const fs::space_info space = fs::space(data, error);
            if (error || space.available < wanted + (std::uint64_t{512} << 20)) {
                std::printf("not enough room in %s for a %llu MiB SoundFont: the large file is skipped\n", data.c_str(),
                            static_cast<unsigned long long>(big_mib));
                big = false;
            } else {
                const auto start = Clock::now();
                big = write_big_soundfont(big_path, big_mib);
                std::printf("%s: %s in %.1f s\n", big_path.c_str(), big ? "written" : "could not be written",
                            ms_since(start) / 1000.0);
            }
        }
        if (big) subjects.push_back({"big", big_path});
    }
    if (subjects.empty()) return 1;

    std::map<std::string, Cell> cells;  // "<subject> <cache> <way>"
    for (const Subject& subject : subjects) {
        for (const bool is_cold : {false, true}) {
            if (is_cold && !cold) continue;
            if (!is_cold) read_into_cache(subject.path);
            for (int run = 0; run < runs; ++run) {
                for (const Way& way : WAYS) {
                    Cell& cell = cells[subject.name + (is_cold ? " cold " : " warm ") + way.key];
                    if (is_cold) {
                        drop_from_cache(subject.path);
                        cell.cached_before.push_back(cached_share(subject.path));
                    }
                    const auto figures = run_child({"--child", way.key, subject.path.string(), sine.string()});
                    if (!figures) {
                        ++cell.failures;
                        continue;
                    }
                    if (const auto it = figures->find("note_peak"); it == figures->end() || it->second < 1e-4) ++cell.silent;
                    cell.runs.push_back(*figures);
                }
            }
        }
    }

    std::printf("\nLoading a SoundFont: the GUI thread's longest stall (largest gap between ticks of a 1 ms timer),\n"
                "time until it plays, and the process's memory. Medians of %d runs, each in a fresh process.\n",
                runs);
    for (const Subject& subject : subjects) {
        std::error_code error;
        std::printf("  %-10s %s, %.1f MiB\n", subject.name.c_str(), subject.path.c_str(),
                    static_cast<double>(fs::file_size(subject.path, error)) / 1048576.0);
    }
    std::printf("\n%-10s %-5s %-23s %8s %8s %8s %9s | %7s %7s %7s %8s %7s | %9s %8s %s\n", "file", "cache", "way",
                "stall", "load", "idle gap", "switch", "RSS 0", "peak", "loaded", "switched", "dropped", "use/call", "drop",
                "notes");
    std::printf("%-10s %-5s %-23s %8s %8s %8s %9s | %7s %7s %7s %8s %7s | %9s %8s\n", "", "", "", "ms", "ms", "ms", "stall ms",
                "MiB", "MiB", "MiB", "MiB", "MiB", "ms", "ms");
    std::printf("%s\n", std::string(160, '-').c_str());
    for (const Subject& subject : subjects) {
        for (const char* cache : {"warm", "cold"}) {
            for (const Way& way : WAYS) {
                const auto it = cells.find(subject.name + " " + cache + " " + way.key);
                if (it == cells.end()) continue;
                const Cell& c = it->second;
                std::string notes;
                // On the GUI thread the stall is the call itself, from its start.
                if (std::strcmp(way.key, "loader") == 0) notes += "stall began at " + shown(c.get("stall_at_ms"), 0) + " ms";
                if (!c.cached_before.empty()) {
                    notes += (notes.empty() ? "" : "; ") + std::string("cached at start ") +
                             shown(100.0 * median(c.cached_before), 0) + " %";
                }
                if (c.failures > 0) notes += (notes.empty() ? "" : "; ") + std::to_string(c.failures) + " runs failed";
                if (c.silent > 0) notes += (notes.empty() ? "" : "; ") + std::to_string(c.silent) + " runs SILENT";
                const bool read_only = std::strcmp(way.key, "read") == 0;
                std::printf("%-10s %-5s %-23s %8s %8s %8s %9s | %7s %7s %7s %8s %7s | %9s %8s %s\n", subject.name.c_str(), cache,
                            way.label, read_only ? "-" : shown(c.get("stall_ms")).c_str(), shown(c.get("load_ms"), 0).c_str(),
                            read_only ? "-" : shown(c.get("idle_gap_ms")).c_str(),
                            read_only ? "-" : shown(c.get("switch_stall_ms")).c_str(), shown(c.get("rss_before"), 0).c_str(),
                            shown(c.get("hwm"), 0).c_str(), shown(c.get("rss_loaded"), 0).c_str(),
                            shown(c.get("rss_switched"), 0).c_str(), shown(c.get("rss_dropped"), 0).c_str(),
                            shown(read_only ? c.get("use_ms") : c.get("call_ms"), 2).c_str(), shown(c.get("drop_ms"), 0).c_str(),
                            notes.c_str());
            }
        }
    }
    std::printf("\nstall: from the call until the tick after the new SoundFont plays; idle gap: the same timer with\n"
                "nothing loading; switch stall: going back to the sine SoundFont, which frees the loaded one on the\n"
                "GUI thread; use/call: use_soundfont alone (read only) or the call that starts the load; drop: the\n"
                "engine's destruction. RSS 0: the process with its engine, before the load; peak: VmHWM; switched:\n"
                "after going back to the sine SoundFont.\n");
    // FluidSynth locks a SoundFont's samples in memory (synth.lock-memory)
    // where it may: as root, not under a desktop user's usual 8 MiB limit.
    // Locked pages cost more to free, so the switch stall depends on it.
    rlimit lock{};
    const bool locks = ::geteuid() == 0 || (::getrlimit(RLIMIT_MEMLOCK, &lock) == 0 && lock.rlim_cur == RLIM_INFINITY);
    std::printf("%s\n\n", locks ? "Samples locked in memory (root, or no RLIMIT_MEMLOCK): a desktop user's are not."
                                  : "Samples not locked in memory (RLIMIT_MEMLOCK), as for a desktop user.");

    // One line per figure for scripts/bench.sh: "<label>: warm cold" (- where not measured).
    const auto summary = [&](const char* label, const std::string& subject, const char* way, const char* key) {
        const auto value = [&](const char* cache) {
            const auto it = cells.find(subject + " " + cache + " " + way);
            return it == cells.end() ? std::string("-") : shown(it->second.get(key));
        };
        std::printf("%s: %s %s\n", label, value("warm").c_str(), value("cold").c_str());
    };
    for (const Subject& subject : subjects) {
        const std::string prefix = subject.name == "big" ? "big SoundFont" : subject.name;
        summary((prefix + " GUI stall via loader, ms (warm cold)").c_str(), subject.name, "loader", "stall_ms");
        summary((prefix + " GUI stall via load_soundfont, ms (warm cold)").c_str(), subject.name, "gui", "stall_ms");
        summary((prefix + " load time via loader, ms (warm cold)").c_str(), subject.name, "loader", "load_ms");
        summary((prefix + " GUI stall switching away, ms (warm cold)").c_str(), subject.name, "loader", "switch_stall_ms");
        if (const auto it = cells.find(subject.name + " warm loader"); it != cells.end()) {
            const Cell& c = it->second;
            std::printf("%s memory via loader, MiB (before peak loaded switched dropped): %s %s %s %s %s\n", prefix.c_str(),
                        shown(c.get("rss_before")).c_str(), shown(c.get("hwm")).c_str(), shown(c.get("rss_loaded")).c_str(),
                        shown(c.get("rss_switched")).c_str(), shown(c.get("rss_dropped")).c_str());
        }
    }
    bool all_sounded = true;
    double quietest = INFINITY;
    for (const auto& [name, cell] : cells) {
        all_sounded = all_sounded && cell.silent == 0 && cell.failures == 0;
        for (const Figures& f : cell.runs) {
            if (const auto it = f.find("note_peak"); it != f.end()) quietest = std::min(quietest, it->second);
        }
    }
    std::printf("quietest note played after a load, peak (full scale 1): %.3f\n", quietest);
    if (!all_sounded) std::printf("some runs failed or played nothing: see above\n");
    return all_sounded ? 0 : 1;
}
