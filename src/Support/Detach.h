#pragma once

#include <QCoroTask>

namespace varnulo {

// Starts a main-thread task and lets it run to its end on its own. QCoro tasks run on when
// their handle is dropped; this names that intent in one place.
inline void detach(QCoro::Task<> task)
{
    (void)task;
}

} // namespace varnulo
