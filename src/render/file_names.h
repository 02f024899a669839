#pragma once
// Names of rendered files: <piece>-<tuning>-<tonic>.<ext>, e.g.
// "coral_a_cuatro_voces-mesotonico-C.flac": the MIDI file's stem, a short
// ASCII name of the tuning, and the tonic as the program spells it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "render/audio_file.h"
#include "tuning_engine/base.h"

namespace tonvela::render {

// Lower-case ASCII letters, digits and "_" only: Spanish letters lose their
// accents ("Mesotónico" -> "mesotonico"), every other run of characters
// becomes one "_", none at either end. "" when nothing is left.
std::string sanitized_slug(std::string_view text);

// The fixed short name of each built-in system (equal -> "igual",
// pythagorean -> "pitagorica", meantone -> "mesotonico", werckmeister3 ->
// "werckmeister3", just_5limit -> "justa", harmonic_series -> "armonica");
// for a Scala tuning (id "scl:<scale stem>" or "scl:<scale stem>+<mapping
// stem>") its stems, sanitized ("scl:Vallotti Young" -> "vallotti_young");
// any other id sanitized. Never empty.
std::string tuning_slug(std::string_view tuning_id);
std::string tuning_slug(const tuning::TuningSystem& system);

// The tonic's pitch class spelled as the program names keys:
// C, Db, D, Eb, E, F, Gb, G, Ab, A, Bb, B. Any MIDI note (taken modulo 12).
std::string tonic_name(int tonic_note);

// <folder>/<midi stem>-<slug>-<tonic>.<ext> for each slug, in order. A name
// that would repeat an earlier one in the list gets "_2", "_3", ... after its
// slug, so that no two files of one export overwrite each other (a Scala file
// named "igual.scl" beside equal temperament).
std::vector<std::filesystem::path> output_paths(const std::filesystem::path& folder,
                                                const std::filesystem::path& midi_path,
                                                const std::vector<std::string>& tuning_slugs, int tonic_note,
                                                AudioFormat format);

}  // namespace tonvela::render
