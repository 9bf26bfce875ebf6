/*
 * Builds the shell's parts in the AppDelegate constructor and forwards the application's launch
 * and termination callbacks to LaunchSequence and Termination. It also turns problems with the
 * desktop numbers file and the configuration files into a diagnostic log entry plus a desktop
 * notice. Both the log write and the notice are handed to detach rather than awaited, so each
 * report returns without waiting on them.
 */
#include "Shell/AppDelegate.h"

#include "Automation/ProcessRunner.h"
#include "Shell/DesktopNotice.h"
#include "Support/Detach.h"

#include <QPointer>
#include <QTimeZone>

namespace varnulo {

// Members are initialised in declaration order. m_platform is moved in first, so the coordinator,
// stores and crash reporting read from the moved-in copy. Each later part then gets references to
// parts already built.
AppDelegate::AppDelegate(AppPlatform platform, QObject* parent)
    : QObject(parent)
    , m_platform(std::move(platform))
    , m_activationPolicyCoordinator(*m_platform.activationPolicy)
    , m_stores(std::make_shared<ConfigurationStore>(
                   m_platform.configurationDirectory + QLatin1Char('/') + ConfigurationStore::configurationFileName,
                   m_platform.configurationDirectory + QLatin1Char('/') + ConfigurationStore::backupFileName),
               m_platform.userDefaults ? std::make_shared<UserDefaultsSettingsStore>(m_platform.userDefaults)
                                       : std::make_shared<UserDefaultsSettingsStore>(m_platform.userSettingsPath),
               std::make_shared<DiagnosticsLogger>(m_platform.logsDirectory, DiagnosticsLogger::systemClock(),
                                                   QTimeZone::systemTimeZone()))
    , m_crashReporting(*m_platform.information, *m_platform.crashReportingClient)
    , m_demoSettings(m_platform, m_stores.logger(),
                     [&machinery = m_machinery] {
                         // A rule run, or a group of one that was asked to end, may still write;
                         // the demo's own groups are the demo's to tell.
                         return machinery.changesRunning();
                     })
    , m_monitorLoop(m_machinery, m_stores, m_platform.firstCaptureRetryDelay, m_platform.maximumCaptureRetryDelay)
    , m_windows(m_platform, m_stores, m_machinery, m_activationPolicyCoordinator,
                [&crashReporting = m_crashReporting](bool enabled) {
                    // The window router calls this when crash reporting is toggled.
                    // m_crashReporting is declared before m_windows, so the reference outlives the
                    // router.
                    LaunchSequence::applyCrashReportingSetting(crashReporting, enabled);
                },
                m_monitorLoop, m_demoSettings)
    , m_menuCommands(m_platform.makeStatusItem, m_platform.symbolImages, m_stores, m_machinery, m_monitorLoop, m_windows)
    , m_launch(m_platform, m_stores, m_machinery, m_crashReporting, m_activationPolicyCoordinator, m_demoSettings,
               m_monitorLoop, m_windows, m_menuCommands)
    , m_termination(m_machinery, m_launch, m_monitorLoop, m_windows, m_demoSettings, m_stores.logger(),
                    m_platform.liveChildCount)
{
    // A file set aside or changed by another program while Varnulo runs is logged when it happens.
    m_stores.configuration()->setFileEventHandler([weak = QPointer<AppDelegate>(this)] {
        // The QPointer becomes null once the delegate is destroyed, so a file event arriving after
        // that is dropped.
        if (weak) {
            weak->reportConfigurationFileEvents();
        }
    });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(const QProcessEnvironment& environment)
{
    m_launch.applicationDidFinishLaunching(environment);
}

void AppDelegate::applicationWillTerminate()
{
    m_termination.applicationWillTerminate();
}

bool AppDelegate::settleAfterTermination(std::chrono::milliseconds bound)
{
    return m_termination.settleAfterTermination(bound);
}

void AppDelegate::reportDesktopNumbersFileSetAside(const QString& path, const QString& setAsidePath, const QString& reason,
                                                   bool numbersKept)
{
    // The context always carries the file and the error; the set-aside path is added only when the
    // file was moved.
    QMap<QString, QString> context{{QStringLiteral("file"), path}, {QStringLiteral("error"), reason}};
    if (!setAsidePath.isEmpty()) {
        context.insert(QStringLiteral("path"), setAsidePath);
    }
    // The log message says whether the move succeeded, which is known from whether setAsidePath is
    // empty.
    detach(m_stores.log(DiagnosticLevel::error, DiagnosticCategory::storage,
                        setAsidePath.isEmpty() ? QStringLiteral("Unreadable desktop numbers file could not be set aside.")
                                               : QStringLiteral("Unreadable desktop numbers file set aside."),
                        std::move(context)));
    // The body is one of four texts, chosen by numbersKept and by whether the file was moved. With
    // both, %1 is the set-aside path, %2 the reason and %3 the original path, since arg fills the
    // placeholders in order.
    QString body;
    if (numbersKept) {
        // The numbers read before still hold, so rules keep running: say where the text went.
        body = setAsidePath.isEmpty()
            ? QStringLiteral("Varnulo could not read its desktop numbers file %1 (%2). It keeps the numbers it read "
                             "before and leaves the file as it is until it changes.")
                  .arg(path, reason)
            : QStringLiteral("Varnulo could not read its desktop numbers file and set it aside as %1 (%2). It wrote the "
                             "numbers it read before to %3 again; desktop rules run as before.")
                  .arg(setAsidePath, reason, path);
    } else {
        // No desktop has a number now, so no rule runs: the log alone would leave that unseen.
        body = setAsidePath.isEmpty()
            ? QStringLiteral("Varnulo could not read its desktop numbers file %1 (%2). Desktop rules will not run until "
                             "a readable copy is put back in its place.")
                  .arg(path, reason)
            : QStringLiteral("Varnulo could not read its desktop numbers file and set it aside as %1 (%2). Desktop "
                             "rules will not run until it is put back as %3.")
                  .arg(setAsidePath, reason, path);
    }
    // Without a notification-centre factory, nullptr is passed to post. The tag
    // varnulo-desktop-numbers is shared with reportDesktopNumbersNotSaved.
    detach(DesktopNotice::post(m_platform.makeNotificationCenter ? m_platform.makeNotificationCenter() : nullptr,
                               QStringLiteral("varnulo-desktop-numbers"),
                               QStringLiteral("Varnulo could not read its desktop numbers"), body));
}

void AppDelegate::reportConfigurationFileEvents()
{
    // The events are taken once and feed both outputs. The notice reads setAside and keptCopies
    // before the events are moved into the log call, so this order must stay.
    ShellStores::ConfigurationFileEvents events = m_stores.takeConfigurationFileEvents();
    // Unlike the other reports, this hands over the factory itself rather than a centre made from
    // it.
    DesktopNotice::postConfigurationFiles(m_platform.makeNotificationCenter, events.setAside, events.keptCopies);
    detach(m_stores.logConfigurationFileEvents(std::move(events)));
}

void AppDelegate::reportDesktopNumbersNotSaved(const QString& path, const QString& reason)
{
    // Same pattern as the set-aside report: one storage error entry with file and error, then a
    // notice under the same tag.
    detach(m_stores.log(DiagnosticLevel::error, DiagnosticCategory::storage, QStringLiteral("Desktop numbers could not be saved."),
                        {{QStringLiteral("file"), path}, {QStringLiteral("error"), reason}}));
    detach(DesktopNotice::post(
        m_platform.makeNotificationCenter ? m_platform.makeNotificationCenter() : nullptr,
        QStringLiteral("varnulo-desktop-numbers"), QStringLiteral("Varnulo could not save its desktop numbers"),
        QStringLiteral("Varnulo could not write %1 (%2). A desktop new to it gets no rules until the number Varnulo "
                       "gives it is saved there; Varnulo tries again at every desktop change.")
            .arg(path, reason)));
}

} // namespace varnulo
