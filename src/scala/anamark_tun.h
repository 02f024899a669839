#pragma once
// Tunings in the AnaMark .tun text format (version 1, which many synthesizers
// and tuning tools write): an absolute pitch for each of the 128 MIDI keys.
//
// The format: INI-like text. Lines whose first non-blank character is ";" are
// comments; "[Name]" opens a section; other lines are "key = value". Section
// and key names are case-insensitive.
//  - [Tuning]: "note N = C" for keys N 0-127, C whole cents above
//    8.1757989156437 Hz (MIDI note 0 of 12-ET at A440).
//  - [Exact Tuning]: optional "BaseFreq = Hz" and "note N = C" with decimal
//    cents above BaseFreq (8.1757989156437 Hz when not given). An exact value
//    overrides the key's [Tuning] value, wherever either section stands.
//  - A key given in neither section sounds at 100 * N cents, its 12-ET pitch.
//
// Where the format leaves room, this reader decides:
//  - LF or CR LF; a UTF-8 byte-order mark is skipped; indented comments and
//    blank lines are skipped; blanks around names, keys and values are too.
//  - Every other section and key (version 2's [Scale Begin], [Info],
//    [Functional Tuning], [Mapping], [Editor Specifics], ...) is skipped, but
//    each line must still be a section, a comment or key = value (bad_line).
//    Version 2 files read as their [Tuning] and [Exact Tuning] say; after
//    [Scale End], a second [Scale Begin] ends the reading: the first scale of
//    a file is the one it brings.
//  - Numbers have a decimal point (std::from_chars, whatever the locale), an
//    optional sign and exponent; [Tuning] takes decimal values too. A ";"
//    comment may follow a number; anything else after it (a decimal comma:
//    "100,5") is not_a_number.
//  - Refused, at their line: a key number that is not 0-127 (out_of_range) or
//    not a number (not_a_number), cents beyond +-MAX_ABS_CENTS and a BaseFreq
//    outside [MIN_FREQUENCY_HZ, MAX_FREQUENCY_HZ] (out_of_range), a section
//    without its "]" or with text after it (bad_line). A text with neither
//    [Tuning] nor [Exact Tuning] is empty (line 0).
//  - [Info] Name = "..." names the tuning; the quotes are dropped and a name
//    that is not UTF-8 is read as Latin-1.
// Limits as for the Scala files: MAX_FILE_BYTES, MAX_LINE_BYTES.

#include <filesystem>
#include <string>
#include <string_view>

#include "scala/mts.h"

namespace tonvela::scala {

struct TunFile {
    std::string name;  // [Info] Name, UTF-8; empty when the file gives none
    KeyCents keys;     // absolute cents (tuning_engine/base.h) of every key: all 128 have a value
};

// Reads the text of a .tun file; file_name only labels errors. Throws
// ScalaError (and nothing else but std::bad_alloc) for anything malformed.
TunFile parse_tun(std::string_view text, const std::string& file_name = "<memory>");

}  // namespace tonvela::scala
