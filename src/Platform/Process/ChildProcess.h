#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace varnulo {

enum class ChildOutputStream { standardOutput, standardError };
enum class ChildSignal { terminate, kill };

struct ChildProcessSpec {
    QString program;
    QStringList arguments;
    // Complete environment as "NAME=value" entries; nothing else reaches the child but the owner
    // entry (see `endWithParent`).
    QList<QByteArray> environment;
    std::optional<QString> workingDirectory;
    // The child makes itself leader of a new process group before exec.
    bool newProcessGroup = false;
    // The child is killed when this process ends, from before it runs anything of its own (a
    // parent that ended before the tie took ends it too): for a run that changes what the next
    // program reads, which must not land after the program that asked for it is gone. Its
    // environment then names this process as the owner of its changes (`ChangeOwner`), for what it
    // starts in turn; without the tie, any such entry is dropped.
    bool endWithParent = false;
};

// One child process, forked from the one forking thread (`ForkingThread`) and watched from the
// main thread's event loop: both output pipes are non-blocking and drained as data arrives, and
// the child's exit is seen through a pidfd, so nothing here blocks but the start, which returns
// once the child has exec'd. Standard input is inherited.
class ChildProcess {
public:
    using OutputHandler = std::function<void(ChildOutputStream, const QByteArray&)>;
    // The termination status: exit status, or the signal number when a signal ended it;
    // none when the status could not be collected.
    using ExitHandler = std::function<void(std::optional<int>)>;

    ChildProcess(OutputHandler onOutput, ExitHandler onExit);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the child. On failure returns false and sets `errorDescription`.
    bool start(const ChildProcessSpec& spec, QString* errorDescription);

    qint64 processID() const { return m_pid; }
    // Whether the child was started as the leader of a process group of its own.
    bool leadsProcessGroup() const { return m_newProcessGroup; }
    bool hasExited() const { return m_reaped; }
    std::optional<int> exitCode() const { return m_exitCode; }
    // The signal that ended the child, when one did.
    std::optional<int> endingSignal() const { return m_endingSignal; }
    // "SIGSEGV" for 11, "SIG<n>" for a number without a name.
    static QString signalName(int signal);

    // Signals the child alone; false once it has been reaped or when the call fails.
    bool signalProcess(ChildSignal signal);
    // Signals the child's process group; false when it leads none or the call fails.
    bool signalGroup(ChildSignal signal);
    // Signals a process group by its ID (the former leader's process ID).
    static bool signalProcessGroup(qint64 groupID, ChildSignal signal);
    // Whether any process of the group is still running (zombies not counted).
    static bool processGroupAlive(qint64 groupID);

    // Without the event loop (it may never turn again): reads the output and looks for the exit
    // until the child has exited or `deadline` has passed. Blocks; true once it has exited.
    bool waitForExitWithoutEventLoop(QDeadlineTimer deadline);

    // Hands over what both pipes hold right now (standard output first) and closes them.
    // Never waits: a descendant that keeps a pipe open cannot hold the caller up.
    void drainAndCloseOutput();

    // Keeps `child` alive until its process has exited and been reaped, so that a child that
    // outlives its run does not stay a zombie. The handlers are dropped.
    static void reapWhenExited(std::shared_ptr<ChildProcess> child);

    // For tests that end this process between a child's fork and its exec: each child forked from
    // now on first opens the FIFO at `path` and reads it to its end, before it ties itself to this
    // process. Empty: no pause (the default).
    static void setPauseBeforeTieForTesting(const QByteArray& path);

private:
    void readAvailable(ChildOutputStream stream);
    void closeStream(ChildOutputStream stream);
    void checkExit();

    OutputHandler m_onOutput;
    ExitHandler m_onExit;
    qint64 m_pid = -1;
    int m_pidfd = -1;
    int m_outputFds[2] = {-1, -1};
    bool m_newProcessGroup = false;
    bool m_reaped = false;
    std::optional<int> m_exitCode;
    std::optional<int> m_endingSignal;
    std::unique_ptr<QSocketNotifier> m_outputNotifiers[2];
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    std::unique_ptr<QTimer> m_exitPollTimer;
    std::shared_ptr<ChildProcess> m_keepAlive;
};

} // namespace varnulo
