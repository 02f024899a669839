/*
 * Turns a TuningExport into the bytes of an export file. tuning_export_of fills one from a tuning
 * system, taking the scale and mapping of a loaded Scala tuning by pointer; scl_text, kbm_text and
 * tun_text write text, syx_bytes hands the key cents to bulk_dump, and export_bytes picks among
 * them. A key sounds only when its frequency is finite and positive, and that test decides which
 * keys feed the degrees, the reference note, the .tun cents and the dump.
 */
#include "scala/tuning_export.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <system_error>

#include "scala/mts.h"
#include "scala/scala_tuning_system.h"

namespace tonvela::scala {
namespace {

constexpr int KEYS = 128;

// fixed digits after the point, or the shortest text that reads back as the
// same double (digits < 0); always with a decimal point.
std::string number_text(double value, int digits) {
    std::array<char, 512> text{};
    const auto [end, error] =
        digits < 0 ? std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed)
                   : std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, digits);
    std::string written = error == std::errc{} ? std::string(text.data(), end) : std::string("0");
    if (written.find('.') == std::string::npos) written += ".0";
    return written;
}

std::string cents_text(double cents) { return number_text(cents, 6); }

// A name on one line of a file.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// Bounds the key before indexing; NaN, infinities, zero and negative frequencies count as silent.
bool sounds(const TuningExport& tuning, int key) {
    if (key < 0 || key >= KEYS) return false;
    const double hz = tuning.key_frequencies[static_cast<std::size_t>(key)];
    return std::isfinite(hz) && hz > 0.0;
}

// Callers pass only keys that sounds() accepts.
double key_cents(const TuningExport& tuning, int key) {
    return tuning::freq_to_cents(tuning.key_frequencies[static_cast<std::size_t>(key)]);
}

// Degrees 1..N in cents above the tonic, the last being the period.
std::vector<double> scale_degrees(const TuningExport& tuning) {
    // At least one degree, the period, even when degree_cents is empty.
    const std::size_t count = std::max<std::size_t>(tuning.degree_cents.size(), 1);
    bool from_keys = true;
    // Keys are used only when all of tonic..tonic + count sound: with tonic 60 and 12 degrees,
    // keys 60 to 72; degree d is then the cents of key 60 + d minus those of key 60.
    for (std::size_t d = 0; d <= count; ++d) from_keys = from_keys && sounds(tuning, tuning.tonic_note + static_cast<int>(d));
    std::vector<double> degrees;
    for (std::size_t d = 1; d <= count; ++d) {
        if (from_keys) {
            degrees.push_back(key_cents(tuning, tuning.tonic_note + static_cast<int>(d)) - key_cents(tuning, tuning.tonic_note));
        } else {
            // The last degree is the period; the others index degree_cents, which is never read
            // when empty, since count is then 1.
            degrees.push_back(d < count ? tuning.degree_cents[d] : tuning.period_cents);
        }
    }
    return degrees;
}

std::string header(const TuningExport& tuning, char comment) {
    // comment is "!" for .scl and .kbm and ";" for .tun, each format's comment mark.
    return std::string(1, comment) + " Exportado por Tonvela: " + one_line(tuning.name) + "\n";
}

void add_field(std::string& text, const std::string& comment, const std::string& value) {
    // Each .kbm value sits on its own line after a comment line naming it, which readers skip.
    text += "! " + comment + "\n" + value + "\n";
}

}  // namespace

std::string scl_text(const TuningExport& tuning) {
    std::string text = header(tuning, '!') + "!\n";
    std::string description;
    std::vector<std::string> pitches;
    if (tuning.scala) {
        description = tuning.scala->scale.description();
        // A loaded scale's description and pitch texts are written back exactly as they were read.
        for (const Pitch& pitch : tuning.scala->scale.pitches()) pitches.push_back(pitch.text);
    } else {
        description = one_line(tuning.name);
        for (const double cents : scale_degrees(tuning)) pitches.push_back(cents_text(cents));
    }
    // A description that starts like a comment would be skipped as one.
    if (description.find_first_not_of(" \t") != std::string::npos &&
        description[description.find_first_not_of(" \t")] == '!') {
        description = "Afinación " + description;
    }
    // The count and pitch lines start with a blank, which the reader skips, and a "!" line sits
    // between them.
    text += description + "\n " + std::to_string(pitches.size()) + "\n!\n";
    for (const std::string& pitch : pitches) text += " " + pitch + "\n";
    return text;
}

