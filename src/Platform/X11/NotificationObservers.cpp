/*
 * Keeps handlers in a map in shared state, keyed by increasing ids. add() returns a token whose
 * destruction erases that handler, and notify() calls the handlers that are present when it
 * starts. Tokens hold the state only weakly, so a token may outlive the list.
 */
#include "Platform/X11/NotificationObservers.h"

#include <QtGlobal>

#include <vector>

namespace varnulo {

namespace {

class Observation : public NotificationObservation {
public:
    Observation(std::function<void()> remove) : m_remove(std::move(remove)) {}
    ~Observation() override { m_remove(); }

private:
    std::function<void()> m_remove;
};

} // namespace

std::unique_ptr<NotificationObservation> NotificationObservers::add(std::function<void()> handler)
{
    // Ids start at 1 and only grow, so the map's order is registration order and a removed id is
    // never reused.
    const quint64 id = m_state->nextID++;
    m_state->handlers.emplace(id, std::move(handler));
    std::weak_ptr<State> weak = m_state;
    return std::make_unique<Observation>([weak, id] {
        if (auto state = weak.lock()) {
            state->handlers.erase(id);
        }
    });
}

void NotificationObservers::notify() const
{
    // Handlers may add or remove observers while they run.
    std::vector<std::pair<quint64, std::function<void()>>> snapshot(m_state->handlers.begin(), m_state->handlers.end());
    std::weak_ptr<State> weak = m_state;
    for (const auto& [id, handler] : snapshot) {
        // Checked again before each call. A handler that ran earlier in this loop may have removed
        // this one, and then it is skipped. Handlers added during the loop are not in the
        // snapshot, so they wait for the next notify.
        auto state = weak.lock();
        if (!state || !state->handlers.contains(id)) {
            continue;
        }
        handler();
    }
}

} // namespace varnulo
