#include "Configuration/ConfigurationStore.h"

#include "Configuration/ConfigurationCoder.h"
#include "Configuration/ConfigurationStoreError.h"
#include "Support/AtomicFileWriter.h"
#include "Support/FileError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnulo {
namespace {

[[noreturn]] void invalid(const char* message)
{
    throw ConfigurationStoreError::validationFailed(QString::fromLatin1(message));
}

bool fileExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

ConfigurationStore::ConfigurationStore(QString configurationPath, QString backupPath)
    : m_configurationPath(std::move(configurationPath)), m_backupPath(std::move(backupPath))
{
}

ConfigurationStore::~ConfigurationStore() = default;

QString ConfigurationStore::defaultDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/Varnulo");
}

QCoro::Task<AppConfiguration> ConfigurationStore::loadConfiguration()
{
    co_return load();
}

QCoro::Task<> ConfigurationStore::saveConfiguration(AppConfiguration configuration)
{
    save(configuration);
    co_return;
}

QCoro::Task<AppConfiguration> ConfigurationStore::updateConfiguration(std::function<void(AppConfiguration&)> transform)
{
    // Load, transform and save without suspending in between: no other operation can interleave.
    AppConfiguration configuration = load();
    transform(configuration);
    save(configuration);
    co_return configuration;
}

QCoro::Task<AppConfiguration> ConfigurationStore::previewImport(QByteArray data)
{
    AppConfiguration configuration = decodeConfiguration(data);
    validateConfiguration(configuration);
    co_return configuration;
}

QCoro::Task<QByteArray> ConfigurationStore::exportConfiguration()
{
    const AppConfiguration configuration = load();
    co_return encodeConfiguration(configuration);
}

QCoro::Task<AppConfiguration> ConfigurationStore::importConfiguration(QByteArray data)
{
    AppConfiguration configuration = decodeConfiguration(data);
    validateConfiguration(configuration);
    save(configuration);
    co_return configuration;
}

QStringList ConfigurationStore::takeSetAsideFiles()
{
    return std::exchange(m_setAsideFiles, {});
}

AppConfiguration ConfigurationStore::decodeConfiguration(const QByteArray& data)
{
    AppConfiguration configuration = ConfigurationCoder::decode(data);
    if (configuration.schemaVersion != AppConfiguration::supportedSchemaVersion) {
        throw ConfigurationStoreError::unsupportedSchemaVersion(configuration.schemaVersion);
    }
    return configuration;
}

QByteArray ConfigurationStore::encodeConfiguration(const AppConfiguration& configuration)
{
    return ConfigurationCoder::encode(configuration);
}

void ConfigurationStore::validateConfiguration(const AppConfiguration& configuration)
{
    if (configuration.schemaVersion != AppConfiguration::supportedSchemaVersion) {
        throw ConfigurationStoreError::unsupportedSchemaVersion(configuration.schemaVersion);
    }
    QSet<DesktopConfigurationID> desktopIDs;
    QSet<QUuid> actionIDs;
    for (const DesktopConfiguration& desktop : configuration.desktops) {
        if (desktopIDs.contains(desktop.id)) {
            invalid("Desktop configuration IDs must be unique");
        }
        desktopIDs.insert(desktop.id);
        if (desktop.lastSeenGlobalOrder && *desktop.lastSeenGlobalOrder < 1) {
            invalid("lastSeenGlobalOrder must be positive");
        }
        if (desktop.lastSeenDisplayOrder && *desktop.lastSeenDisplayOrder < 1) {
            invalid("lastSeenDisplayOrder must be positive");
        }
        if (desktop.fallbackOrderKey && desktop.fallbackOrderKey->displayOrder < 1) {
            invalid("fallback display order must be positive");
        }
        for (const CustomActionConfiguration& action : desktop.customActions) {
            if (actionIDs.contains(action.id)) {
                invalid("Custom action IDs must be unique");
            }
            actionIDs.insert(action.id);
            // trimmed() drops Unicode white space and line breaks from both ends.
            if (action.name.trimmed().isEmpty()) {
                invalid("Custom action names cannot be empty");
            }
            if (action.command.trimmed().isEmpty()) {
                invalid("Custom action commands cannot be empty");
            }
            QSet<QString> keys;
            for (const CustomActionEnvironmentVariable& variable : action.environment) {
                const QString key = variable.key.trimmed();
                if (key.isEmpty()) {
                    invalid("Custom action environment keys cannot be empty");
                }
                if (keys.contains(key)) {
                    invalid("Custom action environment keys must be unique per action");
                }
                keys.insert(key);
            }
            // Written so that NaN fails too.
            if (action.timeoutSeconds && !(*action.timeoutSeconds > 0.0)) {
                invalid("Custom action timeouts must be positive");
            }
        }
    }
}

