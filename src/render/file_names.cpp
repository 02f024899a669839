/*
 * Builds the names of rendered files. tuning_slug turns a tuning id into a fixed short name for a
 * built-in system or a sanitized stem for any other, and tonic_name spells the key. output_paths
 * joins the MIDI file's stem, each slug and the tonic with the format's extension, numbering
 * repeats so that one list never holds two equal names. sanitized_slug is the shared filter that
 * reduces any text to lower-case ASCII letters, digits and single underscores.
 */
#include "render/file_names.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "music_theory/notes.h"
#include "music_theory/pitch_class.h"

namespace tonvela::render {
namespace {

// Each built-in id with its slug; both fixed for good, since users keep files by these names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> BUILTIN_SLUGS{{
    {"equal", "igual"},
    {"pythagorean", "pitagorica"},
    {"meantone", "mesotonico"},
    {"werckmeister3", "werckmeister3"},
    {"just_5limit", "justa"},
    {"harmonic_series", "armonica"},
}};

// tuning_slug strips this before sanitizing, so "scl:Vallotti Young" gives "vallotti_young".
constexpr std::string_view SCALA_ID_PREFIX = "scl:";

// The Spanish letters (two bytes each in UTF-8) with their plain ASCII letter.
constexpr std::array<std::pair<std::string_view, char>, 14> SPANISH_LETTERS{{
    {"á", 'a'}, {"é", 'e'}, {"í", 'i'}, {"ó", 'o'}, {"ú", 'u'}, {"ü", 'u'}, {"ñ", 'n'},
    {"Á", 'a'}, {"É", 'e'}, {"Í", 'i'}, {"Ó", 'o'}, {"Ú", 'u'}, {"Ü", 'u'}, {"Ñ", 'n'},
}};

}  // namespace

std::string sanitized_slug(std::string_view text) {
    std::string slug;
    bool gap = false;  // a run of other characters since the last kept one
    auto keep = [&](char c) {
        // An underscore is added only when a kept character follows a gap and something was
        // already kept, so runs at either end leave none: " -Mesotónico- " gives "mesotonico".
        if (gap && !slug.empty()) slug += '_';
        gap = false;
        slug += c;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            keep(c);
            ++i;
            continue;
        }
        if (c >= 'A' && c <= 'Z') {
            keep(static_cast<char>(c - 'A' + 'a'));
            ++i;
            continue;
        }
        // Non-ASCII bytes are matched against the two-byte UTF-8 sequences in the table; any other
        // byte, including each byte of other multi-byte characters, only opens a gap.
        const auto letter = std::find_if(SPANISH_LETTERS.begin(), SPANISH_LETTERS.end(),
                                         [&](const auto& entry) { return text.substr(i).starts_with(entry.first); });
        if (letter != SPANISH_LETTERS.end()) {
            keep(letter->second);
            i += letter->first.size();
            continue;
        }
        gap = true;
        ++i;
    }
    return slug;
}

std::string tuning_slug(std::string_view tuning_id) {
    for (const auto& [builtin, slug] : BUILTIN_SLUGS) {
        if (tuning_id == builtin) return std::string(slug);
    }
    // The "+" between a scale stem and a mapping stem becomes "_" here like any other separator:
    // "scl:a+b" gives "a_b".
    if (tuning_id.starts_with(SCALA_ID_PREFIX)) tuning_id.remove_prefix(SCALA_ID_PREFIX.size());
    std::string slug = sanitized_slug(tuning_id);
    // Keeps the result non-empty when the id has no ASCII letter or digit left, e.g. "scl:+".
    return slug.empty() ? std::string("escala") : slug;
}

std::string tuning_slug(const tuning::TuningSystem& system) { return tuning_slug(system.id()); }

std::string tonic_name(int tonic_note) {
    // pitch_class wraps with floor division, so negative notes work too: -1 gives "B".
    return std::string(music_theory::CONVENTIONAL_TONIC_NAMES[static_cast<std::size_t>(music_theory::pitch_class(tonic_note))]);
}

std::vector<std::filesystem::path> output_paths(const std::filesystem::path& folder,
                                                const std::filesystem::path& midi_path,
                                                const std::vector<std::string>& tuning_slugs, int tonic_note,
                                                AudioFormat format) {
    const std::string piece = midi_path.stem().string();
    const std::string tail = "-" + tonic_name(tonic_note) + "." + std::string(file_extension(format));
    std::set<std::string> taken;
    std::vector<std::filesystem::path> paths;
    paths.reserve(tuning_slugs.size());
    for (const std::string& slug : tuning_slugs) {
        std::string name = piece + "-" + slug + tail;
        // Copies are numbered from 2 until the name is free: slugs "igual", "igual" for piece
        // "coral" in C as FLAC give "coral-igual-C.flac", then "coral-igual_2-C.flac".
        for (int copy = 2; taken.contains(name); ++copy) name = piece + "-" + slug + "_" + std::to_string(copy) + tail;
        taken.insert(name);
        paths.push_back(folder / name);
    }
    return paths;
}

}  // namespace tonvela::render
