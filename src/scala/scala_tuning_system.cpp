/*
 * Adapts a ScalaTuning to the program's TuningSystem interface. The constructor builds the Spanish
 * description once through describe, and each override forwards to the stored tuning, with silent
 * keys becoming 0 Hz. A key-table tuning is recognised by having a mapping, no .kbm path and an
 * extension other than .scl. It is described by what the file tunes rather than by its generated
 * degrees.
 */
#include "scala/scala_tuning_system.h"

#include <charconv>
#include <cstddef>
#include <string>
#include <system_error>
#include <utility>

namespace tonvela::scala {
namespace {

// Three decimals and a decimal point whatever the process locale, as the
// window shows frequencies.
std::string hz_text(double hz) {
    char text[64];
    // Fixed notation with three decimals, so 440.0 gives "440.000"; a failed conversion shows "?".
    const auto [end, error] = std::to_chars(text, text + sizeof text, hz, std::chars_format::fixed, 3);
    return error == std::errc{} ? std::string(text, end) : std::string("?");
}

// A tuning read from a table of key pitches (.tun, .syx): its 12 or 128
// generated degrees say less than what the file is.
std::string describe_key_table(const ScalaTuning& tuning) {
    const KeyboardMapping& mapping = *tuning.mapping;
    std::string text = tuning.display_name + "\n\nArchivo: " + tuning.scl_path.filename().string();
    text += "\nUna altura para cada tecla MIDI, fijada por el archivo.";
    if (tuning.is_12_tone_octave()) text += "\nSe repite en cada octava: 12 notas por octava.";
    int silent = 0;
    // Counts the keys 0-127 that have no mapped degree, which are the keys the file leaves silent.
    for (int key = 0; key < 128; ++key) silent += mapped_degree(mapping, key) ? 0 : 1;
    if (silent > 0) text += "\nTeclas que no suenan: " + std::to_string(silent) + ".";
    text += "\nLa tecla " + std::to_string(mapping.reference_note) + " suena a " + hz_text(mapping.reference_freq) + " Hz.";
    return text;
}

// What the help dialog and the "Comparar:" box's tooltip say about a scale:
// its own description line, its files and its pitches as written.
std::string describe(const ScalaTuning& tuning) {
    std::string extension = tuning.scl_path.extension().string();
    for (char& c : extension) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // Only tuning_from_key_table produces a mapping without a kbm_path, and its scl_path is the
    // .tun or .syx file.
    if (tuning.mapping && tuning.kbm_path.empty() && extension != ".scl") return describe_key_table(tuning);
    // An empty description gives a fixed note rather than display_name, which would just repeat
    // the file stem.
    std::string text = tuning.scale.description().empty() ? std::string("(La escala no trae descripción.)")
                                                          : tuning.display_name;
    text += "\n\nArchivo: " + tuning.scl_path.filename().string();
    if (!tuning.kbm_path.empty()) text += " con el mapa de teclado " + tuning.kbm_path.filename().string();
    const auto& pitches = tuning.scale.pitches();
    text += "\nNotas por período: " + std::to_string(tuning.scale.degrees_per_period());
    text += "\nAlturas (la última es el período):";
    // With no pitches the scale is the N = 0 case: only 1/1, with a 1200-cent period.
    if (pitches.empty()) text += " ninguna; solo 1/1, repetida cada octava";
    for (std::size_t i = 0; i < pitches.size(); ++i) text += (i == 0 ? " " : ", ") + pitches[i].text;
    if (tuning.mapping) {
        text += "\nEl mapa de teclado fija la referencia: la tecla " + std::to_string(tuning.mapping->reference_note) +
                " suena a " + hz_text(tuning.mapping->reference_freq) + " Hz.";
    }
    return text;
}

}  // namespace

ScalaTuningSystem::ScalaTuningSystem(ScalaTuning tuning)
    : TuningSystem(tuning.id, tuning.display_name, describe(tuning)), _tuning(std::move(tuning)) {}

tuning::FrequencyTable ScalaTuningSystem::key_frequencies(int root_note, double root_freq) const {
    const KeyTable keys = _tuning.key_frequencies(root_note, root_freq);
    tuning::FrequencyTable table{};
    // A key without a frequency becomes 0 Hz.
    for (std::size_t key = 0; key < keys.size(); ++key) table[key] = keys[key].value_or(0.0);
    return table;
}

std::vector<double> ScalaTuningSystem::degree_cents() const { return _tuning.degree_cents(); }

double ScalaTuningSystem::period_cents() const { return _tuning.scale.period_cents(); }

std::optional<int> ScalaTuningSystem::degree_of_key(int key, int root_note) const {
    return _tuning.degree_of_key(key, root_note);
}

std::optional<std::pair<int, double>> ScalaTuningSystem::fixed_reference() const {
    // Without a mapping, the caller's root note and frequency decide the reference.
    if (!_tuning.mapping) return std::nullopt;
    return std::make_pair(_tuning.mapping->reference_note, _tuning.mapping->reference_freq);
}

}  // namespace tonvela::scala
