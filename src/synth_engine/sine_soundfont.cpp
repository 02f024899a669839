#include "synth_engine/sine_soundfont.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace tonvela::synth {

namespace {

constexpr std::uint32_t SAMPLE_RATE = SINE_SOUNDFONT_SAMPLE_RATE;
constexpr std::uint32_t LOOP_POINTS = 2205;  // 22 cycles of 440 Hz at 44100 Hz
constexpr int LOOP_CYCLES = 22;
constexpr std::uint8_t ROOT_KEY = SINE_SOUNDFONT_ROOT_KEY;
constexpr double PEAK = 0.8 * 32767.0;
// The SoundFont format asks for at least 46 zero points after each sample.
constexpr std::uint32_t TRAILING_ZEROS = 46;
constexpr int NUM_PROGRAMS = 128;
// Points of one sample in the data chunk: three loops and the zeros.
constexpr std::uint32_t SAMPLE_POINTS = 3 * LOOP_POINTS + TRAILING_ZEROS;
constexpr int SINE_SAMPLE = 0;
constexpr int HARMONIC_SAMPLE = 1;
constexpr int SAMPLE_COUNT = 2;
constexpr std::uint16_t SINE_INSTRUMENT = 0;
constexpr std::uint16_t HARMONIC_INSTRUMENT = 1;
constexpr int HARMONIC_PARTIALS = SINE_SOUNDFONT_HARMONIC_PARTIALS;
constexpr std::uint8_t HARMONIC_TOP_KEY = 96;  // C7, 2093 Hz

// Generator numbers as the SoundFont 2.04 file format defines them.
constexpr std::uint16_t GEN_INSTRUMENT = 41;
constexpr std::uint16_t GEN_KEY_RANGE = 43;
constexpr std::uint16_t GEN_VEL_RANGE = 44;
constexpr std::uint16_t GEN_ATTACK_VOL_ENV = 34;
constexpr std::uint16_t GEN_RELEASE_VOL_ENV = 38;
constexpr std::uint16_t GEN_SAMPLE_ID = 53;
constexpr std::uint16_t GEN_SAMPLE_MODES = 54;
constexpr std::uint16_t GEN_OVERRIDING_ROOT_KEY = 58;

// Envelope times in timecents (1200 * log2(seconds)): a 10 ms attack and a
// 30 ms release avoid clicks without blurring the start or end of a note.
constexpr std::int16_t ATTACK_TIMECENTS = -7973;
constexpr std::int16_t RELEASE_TIMECENTS = -6071;

class Chunk {
public:
    void u8(std::uint8_t v) { _bytes.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v & 0xFF));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void fourcc(const char* id) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(id[i]));
    }
    // Fixed-size, zero-padded name field (the format's 20-byte names).
    void name(const std::string& text, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) u8(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    // A zero-terminated text of even length, as the INFO sub-chunks require.
    void zstr(const std::string& text) {
        for (char c : text) u8(static_cast<std::uint8_t>(c));
        u8(0);
        if (_bytes.size() % 2 != 0) u8(0);
    }
    // A sub-chunk: id, little-endian size, body, padded to even length.
    void sub(const char* id, const Chunk& body) {
        fourcc(id);
        u32(static_cast<std::uint32_t>(body._bytes.size()));
        _bytes.insert(_bytes.end(), body._bytes.begin(), body._bytes.end());
        if (body._bytes.size() % 2 != 0) u8(0);
    }
    void list(const char* kind, const Chunk& body) {
        Chunk inner;
        inner.fourcc(kind);
        inner._bytes.insert(inner._bytes.end(), body._bytes.begin(), body._bytes.end());
        sub("LIST", inner);
    }
    const std::vector<std::uint8_t>& bytes() const { return _bytes; }

private:
    std::vector<std::uint8_t> _bytes;
};

