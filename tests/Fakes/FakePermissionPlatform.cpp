/*
 * Answers permission checks from its fields and counts prompts, launches, automation queries and
 * scripts, so a test can see what the code under test asked for.
 */
#include "Fakes/FakePermissionPlatform.h"

namespace varnulo::test {

bool FakePermissionPlatform::isProcessTrusted()
{
    return trusted;
}

void FakePermissionPlatform::promptForProcessTrust()
{
    ++prompts;
}

int FakePermissionPlatform::runningSystemEventsCount()
{
    return running;
}

std::optional<QString> FakePermissionPlatform::systemEventsLocation()
{
    return location;
}

QCoro::Task<bool> FakePermissionPlatform::openApplicationHidden(QString)
{
    ++opens;
    // A launch sets the running count to 1 or 0 from openStarts, while the returned value comes
    // separately from openReportsRunning, so a launch can report success yet leave nothing
    // running, or the reverse.
    running = openStarts ? 1 : 0;
    co_return openReportsRunning;
}

QCoro::Task<std::optional<std::int32_t>> FakePermissionPlatform::determinePermissionToAutomate(bool askUser)
{
    // Records, in call order, whether each query was allowed to prompt the user.
    askedWithPrompt.push_back(askUser);
    co_return code;
}

QCoro::Task<> FakePermissionPlatform::runSystemEventsNameScript()
{
    ++nameScripts;
    co_return;
}

std::shared_ptr<FakePermissionPlatform> FakePermissionPlatform::withoutPermissions()
{
    // Turns off every field that defaults to granted or present.
    auto platform = std::make_shared<FakePermissionPlatform>();
    platform->trusted = false;
    platform->running = 0;
    platform->location = std::nullopt;
    platform->openStarts = false;
    platform->openReportsRunning = false;
    platform->code = std::nullopt;
    return platform;
}

} // namespace varnulo::test
