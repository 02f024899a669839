// How long the Scala reader takes on a 1,000-note scale (.scl): parsing text
// already in memory, and loading it from a file (open, read, parse); and the
// 128 key frequencies of that scale under a keyboard mapping. Every figure is
// a median over repeated runs, in microseconds.
//
//   scala_bench [--runs N]
#include "scala/key_table.h"
#include "scala/scale.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace scala = tonvela::scala;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int NOTES = 1000;

// Every form the reader meets in real files: cents, ratios with large parts,
// whole numbers, comments between pitches and text after the values.
std::string thousand_note_scale() {
    std::string text = "! mil.scl\n!\nA 1,000-note scale for the benchmark\n " + std::to_string(NOTES) + "\n!\n";
    for (int degree = 1; degree < NOTES; ++degree) {
        switch (degree % 4) {
            case 0: text += " " + std::to_string(degree * 1.2) + " cents\n"; break;
            case 1: text += " " + std::to_string(1000000 + degree) + "/1000000\n"; break;
            case 2: text += "! degree " + std::to_string(degree) + "\n " + std::to_string(degree * 1.2) + "\n"; break;
            default: text += " " + std::to_string(2147483647 - degree) + "/2147483647 below\n"; break;
        }
    }
    return text + " 2/1\n";
}

struct Figures {
    double median = 0, min = 0, max = 0;
};

Figures time_runs(int runs, const std::function<void()>& work) {
    std::vector<double> us;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        work();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.front(), us.back()};
}

void print(const char* what, const Figures& f) {
    std::printf("%-44s median %8.1f  min %8.1f  max %8.1f\n", what, f.median, f.min, f.max);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 201;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: scala_bench [--runs N]\n");
            return 2;
        }
    }
    const std::string text = thousand_note_scale();
    const fs::path file = fs::temp_directory_path() / ("tonvela-scala-bench-" + std::to_string(::getpid()) + ".scl");
    std::ofstream(file, std::ios::binary) << text;

    volatile int sink = 0;
    const scala::Scale scale = scala::parse_scale(text);
    std::printf("scale: %d notes, %zu bytes, %d runs; times in microseconds\n", scale.note_count(), text.size(), runs);
    print("parse 1000-note scale in memory (us):", time_runs(runs, [&] { sink = sink + scala::parse_scale(text).note_count(); }));
    print("load 1000-note scale from a file (us):",
          time_runs(runs, [&] { sink = sink + scala::load_scale_file(file).note_count(); }));
    const scala::KeyboardMapping mapping = scala::parse_mapping("12\n0\n127\n60\n69\n440\n1000\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    print("128 key frequencies with a mapping (us):", time_runs(runs, [&] {
              sink = sink + static_cast<int>(scala::key_frequencies(scale, mapping)[60].has_value());
          }));
    fs::remove(file);
    return 0;
}
