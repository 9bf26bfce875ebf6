#pragma once

#include <functional>
#include <memory>

namespace varnulo {

// Registration of one observer; destroying it removes the observer.
class NotificationObservation {
public:
    virtual ~NotificationObservation() = default;
};

// A platform notification (active Space changed, screen parameters changed) delivered on the
// main thread, once per change.
class PlatformNotificationSource {
public:
    virtual ~PlatformNotificationSource() = default;
    virtual std::unique_ptr<NotificationObservation> addObserver(std::function<void()> handler) = 0;
};

} // namespace varnulo
