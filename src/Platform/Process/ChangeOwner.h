#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <sys/types.h>

namespace varnulo {

// The program a tied child's changes belong to: its process ID and start time, handed down to the
// child and everything it starts in VARNULO_CHANGE_OWNER ("<pid> <start time>"). The kernel's
// parent-death signal reaches a grandchild only once its own parent has finished dying, which
// takes a while after the program itself is gone; a stand-in that checks its owner before it
// writes lands nothing after that program's end, however many processes stand between them.
class ChangeOwner {
public:
    static constexpr auto environmentName = "VARNULO_CHANGE_OWNER";

    // This process, read from /proc; none where /proc is not there to tell.
    static std::optional<ChangeOwner> ofThisProcess();
    // The process `pid` as it is now; none when there is none.
    static std::optional<ChangeOwner> ofProcess(pid_t pid);
    // The owner this process was started for; none when it was started for nobody (by hand, by an
    // untied run) or the variable is not one this class wrote.
    static std::optional<ChangeOwner> ofEnvironment();
    static std::optional<ChangeOwner> parse(QByteArrayView text);

    // "<pid> <start time>", the variable's value.
    QByteArray text() const;
    // "VARNULO_CHANGE_OWNER=<pid> <start time>" for this process; empty without /proc.
    static QByteArray environmentEntryOfThisProcess();

    // True once the owner is gone, a zombie or on its way out, or its number belongs to a later
    // process. False also when this process cannot read /proc at all: nothing to tell by.
    bool hasEnded() const;

    pid_t processID() const { return m_pid; }
    unsigned long long startTime() const { return m_startTime; }

private:
    ChangeOwner(pid_t pid, unsigned long long startTime) : m_pid(pid), m_startTime(startTime) {}

    pid_t m_pid;
    // Clock ticks after boot, the 22nd field of /proc/<pid>/stat.
    unsigned long long m_startTime;
};

} // namespace varnulo
