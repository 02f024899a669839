#pragma once
// Real X input through xdotool (XTEST): what reaches the program is what a
// keyboard and a mouse would send, seen by the program's application-wide key
// filters and widgets alike.

#include <chrono>
#include <string>
#include <vector>

#include "x_display.h"

namespace tonvela::e2e {

class DesktopInput {
public:
    DesktopInput(std::string display_name, std::filesystem::path log_file)
        : _display(std::move(display_name)), _log(std::move(log_file)) {}

    // Each returns false when xdotool fails or takes longer than 5 s.
    bool focus(WindowId window) const { return run({"windowfocus", std::to_string(window)}); }
    bool key(const std::string& keys) const { return run({"key", keys}); }
    bool key_down(const std::string& key) const { return run({"keydown", key}); }
    bool key_up(const std::string& key) const { return run({"keyup", key}); }
    // A left click at a point in screen coordinates.
    bool click(int x, int y) const {
        return run({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }

private:
    bool run(std::vector<std::string> args) const {
        args.insert(args.begin(), "xdotool");
        const auto code = run_to_end(SpawnOptions{.argv = std::move(args),
                                                  .env = {"DISPLAY=" + _display},
                                                  .output_file = _log},
                                     std::chrono::seconds(5));
        return code == 0;
    }

    std::string _display;
    std::filesystem::path _log;
};

}  // namespace tonvela::e2e
