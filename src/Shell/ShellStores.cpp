#include "Shell/ShellStores.h"

#include "Support/Error.h"

namespace varnulo {

ShellStores::ShellStores(std::shared_ptr<ConfigurationStore> configuration,
                         std::shared_ptr<UserDefaultsSettingsStore> userSettings, std::shared_ptr<DiagnosticsLogger> logger)
    : m_configuration(std::move(configuration))
    , m_userSettings(std::move(userSettings))
    , m_logger(std::move(logger))
{
}

QCoro::Task<> ShellStores::log(DiagnosticLevel level, DiagnosticCategory category, QString message,
                               QMap<QString, QString> context) const
{
    return logTo(m_logger, DiagnosticEvent::now(level, category, std::move(message), std::move(context)));
}

QCoro::Task<> ShellStores::logTo(std::shared_ptr<DiagnosticsLogging> logger, DiagnosticEvent event)
{
    co_await logger->log(std::move(event));
}

QCoro::Task<std::optional<AppConfiguration>> ShellStores::loadConfigurationOrLog(QString failureMessage) const
{
    return loadOrLog(m_configuration, m_logger, std::move(failureMessage));
}

QCoro::Task<std::optional<AppConfiguration>> ShellStores::loadOrLog(std::shared_ptr<ConfigurationStore> store,
                                                                    std::shared_ptr<DiagnosticsLogging> logger,
                                                                    QString failureMessage)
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

QMap<QString, QString> ShellStores::singleContext(const QString& key, const QString& value)
{
    QMap<QString, QString> context;
    context.insert(key, value);
    return context;
}

} // namespace varnulo
