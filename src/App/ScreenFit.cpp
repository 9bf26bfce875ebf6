/*
 * Fits top-level windows to the available area of their screen. Each helper looks up that area
 * (the window's own screen, else the primary one) and allows for the window-manager frame: room
 * subtracts the frame from the area to give the largest client size, and place grows the window by
 * the frame and clamps that outer rectangle into the area. With no screen at all, room imposes no
 * limit and place does nothing.
 */
#include "App/ScreenFit.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace varnulo {

namespace {

// Returns an empty rectangle when no screen exists; callers read that as "no area known".
QRect availableArea(const QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QMargins ScreenFit::frameMargins(const QWidget* window)
{
    const QMargins guess(8, 40, 8, 8);
    const QWindow* handle = window->windowHandle();
    // A hidden window or one without a native handle has no frame yet, so the guess is used.
    if (!handle || !window->isVisible()) {
        return guess;
    }
    const QMargins real = handle->frameMargins();
    // A null margin set is treated as unknown and also falls back to the guess.
    return real.isNull() ? guess : real;
}

QSize ScreenFit::room(const QWidget* window)
{
    const QRect area = availableArea(window);
    if (area.isEmpty()) {
        // No known area: Qt's largest widget size, so nothing is limited.
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    const QMargins frame = frameMargins(window);
    // Example: a 1920x1080 area with the 8/40/8/8 guess leaves 1904x1032; each side is kept at
    // least 1.
    return QSize(std::max(1, area.width() - frame.left() - frame.right()),
                 std::max(1, area.height() - frame.top() - frame.bottom()));
}

void ScreenFit::place(QWidget* window, bool centre)
{
    const QRect area = availableArea(window);
    if (area.isEmpty()) {
        return;
    }
    const QMargins frame = frameMargins(window);
    // For a top-level window pos() is the frame's top-left, so only the size needs growing by the
    // margins; move() below takes the same frame position.
    QRect outer(window->pos(), window->size().grownBy(frame));
    if (centre) {
        outer.moveCenter(area.center());
    }
    // The top-left corner (with the title bar) wins where the window is larger than the area.
    outer.moveRight(std::min(outer.right(), area.right()));
    outer.moveBottom(std::min(outer.bottom(), area.bottom()));
    outer.moveLeft(std::max(outer.left(), area.left()));
    outer.moveTop(std::max(outer.top(), area.top()));
    window->move(outer.topLeft());
}

} // namespace varnulo
