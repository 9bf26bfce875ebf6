#include "Platform/Process/ChildProcess.h"

#include "Platform/Process/ChangeOwner.h"
#include "Platform/Process/ForkingThread.h"
#include "Platform/Process/ProcessTable.h"
#include "Platform/Process/RunningProcessGroups.h"
#include "Support/EventLoopPost.h"
#include "Support/FileError.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <mutex>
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

void closeDescriptor(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Everything the child needs between fork and exec, made before the fork.
struct ChildLaunch {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* directory = nullptr;
    int outputFd = -1;
    int errorFd = -1;
    // Close-on-exec: the child writes its errno here when it cannot exec; end of file means it did.
    int reportFd = -1;
    bool newProcessGroup = false;
    bool endWithParent = false;
    pid_t parent = -1;
    // A FIFO the child reads to its end before the tie; tests only.
    const char* pauseBeforeTie = nullptr;
};

std::mutex pauseMutex;
QByteArray& pauseBeforeTiePath()
{
    static QByteArray path;
    return path;
}

// The child shares the parent's memory until its exec (see forkChild): what runs there is left
// uninstrumented, so that a sanitizer neither poisons nor checks the child's stack as the parent
// thread's.
#define VARNULO_CHILD_SIDE __attribute__((no_sanitize("address", "undefined")))

[[noreturn]] VARNULO_CHILD_SIDE void failInChild(int reportFd, int error)
{
    ssize_t written;
    do {
        written = ::write(reportFd, &error, sizeof error);
    } while (written < 0 && errno == EINTR);
    ::_exit(127);
}

VARNULO_CHILD_SIDE void closeInheritedDescriptors(int keep)
{
    // Descriptors the application holds without close-on-exec are none of the child's business.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    if ((keep <= 3 || ::close_range(3, static_cast<unsigned>(keep - 1), 0) == 0)
        && ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0) == 0) {
        return;
    }
    for (int fd = 3; fd < 65536; ++fd) {
        if (fd != keep) {
            ::close(fd);
        }
    }
}

// The child's side. It runs in the parent's memory, beside the application's other threads, any of
// which may hold a lock: only async-signal-safe calls run here, nothing is allocated, and nothing
// but the child's own stack is written.
[[noreturn]] VARNULO_CHILD_SIDE void runChild(const ChildLaunch& launch)
{
    if (launch.pauseBeforeTie) {
        const int pause = ::open(launch.pauseBeforeTie, O_RDONLY | O_CLOEXEC);
        char byte;
        for (ssize_t count = 1; pause >= 0 && count != 0;) {
            count = ::read(pause, &byte, 1);
            if (count < 0 && errno != EINTR) {
                break;
            }
        }
    }
    if (launch.endWithParent) {
        // First of all, before anything of the child's own runs: a change must not outlive the
        // program that asked for it. A parent that ended before the tie took is caught by the check.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
            failInChild(launch.reportFd, errno);
        }
        if (::getppid() != launch.parent) {
            ::_exit(127);
        }
    }
    if (launch.newProcessGroup && ::setpgid(0, 0) != 0) {
        failInChild(launch.reportFd, errno);
    }
    // Above the standard descriptors first, so that neither dup2 overwrites the other's source.
    const int output = ::fcntl(launch.outputFd, F_DUPFD_CLOEXEC, 3);
    const int error = ::fcntl(launch.errorFd, F_DUPFD_CLOEXEC, 3);
    if (output < 0 || error < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0) {
        failInChild(launch.reportFd, errno);
    }
    closeInheritedDescriptors(launch.reportFd);
    if (launch.directory && ::chdir(launch.directory) != 0) {
        failInChild(launch.reportFd, errno);
    }
    // Default dispositions and an empty mask, whatever the application ignores or blocks.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &standard, nullptr); // fails for SIGKILL, SIGSTOP and reserved ones
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(launch.program, launch.argv, launch.envp);
    failInChild(launch.reportFd, errno);
}

VARNULO_CHILD_SIDE int childEntry(void* launch)
{
    runChild(*static_cast<const ChildLaunch*>(launch));
}

