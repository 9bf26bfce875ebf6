/*
 * Keeps each observer's handler under a fresh id until its observation is destroyed.
 */
#include "Fakes/ManualNotificationSource.h"

namespace varnulo::test {

class ManualNotificationSource::Observation final : public NotificationObservation {
public:
    Observation(ManualNotificationSource* source, int id) : m_source(source), m_id(id) {}
    // Holds a plain pointer back to the source, so the source must outlive every observation it
    // hands out.
    ~Observation() override { m_source->m_handlers.erase(m_id); }

private:
    ManualNotificationSource* m_source;
    int m_id;
};

std::unique_ptr<NotificationObservation> ManualNotificationSource::addObserver(std::function<void()> handler)
{
    const int id = m_nextID++;
    m_handlers.emplace(id, std::move(handler));
    // Counts every registration ever made, unlike observerCount, which drops removed ones.
    ++registrations;
    return std::make_unique<Observation>(this, id);
}

void ManualNotificationSource::fire()
{
    // Fires from a copy, so handlers can add or drop observers meanwhile. A handler dropped during
    // a fire still runs in that pass, and all run in id order, which is registration order.
    const auto handlers = m_handlers;
    for (const auto& [id, handler] : handlers) {
        handler();
    }
}

} // namespace varnulo::test
