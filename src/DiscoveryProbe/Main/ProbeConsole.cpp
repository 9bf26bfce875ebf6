#include "ProbeConsole.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

ProbeConsole::ProbeConsole(QObject* parent) : QObject(parent)
{
    // A reader that went away (`probe | grep -m1 …`) makes writes fail; it must not end the
    // process in the middle of a toggle.
    ::signal(SIGPIPE, SIG_IGN);
    m_inputFd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO); // dup2 clears close-on-exec on the copy
        ::close(devNull);
    }
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        // A closed terminal ends the probe like Ctrl+C: what it flipped is put back first.
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            ::sigaction(signalNumber, &action, nullptr);
        }
        m_signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        m_signalNotifier->setEnabled(false);
        connect(m_signalNotifier.get(), &QSocketNotifier::activated, this, &ProbeConsole::readSignal);
    }
}

ProbeConsole::~ProbeConsole()
{
    m_inputNotifier.reset();
    if (m_inputFd >= 0) {
        ::close(m_inputFd);
    }
}

void ProbeConsole::start()
{
    if (m_signalNotifier) {
        m_signalNotifier->setEnabled(true);
    }
    if (m_inputFd < 0) {
        m_inputEnded = true;
        QTimer::singleShot(0, this, &ProbeConsole::endOfInput);
        return;
    }
    m_inputNotifier = std::make_unique<QSocketNotifier>(m_inputFd, QSocketNotifier::Read);
    connect(m_inputNotifier.get(), &QSocketNotifier::activated, this, &ProbeConsole::readInput);
}

void ProbeConsole::stop()
{
    if (m_inputNotifier) {
        m_inputNotifier->setEnabled(false);
    }
}

void ProbeConsole::readInput()
{
    // One read per notification: the descriptor stays blocking, since it may be shared with the
    // terminal's other users.
    char buffer[4096];
    ssize_t count;
    do {
        count = ::read(m_inputFd, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        if (count < 0 && errno == EAGAIN) {
            return;
        }
        m_inputNotifier->setEnabled(false);
        if (!m_pending.isEmpty()) {
            emit commandLine(QString::fromUtf8(std::exchange(m_pending, {})));
        }
        if (!m_inputEnded) {
            m_inputEnded = true;
            emit endOfInput();
        }
        return;
    }
    m_pending.append(buffer, count);
    qsizetype newline;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(std::min<qsizetype>(newline, maximumLineBytes));
        m_pending.remove(0, newline + 1);
        emit commandLine(QString::fromUtf8(line));
        if (!m_inputNotifier || !m_inputNotifier->isEnabled()) {
            return;
        }
    }
    if (m_pending.size() > maximumLineBytes) {
        // Keep the start of an overlong line; the rest up to its newline is dropped.
        m_pending.truncate(maximumLineBytes);
    }
}

void ProbeConsole::readSignal()
{
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    emit interrupted();
}
