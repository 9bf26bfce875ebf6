#pragma once

#include "App/PermissionPlatform.h"
#include "App/PermissionRequesting.h"
#include "App/UrlOpening.h"

#include <memory>

namespace varnulo {

class SystemPermissionRequester final : public PermissionRequesting {
public:
    explicit SystemPermissionRequester(std::shared_ptr<PermissionPlatform> platform);

    QCoro::Task<> requestAccessibility() override;
    QCoro::Task<> requestAutomation() override;

private:
    std::shared_ptr<PermissionPlatform> m_platform;
};

// Opens the privacy pane named by `anchor` ("Privacy_Accessibility", "Privacy_Automation").
bool openPrivacySettings(UrlOpening& opener, const QString& anchor);
// What the windows say when that pane could not be opened: how access is granted on this host,
// and `problem`, when a check found one, what stands in the way right now.
QString privacySettingsUnavailableMessage(const QString& anchor, const std::optional<QString>& problem = std::nullopt);

} // namespace varnulo
