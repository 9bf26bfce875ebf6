/*
 * Holds the three shared stores and turns store results into log entries. Each public member hands
 * its shared pointers to a static coroutine (logTo, loadOrLog, logFileEvents) that takes
 * everything by value, so a running task keeps its own copies of the pointers and never refers to
 * this object. A failed configuration load becomes an error entry and an empty result. File events
 * taken from the store are logged one entry at a time, in the order of the three lists.
 */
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
    // Not a coroutine itself: the message and context move into an event, which logTo takes by
    // value and keeps in its task.
    return logTo(m_logger, DiagnosticEvent::now(level, category, std::move(message), std::move(context)));
}

QCoro::Task<> ShellStores::logTo(std::shared_ptr<DiagnosticsLogging> logger, DiagnosticEvent event)
{
    co_await logger->log(std::move(event));
}

QCoro::Task<std::optional<AppConfiguration>> ShellStores::loadConfigurationOrLog(QString failureMessage) const
{
    // Same pattern: the pointers are copied into loadOrLog's task.
    return loadOrLog(m_configuration, m_logger, std::move(failureMessage));
}

QCoro::Task<std::optional<AppConfiguration>> ShellStores::loadOrLog(std::shared_ptr<ConfigurationStore> store,
                                                                    std::shared_ptr<DiagnosticsLogging> logger,
                                                                    QString failureMessage)
{
    std::optional<AppConfiguration> configuration;
    std::optional<QString> error;
    // co_await is not allowed inside a catch handler, so the handler only records a description
    // and the logging comes after it.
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
    // After a failure configuration is still empty, so the caller gets nullopt.
    co_return configuration;
}

ShellStores::ConfigurationFileEvents ShellStores::takeConfigurationFileEvents() const
{
    return {m_configuration->takeOutsideChanges(), m_configuration->takeSetAsideFiles(), m_configuration->takeKeptCopies()};
}

QCoro::Task<> ShellStores::logConfigurationFileEvents(ConfigurationFileEvents events) const
{
    return logFileEvents(std::move(events), m_logger);
}

QCoro::Task<> ShellStores::logFileEvents(ConfigurationFileEvents events, std::shared_ptr<DiagnosticsLogging> logger)
{
    // One warning per changed path; empty lists write nothing.
    for (const QString& path : std::as_const(events.outsideChanges)) {
        co_await logger->log(DiagnosticEvent::now(DiagnosticLevel::warning, DiagnosticCategory::storage,
                                                  QStringLiteral("Configuration file changed outside Varnulo; it is read again."),
                                                  singleContext(QStringLiteral("file"), path)));
    }
    // Unusable configuration files were moved aside rather than overwritten; say where they went.
    for (const ConfigurationStore::SetAsideFile& file : std::as_const(events.setAside)) {
        QMap<QString, QString> context{{QStringLiteral("path"), file.setAsidePath},
                                       {QStringLiteral("file"), file.originalPath},
                                       {QStringLiteral("error"), file.reason}};
        co_await logger->log(DiagnosticEvent::now(DiagnosticLevel::error, DiagnosticCategory::storage,
                                                  QStringLiteral("Unreadable configuration file set aside."), std::move(context)));
    }
    // Kept copies are warnings with a "reason" key, where set-aside files are errors with an
    // "error" key.
    for (const ConfigurationStore::SetAsideFile& file : std::as_const(events.keptCopies)) {
        QMap<QString, QString> context{{QStringLiteral("path"), file.setAsidePath},
                                       {QStringLiteral("file"), file.originalPath},
                                       {QStringLiteral("reason"), file.reason}};
        co_await logger->log(DiagnosticEvent::now(DiagnosticLevel::warning, DiagnosticCategory::storage,
                                                  QStringLiteral("Configuration file edited outside Varnulo kept as a copy."),
                                                  std::move(context)));
    }
}

// Builds a one-entry map, such as {"error": description} for a failed load.
QMap<QString, QString> ShellStores::singleContext(const QString& key, const QString& value)
{
    QMap<QString, QString> context;
    context.insert(key, value);
    return context;
}

} // namespace varnulo
