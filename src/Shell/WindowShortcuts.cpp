#include "Shell/WindowShortcuts.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace varnulo {

WindowShortcuts::WindowShortcuts(std::function<void()> openSettings, std::function<void()> quit, QObject* parent)
    : QObject(parent)
    , m_openSettings(std::move(openSettings))
    , m_quit(std::move(quit))
{
}

bool WindowShortcuts::eventFilter(QObject* watched, QEvent* event)
{
    // Only the key press that reaches a window's own widgets; the event is seen once per
    // receiver as it propagates, so parents are left alone.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->hasFocus() && widget != widget->window()) {
        return false;
    }
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    if (pressed == QKeySequence(QStringLiteral("Ctrl+,")) && m_openSettings) {
        m_openSettings();
        return true;
    }
    if (pressed == QKeySequence(QStringLiteral("Ctrl+Q")) && m_quit) {
        m_quit();
        return true;
    }
    return false;
}

} // namespace varnulo
