#include "Platform/Process/ChildProcess.h"

#include "Platform/Process/ProcessTable.h"
#include "Platform/Process/RunningProcessGroups.h"
#include "Support/EventLoopPost.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnulo {
namespace {

int toSignalNumber(ChildSignal signal)
{
    return signal == ChildSignal::kill ? SIGKILL : SIGTERM;
}

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool sendThroughPidfd(int pidfd, int signalNumber)
{
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0) == 0;
#else
    (void)pidfd;
    (void)signalNumber;
    errno = ENOSYS;
    return false;
#endif
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class SpawnResources {
public:
    SpawnResources()
    {
        m_actionsReady = posix_spawn_file_actions_init(&actions) == 0;
        m_attributesReady = posix_spawnattr_init(&attributes) == 0;
    }
    ~SpawnResources()
    {
        if (m_actionsReady) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (m_attributesReady) {
            posix_spawnattr_destroy(&attributes);
        }
    }
    bool ready() const { return m_actionsReady && m_attributesReady; }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

private:
    bool m_actionsReady = false;
    bool m_attributesReady = false;
};

void closeDescriptor(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

ChildProcess::ChildProcess(OutputHandler onOutput, ExitHandler onExit)
    : m_onOutput(std::move(onOutput)), m_onExit(std::move(onExit))
{
}

ChildProcess::~ChildProcess()
{
    m_outputNotifiers[0].reset();
    m_outputNotifiers[1].reset();
    m_exitNotifier.reset();
    m_exitPollTimer.reset();
    closeDescriptor(m_outputFds[0]);
    closeDescriptor(m_outputFds[1]);
    if (m_pid > 0 && m_newProcessGroup) {
        RunningProcessGroups::remove(static_cast<pid_t>(m_pid));
    }
    if (m_pid > 0 && !m_reaped) {
        int status = 0;
        ::waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG);
    }
    closeDescriptor(m_pidfd);
}

bool ChildProcess::start(const ChildProcessSpec& spec, QString* errorDescription)
{
    auto fail = [&](const QString& text) {
        if (errorDescription) {
            *errorDescription = text;
        }
        return false;
    };
    // The child gets C strings, which end at the first NUL: such a text would reach it cut
    // short and run something other than what was asked.
    const QChar nul(u'\0');
    if (spec.program.contains(nul)) {
        return fail(QStringLiteral("The program path contains a NUL character."));
    }
    for (qsizetype index = 0; index < spec.arguments.size(); ++index) {
        if (spec.arguments.at(index).contains(nul)) {
            return fail(QStringLiteral("Argument %1 of \u201C%2\u201D contains a NUL character.").arg(index + 1).arg(spec.program));
        }
    }
    if (spec.workingDirectory && spec.workingDirectory->contains(nul)) {
        return fail(QStringLiteral("The working directory path contains a NUL character."));
    }
    for (const QByteArray& entry : spec.environment) {
        if (entry.contains('\0')) {
            return fail(QStringLiteral("An environment entry contains a NUL character."));
        }
    }
    const QByteArray program = QFile::encodeName(spec.program);
    if (spec.workingDirectory) {
        // Checked here because a failed chdir in the child reports only an errno that would
        // read like a problem with the program itself.
        struct stat info {};
        const QByteArray directory = QFile::encodeName(*spec.workingDirectory);
        if (::stat(directory.constData(), &info) != 0) {
            return fail(QStringLiteral("The working directory \u201C%1\u201D cannot be used: %2.")
                            .arg(*spec.workingDirectory, systemErrorText(errno)));
        }
        if (!S_ISDIR(info.st_mode)) {
            return fail(QStringLiteral("The working directory \u201C%1\u201D is not a folder.").arg(*spec.workingDirectory));
        }
    }

    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        return fail(QStringLiteral("Could not create an output pipe: %1.").arg(systemErrorText(errno)));
    }
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return fail(QStringLiteral("Could not create an output pipe: %1.").arg(systemErrorText(error)));
    }
    auto closePipes = [&] {
        for (int* fd : {&outputPipe[0], &outputPipe[1], &errorPipe[0], &errorPipe[1]}) {
            closeDescriptor(*fd);
        }
    };

    SpawnResources spawn;
    if (!spawn.ready()) {
        closePipes();
        return fail(QStringLiteral("Could not prepare the launch of \u201C%1\u201D.").arg(spec.program));
    }
    posix_spawn_file_actions_adddup2(&spawn.actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, errorPipe[1], STDERR_FILENO);
    // Descriptors the application inherited without close-on-exec are none of the child's business.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);
    QByteArray directory;
    if (spec.workingDirectory) {
        directory = QFile::encodeName(*spec.workingDirectory);
        posix_spawn_file_actions_addchdir_np(&spawn.actions, directory.constData());
    }
    // The child starts with default signal dispositions and an empty mask, whatever the
    // application ignores or blocks; with a group of its own it leads it before exec.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t emptySet;
    sigemptyset(&emptySet);
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&spawn.attributes, &emptySet);
    posix_spawnattr_setsigdefault(&spawn.attributes, &allSignals);
    if (spec.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&spawn.attributes, 0);
    }
    posix_spawnattr_setflags(&spawn.attributes, flags);

    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(static_cast<size_t>(spec.arguments.size()) + 1);
    argumentBytes.push_back(program);
    for (const QString& argument : spec.arguments) {
        argumentBytes.push_back(argument.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    QList<QByteArray> environmentBytes = spec.environment;
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, program.constData(), &spawn.actions, &spawn.attributes, argv.data(),
                                         envp.data());
    closeDescriptor(outputPipe[1]);
    closeDescriptor(errorPipe[1]);
    if (spawnError != 0) {
        closePipes();
        return fail(QStringLiteral("The program \u201C%1\u201D could not be launched: %2.")
                        .arg(spec.program, systemErrorText(spawnError)));
    }

    m_pid = pid;
    m_newProcessGroup = spec.newProcessGroup;
    if (m_newProcessGroup) {
        // Killed with the application should it crash; forgotten when this object goes.
        RunningProcessGroups::installFatalSignalCleanup();
        RunningProcessGroups::add(pid);
    }
    m_outputFds[0] = outputPipe[0];
    m_outputFds[1] = errorPipe[0];
    for (int index = 0; index < 2; ++index) {
        const int fd = m_outputFds[index];
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        const auto stream = index == 0 ? ChildOutputStream::standardOutput : ChildOutputStream::standardError;
        m_outputNotifiers[index] = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_outputNotifiers[index].get(), &QSocketNotifier::activated, m_outputNotifiers[index].get(),
                         [this, stream] { readAvailable(stream); });
    }

    m_pidfd = openPidfd(pid);
    if (m_pidfd >= 0) {
        m_exitNotifier = std::make_unique<QSocketNotifier>(m_pidfd, QSocketNotifier::Read);
        QObject::connect(m_exitNotifier.get(), &QSocketNotifier::activated, m_exitNotifier.get(),
                         [this] { checkExit(); });
    } else {
        // Kernels without pidfd: look for the exit a few times a second instead.
        m_exitPollTimer = std::make_unique<QTimer>();
        m_exitPollTimer->setInterval(10);
        QObject::connect(m_exitPollTimer.get(), &QTimer::timeout, m_exitPollTimer.get(), [this] { checkExit(); });
        m_exitPollTimer->start();
    }
    return true;
}

