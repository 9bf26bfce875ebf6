#pragma once

#include "Configuration/ConfigurationStoring.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnulo {

// Keeps the configuration document in a primary file and a backup copy with the same text.
// Runs on the main thread; each operation does its file work synchronously without suspending,
// which serialises the operations.
class ConfigurationStore : public ConfigurationStoring {
public:
    static inline const QString configurationFileName = QStringLiteral("configuration.json");
    static inline const QString backupFileName = QStringLiteral("configuration.backup.json");

    ConfigurationStore(QString configurationPath, QString backupPath);
    ~ConfigurationStore() override;

    // $XDG_DATA_HOME/Varnulo (by default ~/.local/share/Varnulo). Not created here.
    static QString defaultDirectory();

    const QString& configurationPath() const noexcept { return m_configurationPath; }
    const QString& backupPath() const noexcept { return m_backupPath; }

    QCoro::Task<AppConfiguration> loadConfiguration() override;
    QCoro::Task<> saveConfiguration(AppConfiguration configuration) override;
    QCoro::Task<AppConfiguration> updateConfiguration(std::function<void(AppConfiguration&)> transform) override;
    QCoro::Task<AppConfiguration> previewImport(QByteArray data) override;
    QCoro::Task<QByteArray> exportConfiguration() override;
    QCoro::Task<AppConfiguration> importConfiguration(QByteArray data) override;

    // Paths of unusable configuration files that were moved aside (to a name ending in
    // ".unreadable-<timestamp>") since the last call; the list is cleared.
    QStringList takeSetAsideFiles();

    // The JSON form of a document; fails with unsupportedSchemaVersion for another version.
    // Does not validate.
    static AppConfiguration decodeConfiguration(const QByteArray& data);
    // Pretty-printed JSON with keys in ascending order; throws EncodingError for a non-finite timeout.
    static QByteArray encodeConfiguration(const AppConfiguration& configuration);
    // Throws ConfigurationStoreError for the first rule the configuration breaks.
    static void validateConfiguration(const AppConfiguration& configuration);

protected:
    // Renames a file without replacing an existing one; returns 0 or the errno of the failure.
    virtual int renameFile(const QString& fromPath, const QString& toPath);

private:
    AppConfiguration load();
    void save(const AppConfiguration& configuration);
    std::optional<AppConfiguration> readUsable(const QString& path) const;
    bool setAside(const QString& path);

    QString m_configurationPath;
    QString m_backupPath;
    std::optional<AppConfiguration> m_cachedConfiguration;
    // Unusable files that could not be moved aside; nothing is written over them.
    QSet<QString> m_protectedPaths;
    QStringList m_setAsideFiles;
    int m_lastSetAsideError = 0;
};

} // namespace varnulo
