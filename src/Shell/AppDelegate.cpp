#include "Shell/AppDelegate.h"

#include "Support/Detach.h"
#include "Support/Error.h"

#include <QTimeZone>

namespace varnulo {

AppDelegate::AppDelegate(AppPlatform platform, QObject* parent)
    : QObject(parent)
    , m_platform(std::move(platform))
    , m_activationPolicyCoordinator(*m_platform.activationPolicy)
    , m_configurationStore(std::make_shared<ConfigurationStore>(
          m_platform.configurationDirectory + QLatin1Char('/') + ConfigurationStore::configurationFileName,
          m_platform.configurationDirectory + QLatin1Char('/') + ConfigurationStore::backupFileName))
    , m_userSettingsStore(std::make_shared<UserDefaultsSettingsStore>(m_platform.userDefaults))
    , m_diagnosticsLogger(std::make_shared<DiagnosticsLogger>(m_platform.logsDirectory, DiagnosticsLogger::systemClock(),
                                                              QTimeZone::systemTimeZone()))
    , m_crashReporting(*m_platform.information, *m_platform.crashReportingClient)
{
    m_userSettingsStore->setProblemHandler([this](const QString& problem) { reportUserSettingsProblem(problem); });
    m_userSettingsStore->setRecoveryHandler([this] {
        m_pendingUserSettingsProblem.reset();
        detach(m_diagnosticsLogger->log(DiagnosticEvent::now(DiagnosticLevel::info, DiagnosticCategory::storage,
                                                             QStringLiteral("User settings saved again."))));
    });
}

void AppDelegate::reportUserSettingsProblem(const QString& problem)
{
    detach(m_diagnosticsLogger->log(DiagnosticEvent::now(DiagnosticLevel::error, DiagnosticCategory::storage,
                                                         QStringLiteral("User settings cannot be saved."),
                                                         {{QStringLiteral("error"), problem}})));
    // The settings window's error alert tells the user, now or when the window is next built.
    m_pendingUserSettingsProblem = problem;
    showPendingUserSettingsProblem();
}

QCoro::Task<> AppDelegate::postDesktopNotice(std::shared_ptr<UserNotificationCentering> center, QString identifier,
                                             QString title, QString body)
{
    if (!center) {
        co_return;
    }
    const UserNotificationAuthorizationStatus status = co_await center->authorizationStatus();
    if (status != UserNotificationAuthorizationStatus::authorized
        && status != UserNotificationAuthorizationStatus::provisional) {
        co_return;
    }
    UserNotificationRequest request;
    request.identifier = std::move(identifier);
    request.title = std::move(title);
    request.body = std::move(body);
    try {
        co_await center->add(std::move(request));
    } catch (...) {
        // The log entry is the record.
    }
}

void AppDelegate::reportDesktopNumbersFileSetAside(const QString& path, const QString& setAsidePath, const QString& reason)
{
    QMap<QString, QString> context{{QStringLiteral("file"), path}, {QStringLiteral("error"), reason}};
    if (!setAsidePath.isEmpty()) {
        context.insert(QStringLiteral("path"), setAsidePath);
    }
    detach(log(DiagnosticLevel::error, DiagnosticCategory::storage,
               setAsidePath.isEmpty() ? QStringLiteral("Unreadable desktop numbers file could not be set aside.")
                                      : QStringLiteral("Unreadable desktop numbers file set aside."),
               std::move(context)));
    // Every desktop has a new number now, so no rule runs: the log alone would leave that unseen.
    const QString body = setAsidePath.isEmpty()
        ? QStringLiteral("Varnulo could not read its desktop numbers file %1 (%2). Desktop rules will not run until "
                         "a readable copy is put back in its place.")
              .arg(path, reason)
        : QStringLiteral("Varnulo could not read its desktop numbers file and set it aside as %1 (%2). Desktop rules "
                         "will not run until it is put back as %3.")
              .arg(setAsidePath, reason, path);
    detach(postDesktopNotice(m_platform.makeNotificationCenter ? m_platform.makeNotificationCenter() : nullptr,
                             QStringLiteral("varnulo-desktop-numbers"),
                             QStringLiteral("Varnulo could not read its desktop numbers"), body));
}

void AppDelegate::showPendingUserSettingsProblem()
{
    if (m_settingsViewModel && m_pendingUserSettingsProblem) {
        m_settingsViewModel->setErrorMessage(std::exchange(m_pendingUserSettingsProblem, std::nullopt));
    }
}

AppDelegate::~AppDelegate()
{
    m_firstCaptureRetryTask.reset();
    m_monitorEventsTask.reset();
}

bool AppDelegate::isRunningForPreviews(const QProcessEnvironment& environment)
{
    return environment.value(QStringLiteral("XCODE_RUNNING_FOR_PREVIEWS")) == QStringLiteral("1")
           || environment.value(QStringLiteral("XCODE_RUNNING_FOR_PLAYGROUNDS")) == QStringLiteral("1");
}

QString AppDelegate::shortVersionString() const
{
    const std::optional<QVariant> value = m_platform.information->value(QStringLiteral("CFBundleShortVersionString"));
    if (value && value->typeId() == QMetaType::QString) {
        return value->toString();
    }
    return QStringLiteral("unknown");
}

QCoro::Task<> AppDelegate::log(DiagnosticLevel level, DiagnosticCategory category, QString message,
                               QMap<QString, QString> context)
{
    std::shared_ptr<DiagnosticsLogging> logger = m_diagnosticsLogger;
    DiagnosticEvent event = DiagnosticEvent::now(level, category, std::move(message), std::move(context));
    co_await logger->log(std::move(event));
}

QCoro::Task<std::optional<AppConfiguration>> AppDelegate::loadConfigurationOrLog(
    std::shared_ptr<ConfigurationStore> store, std::shared_ptr<DiagnosticsLogging> logger, QString failureMessage)
{
    std::optional<AppConfiguration> configuration;
    std::optional<QString> error;
    try {
        configuration = co_await store->loadConfiguration();
    } catch (...) {
        error = describeCurrentException();
    }
    if (error) {
        DiagnosticEvent event = DiagnosticEvent::now(DiagnosticLevel::error, DiagnosticCategory::storage,
                                                     std::move(failureMessage), singleContext(QStringLiteral("error"), *error));
        co_await logger->log(std::move(event));
    }
    co_return configuration;
}

QMap<QString, QString> AppDelegate::singleContext(const QString& key, const QString& value)
{
    QMap<QString, QString> context;
    context.insert(key, value);
    return context;
}

} // namespace varnulo
