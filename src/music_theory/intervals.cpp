#include "music_theory/intervals.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace tonvela::music_theory {

namespace {

// Within the octave: the ordinal number and the quality; the unison and the
// tritone are named whole, so they carry no number.
struct SimpleInterval {
    int number;
    std::string_view quality;
};
constexpr std::array<SimpleInterval, 12> SIMPLE_INTERVALS{{
    {1, ""},
    {2, "menor"},
    {2, "mayor"},
    {3, "menor"},
    {3, "mayor"},
    {4, "justa"},
    {0, ""},
    {5, "justa"},
    {6, "menor"},
    {6, "mayor"},
    {7, "menor"},
    {7, "mayor"},
}};

constexpr int TRITONE = 6;

std::string ordinal(int number) { return std::to_string(number) + ".ª"; }

}  // namespace

std::string interval_name(int semitones) {
    // Widened before negating: the absolute value of INT_MIN is no int.
    const long long size = std::llabs(static_cast<long long>(semitones));
    const int octaves = static_cast<int>(size / 12);
    const int within = static_cast<int>(size % 12);
    if (within == 0) return octaves == 0 ? "unísono" : ordinal(1 + 7 * octaves);
    if (within == TRITONE) return octaves == 0 ? "tritono" : "tritono + " + ordinal(1 + 7 * octaves);
    const SimpleInterval& simple = SIMPLE_INTERVALS[static_cast<std::size_t>(within)];
    return ordinal(simple.number + 7 * octaves) + " " + std::string(simple.quality);
}

}  // namespace tonvela::music_theory
