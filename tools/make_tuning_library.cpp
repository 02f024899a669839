// Writes the shipped temperaments (see tools/tuning_library.h) into a folder
// and prints, for each, its largest deviation from 12-tone equal temperament.
//
// Usage: make_tuning_library OUTPUT_DIR      (the repository's tunings/)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "scala/scale.h"
#include "tools/tuning_library.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "make_tuning_library") << " OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error_code overload does not throw, and its result is ignored; a missing folder then
    // shows up as a write failure on the first file.
    std::filesystem::create_directories(folder, error);
    for (const tonvela::tools::LibraryFile& file : tonvela::tools::tuning_library()) {
        const std::filesystem::path path = folder / file.file_name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file.text;
        out.close();
        // Checked after close, so flush errors count. Files already written stay, and this one is
        // not deleted.
        if (!out) {
            std::cerr << "make_tuning_library: cannot write " << path.string() << "\n";
            return 1;
        }
        // Parses the text just written, so the printed summary comes from the same .scl content.
        const tonvela::scala::Scale scale = tonvela::scala::parse_scale(file.text, file.file_name);
        std::printf("%-28s %3d notes, period %9.3f cents, ", file.file_name.c_str(), scale.note_count(),
                    scale.period_cents());
        // A deviation from 12-TET is only printed for 12 notes with a period within 1e-6 of 1200
        // cents.
        if (scale.note_count() == 12 && std::abs(scale.period_cents() - 1200.0) < 1e-6) {
            double largest = 0.0;
            int at = 0;
            // Degree 0 is skipped. The strict > keeps the earliest degree on a tie and keeps the
            // sign of the deviation. If no degree deviates, it prints +0.000 at degree 0.
            for (int degree = 1; degree < 12; ++degree) {
                const double deviation = scale.degree_cents(degree) - 100.0 * degree;
                if (std::abs(deviation) > std::abs(largest)) {
                    largest = deviation;
                    at = degree;
                }
            }
            std::printf("largest deviation from 12-TET %+.3f cents (degree %d)\n", largest, at);
        } else {
            std::printf("deviation from 12-TET: not applicable (not 12 notes to the octave)\n");
        }
    }
    return 0;
}
