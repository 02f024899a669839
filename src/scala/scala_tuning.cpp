/*
 * Builds a ScalaTuning from the user's files. A .scl scale, with an optional .kbm mapping, is read
 * by load_scale_file and load_mapping_file. A .tun or .syx key table is parsed into per-key cents,
 * and tuning_from_key_table turns it into a generated scale plus a mapping that pins every key.
 * That conversion picks either a 12-note octave-repeating scale anchored on key 60 or a 128-degree
 * scale anchored on the lowest sounding key. The ScalaTuning methods then answer frequency and
 * degree queries and defer to the mapping whenever there is one.
 */
#include "scala/scala_tuning.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

#include "music_theory/pitch_class.h"
#include "scala/anamark_tun.h"
#include "scala/text_reader.h"
#include "tuning_engine/base.h"

namespace tonvela::scala {
namespace {

// A description that is blank after trimming falls back to the file's stem; any other description
// goes through to_utf8.
std::string display_name_of(const Scale& scale, const std::filesystem::path& scl_path) {
    const std::string_view name = detail::trim_blanks(scale.description());
    if (name.empty()) return scl_path.stem().string();
    return detail::to_utf8(name);
}

// The largest deviation from exactly 1200 cents still accepted when checking whether a key sounds
// an octave above the key 12 below it.
constexpr double OCTAVE_TOLERANCE_CENTS = 1e-6;
constexpr int KEYS = 128;
constexpr int MIDDLE_C = 60;

// Lowercases only ASCII letters, whatever the locale, so that ".TUN" and ".tun" compare equal.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The shortest text that reads back as the same double, with the decimal
// point that makes a .scl pitch a value in cents.
std::string cents_text(double cents) {
    // Fixed notation of a large double can run to hundreds of digits; if even this buffer is too
    // small, to_chars reports an error and the text becomes "0".
    std::array<char, 512> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), cents, std::chars_format::fixed);
    std::string written = error == std::errc{} ? std::string(text.data(), end) : std::string("0");
    // to_chars drops the point for whole values, so 700 gives "700"; appending ".0" gives "700.0",
    // which the .scl reader takes as cents rather than the ratio 700/1.
    if (written.find('.') == std::string::npos) written += ".0";
    return written;
}

// A pitch as parse_scale would read it from cents_text(cents).
Pitch cents_pitch(double cents, int line) {
    Pitch pitch;
    pitch.cents = cents;
    // The ratio is derived from the cents, e.g. 700 cents gives 2^(700/1200), about 1.4983.
    pitch.ratio = std::exp2(cents / 1200.0);
    pitch.text = cents_text(cents);
    pitch.line = line;
    return pitch;
}

// The period is written as the exact fraction 2/1, so is_12_tone_octave accepts it.
Pitch octave_pitch(int line) {
    Pitch pitch;
    pitch.cents = 1200.0;
    pitch.ratio = 2.0;
    pitch.fraction = Fraction{2, 1};
    pitch.text = "2/1";
    pitch.line = line;
    return pitch;
}

// The description line of a scale named name: one line, and never one the
// .scl reader would take for a comment.
std::string description_of(std::string name) {
    for (char& c : name) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    // After leading blanks, a name starting with '!' would be read back as a comment line, so a
    // word is put in front of it.
    if (detail::skip_blanks(name).starts_with('!')) name = "Afinación " + name;
    return name;
}

// The mapping spans keys 0 to 127. The caller appends the entries, one per position of the map.
KeyboardMapping table_mapping(int map_size, int middle, int reference, double reference_freq, int octave_degree,
                              const std::string& file) {
    KeyboardMapping mapping;
    mapping.map_size = map_size;
    mapping.first_note = 0;
    mapping.last_note = KEYS - 1;
    mapping.middle_note = middle;
    mapping.reference_note = reference;
    mapping.reference_freq = reference_freq;
    mapping.octave_degree = octave_degree;
    mapping.file = file;
    return mapping;
}

// The MTS bulk dump of a .syx file, as text bytes.
BulkDump read_syx(const std::string& bytes, const std::string& file) {
    // Views the string's chars as unsigned bytes without copying; the span is valid only while
    // bytes lives.
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return read_bulk_dump(data, file);
}

}  // namespace

KeyTable ScalaTuning::key_frequencies(int tonic_note, double tonic_freq) const {
    // With a mapping, tonic_note and tonic_freq are ignored because the mapping fixes the
    // reference key and frequency.
    if (mapping) return scala::key_frequencies(scale, *mapping);
    return scala::key_frequencies(scale, tonic_note, tonic_freq);
}

