/*
 * Builds, serialises and checks the identity of an owning process as a pid paired with its /proc
 * start time, so a reused pid is not taken for the owner. parse() accepts only the "<pid> <start
 * time>" form that text() writes, and hasEnded() compares the owner's current /proc status with
 * the stored start time.
 */
#include "Platform/Process/ChangeOwner.h"

#include "Platform/Process/ProcessTable.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace varnulo {
namespace {

// PF_EXITING: set on a task as soon as it begins to exit, long before it is a zombie.
constexpr unsigned long exitingFlag = 0x4;

// Digits only: no sign, no blanks, nothing the variable's writer would not have written.
std::optional<unsigned long long> number(QByteArrayView text)
{
    // An empty field is rejected, and toULongLong clears valid when the digits overflow the type.
    bool valid = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const unsigned long long value = valid ? text.toByteArray().toULongLong(&valid) : 0;
    return valid ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<ChangeOwner> ChangeOwner::ofThisProcess()
{
    return ofProcess(::getpid());
}

std::optional<ChangeOwner> ChangeOwner::ofProcess(pid_t pid)
{
    const auto status = pid > 0 ? ProcessTable::statusOf(QString::number(pid)) : std::nullopt;
    if (!status) {
        return std::nullopt;
    }
    return ChangeOwner(pid, status->startTime);
}

std::optional<ChangeOwner> ChangeOwner::ofEnvironment()
{
    const char* value = std::getenv(environmentName);
    return value ? parse(QByteArrayView(value)) : std::nullopt;
}

std::optional<ChangeOwner> ChangeOwner::parse(QByteArrayView text)
{
    // Split at the first space: "12 345" gives pid 12 and start time 345; "12  345" fails because
    // its second field starts with a blank.
    const qsizetype space = text.indexOf(' ');
    if (space < 0) {
        return std::nullopt;
    }
    const auto pid = number(text.first(space));
    const auto startTime = number(text.sliced(space + 1));
    // Pid 0 and values beyond a signed 32-bit pid are refused.
    if (!pid || !startTime || *pid == 0 || *pid > 0x7fffffff) {
        return std::nullopt;
    }
    return ChangeOwner(static_cast<pid_t>(*pid), *startTime);
}

QByteArray ChangeOwner::text() const
{
    return QByteArray::number(m_pid) + ' ' + QByteArray::number(m_startTime);
}

QByteArray ChangeOwner::environmentEntryOfThisProcess()
{
    const auto self = ofThisProcess();
    return self ? QByteArray(environmentName) + '=' + self->text() : QByteArray();
}

bool ChangeOwner::hasEnded() const
{
    // If even this process's own status cannot be read, nothing can be judged and the owner counts
    // as alive.
    if (!ProcessTable::statusOf(QStringLiteral("self"))) {
        return false;
    }
    const auto status = ProcessTable::statusOf(QString::number(m_pid));
    return !status || status->startTime != m_startTime || status->state == 'Z' || status->state == 'X'
        || status->state == 'x' || (status->flags & exitingFlag) != 0;
}

} // namespace varnulo
