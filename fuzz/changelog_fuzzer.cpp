// Feeds arbitrary text to the changelog reader. Besides crashes, hangs, runaway
// memory and sanitizer reports, it traps when a result breaks what the reader
// promises: entries only without a problem, a problem that names its source
// and says what was wrong, no file problems from a text, and the size cap as
// the only reason for too_large. Each text is read twice, and both readings
// must agree.
#include "changelog/changelog.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cl = tonvela::changelog;
using Problem = cl::ChangelogRead::Problem;

namespace {

bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

bool same_entries(const std::vector<cl::VersionEntry>& a, const std::vector<cl::VersionEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i].version, b[i].version) || !same(a[i].date, b[i].date)) return false;
        if (a[i].changes.size() != b[i].changes.size()) return false;
        for (std::size_t k = 0; k < a[i].changes.size(); ++k) {
            if (!same(a[i].changes[k].type, b[i].changes[k].type) || !same(a[i].changes[k].text, b[i].changes[k].text))
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const cl::ChangelogRead read = cl::parse_changelog(text, "fuzz");

    if (read.problem == Problem::missing || read.problem == Problem::unreadable) __builtin_trap();
    if ((read.problem == Problem::too_large) != (size > cl::CHANGELOG_MAX_BYTES)) __builtin_trap();
    if (read.problem == Problem::none) {
        if (!read.message().empty() || read.line != 0) __builtin_trap();
    } else {
        if (!read.entries.empty() || read.source != "fuzz" || read.detail.empty()) __builtin_trap();
        // A place has both a line and a column; both come from yaml-cpp, whose
        // column can lie past the end of the text.
        if ((read.line == 0) != (read.column == 0)) __builtin_trap();
    }

    const cl::ChangelogRead again = cl::parse_changelog(text, "fuzz");
    if (again.problem != read.problem || again.line != read.line || again.column != read.column ||
        again.detail != read.detail || !same_entries(again.entries, read.entries)) {
        __builtin_trap();
    }
    return 0;
}