std::optional<int> ScalaTuning::degree_of_key(int key, int tonic_note) const {
    const long long degrees = scale.degrees_per_period();
    if (mapping) {
        const std::optional<int> degree = mapped_degree(*mapping, key);
        if (!degree) return std::nullopt;
        // The mapped degree may lie outside one period, so it is wrapped with a floor modulo into
        // 0 .. N-1.
        return music_theory::floor_mod(*degree, static_cast<int>(degrees));
    }
    // In 64 bits: any int tonic, with floor semantics.
    const long long offset = static_cast<long long>(key) - tonic_note;
    // This is a floor modulo: key 58 with tonic 60 and 12 degrees gives offset -2, -2 % 12 = -2,
    // then (-2 + 12) % 12 = 10.
    return static_cast<int>(((offset % degrees) + degrees) % degrees);
}

std::vector<double> ScalaTuning::degree_cents() const {
    std::vector<double> cents;
    cents.reserve(static_cast<std::size_t>(scale.degrees_per_period()));
    for (int degree = 0; degree < scale.degrees_per_period(); ++degree) cents.push_back(scale.degree_cents(degree));
    return cents;
}

bool ScalaTuning::is_12_tone_octave() const {
    // Both a 2/1 period and a 1200.0-cent period pass, because the period is compared in cents
    // within 1e-6.
    return scale.note_count() == 12 && std::abs(scale.period_cents() - 1200.0) < 1e-6;
}

ScalaTuning load_scala_tuning(const std::filesystem::path& scl_path,
                              const std::optional<std::filesystem::path>& kbm_path) {
    const std::string extension = lower(scl_path.extension().string());
    // The extension decides the format, so the key-table formats never reach the .scl parser.
    if (extension == ".tun" || extension == ".syx") {
        if (kbm_path) {
            throw ScalaError(ScalaErrorKind::mapping_not_applicable, kbm_path->string(), 0,
                             "un mapa de teclado (.kbm) solo se aplica a una escala .scl");
        }
        const std::string bytes = detail::read_file(scl_path);
        std::string name;
        KeyCents keys;
        if (extension == ".tun") {
            TunFile tun = parse_tun(bytes, scl_path.string());
            name = std::move(tun.name);
            keys = tun.keys;
        } else {
            BulkDump dump = read_syx(bytes, scl_path.string());
            name = std::move(dump.name);
            keys = dump.keys;
        }
        // A name that is blank after trimming falls back to the stem, as display_name_of does for
        // scales.
        name = std::string(detail::trim_blanks(name));
        if (name.empty()) name = scl_path.stem().string();
        return tuning_from_key_table(keys, std::move(name), scl_path);
    }
    ScalaTuning tuning;
    tuning.scale = load_scale_file(scl_path);
    tuning.scl_path = scl_path;
    tuning.id = "scl:" + scl_path.stem().string();
    tuning.display_name = display_name_of(tuning.scale, scl_path);
    if (kbm_path) {
        tuning.mapping = load_mapping_file(*kbm_path);
        // Checking the fit here is what lets key_frequencies rely on the mapping fitting the
        // scale.
        check_mapping_fits(tuning.scale, *tuning.mapping);
        tuning.kbm_path = *kbm_path;
        // The mapping's stem goes into the id, so the same scale under two mappings gives two ids.
        tuning.id += "+" + kbm_path->stem().string();
    }
    return tuning;
}

