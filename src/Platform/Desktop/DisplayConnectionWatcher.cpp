#include "Platform/Desktop/DisplayConnectionWatcher.h"

#include <QCoreApplication>
#include <QThread>

#include <X11/Xlib.h>

#include <cstdio>

namespace varnulo {

namespace {

DisplayConnectionWatcher* current = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;

// Xlib (which Qt's X11 platform also uses) ends the process on a lost connection when its
// handler returns; terminate first.
int handleIOError(Display* display)
{
    if (DisplayConnectionWatcher* watcher = current) {
        watcher->reportLoss();
    }
    return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
}

} // namespace

DisplayConnectionWatcher::DisplayConnectionWatcher(std::function<void()> connectionLost)
    : m_connectionLost(std::move(connectionLost))
{
    current = this;
    m_previous = qInstallMessageHandler(&DisplayConnectionWatcher::handleMessage);
    previousIOErrorHandler = XSetIOErrorHandler(&handleIOError);
}

DisplayConnectionWatcher::~DisplayConnectionWatcher()
{
    XSetIOErrorHandler(previousIOErrorHandler);
    qInstallMessageHandler(m_previous);
    current = nullptr;
}

bool DisplayConnectionWatcher::isConnectionLoss(const QString& message)
{
    return message.startsWith(QLatin1String("The X11 connection broke ("));
}

void DisplayConnectionWatcher::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    DisplayConnectionWatcher* watcher = current;
    if (watcher && watcher->m_previous) {
        watcher->m_previous(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    // Only once, and only on the main thread, where Qt warns just before it ends the process (its
    // event reader thread says the same in other words first).
    const bool mainThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!watcher || watcher->m_lost || type != QtWarningMsg || !isConnectionLoss(message) || !mainThread) {
        return;
    }
    watcher->reportLoss();
}

void DisplayConnectionWatcher::reportLoss()
{
    if (m_lost) {
        return;
    }
    m_lost = true;
    if (m_connectionLost) {
        m_connectionLost();
    }
}

} // namespace varnulo
