/*
 * Carries SIGTERM, SIGINT and SIGHUP to the main thread. The handler writes the signal number as
 * one byte into one end of a nonblocking socket pair, and a socket notifier on the other end wakes
 * the event loop, where readSignal emits terminationRequested once for each queued byte. The write
 * end is kept in a file-scope variable so the handler can reach it, and the destructor restores
 * the default handlers before clearing that variable and closing both sockets.
 */
#include "Platform/Desktop/TerminationSignalWatcher.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnulo {

namespace {

int writeSocket = -1;

void onTerminationSignal(int signal)
{
    // The write may change errno while the interrupted code is about to read it, so errno is
    // restored before returning.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (writeSocket >= 0) {
        (void)::write(writeSocket, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent)
    : QObject(parent)
{
    // If the pair cannot be made, no handler is installed and the three signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_sockets) != 0) {
        return;
    }
    writeSocket = m_sockets[0];
    m_notifier = std::make_unique<QSocketNotifier>(m_sockets[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignalWatcher::readSignal);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

TerminationSignalWatcher::~TerminationSignalWatcher()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    writeSocket = -1;
    m_notifier.reset();
    for (int fd : m_sockets) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TerminationSignalWatcher::readSignal()
{
    unsigned char byte = 0;
    // One activation can carry several signals, so the nonblocking socket is read until it runs
    // dry.
    while (::read(m_sockets[1], &byte, 1) == 1) {
        Q_EMIT terminationRequested(byte);
    }
}

} // namespace varnulo
