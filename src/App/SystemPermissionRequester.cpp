#include "App/SystemPermissionRequester.h"

#include "App/MacOSSystemPermissionChecker.h"

namespace varnulo {

SystemPermissionRequester::SystemPermissionRequester(std::shared_ptr<PermissionPlatform> platform)
    : m_platform(std::move(platform))
{
}

QCoro::Task<> SystemPermissionRequester::requestAccessibility()
{
    m_platform->promptForProcessTrust();
    co_return;
}

QCoro::Task<> SystemPermissionRequester::requestAutomation()
{
    auto platform = m_platform;
    if (!co_await ensureSystemEventsIsRunning(platform)) {
        co_return;
    }
    const std::optional<std::int32_t> code = co_await platform->determinePermissionToAutomate(true);
    if (code && *code == 0) {
        co_await platform->runSystemEventsNameScript();
    }
}

bool openPrivacySettings(UrlOpening& opener, const QString& anchor)
{
    const QUrl url(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") + anchor,
                   QUrl::StrictMode);
    return url.isValid() && opener.openUrl(url);
}

} // namespace varnulo
