#pragma once
// What sounds, written out for other programs: a Scala scale (.scl) with its
// keyboard mapping (.kbm), an AnaMark .tun file, or an MTS bulk dump (.syx).
//
// What each promises, read back by this program's own readers: the .scl and
// .kbm together (parse_scale, parse_mapping, key_frequencies(scale, mapping))
// give the same 128 frequencies within 0.001 cent, silent keys silent; the
// .tun gives every sounding key within 0.001 cent; the .syx every sounding key
// within MTS_STEP_CENTS / 2 that MTS can express at all (0 to 12799.99 cents,
// about 8.2 Hz to 13.3 kHz; beyond, the nearest end).
// Numbers are written with a decimal point whatever the process locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scala/scala_tuning.h"
#include "tuning_engine/base.h"

namespace tonvela::scala {

// What sounds, as the window or the command line has it.
struct TuningExport {
    std::string name;                           // the tuning's display name (UTF-8)
    tuning::FrequencyTable key_frequencies{};   // Hz per key, 0 for a silent key
    int tonic_note = 60;                        // the key of degree 0, 0-127
    std::vector<double> degree_cents;           // the degrees of one period above the tonic (degree 0 = 0)
    double period_cents = 1200.0;
    const ScalaTuning* scala = nullptr;         // a loaded tuning: its scale (pitches as written) and mapping are written as they are
};

// A .scl file. A loaded tuning's scale is written as it was read
// (description and pitch texts); any other tuning's degrees d = 1..N come
// from the key table, cents of key tonic + d above the tonic, when those keys
// all sound, else from degree_cents and period_cents; cents with 6 decimals.
std::string scl_text(const TuningExport& tuning);

// A .kbm file. A loaded tuning's mapping is written as it was read (entries
// and "x"); without one, the linear mapping over keys 0-127 from the tonic
// (map size 0, middle and reference note the tonic, at its frequency in the
// key table written to the last digit, formal octave N). When the tonic does
// not sound, the lowest key that does is the reference.
std::string kbm_text(const TuningExport& tuning);

// An AnaMark .tun file (version 1, with an [Info] Name that version 1 readers
// skip): [Tuning] with whole cents and [Exact Tuning] with BaseFreq =
// 8.1757989156437 and cents with 6 decimals, for all 128 keys. The format has
// no silent key: those get their 12-ET pitch 100 * N, and a comment line of
// the file lists them.
std::string tun_text(const TuningExport& tuning);

// The MTS bulk dump (mts.h) of the key table, silent keys as 7F 7F 7F
// ("no change"), named by tuning.name.
std::vector<std::uint8_t> syx_bytes(const TuningExport& tuning, int device = 0x7F, int program = 0);

// What a tuning system plays with tonic_note as degree 0 and key_frequencies
// (its own key_frequencies, or what the window plays): its display name,
// degrees and period, and for a loaded tuning (ScalaTuningSystem) its scale
// and mapping, through a pointer valid as long as system lives.
TuningExport tuning_export_of(const tuning::TuningSystem& system, const tuning::FrequencyTable& key_frequencies,
                              int tonic_note);

enum class ExportFormat { scl, kbm, tun, syx };

// The format of a file extension or a format's name: "scl", "kbm", "tun",
// "syx", in any case, with or without a leading "."; none for any other.
std::optional<ExportFormat> export_format_named(std::string_view name);

// The file's contents in format: the text as UTF-8 bytes, or the bulk dump
// with device 7F and program 0.
std::vector<std::uint8_t> export_bytes(const TuningExport& tuning, ExportFormat format);

}  // namespace tonvela::scala
