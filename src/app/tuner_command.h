#pragma once
// `tonvela --tuner`: the tuner without a window. It listens to one input of
// the sound server for a given time and writes what it hears as CSV on
// stdout, one row per reading, against the nearest key of a tuning:
//     time_s,key,name,frequency_hz,target_hz,cents
//     0.552,69,A4,440.512,440.000,2.01
// time_s counts from the start of listening (3 decimals), key is the MIDI key
// of the tuning's table, name its letter name (midi_to_name, "C#4"), the
// frequencies in Hz with 3 decimals and the cents (1200 log2(heard /
// target)) with 2, with a decimal point whatever the locale. No rows while
// nothing is heard.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio_capture/tuner_listener.h"
#include "tuning_engine/base.h"
#include "tuning_engine/tuner_target.h"

namespace tonvela::app {

inline constexpr double TUNER_DEFAULT_SECONDS = 10.0;
inline constexpr double TUNER_MIN_SECONDS = 0.1;
inline constexpr double TUNER_MAX_SECONDS = 3600.0;
// How often the listener's state is read: a row at most this often.
inline constexpr int TUNER_POLL_MS = 50;

inline constexpr const char* TUNER_CSV_HEADER = "time_s,key,name,frequency_hz,target_hz,cents";

struct TunerCommand {
    // An input's id or its description (audio_capture::InputSource); empty
    // for the server's default recording device.
    std::string input;
    double seconds = TUNER_DEFAULT_SECONDS;
    // The tuning's 128 key frequencies in Hz; 0 for a key that does not sound.
    tuning::FrequencyTable key_frequencies{};
};

// The input named `name`: first by its id, then by its description, then by
// its description ignoring case. No value when none matches.
std::optional<audio_capture::InputSource> find_input_source(const std::vector<audio_capture::InputSource>& sources,
                                                            const std::string& name);

// One CSV row without its newline: "12.345,61,C#4,277.200,277.183,0.11".
std::string tuner_csv_row(double time_s, double frequency_hz, const tuning::TunerTarget& target);

// Listens for command.seconds and writes the CSV to `out`, each row flushed
// as it is written, and returns the exit status: 0 when the time ran out, 2
// for an input that does not exist (one line on `err` listing those that
// do), 1 when the sound server failed (one Spanish line on `err`, the rows
// so far kept), 130 when SIGINT or SIGTERM ended it (rows so far kept). The
// main thread only; it handles SIGINT and SIGTERM while it runs.
int run_tuner(const TunerCommand& command, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace tonvela::app
