// Feeds arbitrary bytes to the MIDI file reader. Besides crashes, hangs and
// sanitizer reports, it traps when a result breaks what the reader promises:
// an error offset inside the input, non-negative finite delta times that add
// up to the length, note numbers and velocities of 7 bits.
#include "midi_playback/smf_reader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace mp = tonvela::midi_playback;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const mp::MidiFile file = mp::parse_smf({data, size}, "fuzz");
        double sum = 0.0;
        for (const mp::MidiMessage& m : file.messages) {
            if (!(m.delta_seconds >= 0.0) || !std::isfinite(m.delta_seconds)) __builtin_trap();
            if (m.note > 127 || m.velocity > 127) __builtin_trap();
            if (m.kind == mp::MessageKind::note_on && m.velocity == 0) __builtin_trap();
            if (m.track >= file.track_count) __builtin_trap();
            sum += m.delta_seconds;
        }
        if (!std::isfinite(file.length_seconds) ||
            std::abs(sum - file.length_seconds) > 1e-9 * (1.0 + file.length_seconds)) {
            __builtin_trap();
        }
    } catch (const mp::SmfError& e) {
        if (e.offset() > size) __builtin_trap();
    }
    return 0;
}
