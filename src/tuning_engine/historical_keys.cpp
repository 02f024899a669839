#include "tuning_engine/historical_keys.h"

#include <cmath>
#include <stdexcept>

#include "tuning_engine/meantone.h"
#include "tuning_engine/pythagorean.h"

namespace tonvela::tuning {
namespace {

constexpr std::string_view F_SHARP_D_FLAT = "F#-Db";
constexpr std::string_view G_SHARP_E_FLAT = "G#-Eb";

// The chain Eb ... G# from C: pitch class p is the k-th fifth above C with k
// in -3..8 and 7k = p (mod 12).
ChromaticTuning::DegreeRatios chain_from_e_flat(double fifth_ratio) {
    ChromaticTuning::DegreeRatios ratios{};
    for (int k = -3; k <= 8; ++k) {
        const int pitch_class = ((7 * k) % 12 + 12) % 12;
        double ratio = std::pow(fifth_ratio, k);
        while (ratio >= 2.0) ratio /= 2.0;
        while (ratio < 1.0) ratio *= 2.0;
        ratios[static_cast<std::size_t>(pitch_class)] = ratio;
    }
    return ratios;
}

std::optional<double> chain_fifth(const TuningSystem& system) {
    if (system.id() == "pythagorean") return PythagoreanTuning::FIFTH_RATIO;
    if (system.id() == "meantone") return QuarterCommaMeantone::FIFTH_RATIO;
    return std::nullopt;
}

}  // namespace

std::optional<WolfPosition> wolf_position_named(std::string_view name) {
    if (name == F_SHARP_D_FLAT) return WolfPosition::f_sharp_d_flat;
    if (name == G_SHARP_E_FLAT) return WolfPosition::g_sharp_e_flat;
    return std::nullopt;
}

const char* name_of(WolfPosition wolf) {
    return wolf == WolfPosition::g_sharp_e_flat ? G_SHARP_E_FLAT.data() : F_SHARP_D_FLAT.data();
}

bool has_historical_keys(const TuningSystem& system) {
    const std::string& id = system.id();
    if (id == "pythagorean" || id == "meantone" || id == "werckmeister3") return true;
    // The other built-in systems keep their ids; a loaded scale's id never
    // equals one of them.
    if (id == "equal" || id == "just_5limit" || id == "harmonic_series") return false;
    return system.is_twelve_tone_octave() && !system.fixed_reference();
}

bool has_movable_wolf(const TuningSystem& system) { return chain_fifth(system).has_value(); }

std::unique_ptr<ChromaticTuning> on_historical_keys(const TuningSystem& system, int tonic_pitch_class,
                                                    WolfPosition wolf) {
    if (!has_historical_keys(system)) throw std::invalid_argument("la afinación no tiene teclas históricas");
    const int tonic = ((tonic_pitch_class % 12) + 12) % 12;
    // The temperament on C: degree d of the system is pitch class d.
    ChromaticTuning::DegreeRatios on_c{};
    const auto fifth = chain_fifth(system);
    if (fifth && wolf == WolfPosition::g_sharp_e_flat) {
        on_c = chain_from_e_flat(*fifth);
    } else {
        const std::vector<double> cents = system.degree_cents();
        for (std::size_t d = 0; d < 12; ++d) on_c[d] = std::exp2(cents.at(d) / 1200.0);
    }
    // Read from the tonic's key: degree d is pitch class tonic + d, an octave
    // up where that wraps past B.
    ChromaticTuning::DegreeRatios from_tonic{};
    const double tonic_ratio = on_c[static_cast<std::size_t>(tonic)];
    for (int d = 0; d < 12; ++d) {
        const int pitch_class = (tonic + d) % 12;
        double ratio = on_c[static_cast<std::size_t>(pitch_class)] / tonic_ratio;
        if (tonic + d >= 12) ratio *= 2.0;
        from_tonic[static_cast<std::size_t>(d)] = ratio;
    }
    from_tonic[0] = 1.0;
    return std::make_unique<ChromaticTuning>(system.id(), system.display_name(), from_tonic, system.description());
}

}  // namespace tonvela::tuning
