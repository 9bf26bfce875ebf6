#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace varnulo {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread (through a socket pair,
// since a signal handler may do next to nothing).
class TerminationSignalWatcher final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignalWatcher(QObject* parent = nullptr);
    ~TerminationSignalWatcher() override;

Q_SIGNALS:
    void terminationRequested(int signal);

private:
    void readSignal();

    int m_sockets[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace varnulo