void ChildProcess::readAvailable(ChildOutputStream stream)
{
    const int index = stream == ChildOutputStream::standardOutput ? 0 : 1;
    char buffer[65536];
    while (m_outputFds[index] >= 0) {
        const ssize_t count = ::read(m_outputFds[index], buffer, sizeof buffer);
        if (count > 0) {
            if (m_onOutput) {
                m_onOutput(stream, QByteArray(buffer, static_cast<qsizetype>(count)));
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        closeStream(stream); // end of file or a read error
    }
}

void ChildProcess::closeStream(ChildOutputStream stream)
{
    const int index = stream == ChildOutputStream::standardOutput ? 0 : 1;
    if (m_outputNotifiers[index]) {
        m_outputNotifiers[index]->setEnabled(false);
        // Deleting the notifier inside its own signal is unsafe; let the event loop do it.
        m_outputNotifiers[index].release()->deleteLater();
    }
    closeDescriptor(m_outputFds[index]);
}

void ChildProcess::drainAndCloseOutput()
{
    readAvailable(ChildOutputStream::standardOutput);
    readAvailable(ChildOutputStream::standardError);
    closeStream(ChildOutputStream::standardOutput);
    closeStream(ChildOutputStream::standardError);
}

void ChildProcess::checkExit()
{
    if (m_reaped) {
        return;
    }
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) {
        return; // still running
    }
    m_reaped = true;
    if (waited > 0) {
        if (WIFEXITED(status)) {
            m_exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            m_exitCode = WTERMSIG(status);
            m_endingSignal = WTERMSIG(status);
        }
    }
    if (m_exitNotifier) {
        m_exitNotifier->setEnabled(false);
    }
    if (m_exitPollTimer) {
        m_exitPollTimer->stop();
    }
    if (m_onExit) {
        m_onExit(m_exitCode);
    }
    if (m_keepAlive) {
        // Released on a later turn: this object must not be destroyed inside its own notifier.
        postToNextTurn([keepAlive = std::move(m_keepAlive)]() mutable { keepAlive.reset(); });
    }
}

bool ChildProcess::signalProcess(ChildSignal signal)
{
    if (m_pid <= 0 || m_reaped) {
        return false;
    }
    const int signalNumber = toSignalNumber(signal);
    if (m_pidfd >= 0) {
        return sendThroughPidfd(m_pidfd, signalNumber);
    }
    return ::kill(static_cast<pid_t>(m_pid), signalNumber) == 0;
}

bool ChildProcess::signalGroup(ChildSignal signal)
{
    if (m_pid <= 0 || !m_newProcessGroup) {
        return false;
    }
    return signalProcessGroup(m_pid, signal);
}

bool ChildProcess::signalProcessGroup(qint64 groupID, ChildSignal signal)
{
    if (groupID <= 1) {
        return false; // never the caller's own group or every process
    }
    return ::killpg(static_cast<pid_t>(groupID), toSignalNumber(signal)) == 0;
}

bool ChildProcess::processGroupAlive(qint64 groupID)
{
    if (groupID <= 1) {
        return false;
    }
    // Orphaned members are reparented and may wait as zombies for a reaper: only running ones count.
    const QList<ProcessTable::Entry> processes = ProcessTable::runningProcesses();
    return std::any_of(processes.cbegin(), processes.cend(),
                       [groupID](const ProcessTable::Entry& process) { return process.processGroupID == groupID; });
}

QString ChildProcess::signalName(int signal)
{
    const char* abbreviation = signal > 0 ? ::sigabbrev_np(signal) : nullptr;
    return QStringLiteral("SIG") + (abbreviation ? QString::fromLatin1(abbreviation) : QString::number(signal));
}

void ChildProcess::reapWhenExited(std::shared_ptr<ChildProcess> child)
{
    if (!child) {
        return;
    }
    child->m_onOutput = nullptr;
    child->m_onExit = nullptr;
    if (child->m_reaped || child->m_pid <= 0) {
        return;
    }
    ChildProcess* raw = child.get();
    raw->m_keepAlive = std::move(child);
}

} // namespace varnulo
