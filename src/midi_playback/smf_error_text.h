#pragma once
// The MIDI reader's reasons, in the user's language.

#include <QString>

#include "midi_playback/smf_reader.h"

namespace tonvela::midi_playback {

// Why the reader refused a file, as one sentence with the byte offset where it
// applies: "el archivo está cortado (byte 14)."
QString describe_midi_error(const SmfError& error);

}  // namespace tonvela::midi_playback
