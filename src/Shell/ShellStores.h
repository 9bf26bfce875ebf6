#pragma once

#include "Configuration/ConfigurationStore.h"
#include "Configuration/UserDefaultsSettingsStore.h"
#include "Diagnostics/DiagnosticsLogger.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace varnulo {

// The configuration store, the user settings store and the diagnostics log, built once with the
// application delegate; every part of the shell works over these three.
class ShellStores {
public:
    ShellStores(std::shared_ptr<ConfigurationStore> configuration, std::shared_ptr<UserDefaultsSettingsStore> userSettings,
                std::shared_ptr<DiagnosticsLogger> logger);

    const std::shared_ptr<ConfigurationStore>& configuration() const { return m_configuration; }
    const std::shared_ptr<UserDefaultsSettingsStore>& userSettings() const { return m_userSettings; }
    const std::shared_ptr<DiagnosticsLogger>& logger() const { return m_logger; }

    // Logs one entry now; the task keeps the logger until the entry is handed in.
    QCoro::Task<> log(DiagnosticLevel level, DiagnosticCategory category, QString message,
                      QMap<QString, QString> context = {}) const;
    // Loads the configuration; a failure is logged as `failureMessage` (error, storage, "error") and gives none.
    QCoro::Task<std::optional<AppConfiguration>> loadConfigurationOrLog(QString failureMessage) const;

    // What the configuration store did about files another program changed, since the last look.
    struct ConfigurationFileEvents {
        QStringList outsideChanges;
        QList<ConfigurationStore::SetAsideFile> setAside;
        QList<ConfigurationStore::SetAsideFile> keptCopies;
    };
    // Takes them from the store.
    ConfigurationFileEvents takeConfigurationFileEvents() const;
    // Logs each: the outside changes taken in, the files set aside and the copies kept.
    QCoro::Task<> logConfigurationFileEvents(ConfigurationFileEvents events) const;

    static QMap<QString, QString> singleContext(const QString& key, const QString& value);

private:
    static QCoro::Task<> logTo(std::shared_ptr<DiagnosticsLogging> logger, DiagnosticEvent event);
    static QCoro::Task<> logFileEvents(ConfigurationFileEvents events, std::shared_ptr<DiagnosticsLogging> logger);
    static QCoro::Task<std::optional<AppConfiguration>> loadOrLog(std::shared_ptr<ConfigurationStore> store,
                                                                  std::shared_ptr<DiagnosticsLogging> logger,
                                                                  QString failureMessage);

    std::shared_ptr<ConfigurationStore> m_configuration;
    std::shared_ptr<UserDefaultsSettingsStore> m_userSettings;
    std::shared_ptr<DiagnosticsLogger> m_logger;
};

} // namespace varnulo
