#pragma once

#include "SpaceInventory/PlatformNotificationSource.h"

#include <map>
#include <memory>

namespace varnulo {

// The observer list shared by the host notification sources; removal through the returned token.
class NotificationObservers {
public:
    NotificationObservers() : m_state(std::make_shared<State>()) {}

    std::unique_ptr<NotificationObservation> add(std::function<void()> handler);
    // Calls every observer registered at this moment, in registration order.
    void notify() const;
    bool isEmpty() const { return m_state->handlers.empty(); }

private:
    struct State {
        std::map<quint64, std::function<void()>> handlers;
        quint64 nextID = 1;
    };
    std::shared_ptr<State> m_state;
};

} // namespace varnulo
