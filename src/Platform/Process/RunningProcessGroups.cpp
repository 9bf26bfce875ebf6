/*
 * Keeps running child process groups in a fixed array of lock-free atomic slots, where 0 marks a
 * free slot, so that a fatal-signal handler can read it. add() claims the first free slot by
 * compare-exchange, remove() clears the first slot holding the ID, and killAll() sends SIGKILL to
 * each stored group. installFatalSignalCleanup() routes crash signals to killAll() wherever no
 * other handler is set.
 */
#include "Platform/Process/RunningProcessGroups.h"

#include <atomic>
#include <csignal>
#include <mutex>

namespace varnulo {
namespace {

std::atomic<pid_t> groups[RunningProcessGroups::capacity];
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads the table");

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

void onFatalSignal(int signal)
{
    // After the groups are killed, the default action is restored and the signal raised again, so
    // the process ends as that signal would have ended it.
    RunningProcessGroups::killAll();
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

} // namespace

bool RunningProcessGroups::add(pid_t groupID)
{
    // Zero marks a free slot, and group 1 would turn kill(-1, …) into a signal to every process
    // the caller may reach.
    if (groupID <= 1) {
        return false;
    }
    // Duplicates are not checked: adding the same ID twice takes two slots, and each remove() call
    // frees only one.
    for (auto& slot : groups) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, groupID)) {
            return true;
        }
    }
    return false;
}

void RunningProcessGroups::remove(pid_t groupID)
{
    for (auto& slot : groups) {
        pid_t expected = groupID;
        if (slot.compare_exchange_strong(expected, 0)) {
            return;
        }
    }
}

bool RunningProcessGroups::contains(pid_t groupID)
{
    for (const auto& slot : groups) {
        if (groupID > 0 && slot.load() == groupID) {
            return true;
        }
    }
    return false;
}

std::vector<pid_t> RunningProcessGroups::list()
{
    std::vector<pid_t> found;
    for (const auto& slot : groups) {
        if (const pid_t group = slot.load(); group > 1) {
            found.push_back(group);
        }
    }
    return found;
}

void RunningProcessGroups::killAll()
{
    for (const auto& slot : groups) {
        const pid_t group = slot.load();
        // Slots of 0 are free; the check also keeps kill(-1, …) from going out.
        if (group > 1) {
            ::kill(-group, SIGKILL);
        }
    }
}

void RunningProcessGroups::installFatalSignalCleanup()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal : fatalSignals) {
            struct sigaction current {};
            // Leave a handler someone else installed (a crash reporter or a sanitizer) in place.
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL
                || (current.sa_flags & SA_SIGINFO) != 0) {
                continue;
            }
            struct sigaction action {};
            // sa_flags stay zero, so the one-argument handler form is used.
            action.sa_handler = onFatalSignal;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace varnulo