ScalaTuning tuning_from_key_table(const KeyCents& keys, std::string display_name, std::filesystem::path file) {
    std::array<std::optional<double>, KEYS> cents;  // of the keys that sound
    std::array<double, KEYS> hz{};
    for (std::size_t key = 0; key < KEYS; ++key) {
        if (!keys[key]) continue;
        // Table values are cents above MIDI0_FREQ_HZ; for example, 1200 cents gives twice that
        // frequency.
        const double freq = tuning::MIDI0_FREQ_HZ * std::exp2(*keys[key] / 1200.0);
        // The test is written negated so that a NaN frequency also fails and the key stays silent.
        if (!(freq >= MIN_FREQUENCY_HZ && freq <= MAX_FREQUENCY_HZ)) continue;
        cents[key] = keys[key];
        hz[key] = freq;
    }
    const auto sounds = [&](int key) { return cents[static_cast<std::size_t>(key)].has_value(); };
    const auto cents_of = [&](int key) { return *cents[static_cast<std::size_t>(key)]; };
    int lowest = 0;
    while (lowest < KEYS && !sounds(lowest)) ++lowest;
    // Every key is silent or out of range, so there is nothing to anchor a scale on.
    if (lowest == KEYS) {
        throw ScalaError(ScalaErrorKind::empty, file.string(), 0, "el archivo no afina ninguna tecla que suene");
    }

    ScalaTuning tuning;
    const std::string extension = lower(file.extension().string());
    // ".tun" gives "tun:<stem>"; no extension, or a bare ".", gives "keys:<stem>".
    tuning.id = (extension.size() > 1 ? extension.substr(1) : std::string("keys")) + ":" + file.stem().string();
    tuning.display_name = std::move(display_name);
    tuning.scl_path = file;
    const std::string description = description_of(tuning.display_name);
    std::vector<Pitch> pitches;

    bool repeats_at_octave = true;
    // Each key is compared with the key 12 above it, and the loop stops at the first mismatch: a
    // sounding key must face a sounding key exactly 1200 cents higher, and a silent key must face
    // a silent one.
    for (int key = 0; key + 12 < KEYS && repeats_at_octave; ++key) {
        if (sounds(key) != sounds(key + 12)) repeats_at_octave = false;
        else if (sounds(key)) repeats_at_octave = std::abs(cents_of(key + 12) - cents_of(key) - 1200.0) <= OCTAVE_TOLERANCE_CENTS;
    }
    if (repeats_at_octave) {
        // Every pitch class that sounds anywhere sounds in 60-71.
        int lowest_middle = MIDDLE_C;
        while (!sounds(lowest_middle)) ++lowest_middle;
        // This is where 12-ET from the lowest sounding key of 60-71 would put key 60: for example,
        // key 62 at 6200.5 cents gives 6200.5 - 200 = 6000.5.
        const double c_cents = cents_of(lowest_middle) - 100.0 * (lowest_middle - MIDDLE_C);
        for (int degree = 1; degree < 12; ++degree) {
            const int key = MIDDLE_C + degree;
            // A silent pitch class gets a 12-ET placeholder of 100 cents per degree; its mapping
            // entry has no degree, so it never sounds. Pitch lines count from 3, after the
            // description and count lines of a .scl file.
            pitches.push_back(cents_pitch(sounds(key) ? cents_of(key) - c_cents : 100.0 * degree, 2 + degree));
        }
        pitches.push_back(octave_pitch(2 + 12));
        // Key 69 is preferred as the reference; its frequency is taken straight from the table, so
        // it is exact.
        const int reference = sounds(69) ? 69 : lowest_middle;
        KeyboardMapping mapping = table_mapping(12, MIDDLE_C, reference, hz[static_cast<std::size_t>(reference)], 12,
                                                file.string());
        for (int degree = 0; degree < 12; ++degree) {
            KeyboardMapping::Entry entry;
            if (sounds(MIDDLE_C + degree)) entry.degree = degree;
            mapping.entries.push_back(entry);
        }
        tuning.mapping = std::move(mapping);
    } else {
        // Degree k is key lowest + k; past key 127, or on a silent key, the degree gets a
        // 100-cents-per-step placeholder.
        double highest = 0.0;
        for (int degree = 1; degree < KEYS; ++degree) {
            const int key = lowest + degree;
            const bool sounding = key < KEYS && sounds(key);
            const double above = sounding ? cents_of(key) - cents_of(lowest) : 100.0 * degree;
            if (sounding) highest = std::max(highest, above);
            pitches.push_back(cents_pitch(above, 2 + degree));
        }
        // The period lies above every sounding degree, so no mapped key wraps into a second
        // period: it is at least 12800 cents, and a highest degree of 13000 gives 13100.
        pitches.push_back(cents_pitch(std::max(100.0 * KEYS, highest + 100.0), 2 + KEYS));
        KeyboardMapping mapping = table_mapping(KEYS, 0, lowest, hz[static_cast<std::size_t>(lowest)], KEYS, file.string());
        for (int key = 0; key < KEYS; ++key) {
            KeyboardMapping::Entry entry;
            // Keys below lowest are silent, so a sounding key never gets a negative degree.
            if (sounds(key)) entry.degree = key - lowest;
            mapping.entries.push_back(entry);
        }
        tuning.mapping = std::move(mapping);
    }
    tuning.scale = Scale(description, std::move(pitches));
    return tuning;
}

}  // namespace tonvela::scala
