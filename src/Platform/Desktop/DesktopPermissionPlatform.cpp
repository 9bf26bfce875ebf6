/*
 * Answers the application's permission questions from what this host can actually do.
 * Accessibility depends on whether the X display can be reached and its window manager reports at
 * least one desktop. Automation depends on whether the helper program exists, is executable and
 * exits with 0 when run with a script. Display checks are synchronous and open a fresh connection
 * each time. Helper runs go through the shared process runner as coroutines, and the outcome of
 * the last checks is kept so the problem accessors can explain a failure afterwards.
 */
#include "Platform/Desktop/DesktopPermissionPlatform.h"

#include "Automation/BuiltInBehaviours.h"
#include "Automation/DefaultProcessEnvironment.h"

#include <QFileInfo>
#include <QPointer>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace varnulo {
namespace {

// What made a run of the helper fail, in its own words where it gave any.
std::optional<QString> problemOf(const ProcessResult& result, std::chrono::milliseconds answerTimeout)
{
    // Only the first line of the trimmed error output counts as the helper's own words: "  bad
    // file\nmore\n" gives "bad file".
    const QString said = result.standardError.trimmed().section(QLatin1Char('\n'), 0, 0);
    switch (result.terminationReason) {
    case ProcessTerminationReason::exited:
        // A consent withheld is what the check is for, not a problem behind it.
        if (result.exitCode == 0 || said.contains(QLatin1String("-1743")) || said.contains(QLatin1String("Not authorized"))) {
            return std::nullopt;
        }
        // Without error output the exit status is named instead; a missing code shows as -1.
        return said.isEmpty() ? QStringLiteral("the varnulo-osascript helper ended with status %1.").arg(result.exitCode.value_or(-1))
                              : said;
    case ProcessTerminationReason::launchFailed:
        return said.isEmpty() ? QStringLiteral("the varnulo-osascript helper could not be started.") : said;
    case ProcessTerminationReason::timedOut:
    case ProcessTerminationReason::terminationFailed:
        // The timeout is shown in seconds as a double, so 5000 ms reads as 5 and 2500 ms as 2.5.
        return QStringLiteral("the varnulo-osascript helper did not answer within %1 seconds.")
            .arg(std::chrono::duration<double>(answerTimeout).count());
    // A cancelled run is not reported as a problem.
    case ProcessTerminationReason::cancelled:
        break;
    }
    return std::nullopt;
}

} // namespace

DesktopPermissionPlatform::DesktopPermissionPlatform(std::shared_ptr<ProcessRunning> processRunner,
                                                     QString osascriptPath, std::chrono::milliseconds answerTimeout)
    : m_processRunner(std::move(processRunner)), m_osascriptPath(std::move(osascriptPath)), m_answerTimeout(answerTimeout)
{
}

bool DesktopPermissionPlatform::displayAnnouncesDesktops()
{
    return !displayProblem();
}

std::optional<QString> DesktopPermissionPlatform::displayProblem()
{
    // Checked first so an unset DISPLAY gets its own message rather than showing up as a failed
    // connection.
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        return QStringLiteral("no X display is named (DISPLAY is not set).");
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect can return a connection that is in an error state; it still has to be
    // disconnected to free it.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) {
            xcb_disconnect(connection);
        }
        return QStringLiteral("the X display \u201C%1\u201D cannot be reached.").arg(display);
    }
    xcb_ewmh_connection_t ewmh{};
    // The pessimistic message is the default. It is cleared only when the desktop count is read
    // and is above zero, so a failed reply and a count of 0 both end with this message.
    std::optional<QString> problem =
        QStringLiteral("the window manager of the X display \u201C%1\u201D announces no desktops "
                       "(_NET_NUMBER_OF_DESKTOPS).")
            .arg(display);
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh);
    if (cookies && xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr)) {
        uint32_t count = 0;
        if (xcb_ewmh_get_number_of_desktops_reply(&ewmh, xcb_ewmh_get_number_of_desktops(&ewmh, 0), &count, nullptr)
            && count > 0) {
            problem.reset();
        }
        // Wiped only in this branch, where the atoms were set up.
        xcb_ewmh_connection_wipe(&ewmh);
    } else {
        problem = QStringLiteral("the X display \u201C%1\u201D did not answer.").arg(display);
    }
    xcb_disconnect(connection);
    return problem;
}

