#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace varnulo {

// Sees the X server go away. Qt's X11 platform says so with one warning and then ends the
// process at once; the warning passes through the message handler first, and the handler still
// runs a working event loop, so the lost callback can run the normal termination there.
// One watcher at a time; it chains to the message handler that was installed before it.
class DisplayConnectionWatcher {
public:
    explicit DisplayConnectionWatcher(std::function<void()> connectionLost);
    ~DisplayConnectionWatcher();
    DisplayConnectionWatcher(const DisplayConnectionWatcher&) = delete;
    DisplayConnectionWatcher& operator=(const DisplayConnectionWatcher&) = delete;

    // Whether a message is Qt's word that the X connection broke.
    static bool isConnectionLoss(const QString& message);
    bool connectionLost() const { return m_lost; }
    // Runs the lost callback, once.
    void reportLoss();

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    std::function<void()> m_connectionLost;
    QtMessageHandler m_previous = nullptr;
    bool m_lost = false;
};

} // namespace varnulo