Chunk info_list() {
    Chunk version;
    version.u16(2);
    version.u16(1);
    Chunk engine;
    engine.zstr("EMU8000");
    Chunk name;
    name.zstr("Tonvela reference tones");
    Chunk comment;
    comment.zstr("Bank 0, every program: a looped 440 Hz sine. Bank 1, program 0: a 440 Hz tone with ten exact "
                 "harmonics. Root key 69, 44100 Hz, no vibrato, no detune.");

    Chunk body;
    body.sub("ifil", version);
    body.sub("isng", engine);
    body.sub("INAM", name);
    body.sub("ICMT", comment);
    return body;
}

// One loop of a 440 Hz tone: the partials k = 1..count with amplitude 1/k,
// all starting in sine phase, scaled so the loop's peak is PEAK. Every partial
// makes a whole number of cycles in the loop, so it joins seamlessly.
std::vector<std::int16_t> tone_loop(int partials) {
    std::vector<double> wave(LOOP_POINTS, 0.0);
    for (std::uint32_t i = 0; i < LOOP_POINTS; ++i) {
        const double phase = 2.0 * std::numbers::pi * LOOP_CYCLES * static_cast<double>(i) / LOOP_POINTS;
        for (int k = 1; k <= partials; ++k) wave[i] += std::sin(k * phase) / k;
    }
    // The sine keeps its unscaled points (its bytes predate the harmonic tone).
    double peak = 1.0;
    if (partials > 1) {
        peak = 0.0;
        for (double v : wave) peak = std::max(peak, std::abs(v));
    }
    std::vector<std::int16_t> loop(LOOP_POINTS);
    for (std::uint32_t i = 0; i < LOOP_POINTS; ++i) {
        loop[i] = static_cast<std::int16_t>(std::lround(PEAK * wave[i] / peak));
    }
    return loop;
}

// Each sample is three loops' worth (lead-in, loop, tail), so the points on
// both sides of each loop boundary are the true continuation of the wave, then
// the zeros. The sine comes first (its place has not changed since the file
// held only it), the harmonic tone second.
Chunk sample_data() {
    Chunk smpl;
    for (int sample = 0; sample < SAMPLE_COUNT; ++sample) {
        const std::vector<std::int16_t> loop = tone_loop(sample == SINE_SAMPLE ? 1 : HARMONIC_PARTIALS);
        for (int copy = 0; copy < 3; ++copy) {
            for (std::int16_t v : loop) smpl.i16(v);
        }
        for (std::uint32_t i = 0; i < TRAILING_ZEROS; ++i) smpl.i16(0);
    }
    Chunk body;
    body.sub("smpl", smpl);
    return body;
}

void generator(Chunk& gens, std::uint16_t oper, std::uint16_t amount) {
    gens.u16(oper);
    gens.u16(amount);
}

void range_generator(Chunk& gens, std::uint16_t oper, std::uint8_t low, std::uint8_t high) {
    gens.u16(oper);
    gens.u8(low);
    gens.u8(high);
}

void terminal_modulator(Chunk& mods) {
    for (int i = 0; i < 5; ++i) mods.u16(0);
}

void preset_header(Chunk& phdr, const std::string& name, int bank, int program, int first_bag) {
    phdr.name(name, 20);
    phdr.u16(static_cast<std::uint16_t>(program));
    phdr.u16(static_cast<std::uint16_t>(bank));
    phdr.u16(static_cast<std::uint16_t>(first_bag));
    phdr.u32(0);
    phdr.u32(0);
    phdr.u32(0);
}

// One instrument zone over `low`..`high` and every velocity, playing `sample`.
// The key range must come first and the sample last, as the format requires.
constexpr std::uint16_t ZONE_GENERATORS = 7;
void instrument_zone(Chunk& igen, std::uint8_t low, std::uint8_t high, int sample) {
    range_generator(igen, GEN_KEY_RANGE, low, high);
    range_generator(igen, GEN_VEL_RANGE, 0, 127);
    generator(igen, GEN_ATTACK_VOL_ENV, static_cast<std::uint16_t>(ATTACK_TIMECENTS));
    generator(igen, GEN_RELEASE_VOL_ENV, static_cast<std::uint16_t>(RELEASE_TIMECENTS));
    generator(igen, GEN_SAMPLE_MODES, 1);  // loop continuously, also during release
    generator(igen, GEN_OVERRIDING_ROOT_KEY, ROOT_KEY);
    generator(igen, GEN_SAMPLE_ID, static_cast<std::uint16_t>(sample));
}

