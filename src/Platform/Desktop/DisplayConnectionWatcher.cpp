#include "Platform/Desktop/DisplayConnectionWatcher.h"

#include <QCoreApplication>
#include <QThread>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include <dlfcn.h>

namespace varnulo {

namespace {

DisplayConnectionWatcher* current = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;

// A GLib function of the running process (Qt's event dispatcher links GLib), or none.
template<typename Function>
Function glibFunction(const char* name)
{
    void* symbol = ::dlsym(RTLD_DEFAULT, name);
    Function function = nullptr;
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

// Qt's X11 platform reads the connection in a GLib event source of its own, and its connection
// check (the warning, then exit) runs inside that source's dispatch: the source being dispatched
// now is Qt's. Without it the main loop never runs that check again, while timers, posted events
// and socket notifiers go on as before. False when it is not Qt's source (or GLib is not there).
bool takeQtsEventSourceOutOfTheMainLoop()
{
    using CurrentSource = void* (*)();
    using SourceName = const char* (*)(void*);
    using DestroySource = void (*)(void*);
    const auto currentSource = glibFunction<CurrentSource>("g_main_current_source");
    const auto sourceName = glibFunction<SourceName>("g_source_get_name");
    const auto destroySource = glibFunction<DestroySource>("g_source_destroy");
    if (!currentSource || !sourceName || !destroySource) {
        return false;
    }
    void* source = currentSource();
    const char* name = source ? sourceName(source) : nullptr;
    if (!name || std::strcmp(name, "[Qt] XcbEventSource") != 0) {
        return false;
    }
    destroySource(source);
    return true;
}

// Xlib (which Qt's X11 platform also uses) ends the process on a lost connection when its
// handler returns; terminate first, without counting on the event loop.
int handleIOError(Display* display)
{
    if (DisplayConnectionWatcher* watcher = current) {
        watcher->reportLoss(false);
    }
    return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
}

} // namespace

DisplayConnectionWatcher::DisplayConnectionWatcher(LostCallback connectionLost)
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
    watcher->reportLoss(takeQtsEventSourceOutOfTheMainLoop());
}

void DisplayConnectionWatcher::reportLoss(bool eventLoopTurns)
{
    if (m_lost) {
        return;
    }
    m_lost = true;
    if (m_connectionLost) {
        m_connectionLost(eventLoopTurns);
    }
}

} // namespace varnulo
