#include "x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tonvela::e2e {
namespace {

constexpr auto POLL_STEP = std::chrono::milliseconds(20);

// Windows come and go while the test looks at them (a dialog closing between a
// query of the tree and a query of its attributes): the failed request answers
// "no such window" instead of ending the test process, Xlib's default.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> window_title(Display* display, Window window) {
    // Qt sets both; the EWMH one is UTF-8 and comes first.
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        std::string title(reinterpret_cast<const char*>(data), count);
        XFree(data);
        if (type == utf8) return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return std::nullopt;
}

int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

void Image::save_ppm(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    for (std::uint32_t p : rgb) {
        const char bytes[3] = {static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                               static_cast<char>(p & 0xFF)};
        out.write(bytes, 3);
    }
}

namespace {

// Starts Xvfb on `display` and waits for it to report that it accepts clients.
// False when it does not (the display is taken, or `limit` passed); the server is then stopped.
bool start_xvfb(ChildProcess& server, int display, const std::filesystem::path& log_file,
                std::chrono::milliseconds limit) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    try {
        // Without key auto-repeat (-r): Qt on X11 flags only some repeats as
        // such, and passes the others on as a release and a new press, so a
        // key held down for a measurement would restart its note every 40 ms.
        server = ChildProcess(SpawnOptions{.argv = {"Xvfb", ":" + std::to_string(display), "-displayfd", "3", "-r",
                                                    "-nolisten", "tcp", "-screen", "0", "1600x1200x24"},
                                           .output_file = log_file,
                                           .fd3 = fds[1]});
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    close(fds[1]);
    // The display number and a newline once it is ready; end of file if it gives up.
    std::string reported;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (reported.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        reported.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (reported.find('\n') != std::string::npos) return true;
    server.stop();
    return false;
}

}  // namespace

VirtualDisplay::VirtualDisplay(const std::filesystem::path& log_file, std::chrono::milliseconds limit) {
    // Far from the low numbers that desktops and other sessions on a shared
    // machine take (and that programs fall back to), so that nobody else's
    // input reaches this server; the process id spreads parallel runs apart.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int display = 400 + static_cast<int>((getpid() + 37 * attempt) % 500);
        if (std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock")) continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (start_xvfb(_server, display, log_file, left)) {
            _name = ":" + std::to_string(display);
            return;
        }
    }
    throw std::runtime_error("Xvfb did not start on a free display (see " + log_file.string() + ")");
}

XSession::XSession(const std::string& display_name) : _display(XOpenDisplay(display_name.c_str())) {
    if (_display == nullptr) throw std::runtime_error("cannot open X display " + display_name);
    XSetErrorHandler(ignore_x_error);
}

XSession::~XSession() {
    if (_display != nullptr) XCloseDisplay(_display);
}

std::optional<WindowId> XSession::find_window(const std::string& title) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(_display, DefaultRootWindow(_display), &root_return, &parent, &children, &count) == 0)
        return std::nullopt;
    std::optional<WindowId> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(_display, children[i], &attributes) == 0) continue;
        if (attributes.map_state != IsViewable) continue;
        if (window_title(_display, children[i]) == title) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

std::optional<WindowId> XSession::wait_for_window(const std::string& title, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto window = find_window(title)) return window;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(POLL_STEP);
    }
}

bool XSession::wait_for_no_window(const std::string& title, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (!find_window(title)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(POLL_STEP);
    }
}

std::optional<Rect> XSession::geometry(WindowId window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(_display, window, &attributes) == 0) return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(_display, window, DefaultRootWindow(_display), 0, 0, &x, &y, &child);
    return Rect{x, y, attributes.width, attributes.height};
}

Image XSession::screenshot(const Rect& area) {
    const int screen_w = DisplayWidth(_display, DefaultScreen(_display));
    const int screen_h = DisplayHeight(_display, DefaultScreen(_display));
    const int x0 = std::clamp(area.x, 0, screen_w);
    const int y0 = std::clamp(area.y, 0, screen_h);
    const int w = std::clamp(area.x + area.width, 0, screen_w) - x0;
    const int h = std::clamp(area.y + area.height, 0, screen_h) - y0;
    Image image;
    if (w <= 0 || h <= 0) return image;
    XImage* shot = XGetImage(_display, DefaultRootWindow(_display), x0, y0, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (shot == nullptr) return image;
    const int rs = shift_of(shot->red_mask);
    const int gs = shift_of(shot->green_mask);
    const int bs = shift_of(shot->blue_mask);
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            const auto r = static_cast<std::uint32_t>((p & shot->red_mask) >> rs);
            const auto g = static_cast<std::uint32_t>((p & shot->green_mask) >> gs);
            const auto b = static_cast<std::uint32_t>((p & shot->blue_mask) >> bs);
            image.rgb[static_cast<std::size_t>(y) * w + x] = (r << 16) | (g << 8) | b;
        }
    }
    XDestroyImage(shot);
    return image;
}

bool XSession::request_close(WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(_display, window, False, NoEventMask, &event);
    XFlush(_display);
    return sent != 0;
}

}  // namespace tonvela::e2e
