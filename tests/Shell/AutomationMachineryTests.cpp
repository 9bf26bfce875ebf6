// Whether a rule run or a preview may still change settings is what holds the onboarding demo's
// restore back: a process of either preview that was asked to end counts for as long as it runs,
// as one of a rule run does.

#include "Configuration/ConfigurationStore.h"
#include "Configuration/UserDefaultsSettingsStore.h"
#include "Diagnostics/DiagnosticsLogger.h"
#include "Fakes/FakeNotificationCenter.h"
#include "Fakes/ManualNotificationSource.h"
#include "Platform/Tools/SimulatedSystemChangeLock.h"
#include "Shell/AppPlatform.h"
#include "Shell/AutomationMachinery.h"
#include "Shell/ShellStores.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stop_token>

using namespace std::chrono_literals;

namespace varnulo {
namespace {

// Runs each preview kind on a real AutomationMachinery whose files all live in a temporary folder,
// using a shell command that ignores TERM. It checks that changesRunning stays false while the
// preview merely runs, becomes true once the stop token fires, and goes back to false only after
// the preview has returned. Each loop pass builds its own folder, platform, stores and machinery,
// so no state carries over from one preview kind to the other.
TEST(AutomationMachineryTest, APreviewsProcessThatWasAskedToEndCountsUntilItIsGone)
{
    enum class Preview { customAction, desktop };
    for (const Preview preview : {Preview::customAction, Preview::desktop}) {
        SCOPED_TRACE(preview == Preview::customAction ? "custom action preview" : "desktop preview");
        // The folder is declared before the objects that use its files, so it is destroyed after
        // them.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        AppPlatform platform(
            std::make_shared<SimulatedSystemChangeLock>(folder.filePath(QStringLiteral("changes.lock")), QStringLiteral("Varnulo")));
        platform.toolPaths.zsh = QStringLiteral("/bin/zsh");
        platform.makeActiveSpaceNotifications = [] { return std::make_shared<test::ManualNotificationSource>(); };
        platform.makeScreenParameterNotifications = [] { return std::make_shared<test::ManualNotificationSource>(); };
        platform.makeNotificationCenter = [] { return std::make_shared<test::FakeNotificationCenter>(); };
        const ShellStores stores(
            std::make_shared<ConfigurationStore>(folder.filePath(QStringLiteral("configuration.json")),
                                                 folder.filePath(QStringLiteral("configuration.backup.json"))),
            std::make_shared<UserDefaultsSettingsStore>(folder.filePath(QStringLiteral("Varnulo.conf"))),
            std::make_shared<DiagnosticsLogger>(folder.filePath(QStringLiteral("Logs")), DiagnosticsLogger::systemClock(),
                                                QTimeZone::utc()));
        AutomationMachinery machinery;
        machinery.build(platform, stores);

        // Ignores the request to end, so it runs on until the runner's SIGKILL.
        const QString started = folder.filePath(QStringLiteral("started"));
        CustomActionConfiguration action;
        action.id = QUuid::createUuid();
        action.name = QStringLiteral("Lingers");
        action.isEnabled = true;
        // The empty trap turns TERM into a no-op. The touch happens after the trap is set, and the
        // loop never ends on its own.
        action.command = QStringLiteral("trap '' TERM; touch '%1'; while :; do sleep 0.1; done").arg(started);
        DesktopConfiguration desktop;
        desktop.id = DesktopConfigurationID{QUuid::createUuid()};
        desktop.name = QStringLiteral("Desk");
        desktop.mode = DesktopMode::applySettings;
        // The desktop holds the same action, so the desktop preview runs the same lingering
        // command.
        desktop.customActions = {action};

        std::stop_source stop;
        // Set only after the awaited runPreview returns, so it marks the preview's end.
        bool finished = false;
        auto run = [&]() -> QCoro::Task<> {
            if (preview == Preview::customAction) {
                co_await machinery.customActionPreviewRunner()->runPreview(desktop, action, stop.get_token());
            } else {
                co_await machinery.desktopActionPreviewRunner()->runPreview(desktop, stop.get_token());
            }
            finished = true;
        };
        // The task must stay alive until the last wait, because its coroutine is what sets
        // finished.
        QCoro::Task<> task = run();
        // Waiting for the file ensures the trap is in place before the stop is requested, so TERM
        // cannot end the process early.
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(started); }, 30s));
        EXPECT_FALSE(machinery.changesRunning()) << "a preview that runs was not asked to end";
        stop.request_stop();
        // TERM is ignored, so the process is still alive here; this window is what the count must
        // cover.
        EXPECT_TRUE(test::waitUntil([&] { return machinery.changesRunning(); }, 30s))
            << "a process asked to end was not counted";
        // Both conditions must hold at the same moment: the preview has returned and nothing is
        // counted any more.
        EXPECT_TRUE(test::waitUntil([&] { return finished && !machinery.changesRunning(); }, 60s))
            << "the count outlived the process";
    }
}

} // namespace
} // namespace varnulo
