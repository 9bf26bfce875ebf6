#pragma once

#include "App/PermissionPlatform.h"

#include <memory>
#include <vector>

namespace varnulo::test {

// Answers the permission checks as set (by default both permissions are granted) and counts the
// prompts, launches and scripts asked for.
class FakePermissionPlatform final : public PermissionPlatform {
public:
    bool isProcessTrusted() override;
    void promptForProcessTrust() override;
    int runningSystemEventsCount() override;
    std::optional<QString> systemEventsLocation() override;
    QCoro::Task<bool> openApplicationHidden(QString path) override;
    QCoro::Task<std::optional<std::int32_t>> determinePermissionToAutomate(bool askUser) override;
    QCoro::Task<> runSystemEventsNameScript() override;

    // Neither permission granted, and nothing to launch: every check answers at once.
    static std::shared_ptr<FakePermissionPlatform> withoutPermissions();

    bool trusted = true;
    int running = 1;
    std::optional<QString> location = QStringLiteral("/stand-in/osascript");
    bool openStarts = true;
    bool openReportsRunning = true;
    std::optional<std::int32_t> code = 0;
    int prompts = 0;
    int opens = 0;
    int nameScripts = 0;
    std::vector<bool> askedWithPrompt;
};

} // namespace varnulo::test
