// Writes the pure-sine SoundFont (see synth_engine/sine_soundfont.h) to a file.
//
// Usage: make_sine_soundfont OUTPUT.sf2

#include <cstdio>
#include <fstream>
#include <iostream>

#include "synth_engine/sine_soundfont.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        // Wrong usage exits with 2, apart from the 1 used for write failures. argv[0] is used only
        // when argc is above 0.
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "make_sine_soundfont") << " OUTPUT.sf2\n";
        return 2;
    }
    const std::vector<std::uint8_t> bytes = tonvela::synth::make_sine_soundfont_bytes();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so an error while flushing is caught too; the partial file is then
    // deleted.
    if (!out) {
        std::cerr << "make_sine_soundfont: cannot write " << argv[1] << "\n";
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