// The child's stack. A thread starts one child at a time and waits until it has exec'd or ended,
// so one stack per starting thread (the main thread and the forking thread, both as long-lived as
// the process) serves all its children; it is never released.
constexpr size_t childStackSize = 256 * 1024;
void* childStackTop()
{
    thread_local void* const top = []() -> void* {
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        const size_t guard = pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
        void* base = ::mmap(nullptr, childStackSize + guard, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (base == MAP_FAILED) {
            return nullptr;
        }
        ::mprotect(base, guard, PROT_NONE); // an overflow faults instead of writing below
        return static_cast<char*>(base) + guard + childStackSize;
    }();
    return top;
}

// Starts the child through `ForkingThread`; the child's pid, or -1 with `forkError` set. The child
// shares the parent's memory and the starting thread waits until it has exec'd or ended, as a
// posix_spawn does: nothing of the application's memory is copied or marked copy-on-write, which a
// fork would do for every page (and the application's threads would then fault on their writes).
pid_t forkChild(const ChildLaunch& launch, int* forkError)
{
    pid_t pid = -1;
    ForkingThread::run([&] {
        void* stack = childStackTop();
        if (!stack) {
            *forkError = ENOMEM;
            return;
        }
        // Blocked across the start: no handler of the application may run in the child before it
        // resets them.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        pid = ::clone(childEntry, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildLaunch*>(&launch));
        *forkError = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    });
    return pid;
}

// What the child reported before its exec: none when the exec happened.
std::optional<int> readExecReport(int reportFd)
{
    int error = 0;
    size_t got = 0;
    while (got < sizeof error) {
        const ssize_t count = ::read(reportFd, reinterpret_cast<char*>(&error) + got, sizeof error - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        got += static_cast<size_t>(count);
    }
    return got == sizeof error ? std::optional<int>(error) : std::nullopt;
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
                            .arg(*spec.workingDirectory, FileError::reason(errno)));
        }
        if (!S_ISDIR(info.st_mode)) {
            return fail(QStringLiteral("The working directory \u201C%1\u201D is not a folder.").arg(*spec.workingDirectory));
        }
    }

    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        return fail(QStringLiteral("Could not create an output pipe: %1.").arg(FileError::reason(errno)));
    }
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return fail(QStringLiteral("Could not create an output pipe: %1.").arg(FileError::reason(error)));
    }
    auto closePipes = [&] {
        for (int* fd : {&outputPipe[0], &outputPipe[1], &errorPipe[0], &errorPipe[1]}) {
            closeDescriptor(*fd);
        }
    };

    int reportPipe[2] = {-1, -1};
    if (::pipe2(reportPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        closePipes();
        return fail(QStringLiteral("Could not create an output pipe: %1.").arg(FileError::reason(error)));
    }
    QByteArray directory;
    if (spec.workingDirectory) {
        directory = QFile::encodeName(*spec.workingDirectory);
    }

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
    // A tied child and all it starts name this program as their changes' owner, so that a write
    // of theirs still to come is refused once it has ended; an untied one names none, whatever
    // this program was started with.
    const QByteArray ownerPrefix = QByteArray(ChangeOwner::environmentName) + '=';
    QList<QByteArray> environmentBytes;
    for (const QByteArray& entry : spec.environment) {
        if (!entry.startsWith(ownerPrefix)) {
            environmentBytes.append(entry);
        }
    }
    if (spec.endWithParent) {
        if (QByteArray owner = ChangeOwner::environmentEntryOfThisProcess(); !owner.isEmpty()) {
            environmentBytes.append(std::move(owner));
        }
    }
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    ChildLaunch launch;
    launch.program = program.constData();
    launch.argv = argv.data();
    launch.envp = envp.data();
    launch.directory = spec.workingDirectory ? directory.constData() : nullptr;
    launch.outputFd = outputPipe[1];
    launch.errorFd = errorPipe[1];
    launch.reportFd = reportPipe[1];
    launch.newProcessGroup = spec.newProcessGroup;
    launch.endWithParent = spec.endWithParent;
    launch.parent = ::getpid();
    QByteArray pause;
    {
        const std::lock_guard lock(pauseMutex);
        pause = pauseBeforeTiePath();
    }
    launch.pauseBeforeTie = pause.isEmpty() ? nullptr : pause.constData();
    int forkError = 0;
    const pid_t pid = forkChild(launch, &forkError);
    closeDescriptor(outputPipe[1]);
    closeDescriptor(errorPipe[1]);
    closeDescriptor(reportPipe[1]);
    if (pid < 0) {
        closeDescriptor(reportPipe[0]);
        closePipes();
        return fail(QStringLiteral("The program \u201C%1\u201D could not be launched: %2.")
                        .arg(spec.program, FileError::reason(forkError)));
    }
    const std::optional<int> execError = readExecReport(reportPipe[0]);
    closeDescriptor(reportPipe[0]);
    if (execError) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        closePipes();
        return fail(QStringLiteral("The program \u201C%1\u201D could not be launched: %2.")
                        .arg(spec.program, FileError::reason(*execError)));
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

bool ChildProcess::waitForExitWithoutEventLoop(QDeadlineTimer deadline)
{
    while (!m_reaped) {
        pollfd watched[3];
        nfds_t count = 0;
        for (const int fd : {m_outputFds[0], m_outputFds[1], m_pidfd}) {
            if (fd >= 0) {
                watched[count++] = pollfd{fd, POLLIN, 0};
            }
        }
        // Without a pidfd the exit is looked for a few times a second, as the timer would.
        const qint64 remaining = deadline.remainingTime();
        const int wait = m_pidfd >= 0 ? static_cast<int>(remaining < 0 ? -1 : std::min<qint64>(remaining, 1000))
                                      : static_cast<int>(remaining < 0 ? 10 : std::min<qint64>(remaining, 10));
        if (::poll(watched, count, wait) < 0 && errno != EINTR) {
            return false;
        }
        readAvailable(ChildOutputStream::standardOutput);
        readAvailable(ChildOutputStream::standardError);
        checkExit();
        if (!m_reaped && deadline.hasExpired()) {
            return false;
        }
    }
    return true;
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

void ChildProcess::setPauseBeforeTieForTesting(const QByteArray& path)
{
    const std::lock_guard lock(pauseMutex);
    pauseBeforeTiePath() = path;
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
