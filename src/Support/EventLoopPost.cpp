/*
 * Runs work as queued calls in a QObject's event loop. The overload without a context targets the
 * application object and drops the work when there is no application object.
 */
#include "Support/EventLoopPost.h"

#include <QCoreApplication>

namespace varnulo {

void postToNextTurn(std::function<void()> work)
{
    postToNextTurn(QCoreApplication::instance(), std::move(work));
}

void postToNextTurn(QObject* context, std::function<void()> work)
{
    if (context == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

} // namespace varnulo
