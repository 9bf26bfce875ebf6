// Entry point of the Varnulo tray application on this host.
#include "Shell/AppDelegate.h"
#include "Automation/ProcessRunner.h"
#include "Configuration/ConfigurationStore.h"
#include "Configuration/UserDefaultsSettingsStore.h"
#include "Diagnostics/DiagnosticsLogger.h"
#include "Diagnostics/SyslogWriter.h"
#include "Platform/Desktop/BundledSymbolImages.h"
#include "Platform/Desktop/ChildProcessWatcher.h"
#include "Platform/Desktop/DesktopPermissionPlatform.h"
#include "Platform/Desktop/DesktopUrlOpener.h"
#include "Platform/Desktop/DisplayConnectionWatcher.h"
#include "Platform/Desktop/GeneratedInformationPropertyList.h"
#include "Platform/Desktop/RecordedActivationPolicy.h"
#include "Platform/Desktop/SingleInstanceLock.h"
#include "Platform/Desktop/SpoolingCrashReportingClient.h"
#include "Platform/Desktop/TerminationSignalWatcher.h"
#include "Platform/Desktop/TrayStatusItem.h"
#include "Platform/Notifications/FreedesktopNotificationCenter.h"
#include "Platform/Tools/HostToolPaths.h"
#include "Platform/Tools/SimulatedSystemChangeLock.h"
#include "Platform/Tools/StandInSettings.h"
#include "Platform/Tools/UserHomeFolder.h"
#include "Platform/X11/HostSpaceInventory.h"
#include "Platform/X11/X11DesktopNumbering.h"
#include "SpaceInventory/SpaceInventoryService.h"

#include "Support/Detach.h"
#include "Support/ProgramFolders.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimeZone>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace varnulo;

