// The window's height against its screen: what a laptop's 768 pixels hold,
// and how the height follows the rows the chart shows.

#include "gui/main_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

namespace tonvela::gui {
namespace {

// Before the window manager has framed the window its frame is unknown, and
// some never say: at least the room of a usual title bar and borders.
constexpr int ASSUMED_FRAME_HEIGHT = 32;

// The layouts learn of a changed size hint through events each posts to the
// next one up; handling them here makes the new hint known at once.
void settle_layouts(QWidget& window) {
    for (int level = 0; level < 8; ++level) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The window's own minimum follows at once, not at the next event.
    if (window.layout() != nullptr) window.layout()->activate();
}

}  // namespace

int MainWindow::_max_fitting_height() const {
    const QScreen* screen = this->screen();
    if (screen == nullptr) return QWIDGETSIZE_MAX;
    const int frame = std::max(frameGeometry().height() - height(), ASSUMED_FRAME_HEIGHT);
    return std::max(minimumHeight(), screen->availableGeometry().height() - frame);
}

void MainWindow::_fit_to_screen() {
    if (isMaximized() || isFullScreen()) return;
    const QScreen* screen = this->screen();
    if (screen == nullptr) return;
    const QRect free = screen->availableGeometry();
    const int fitting_height = std::min(height(), _max_fitting_height());
    const int side_frames = std::max(frameGeometry().width() - width(), 0);
    const int fitting_width = std::max(minimumWidth(), std::min(width(), free.width() - side_frames));
    if (fitting_height != height() || fitting_width != width()) resize(fitting_width, fitting_height);
    // The frame's top left corner inside the free area, the title bar first;
    // a frame not known yet is taken to be a usual title bar.
    QRect frame = frameGeometry();
    const int frame_extra = frame.height() - height();
    if (frame_extra < ASSUMED_FRAME_HEIGHT) frame.adjust(0, frame_extra - ASSUMED_FRAME_HEIGHT, 0, 0);
    const QPoint corner(std::clamp(frame.x(), free.left(), std::max(free.left(), free.right() + 1 - frame.width())),
                        std::clamp(frame.y(), free.top(), std::max(free.top(), free.bottom() + 1 - frame.height())));
    if (corner != frame.topLeft()) move(pos() + (corner - frame.topLeft()));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (_shown_once) return;
    _shown_once = true;
    _chart_scroll->updateGeometry();
    settle_layouts(*this);
    _content_height = centralWidget()->sizeHint().height();
    // Qt opens a window at most two thirds of the screen high; this one opens
    // at its whole height, every chart row in view, where the screen has room.
    if (!_geometry_restored && !isMaximized() && !isFullScreen()) {
        resize(width(), std::clamp(sizeHint().height(), minimumHeight(), _max_fitting_height()));
    }
    _fit_to_screen();
    _followed_height = height();
    // Once the window manager has put its frame around the window, its
    // title bar counts too.
    QTimer::singleShot(200, this, &MainWindow::_fit_to_screen);
}

void MainWindow::_follow_content_height() {
    // The scroll area does not pass on its chart's new size by itself.
    _chart_scroll->updateGeometry();
    settle_layouts(*this);
    const int content_height = centralWidget()->sizeHint().height();
    const int delta = content_height - _content_height;
    _content_height = content_height;
    // Content that needs more than the window's minimum has already made Qt
    // stretch the window to that minimum: the growth counts from before.
    const int base = height() == minimumHeight() && height() > _followed_height ? _followed_height : height();
    _followed_height = height();
    if (delta == 0 || !isVisible() || isMaximized() || isFullScreen()) return;
    int wanted = base + delta;
    if (delta > 0) {
        // As far as the screen allows; the chart scrolls for the rest.
        wanted = std::min(wanted, std::max(height(), _max_fitting_height()));
    } else {
        // What the content took from the chart's view while the screen was
        // too small comes back first: the window shrinks only by its empty band.
        wanted = std::max(wanted, std::min(height(), sizeHint().height()));
    }
    wanted = std::max(wanted, minimumHeight());
    if (wanted == height()) return;
    resize(width(), wanted);
    _followed_height = height();
    // A window that grew past the screen's bottom edge moves up.
    if (delta > 0) _fit_to_screen();
}

}  // namespace tonvela::gui
