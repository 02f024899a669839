#pragma once
// What the window's tool dialogs (tuner, bearing plan, the tuning in numbers)
// are told about the tuning that plays: plain values, copied, so a dialog
// never holds on to a tuning the window may drop.

#include <QString>

#include <string>
#include <vector>

#include "tuning_engine/base.h"

namespace tonvela::gui {

struct PlayingTuning {
    std::string id;   // the tuning's id (a loaded one's too)
    QString name;     // its display name
    // The 128 key frequencies that sound (Hz; 0 for a key that stays silent),
    // with the tonic, the reference and the historical-keys option applied.
    tuning::FrequencyTable key_frequencies{};
    int tonic_note = 60;          // the tonic selector's MIDI note, 60-71
    double reference_hz = 261.626;
    // The degrees of one period above the tonic (cents, degree 0 is 0) and
    // the period (1200 for an octave).
    std::vector<double> degree_cents;
    double period_cents = 1200.0;
    // Twelve degrees to the octave: named and charted like the chromatic systems.
    bool twelve_tone = true;
};

}  // namespace tonvela::gui
