#pragma once

#include "Platform/X11/NotificationObservers.h"
#include "SpaceInventory/PlatformNotificationSource.h"

#include <QObject>

class QScreen;

namespace varnulo {

// Screen-parameters-changed notification: Qt's screen added, removed, primary-changed and geometry
// signals, coalesced into one notification per event-loop turn.
class QtScreenParametersNotifier : public QObject, public PlatformNotificationSource {
    Q_OBJECT
public:
    explicit QtScreenParametersNotifier(QObject* parent = nullptr);

    std::unique_ptr<NotificationObservation> addObserver(std::function<void()> handler) override;

    // Called for every screen signal; at most one notification per turn follows.
    void screenParametersChanged();

private:
    void watchScreen(QScreen* screen);

    NotificationObservers m_observers;
    bool m_notificationPending = false;
};

} // namespace varnulo