std::string kbm_text(const TuningExport& tuning) {
    std::string text = header(tuning, '!') + "!\n";
    if (tuning.scala && tuning.scala->mapping) {
        const KeyboardMapping& mapping = *tuning.scala->mapping;
        add_field(text, "Tamaño del mapa", std::to_string(mapping.map_size));
        add_field(text, "Primera nota MIDI a afinar", std::to_string(mapping.first_note));
        add_field(text, "Última nota MIDI a afinar", std::to_string(mapping.last_note));
        add_field(text, "Nota central (la primera entrada del mapa)", std::to_string(mapping.middle_note));
        add_field(text, "Nota de referencia", std::to_string(mapping.reference_note));
        add_field(text, "Frecuencia de referencia en Hz", number_text(mapping.reference_freq, -1));
        add_field(text, "Grado de la octava formal", std::to_string(mapping.octave_degree));
        text += "! Grado de cada tecla desde la nota central («x»: la tecla no suena)\n";
        for (const KeyboardMapping::Entry& entry : mapping.entries) {
            text += entry.degree ? std::to_string(*entry.degree) + "\n" : std::string("x\n");
        }
        return text;
    }
    // The tonic is the reference when it sounds, else the lowest sounding key; when no key sounds,
    // the tonic at 440 Hz.
    int reference = tuning.tonic_note;
    if (!sounds(tuning, reference)) {
        for (int key = 0; key < KEYS; ++key) {
            if (sounds(tuning, key)) {
                reference = key;
                break;
            }
        }
    }
    const double reference_freq =
        sounds(tuning, reference) ? tuning.key_frequencies[static_cast<std::size_t>(reference)] : 440.0;
    // The formal octave is N: the loaded scale's note count, or the number of degrees, at least 1.
    const int degrees = tuning.scala ? tuning.scala->scale.note_count()
                                     : static_cast<int>(std::max<std::size_t>(tuning.degree_cents.size(), 1));
    add_field(text, "Tamaño del mapa (0: lineal, cada tecla un grado más)", "0");
    add_field(text, "Primera nota MIDI a afinar", "0");
    add_field(text, "Última nota MIDI a afinar", "127");
    add_field(text, "Nota central (la tónica, grado 0)", std::to_string(tuning.tonic_note));
    add_field(text, "Nota de referencia", std::to_string(reference));
    add_field(text, "Frecuencia de referencia en Hz", number_text(reference_freq, -1));
    add_field(text, "Grado de la octava formal", std::to_string(degrees));
    return text;
}

std::string tun_text(const TuningExport& tuning) {
    std::string silent;
    for (int key = 0; key < KEYS; ++key) {
        // Silent keys as a comma-separated list, such as "0, 1, 127".
        if (!sounds(tuning, key)) silent += (silent.empty() ? "" : ", ") + std::to_string(key);
    }
    std::string text = header(tuning, ';');
    text += "; Formato AnaMark .tun, versión 1: cents sobre 8.1757989156437 Hz (la nota MIDI 0).\n";
    if (!silent.empty()) {
        text += "; Teclas que no suenan en esta afinación, escritas con su altura del temperamento igual "
                "(100 cents por nota): " +
                silent + "\n";
    }
    text += "\n[Info]\nName=\"" + one_line(tuning.name) + "\"\n\n[Tuning]\n";
    std::array<double, KEYS> cents{};
    for (int key = 0; key < KEYS; ++key) {
        // A silent key gets its 12-ET value 100 * key: key 69 gets 6900.0.
        cents[static_cast<std::size_t>(key)] = sounds(tuning, key) ? key_cents(tuning, key) : 100.0 * key;
    }
    for (int key = 0; key < KEYS; ++key) {
        // [Tuning] holds whole cents, rounded half away from zero by llround; [Exact Tuning]
        // repeats them with 6 decimals.
        text += "note " + std::to_string(key) + "=" + std::to_string(std::llround(cents[static_cast<std::size_t>(key)])) + "\n";
    }
    text += "\n[Exact Tuning]\nBaseFreq=8.1757989156437\n";
    for (int key = 0; key < KEYS; ++key) {
        text += "note " + std::to_string(key) + "=" + cents_text(cents[static_cast<std::size_t>(key)]) + "\n";
    }
    return text;
}

std::vector<std::uint8_t> syx_bytes(const TuningExport& tuning, int device, int program) {
    KeyCents keys;
    for (int key = 0; key < KEYS; ++key) {
        // Silent keys are left as KeyCents holds them by default.
        if (sounds(tuning, key)) keys[static_cast<std::size_t>(key)] = key_cents(tuning, key);
    }
    return bulk_dump(keys, tuning.name, device, program);
}

TuningExport tuning_export_of(const tuning::TuningSystem& system, const tuning::FrequencyTable& key_frequencies,
                              int tonic_note) {
    TuningExport exported;
    exported.name = system.display_name();
    exported.key_frequencies = key_frequencies;
    exported.tonic_note = tonic_note;
    exported.degree_cents = system.degree_cents();
    exported.period_cents = system.period_cents();
    // dynamic_cast finds a loaded tuning; the pointer into it stays valid only while system lives.
    if (const auto* loaded = dynamic_cast<const ScalaTuningSystem*>(&system)) exported.scala = &loaded->scala();
    return exported;
}

std::optional<ExportFormat> export_format_named(std::string_view name) {
    // Only one leading dot is dropped and only ASCII letters are lowered: ".SCL" gives scl,
    // "..scl" none.
    if (name.starts_with('.')) name.remove_prefix(1);
    std::string lowered(name);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lowered == "scl") return ExportFormat::scl;
    if (lowered == "kbm") return ExportFormat::kbm;
    if (lowered == "tun") return ExportFormat::tun;
    if (lowered == "syx") return ExportFormat::syx;
    return std::nullopt;
}

std::vector<std::uint8_t> export_bytes(const TuningExport& tuning, ExportFormat format) {
    const auto bytes_of = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    switch (format) {
        case ExportFormat::scl: return bytes_of(scl_text(tuning));
        case ExportFormat::kbm: return bytes_of(kbm_text(tuning));
        case ExportFormat::tun: return bytes_of(tun_text(tuning));
        case ExportFormat::syx: return syx_bytes(tuning);
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

}  // namespace tonvela::scala
