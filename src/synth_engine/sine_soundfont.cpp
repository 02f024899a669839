#include "synth_engine/sine_soundfont.h"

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
    name.zstr("Tonvela pure sine");
    Chunk comment;
    comment.zstr("One looped 440 Hz sine sample (root key 69, 44100 Hz) answering every program of bank 0.");

    Chunk body;
    body.sub("ifil", version);
    body.sub("isng", engine);
    body.sub("INAM", name);
    body.sub("ICMT", comment);
    return body;
}

// Three loops' worth of sine (lead-in, loop, tail), so the points on both sides
// of each loop boundary are the true continuation of the wave, then the zeros.
Chunk sample_data() {
    std::vector<std::int16_t> cycle(LOOP_POINTS);
    for (std::uint32_t i = 0; i < LOOP_POINTS; ++i) {
        const double phase = 2.0 * std::numbers::pi * LOOP_CYCLES * static_cast<double>(i) / LOOP_POINTS;
        cycle[i] = static_cast<std::int16_t>(std::lround(PEAK * std::sin(phase)));
    }
    Chunk smpl;
    for (int copy = 0; copy < 3; ++copy) {
        for (std::int16_t v : cycle) smpl.i16(v);
    }
    for (std::uint32_t i = 0; i < TRAILING_ZEROS; ++i) smpl.i16(0);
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

Chunk preset_data() {
    Chunk phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;

    // One preset per program, each a single zone naming the one instrument.
    for (int program = 0; program < NUM_PROGRAMS; ++program) {
        phdr.name("Pure sine " + std::to_string(program), 20);
        phdr.u16(static_cast<std::uint16_t>(program));
        phdr.u16(0);  // bank
        phdr.u16(static_cast<std::uint16_t>(program));  // first bag
        phdr.u32(0);
        phdr.u32(0);
        phdr.u32(0);
        pbag.u16(static_cast<std::uint16_t>(program));  // first generator
        pbag.u16(0);  // first modulator
        generator(pgen, GEN_INSTRUMENT, 0);
    }
    phdr.name("EOP", 20);
    phdr.u16(0);
    phdr.u16(0);
    phdr.u16(NUM_PROGRAMS);
    phdr.u32(0);
    phdr.u32(0);
    phdr.u32(0);
    pbag.u16(NUM_PROGRAMS);
    pbag.u16(0);
    terminal_modulator(pmod);
    generator(pgen, 0, 0);

    // The instrument: one zone over every key and velocity. The key range must
    // come first and the sample last, as the format requires.
    Chunk zone;
    range_generator(zone, GEN_KEY_RANGE, 0, 127);
    range_generator(zone, GEN_VEL_RANGE, 0, 127);
    generator(zone, GEN_ATTACK_VOL_ENV, static_cast<std::uint16_t>(ATTACK_TIMECENTS));
    generator(zone, GEN_RELEASE_VOL_ENV, static_cast<std::uint16_t>(RELEASE_TIMECENTS));
    generator(zone, GEN_SAMPLE_MODES, 1);  // loop continuously, also during release
    generator(zone, GEN_OVERRIDING_ROOT_KEY, ROOT_KEY);
    generator(zone, GEN_SAMPLE_ID, 0);
    constexpr std::uint16_t zone_generators = 7;
    igen = zone;
    generator(igen, 0, 0);

    inst.name("Pure sine", 20);
    inst.u16(0);
    inst.name("EOI", 20);
    inst.u16(1);
    ibag.u16(0);
    ibag.u16(0);
    ibag.u16(zone_generators);
    ibag.u16(0);
    terminal_modulator(imod);

    shdr.name("Sine 440 Hz", 20);
    shdr.u32(0);                    // start
    shdr.u32(3 * LOOP_POINTS);      // end: first point after the sample
    shdr.u32(LOOP_POINTS);          // loop start
    shdr.u32(2 * LOOP_POINTS);      // loop end: first point after the loop
    shdr.u32(SAMPLE_RATE);
    shdr.u8(ROOT_KEY);
    shdr.u8(0);                     // pitch correction
    shdr.u16(0);                    // sample link
    shdr.u16(1);                    // mono sample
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