bool DesktopPermissionPlatform::isProcessTrusted()
{
    // accessibilityProblem returns what this call stores, so it always reflects the most recent
    // trust check rather than a fresh one.
    m_lastDisplayProblem = displayProblem();
    return !m_lastDisplayProblem;
}

std::optional<QString> DesktopPermissionPlatform::accessibilityProblem()
{
    return m_lastDisplayProblem;
}

void DesktopPermissionPlatform::promptForProcessTrust()
{
    // Nothing to ask for here: access follows from the display itself, which callers check again.
}

int DesktopPermissionPlatform::runningSystemEventsCount()
{
    // Returns 1 when the helper is usable and 0 otherwise; no running processes are actually
    // counted.
    return systemEventsLocation() ? 1 : 0;
}

std::optional<QString> DesktopPermissionPlatform::systemEventsLocation()
{
    if (helperProblem()) {
        return std::nullopt;
    }
    return m_osascriptPath;
}

std::optional<QString> DesktopPermissionPlatform::helperProblem() const
{
    if (m_osascriptPath.isEmpty()) {
        return QStringLiteral("the varnulo-osascript helper is unavailable (see the log of this launch).");
    }
    const QFileInfo info(m_osascriptPath);
    if (!info.isFile() || !info.isExecutable()) {
        return QStringLiteral("the varnulo-osascript helper \u201C%1\u201D is missing or not executable.").arg(m_osascriptPath);
    }
    return std::nullopt;
}

std::optional<QString> DesktopPermissionPlatform::automationProblem()
{
    if (const std::optional<QString> problem = helperProblem()) {
        return problem;
    }
    // Without a helper problem, returns the stored outcome of the most recent automation check.
    // This is empty before any check has finished.
    return *m_lastCheckProblem;
}

QCoro::Task<bool> DesktopPermissionPlatform::openApplicationHidden(QString location)
{
    const QFileInfo info(location);
    // Nothing is started; the answer is only whether the path is an executable regular file.
    co_return info.isFile() && info.isExecutable();
}

QCoro::Task<std::optional<std::int32_t>> DesktopPermissionPlatform::determinePermissionToAutomate(bool)
{
    // A harmless read of a System Events property, the same one the Dark Mode behaviour verifies with.
    const std::shared_ptr<std::optional<QString>> problem = m_lastCheckProblem;
    const std::optional<int> exitCode =
        co_await runOsascript(BuiltInBehaviours::of(BuiltInActionType::darkMode).getScript(), problem.get());
    // With no exit code (helper unusable, launch failure, timeout, cancellation or an abnormal
    // end) the result is -600. Exit 0 maps to 0, and any other exit status maps to -1743.
    if (!exitCode) {
        co_return -600;
    }
    co_return *exitCode == 0 ? 0 : -1743;
}

QCoro::Task<> DesktopPermissionPlatform::runSystemEventsNameScript()
{
    (void)co_await runOsascript(QStringLiteral("tell application \"System Events\" to get name"), nullptr);
}

QCoro::Task<std::optional<int>> DesktopPermissionPlatform::runOsascript(QString script, std::optional<QString>* problem)
{
    const std::optional<QString> program = systemEventsLocation();
    // Set before the run so a missing helper is reported even though nothing runs; a finished run
    // overwrites it.
    if (problem) {
        *problem = helperProblem();
    }
    if (!program) {
        co_return std::nullopt;
    }
    // Through the process runner, so the check gets the same process-group handling and
    // never blocks the event loop while it waits for an answer.
    ProcessRequest request;
    request.executablePath = *program;
    request.arguments = QStringList{QStringLiteral("-e"), script};
    request.environment = defaultProcessEnvironment();
    // The timeout is given in seconds: 5000 ms becomes 5.0.
    request.timeout = std::chrono::duration<double>(m_answerTimeout).count();
    request.outputLimitBytes = 16384;
    request.useProcessGroup = true;
    // Copies: the platform may go while the run is awaited.
    const std::shared_ptr<ProcessRunning> runner = m_processRunner;
    const auto answerTimeout = m_answerTimeout;
    const ProcessResult result = co_await runner->run(request, std::stop_token());
    if (problem) {
        *problem = problemOf(result, answerTimeout);
    }
    // Only a normal exit that carries a code counts. After a timeout or failed launch the result
    // is none, even though problemOf has described the failure.
    if (result.terminationReason != ProcessTerminationReason::exited || !result.exitCode) {
        co_return std::nullopt;
    }
    co_return *result.exitCode;
}

} // namespace varnulo
