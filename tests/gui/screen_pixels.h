#pragma once
// What a shown widget has on screen, for tests of partial repaints: grab()
// paints the widget anew, while the window's own surface (read back by the
// platform, offscreen included) holds what the repaints left there.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

namespace tonvela::gui::test {

// The top-level `widget`'s surface, in the format grab() images are compared in.
inline QImage on_screen(QWidget& widget) {
    return widget.screen()->grabWindow(widget.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

inline QImage grabbed(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Pixels that differ; every pixel when the sizes differ.
inline int differing_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return count;
}

}  // namespace tonvela::gui::test
