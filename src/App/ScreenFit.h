#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

namespace varnulo {

// Keeps a window within the available area of its screen (the screen less panels and docks, in
// logical pixels, so a scaled screen has less room): a window never asks for more than that, and
// is placed where its title bar and every edge can be reached.
class ScreenFit final {
public:
    // The frame a window manager puts around a top-level window: its real one once shown, else a
    // generous guess of a title bar and borders.
    static QMargins frameMargins(const QWidget* window);
    // The largest window size (without the frame) that fits the available area with the frame.
    static QSize room(const QWidget* window);
    // Moves the window so that it and its frame lie within the available area: centred there when
    // `centre`, otherwise moved only as far as needed.
    static void place(QWidget* window, bool centre);
};

} // namespace varnulo
