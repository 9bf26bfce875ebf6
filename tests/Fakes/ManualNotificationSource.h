/*
 * Declares a notification source that the test fires by hand. Its handlers sit in a map keyed by
 * increasing ids and are handed out as observations that remove them when destroyed.
 */
#pragma once

#include "SpaceInventory/PlatformNotificationSource.h"

#include <functional>
#include <map>
#include <memory>

namespace varnulo::test {

// A notification source the test fires by hand.
class ManualNotificationSource final : public PlatformNotificationSource {
public:
    std::unique_ptr<NotificationObservation> addObserver(std::function<void()> handler) override;
    void fire();
    std::size_t observerCount() const { return m_handlers.size(); }
    bool observed() const { return !m_handlers.empty(); }
    int registrations = 0;

private:
    class Observation;

    // An ordered map, so fire calls handlers in registration order.
    std::map<int, std::function<void()>> m_handlers;
    // Starts at 1 and only grows, so an id is never reused.
    int m_nextID = 1;
};

} // namespace varnulo::test
