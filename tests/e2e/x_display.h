#pragma once
// A private X server (Xvfb) and what the test reads from it: top-level windows
// by title, their geometry and their pixels. Input never goes through here: it
// is real XTEST input from xdotool (see desktop_input.h). Xvfb runs no window
// manager, so top-level windows sit at the root's origin unless placed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

struct _XDisplay;

namespace tonvela::e2e {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int centre_x() const { return x + width / 2; }
    int centre_y() const { return y + height / 2; }
    int right() const { return x + width - 1; }
    int bottom() const { return y + height - 1; }
};

// Pixels as 0xRRGGBB, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
    // Black outside the image.
    std::uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return rgb[static_cast<std::size_t>(y) * width + x];
    }
    // Binary PPM, for looking at a failure afterwards.
    void save_ppm(const std::filesystem::path& path) const;
};

// Xvfb on a free display number of its own, 1600x1200, 24 bits, no key auto-repeat.
class VirtualDisplay {
public:
    // Throws std::runtime_error when Xvfb does not report a display within `limit`.
    explicit VirtualDisplay(const std::filesystem::path& log_file,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));
    const std::string& name() const { return _name; }  // ":N"
    pid_t pid() const { return _server.pid(); }

private:
    ChildProcess _server;
    std::string _name;
};

using WindowId = unsigned long;

// A client connection to the display, for reading only.
class XSession {
public:
    explicit XSession(const std::string& display_name);  // throws std::runtime_error
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // The viewable top-level window whose title is exactly `title`.
    std::optional<WindowId> find_window(const std::string& title);
    // Polls find_window until it answers or `limit` has passed.
    std::optional<WindowId> wait_for_window(const std::string& title, std::chrono::milliseconds limit);
    // Polls until no viewable top-level has this title; false when one still has after `limit`.
    bool wait_for_no_window(const std::string& title, std::chrono::milliseconds limit);
    // The window's rectangle in root (screen) coordinates.
    std::optional<Rect> geometry(WindowId window);
    // What the screen shows inside `area` (clipped to the screen).
    Image screenshot(const Rect& area);
    // Asks the window to close the way a window manager's close button does
    // (a WM_DELETE_WINDOW message), since Xvfb has no window manager.
    bool request_close(WindowId window);

private:
    _XDisplay* _display = nullptr;
};

}  // namespace tonvela::e2e
