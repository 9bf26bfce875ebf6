/*
 * Asks the platform for the two permissions and builds the text for settings pages that cannot be
 * opened. The accessibility request only prompts; the automation request stops if
 * ensureSystemEventsIsRunning reports false, otherwise asks for permission and, on a zero answer,
 * runs the name script.
 */
#include "App/SystemPermissionRequester.h"

#include "App/MacOSSystemPermissionChecker.h"

namespace varnulo {

SystemPermissionRequester::SystemPermissionRequester(std::shared_ptr<PermissionPlatform> platform)
    : m_platform(std::move(platform))
{
}

QCoro::Task<> SystemPermissionRequester::requestAccessibility()
{
    // Only starts the prompt; nothing about its outcome is awaited.
    m_platform->promptForProcessTrust();
    co_return;
}

QCoro::Task<> SystemPermissionRequester::requestAutomation()
{
    // The local shared pointer keeps the platform alive in the coroutine frame across the
    // suspensions below, even if the requester itself is destroyed meanwhile.
    auto platform = m_platform;
    if (!co_await ensureSystemEventsIsRunning(platform)) {
        co_return;
    }
    const std::optional<std::int32_t> code = co_await platform->determinePermissionToAutomate(true);
    // Only a code of exactly 0 leads on; nullopt or any other code ends the request.
    if (code && *code == 0) {
        co_await platform->runSystemEventsNameScript();
    }
}

bool openPrivacySettings(UrlOpening& opener, const QString& anchor)
{
    const QUrl url(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") + anchor,
                   QUrl::StrictMode);
    // StrictMode makes a malformed anchor give an invalid URL, which returns false without calling
    // the opener.
    return url.isValid() && opener.openUrl(url);
}

QString privacySettingsUnavailableMessage(const QString& anchor, const std::optional<QString>& problem)
{
    // Any anchor other than the accessibility one is treated as the automation pane.
    const bool accessibility = anchor == QLatin1String("Privacy_Accessibility");
    const QString pane = accessibility ? QStringLiteral("Accessibility") : QStringLiteral("Automation");
    const QString howHere =
        accessibility
            ? QStringLiteral("Here Varnulo has Accessibility access when it can reach the X display and the window "
                             "manager announces its desktops.")
            : QStringLiteral("Here Varnulo has Automation access to System Events when its varnulo-osascript helper "
                             "is installed beside it and answers.");
    // Appended only when a check reported a problem, between the host explanation and the closing
    // instruction.
    const QString now = problem ? QStringLiteral(" Right now it does not: ") + *problem : QString();
    return pane + QStringLiteral(" settings could not be opened: this system has no such settings page. ") + howHere
           + now + QStringLiteral(" Then choose Check Permissions.");
}

} // namespace varnulo
