/*
 * Turns Qt's screen signals into coalesced notifications. The constructor connects the
 * application's screen signals and the geometry signal of every screen that already exists. Each
 * signal goes through screenParametersChanged, which posts a single notify to the next event-loop
 * turn. Observers are kept in the shared observer list.
 */
#include "Platform/X11/QtScreenParametersNotifier.h"

#include "Support/EventLoopPost.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace varnulo {

QtScreenParametersNotifier::QtScreenParametersNotifier(QObject* parent)
    : QObject(parent)
{
    auto* application = qGuiApp;
    // Without a QGuiApplication nothing is connected, so observers are never called.
    if (!application) {
        return;
    }
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        // A screen added later has its geometry watched too. Qt drops the connection when either
        // the screen or this object is destroyed.
        watchScreen(screen);
        screenParametersChanged();
    });
    connect(application, &QGuiApplication::screenRemoved, this, [this](QScreen*) { screenParametersChanged(); });
    connect(application, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) { screenParametersChanged(); });
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
}

void QtScreenParametersNotifier::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this](const QRect&) { screenParametersChanged(); });
}

std::unique_ptr<NotificationObservation> QtScreenParametersNotifier::addObserver(std::function<void()> handler)
{
    return m_observers.add(std::move(handler));
}

void QtScreenParametersNotifier::screenParametersChanged()
{
    // While a notification is already posted, further signals in the same turn add nothing. The
    // flag is cleared inside the posted call before notify, so a signal raised by an observer
    // schedules another turn instead of being lost.
    if (m_notificationPending) {
        return;
    }
    m_notificationPending = true;
    postToNextTurn(this, [this] {
        m_notificationPending = false;
        m_observers.notify();
    });
}

} // namespace varnulo
