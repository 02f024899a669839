#pragma once
// A tuning the user brings as Scala files, as one of the program's tuning
// systems: what the chart, the keyboard, the renderer and the command line
// ask of a built-in tuning, answered from the scale and its keyboard mapping.

#include <optional>
#include <utility>
#include <vector>

#include "scala/scala_tuning.h"
#include "tuning_engine/base.h"

namespace tonvela::scala {

// Its id and display name are the ScalaTuning's; its description, in
// Spanish, names the files and lists the pitches as written (for a .tun or
// .syx file: what the file tunes, not its generated degrees). Keys it leaves
// unmapped get 0 Hz from key_frequencies and no degree.
class ScalaTuningSystem : public tuning::TuningSystem {
public:
    explicit ScalaTuningSystem(ScalaTuning tuning);

    tuning::FrequencyTable key_frequencies(int root_note, double root_freq) const override;
    std::vector<double> degree_cents() const override;
    double period_cents() const override;
    std::optional<int> degree_of_key(int key, int root_note) const override;
    // With a keyboard mapping, its reference key and frequency, e.g. {69, 440.0};
    // none without one.
    std::optional<std::pair<int, double>> fixed_reference() const override;

    const ScalaTuning& scala() const { return _tuning; }

private:
    ScalaTuning _tuning;
};

}  // namespace tonvela::scala
