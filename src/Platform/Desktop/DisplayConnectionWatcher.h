#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace varnulo {

// Sees the X server go away. Qt's X11 platform says so with one warning from inside its event
// source of the main loop and then ends the process at once, and would do the same at the next
// turn of any event loop. On that warning the watcher takes Qt's event source out of the main loop
// (GLib's, found by its name), so the event loop turns on without the display, and the lost
// callback can run the normal termination there before the process ends. Where that is not
// possible (another event dispatcher, Xlib noticing first), the callback is told so.
// One watcher at a time; it chains to the message handler that was installed before it.
class DisplayConnectionWatcher {
public:
    // `eventLoopTurns`: the main thread's event loop may still be turned; otherwise the next turn
    // may end the process.
    using LostCallback = std::function<void(bool eventLoopTurns)>;

    explicit DisplayConnectionWatcher(LostCallback connectionLost);
    ~DisplayConnectionWatcher();
    DisplayConnectionWatcher(const DisplayConnectionWatcher&) = delete;
    DisplayConnectionWatcher& operator=(const DisplayConnectionWatcher&) = delete;

    // Whether a message is Qt's word that the X connection broke.
    static bool isConnectionLoss(const QString& message);
    bool connectionLost() const { return m_lost; }
    // Runs the lost callback, once.
    void reportLoss(bool eventLoopTurns);

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    LostCallback m_connectionLost;
    QtMessageHandler m_previous = nullptr;
    bool m_lost = false;
};

} // namespace varnulo
