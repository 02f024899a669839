#include "scala/scala_tuning.h"

#include <cmath>

#include "music_theory/pitch_class.h"
#include "scala/text_reader.h"

namespace tonvela::scala {
namespace {

// Scala files predate UTF-8 and many descriptions are Latin-1.
std::string latin1_to_utf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string display_name_of(const Scale& scale, const std::filesystem::path& scl_path) {
    std::string_view name = detail::skip_blanks(scale.description());
    while (!name.empty() && detail::is_blank(name.back())) name.remove_suffix(1);
    if (name.empty()) return scl_path.stem().string();
    return detail::is_utf8(name) ? std::string(name) : latin1_to_utf8(name);
}

}  // namespace

KeyTable ScalaTuning::key_frequencies(int tonic_note, double tonic_freq) const {
    if (mapping) return scala::key_frequencies(scale, *mapping);
    return scala::key_frequencies(scale, tonic_note, tonic_freq);
}

std::optional<int> ScalaTuning::degree_of_key(int key, int tonic_note) const {
    const long long degrees = scale.degrees_per_period();
    if (mapping) {
        const std::optional<int> degree = mapped_degree(*mapping, key);
        if (!degree) return std::nullopt;
        return music_theory::floor_mod(*degree, static_cast<int>(degrees));
    }
    // In 64 bits: any int tonic, with floor semantics.
    const long long offset = static_cast<long long>(key) - tonic_note;
    return static_cast<int>(((offset % degrees) + degrees) % degrees);
}

std::vector<double> ScalaTuning::degree_cents() const {
    std::vector<double> cents;
    cents.reserve(static_cast<std::size_t>(scale.degrees_per_period()));
    for (int degree = 0; degree < scale.degrees_per_period(); ++degree) cents.push_back(scale.degree_cents(degree));
    return cents;
}

bool ScalaTuning::is_12_tone_octave() const {
    return scale.note_count() == 12 && std::abs(scale.period_cents() - 1200.0) < 1e-6;
}

ScalaTuning load_scala_tuning(const std::filesystem::path& scl_path,
                              const std::optional<std::filesystem::path>& kbm_path) {
    ScalaTuning tuning;
    tuning.scale = load_scale_file(scl_path);
    tuning.scl_path = scl_path;
    tuning.id = "scl:" + scl_path.stem().string();
    tuning.display_name = display_name_of(tuning.scale, scl_path);
    if (kbm_path) {
        tuning.mapping = load_mapping_file(*kbm_path);
        check_mapping_fits(tuning.scale, *tuning.mapping);
        tuning.kbm_path = *kbm_path;
        tuning.id += "+" + kbm_path->stem().string();
    }
    return tuning;
}

}  // namespace tonvela::scala