std::optional<AppConfiguration> ConfigurationStore::readUsable(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    try {
        AppConfiguration configuration = decodeConfiguration(data);
        validateConfiguration(configuration);
        return configuration;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

AppConfiguration ConfigurationStore::load()
{
    if (m_cachedConfiguration) {
        return *m_cachedConfiguration;
    }

    const bool primaryExists = fileExists(m_configurationPath);
    const bool backupExists = fileExists(m_backupPath);
    if (!primaryExists && !backupExists) {
        const AppConfiguration empty;
        const QByteArray data = encodeConfiguration(empty);
        AtomicFileWriter::write(m_configurationPath, data);
        AtomicFileWriter::write(m_backupPath, data);
        m_cachedConfiguration = empty;
        return empty;
    }

    if (std::optional<AppConfiguration> primary = readUsable(m_configurationPath)) {
        m_cachedConfiguration = *primary;
        return *primary;
    }

    if (backupExists) {
        if (std::optional<AppConfiguration> backup = readUsable(m_backupPath)) {
            const QByteArray data = encodeConfiguration(*backup);
            AtomicFileWriter::write(m_configurationPath, data);
            AtomicFileWriter::write(m_backupPath, data);
            m_cachedConfiguration = *backup;
            return *backup;
        }
    }

    // Neither file can be used. The next save would replace them, so keep them under other names.
    for (const QString& path : {m_configurationPath, m_backupPath}) {
        if (fileExists(path)) {
            m_protectedPaths.insert(path);
            setAside(path);
        }
    }
    m_cachedConfiguration = AppConfiguration();
    return *m_cachedConfiguration;
}

void ConfigurationStore::save(const AppConfiguration& configuration)
{
    AppConfiguration stored = configuration;
    stored.schemaVersion = AppConfiguration::supportedSchemaVersion;
    validateConfiguration(stored);
    const QByteArray data = encodeConfiguration(stored);

    // An unusable file that could not be moved aside at load is never written over.
    for (const QString& path : {m_configurationPath, m_backupPath}) {
        if (m_protectedPaths.contains(path) && !setAside(path)) {
            throw FileError(QStringLiteral("write over"), path,
                            QStringLiteral("the unreadable configuration file there could not be moved aside (%1)")
                                .arg(QString::fromLocal8Bit(std::strerror(m_lastSetAsideError))));
        }
    }

    AtomicFileWriter::write(m_configurationPath, data);
    AtomicFileWriter::write(m_backupPath, data);
    m_cachedConfiguration = stored;
}

bool ConfigurationStore::setAside(const QString& path)
{
    if (!fileExists(path)) {
        m_protectedPaths.remove(path);
        return true;
    }
    const QString base = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int counter = 2; fileExists(target); ++counter) {
        target = base + QLatin1Char('-') + QString::number(counter);
    }
    const int errorNumber = renameFile(path, target);
    if (errorNumber != 0) {
        m_lastSetAsideError = errorNumber;
        return false;
    }
    m_protectedPaths.remove(path);
    m_setAsideFiles.append(target);
    return true;
}

int ConfigurationStore::renameFile(const QString& fromPath, const QString& toPath)
{
    if (std::rename(QFile::encodeName(fromPath).constData(), QFile::encodeName(toPath).constData()) != 0) {
        return errno;
    }
    return 0;
}

} // namespace varnulo