void sample_header(Chunk& shdr, const std::string& name, std::uint32_t start) {
    shdr.name(name, 20);
    shdr.u32(start);
    shdr.u32(start + 3 * LOOP_POINTS);  // end: first point after the sample
    shdr.u32(start + LOOP_POINTS);      // loop start
    shdr.u32(start + 2 * LOOP_POINTS);  // loop end: first point after the loop
    shdr.u32(SAMPLE_RATE);
    shdr.u8(ROOT_KEY);
    shdr.u8(0);   // pitch correction
    shdr.u16(0);  // sample link
    shdr.u16(1);  // mono sample
}

Chunk preset_data() {
    Chunk phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;

    // Bank 0: one preset per program, each a single zone naming the sine
    // instrument. Bank 1, program 0: the harmonic tone.
    for (int program = 0; program < NUM_PROGRAMS; ++program) {
        preset_header(phdr, "Pure sine " + std::to_string(program), 0, program, program);
        pbag.u16(static_cast<std::uint16_t>(program));  // first generator
        pbag.u16(0);                                    // first modulator
        generator(pgen, GEN_INSTRUMENT, SINE_INSTRUMENT);
    }
    preset_header(phdr, "Exact harmonics", SINE_SOUNDFONT_HARMONICS_BANK, SINE_SOUNDFONT_HARMONICS_PROGRAM,
                  NUM_PROGRAMS);
    pbag.u16(NUM_PROGRAMS);
    pbag.u16(0);
    generator(pgen, GEN_INSTRUMENT, HARMONIC_INSTRUMENT);
    constexpr int preset_count = NUM_PROGRAMS + 1;
    preset_header(phdr, "EOP", 0, 0, preset_count);
    pbag.u16(preset_count);
    pbag.u16(0);
    terminal_modulator(pmod);
    generator(pgen, 0, 0);

    // The sine: one zone over every key. The harmonic tone: its ten partials up
    // to key HARMONIC_TOP_KEY (whose tenth partial, 20.9 kHz, still lies below
    // the Nyquist frequency at 44100 Hz); above it only the fundamental, since
    // higher partials would fold back as inharmonic tones.
    instrument_zone(igen, 0, 127, SINE_SAMPLE);
    instrument_zone(igen, 0, HARMONIC_TOP_KEY, HARMONIC_SAMPLE);
    instrument_zone(igen, HARMONIC_TOP_KEY + 1, 127, SINE_SAMPLE);
    constexpr int zone_count = 3;
    generator(igen, 0, 0);

    inst.name("Pure sine", 20);
    inst.u16(0);
    inst.name("Exact harmonics", 20);
    inst.u16(1);
    inst.name("EOI", 20);
    inst.u16(zone_count);
    for (int zone = 0; zone <= zone_count; ++zone) {
        ibag.u16(static_cast<std::uint16_t>(zone * ZONE_GENERATORS));
        ibag.u16(0);
    }
    terminal_modulator(imod);

    sample_header(shdr, "Sine 440 Hz", 0);
    sample_header(shdr, "Harmonics 440 Hz", SAMPLE_POINTS);
    shdr.name("EOS", 20);
    for (int i = 0; i < 4 + 1; ++i) shdr.u32(0);
    shdr.u8(0);
    shdr.u8(0);
    shdr.u16(0);
    shdr.u16(0);

    Chunk body;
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

}  // namespace

std::vector<std::uint8_t> make_sine_soundfont_bytes() {
    Chunk form;
    form.fourcc("sfbk");
    form.list("INFO", info_list());
    form.list("sdta", sample_data());
    form.list("pdta", preset_data());
    Chunk file;
    file.sub("RIFF", form);
    return file.bytes();
}

}  // namespace tonvela::synth