int main(int argc, char** argv)
{
    // Every file of the application, and the stand-ins', by one rule for HOME and the XDG folders.
    StandInSettings::settleProcessEnvironment();
    const ProgramFolders folders(QProcessEnvironment::systemEnvironment(), StandInSettings::homeFolder());
    // Qt's X11 platform picks its event loop as the application object is made. Only with the
    // GLib one can the display watcher keep the loop turning after the X server is gone (Qt's
    // other loop ends the process at its next turn), so QT_NO_GLIB is not looked at here; it is
    // put back for the actions' processes.
    const std::optional<QByteArray> noGlib =
        qEnvironmentVariableIsSet("QT_NO_GLIB") ? std::optional(qgetenv("QT_NO_GLIB")) : std::nullopt;
    qunsetenv("QT_NO_GLIB");
    QApplication application(argc, argv);
    if (noGlib) {
        qputenv("QT_NO_GLIB", *noGlib);
    }
    QApplication::setOrganizationName(QStringLiteral("Varnulo"));
    QApplication::setApplicationName(QStringLiteral("Varnulo"));
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstanceLock instanceLock(SingleInstanceLock::defaultLockPath(folders));
    switch (instanceLock.acquire()) {
    case SingleInstanceLock::Acquisition::acquired:
        break;
    case SingleInstanceLock::Acquisition::heldByAnotherInstance: {
        const qint64 owner = instanceLock.ownerProcessID();
        std::fprintf(stderr, "Varnulo is already running in this session%s; this second start exits. (Lock: %s)\n",
                     owner > 0 ? qPrintable(QStringLiteral(" (process %1)").arg(owner)) : "",
                     qPrintable(instanceLock.lockPath()));
        return 1;
    }
    case SingleInstanceLock::Acquisition::unusable: {
        const QString problem = instanceLock.problem();
        std::fprintf(stderr, "Varnulo: %s\n", qPrintable(problem));
        // The logger writes what it was handed before it is gone.
        DiagnosticsLogger logger(DiagnosticsLogger::defaultLogsDirectory(folders), DiagnosticsLogger::systemClock(),
                                 QTimeZone::systemTimeZone());
        detach(logger.log(DiagnosticEvent::now(DiagnosticLevel::error, DiagnosticCategory::app,
                                               QStringLiteral("Varnulo cannot start."), {{QStringLiteral("error"), problem}})));
        return 1;
    }
    }

    AppDelegate* running = nullptr;
    // Every way out takes these steps, in this order. Where the event loop may not turn again (Qt
    // can end the process at the next turn of any loop), the lock, the actions' process groups and
    // what the onboarding demo owes go first, by blocking steps; otherwise the cancelled runs write
    // their last entries before "Varnulo terminated." and the demo's own restore gets its turn.
    const auto terminate = [&running, &instanceLock](bool eventLoopTurns) {
        if (!eventLoopTurns) {
            instanceLock.release();
            ChildProcessWatcher::endChildGroups(ProcessRunner::terminationGracePeriod);
            if (running) {
                running->onboardingDemo().restoreDemoSettingsWithoutEventLoop();
            }
        }
        if (running) {
            running->applicationWillTerminate();
            // Let cancelled actions end (their process groups are stopped) before the process goes.
            running->settleAfterTermination(std::chrono::seconds(5));
            // What the onboarding demo still owes after that goes back by blocking runs.
            running->onboardingDemo().restoreDemoSettingsWithoutEventLoop();
        }
        instanceLock.release();
    };
    // The X server going away ends the process from inside Qt; terminate normally first.
    DisplayConnectionWatcher displayConnection([&running, &terminate](bool eventLoopTurns) {
        std::fprintf(stderr, "Varnulo: the X display went away; terminating.\n");
        if (running) {
            detach(running->diagnosticsLogger()->log(DiagnosticEvent::now(
                DiagnosticLevel::warning, DiagnosticCategory::app, QStringLiteral("The X display went away."))));
        }
        terminate(eventLoopTurns);
    });

    TerminationSignalWatcher terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignalWatcher::terminationRequested, &application,
                     [] { QCoreApplication::quit(); });

    auto systemLog = std::make_shared<SyslogWriter>();
    AppPlatform platform(std::make_shared<SimulatedSystemChangeLock>(
        folders.state() + QLatin1Char('/') + QLatin1String(SimulatedSystemChangeLock::fileName), QStringLiteral("Varnulo")));
    platform.activationPolicy = std::make_shared<RecordedActivationPolicy>();
    platform.makeStatusItem = [&running] {
        TrayStatusItem::Environment environment;
        environment.systemPalette = [] { return QGuiApplication::palette(); };
        environment.warn = [&running](const QString& text) {
            if (running) {
                detach(running->diagnosticsLogger()->log(
                    DiagnosticEvent::now(DiagnosticLevel::warning, DiagnosticCategory::app, text)));
            }
        };
        return std::make_unique<TrayStatusItem>(std::move(environment));
    };
    platform.symbolImages = std::make_shared<BundledSymbolImages>();
    platform.information = std::make_shared<GeneratedInformationPropertyList>();
    platform.crashReportingClient =
        std::make_shared<SpoolingCrashReportingClient>(SpoolingCrashReportingClient::defaultSpoolDirectory(folders), systemLog);
    platform.urlOpener = std::make_shared<DesktopUrlOpener>(systemLog);
    const HostToolPaths::ApplicationTools tools = HostToolPaths::forApplication();
    const ToolPaths& toolPaths = tools.paths;
    platform.permissionPlatform =
        std::make_shared<DesktopPermissionPlatform>(std::make_shared<ProcessRunner>(), toolPaths.osascript);
    auto desktopNumbering = std::make_shared<X11DesktopNumbering>(X11DesktopNumbering::defaultStatePath(folders));
    platform.makeInventoryService = [desktopNumbering] { return makeHostSpaceInventoryService(desktopNumbering); };
    platform.makeActiveSpaceNotifications = [] { return makeHostActiveSpaceNotifications(); };
    platform.makeScreenParameterNotifications = [] { return makeHostScreenParameterNotifications(); };
    platform.makeDesktopLayoutNotifications = [] { return makeHostDesktopLayoutNotifications(); };
    platform.makeNotificationCenter = [] { return std::make_shared<FreedesktopNotificationCenter>(); };
    platform.liveChildCount = [] { return static_cast<int>(ChildProcessWatcher::liveChildren().size()); };
    platform.toolPaths = toolPaths;
    platform.toolsUnavailableReason = tools.unavailableReason;
    platform.toolsFallbackNote = tools.fallbackNote;
    platform.expandTilde = &UserHomeFolder::expandTilde;
    platform.configurationDirectory = ConfigurationStore::defaultDirectory(folders);
    platform.logsDirectory = DiagnosticsLogger::defaultLogsDirectory(folders);
    platform.userSettingsPath = UserDefaultsSettingsStore::defaultSettingsPath(folders);

    AppDelegate delegate(std::move(platform));
    running = &delegate;
    // None until the configuration has been loaded (it may fail to load at the launch).
    desktopNumbering->setReservedNumbers([store = std::weak_ptr(delegate.configurationStore())] {
        const auto shared = store.lock();
        const auto configuration = shared ? shared->cachedConfiguration() : std::nullopt;
        return configuration ? std::optional(SpaceInventoryService::syntheticManagedNumbers(*configuration)) : std::nullopt;
    });
    desktopNumbering->setNoNumberLeftHandler([&running](const QString& message) {
        if (running) {
            detach(running->diagnosticsLogger()->log(DiagnosticEvent::now(DiagnosticLevel::error, DiagnosticCategory::inventory,
                                                                          QStringLiteral("No desktop number left."),
                                                                          {{QStringLiteral("error"), message}})));
        }
    });
    desktopNumbering->setUnusableFileHandler([weak = QPointer<AppDelegate>(&delegate)](const QString& path,
                                                                                      const QString& setAsidePath,
                                                                                      const QString& reason, bool numbersKept) {
        if (weak) {
            weak->reportDesktopNumbersFileSetAside(path, setAsidePath, reason, numbersKept);
        }
    });
    desktopNumbering->setSaveFailureHandler([weak = QPointer<AppDelegate>(&delegate)](const QString& path, const QString& reason) {
        if (weak) {
            weak->reportDesktopNumbersNotSaved(path, reason);
        }
    });
    QTimer::singleShot(0, &delegate, [&delegate] {
        delegate.applicationDidFinishLaunching(QProcessEnvironment::systemEnvironment());
    });
    const int status = QApplication::exec();

    terminate(true);
    running = nullptr;
    return status;
}
