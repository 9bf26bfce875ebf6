#pragma once

#include <memory>

namespace varnulo {

// Counts one piece of work for as long as it lives: a coroutine holds one from its start to its
// last entry, so its owner can tell when every such piece has ended. The counter is shared, so
// the work may outlive its owner. Main thread only.
class ScopedCount {
public:
    explicit ScopedCount(std::shared_ptr<int> counter) : m_counter(std::move(counter)) { ++*m_counter; }
    ScopedCount(const ScopedCount&) = delete;
    ScopedCount& operator=(const ScopedCount&) = delete;
    ~ScopedCount() { --*m_counter; }

private:
    std::shared_ptr<int> m_counter;
};

} // namespace varnulo
