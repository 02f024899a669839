#pragma once
// The temperaments and scales shipped in tunings/, generated from their
// definitions (fractions of a comma per fifth, ratios, equal divisions)
// rather than typed in. tools/make_tuning_library writes them; a test checks
// that the committed files are this output byte for byte. Pure C++.

#include <string>
#include <vector>

namespace tonvela::tools {

struct LibraryFile {
    std::string file_name;  // "vallotti.scl"
    std::string text;       // the whole .scl file, LF line ends
};

// Every file of tunings/, in a fixed order. 12-note temperaments start on C
// (degree 0 is C). Cents are written with six decimals.
std::vector<LibraryFile> tuning_library();

}  // namespace tonvela::tools
