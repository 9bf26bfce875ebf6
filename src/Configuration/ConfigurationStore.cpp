#include "Configuration/ConfigurationStore.h"

#include "Configuration/ConfigurationCoder.h"
#include "Configuration/ConfigurationOverlap.h"
#include "Configuration/ConfigurationStoreError.h"
#include "Support/AtomicFileWriter.h"
#include "Support/Error.h"
#include "Support/EventLoopPost.h"
#include "Support/FileError.h"
#include "Support/FileSettling.h"
#include "Support/PreparedFileReplacement.h"
#include "Support/RegularFileReader.h"
#include "Support/SymbolicLinkChain.h"
#include "Support/UnusableFileMove.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace varnulo {
namespace {

[[noreturn]] void invalid(const char* message)
{
    throw ConfigurationStoreError::validationFailed(QString::fromLatin1(message));
}

// Something is there that a load must read or set aside. A link that leads to no file (or into a
// missing folder) is not: a save writes through it, or says why it cannot.
bool fileExists(const QString& path)
{
    const SymbolicLinkChain::End end = SymbolicLinkChain::follow(path);
    if (!end.throughLink) {
        return end.errorNumber == 0;
    }
    return end.errorNumber != ENOENT && end.errorNumber != ENOTDIR;
}

// The configuration files may be links to files kept elsewhere: saves replace what they lead to.
constexpr auto throughLinks = PreparedFileReplacement::SymbolicLinks::writeThrough;

// A save found the primary changed by another program once its own file was ready.
struct ChangedWhileSaving {};
// Saves tried in a row while the primary keeps changing under them.
constexpr int mostSaveAttempts = 5;

// Read only when it is a regular file of bounded size: a FIFO, a device or a huge file at the
// configuration path must neither hang nor exhaust memory.
QByteArray readConfigurationFile(const QString& path)
{
    return RegularFileReader::readOrThrow(path, ConfigurationStore::maximumFileSize,
                                          {QStringLiteral("not a regular file"), QStringLiteral("larger than 16 MiB")});
}

// Whether the bytes read hold a configuration a load would use.
bool usableText(const std::optional<QByteArray>& content)
{
    if (!content) {
        return false;
    }
    try {
        ConfigurationStore::validateConfiguration(ConfigurationStore::decodeConfiguration(*content));
        return true;
    } catch (...) {
        return false;
    }
}

struct BackupPreparation {
    std::atomic<bool> claimed = false;
    std::promise<PreparedFileReplacement> result;
};

} // namespace

ConfigurationStore::ConfigurationStore(QString configurationPath, QString backupPath)
    : m_configurationPath(std::move(configurationPath)), m_backupPath(std::move(backupPath))
{
}

ConfigurationStore::~ConfigurationStore() = default;

QString ConfigurationStore::defaultDirectory(const ProgramFolders& folders)
{
    return folders.data();
}

// After resuming, the operations below touch nothing of the store: a caller may release it
// while the job runs.
QCoro::Task<AppConfiguration> ConfigurationStore::loadConfiguration()
{
    // Even an answer from memory goes through the store's thread: only there are the files looked
    // at, to see whether another program changed them.
    auto job = [this] { return load(); };
    co_return co_await m_worker.run(std::move(job));
}

QCoro::Task<> ConfigurationStore::saveConfiguration(AppConfiguration configuration)
{
    auto job = [this, configuration = std::move(configuration)] { replaceAll(configuration); };
    co_await m_worker.run(std::move(job));
}

QCoro::Task<AppConfiguration> ConfigurationStore::updateConfiguration(std::function<void(AppConfiguration&)> transform)
{
    // One job: no other operation runs between the load and the save.
    auto job = [this, transform = std::move(transform)] { return loadChangeAndSave(transform); };
    co_return co_await m_worker.run(std::move(job));
}

QCoro::Task<AppConfiguration> ConfigurationStore::previewImport(QByteArray data)
{
    auto job = [data = std::move(data)] {
        AppConfiguration configuration = decodeConfiguration(data);
        // Refused here, before anyone is asked to confirm, whatever an import would refuse: its
        // rules and the size it would take once stored, which need not be the file's own.
        storedBytes(configuration);
        return configuration;
    };
    co_return co_await m_worker.run(std::move(job));
}

QCoro::Task<QByteArray> ConfigurationStore::exportConfiguration()
{
    auto job = [this] { return encodeConfiguration(load()); };
    co_return co_await m_worker.run(std::move(job));
}

QCoro::Task<AppConfiguration> ConfigurationStore::importConfiguration(QByteArray data)
{
    auto job = [this, data = std::move(data)] {
        AppConfiguration configuration = decodeConfiguration(data);
        validateConfiguration(configuration);
        replaceAll(configuration);
        return configuration;
    };
    co_return co_await m_worker.run(std::move(job));
}

QList<ConfigurationStore::SetAsideFile> ConfigurationStore::takeKeptCopies()
{
    std::lock_guard lock(m_setAsideMutex);
    return std::exchange(m_keptCopies, {});
}

QList<ConfigurationStore::SetAsideFile> ConfigurationStore::takeSetAsideFiles()
{
    std::lock_guard lock(m_setAsideMutex);
    return std::exchange(m_setAsideFiles, {});
}

QStringList ConfigurationStore::takeOutsideChanges()
{
    std::lock_guard lock(m_setAsideMutex);
    return std::exchange(m_outsideChanges, {});
}

void ConfigurationStore::announceFileEvent()
{
    if (m_fileEventHandler) {
        postToNextTurn(m_fileEventHandler);
    }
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

std::optional<AppConfiguration> ConfigurationStore::readUsable(const QString& path, LastKnownFile& known, QString* reason,
                                                               QByteArray* text)
{
    // Cut to nothing by an editor saving in place, or caught half written: read again once it
    // has stopped changing, before anything is made of it.
    std::optional<FileSettling> settling;
    while (true) {
        try {
            const QByteArray data = readConfigurationFile(path);
            known.remember(path, data);
            if (text) {
                *text = data;
            }
            AppConfiguration configuration = decodeConfiguration(data);
            validateConfiguration(configuration);
            return configuration;
        } catch (...) {
            *reason = describeCurrentException();
        }
        if (!settling) {
            settling.emplace(path);
        }
        const std::optional<std::chrono::milliseconds> wait = settling->nextWait();
        if (!wait) {
            return std::nullopt;
        }
        waitForChangingFile(path, *wait);
    }
}

void ConfigurationStore::waitForChangingFile(const QString&, std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

AppConfiguration ConfigurationStore::load()
{
    if (m_cachedConfiguration) {
        takeInOutsideChanges();
        return *m_cachedConfiguration;
    }
    removeStaleTemporaryFiles();
    AppConfiguration loaded = loadFromFiles();
    if (!m_knownBackupRead) {
        // Not read while the primary was usable: as it is now is what a later save may replace,
        // unless another program is writing it just now (the store's own writes never leave it
        // empty or unusable): that is an edit of the backup like any other.
        if (FileSettling::remainingQuiet(m_backupPath) > std::chrono::milliseconds::zero()
            && !usableText(RegularFileReader::read(m_backupPath, maximumFileSize))) {
            takeInBackupChange(false);
        } else {
            m_knownBackup.rememberCurrent(m_backupPath, maximumFileSize);
        }
    }
    return loaded;
}

void ConfigurationStore::takeInOutsideChanges()
{
    bool changed = false;
    if (m_knownPrimary.changed(m_configurationPath, maximumFileSize)) {
        changed = true;
        {
            std::lock_guard lock(m_setAsideMutex);
            m_outsideChanges.append(m_configurationPath);
        }
        const std::optional<AppConfiguration> before = m_cachedConfiguration;
        m_outsideEdit.reset();
        try {
            const AppConfiguration outside = loadFromFiles();
            if (before && m_usedPrimaryText) {
                m_outsideEdit = OutsideEdit{*before, outside, *m_usedPrimaryText};
            }
        } catch (...) {
            announceFileEvent();
            throw;
        }
    }
    if (m_knownBackup.changed(m_backupPath, maximumFileSize) && takeInBackupChange()) {
        changed = true;
    }
    if (changed) {
        announceFileEvent();
    }
}

bool ConfigurationStore::takeInBackupChange(bool setAsideUnusable)
{
    // The backup is read only when the primary cannot be used: an edit made to it while the
    // primary is in use would be written over unread by the next save, unless it is a copy. One
    // caught while its editor still writes it is set aside only once it is whole.
    std::optional<FileSettling> settling;
    while (true) {
        const std::optional<QByteArray> content = RegularFileReader::read(m_backupPath, maximumFileSize);
        if ((content && LastKnownFile::digestOf(*content) == m_knownPrimary.digest()) || !fileExists(m_backupPath)) {
            m_knownBackup.rememberCurrent(m_backupPath, maximumFileSize);
            return false;
        }
        const bool usable = usableText(content);
        if (!settling) {
            settling.emplace(m_backupPath);
        }
        const std::optional<std::chrono::milliseconds> wait = usable ? std::nullopt : settling->nextWait();
        if (!wait) {
            break;
        }
        waitForChangingFile(m_backupPath, *wait);
    }
    if (!setAsideUnusable && !usableText(RegularFileReader::read(m_backupPath, maximumFileSize))) {
        m_knownBackup.rememberCurrent(m_backupPath, maximumFileSize);
        return false;
    }
    m_protectedPaths.insert(m_backupPath);
    setAside(m_backupPath,
             QStringLiteral("It was changed outside Varnulo while %1 was in use; Varnulo reads the backup only "
                            "when %1 cannot be used, and rewrites it with every save.")
                 .arg(configurationFileName));
    m_knownBackup.rememberCurrent(m_backupPath, maximumFileSize);
    return true;
}

AppConfiguration ConfigurationStore::loadFromFiles()
{
    m_usedPrimaryText.reset();
    const bool primaryExists = fileExists(m_configurationPath);
    const bool backupExists = fileExists(m_backupPath);
    if (!primaryExists && !backupExists) {
        const AppConfiguration empty;
        const QByteArray data = encodeConfiguration(empty);
        writeBothFiles(data);
        cache(empty);
        return empty;
    }

    QString primaryReason;
    QByteArray primaryText;
    if (std::optional<AppConfiguration> primary =
            readUsable(m_configurationPath, m_knownPrimary, &primaryReason, &primaryText)) {
        m_usedPrimaryText = primaryText;
        cache(*primary);
        return *primary;
    }

    QString backupReason;
    if (backupExists) {
        m_knownBackupRead = true;
        if (std::optional<AppConfiguration> backup = readUsable(m_backupPath, m_knownBackup, &backupReason)) {
            const QByteArray data = encodeConfiguration(*backup);
            // A hand-edited primary with one mistake is kept under another name, not lost.
            if (primaryExists) {
                m_protectedPaths.insert(m_configurationPath);
                setAside(m_configurationPath, primaryReason);
            }
            writeBothFiles(data);
            cache(*backup);
            return *backup;
        }
    }

    // Neither file can be used. The next save would replace them, so keep them under other names.
    const std::pair<QString, QString> unusable[] = {{m_configurationPath, primaryReason}, {m_backupPath, backupReason}};
    for (const auto& [path, reason] : unusable) {
        if (fileExists(path)) {
            m_protectedPaths.insert(path);
            setAside(path, reason);
        }
    }
    // Moved away, or kept in place and never written over.
    m_knownPrimary.rememberCurrent(m_configurationPath, maximumFileSize);
    m_knownBackup.rememberCurrent(m_backupPath, maximumFileSize);
    m_knownBackupRead = true;
    cache(AppConfiguration());
    return *m_cachedConfiguration;
}

QByteArray ConfigurationStore::storedBytes(AppConfiguration& configuration)
{
    configuration.schemaVersion = AppConfiguration::supportedSchemaVersion;
    validateConfiguration(configuration);
    const QByteArray data = encodeConfiguration(configuration);
    // What the next start could not read back is not written.
    if (data.size() > maximumFileSize) {
        throw Error(QStringLiteral("The configuration is too large to save: it would take %1 bytes, and at most %2 bytes "
                                   "can be read back. Nothing was saved.")
                        .arg(data.size())
                        .arg(maximumFileSize));
    }
    return data;
}

void ConfigurationStore::replaceAll(const AppConfiguration& configuration)
{
    AppConfiguration stored = configuration;
    storedBytes(stored); // refused before the files are looked at
    // What the files hold now is read (and set aside where it cannot be used) before it is replaced.
    loadChangeAndSave([&stored](AppConfiguration& current) { current = stored; });
}

AppConfiguration ConfigurationStore::loadChangeAndSave(const std::function<void(AppConfiguration&)>& change)
{
    // An edit that lands while the new file is written is taken in, and the change made on it.
    for (int attempt = 1;; ++attempt) {
        AppConfiguration configuration = load();
        change(configuration);
        // Refused before a copy is kept: a change that is not saved writes over nothing.
        AppConfiguration stored = configuration;
        const QByteArray data = storedBytes(stored);
        if (m_outsideEdit) {
            keepOverwrittenEdit(stored);
        }
        try {
            save(stored, data);
            return configuration;
        } catch (const ChangedWhileSaving&) {
            if (attempt == mostSaveAttempts) {
                throw Error(QStringLiteral("%1 was changed by another program during each of %2 saves. Nothing was saved.")
                                .arg(configurationFileName)
                                .arg(mostSaveAttempts));
            }
        }
    }
}

void ConfigurationStore::keepOverwrittenEdit(const AppConfiguration& result)
{
    AppConfiguration stored = result;
    stored.schemaVersion = AppConfiguration::supportedSchemaVersion;
    const std::optional<QString> keyPath =
        ConfigurationOverlap::firstOverwritten(m_outsideEdit->before, m_outsideEdit->outside, stored);
    if (!keyPath) {
        return; // every value the other program wrote is still there
    }
    const QString reason = QStringLiteral("It was changed outside Varnulo, and Varnulo then changed “%1” too and saved "
                                          "its own value.")
                               .arg(*keyPath);
    // Kept before anything is written over it; without the copy nothing is written.
    const std::optional<QString> target = UnusableFileMove::freeTarget(m_configurationPath, QStringLiteral("edited"));
    QString failure = target ? QString() : QStringLiteral("no free name beside it");
    if (target) {
        try {
            AtomicFileWriter::writeNew(*target, m_outsideEdit->text);
        } catch (...) {
            failure = describeCurrentException();
        }
    }
    if (!failure.isEmpty()) {
        throw Error(QStringLiteral("%1 was changed outside Varnulo, also at “%2”, and no copy of it could be kept (%3). "
                                   "Nothing was saved; Varnulo now uses the file as it is.")
                        .arg(configurationFileName, *keyPath, failure));
    }
    m_outsideEdit.reset();
    {
        std::lock_guard lock(m_setAsideMutex);
        m_keptCopies.append(SetAsideFile{m_configurationPath, *target, reason});
    }
    announceFileEvent();
}

void ConfigurationStore::save(const AppConfiguration& stored, const QByteArray& data)
{
    // Encoded once; both files get the same bytes.
    writeBothFiles(data, true);
    cache(stored);
}

void ConfigurationStore::cache(const AppConfiguration& configuration)
{
    std::lock_guard lock(m_cacheMutex);
    m_cachedConfiguration = configuration;
}

std::optional<AppConfiguration> ConfigurationStore::cachedConfiguration() const
{
    std::lock_guard lock(m_cacheMutex);
    return m_cachedConfiguration;
}

void ConfigurationStore::writeBothFiles(const QByteArray& data, bool unchangedPrimary)
{
    // The backup's temporary file is written and flushed while the primary is written; it replaces
    // the backup only once the primary is in place, and is removed when the primary fails.
    // Whichever thread claims the preparation first does it, so a helper that is slow to wake
    // never holds the save up.
    auto preparation = std::make_shared<BackupPreparation>();
    std::future<PreparedFileReplacement> backup = preparation->result.get_future();
    auto prepareBackup = [preparation, path = m_backupPath, data] {
        if (preparation->claimed.exchange(true)) {
            return;
        }
        try {
            preparation->result.set_value(PreparedFileReplacement::prepare(path, data, throughLinks));
        } catch (...) {
            preparation->result.set_exception(std::current_exception());
        }
    };
    m_backupPreparation.post(prepareBackup);
    try {
        PreparedFileReplacement primary = PreparedFileReplacement::prepare(m_configurationPath, data, throughLinks);
        primaryPrepared();
        // Writing and flushing took a while: an edit made since the load is not written over unread.
        if (unchangedPrimary && m_knownPrimary.changed(m_configurationPath, maximumFileSize)) {
            throw ChangedWhileSaving{};
        }
        ensureWritable(m_configurationPath);
        primary.commit();
        m_knownPrimary.remember(m_configurationPath, data);
    } catch (...) {
        if (preparation->claimed.exchange(true)) {
            try {
                backup.get(); // dropped at once, taking its temporary file along
            } catch (...) {
            }
        }
        throw;
    }
    prepareBackup();
    PreparedFileReplacement backupReplacement = backup.get();
    // An edit of the backup that landed during the save is kept before the copy replaces it. Set
    // aside, a link no longer leads where the prepared file would go.
    if (m_knownBackup.changed(m_backupPath, maximumFileSize) && takeInBackupChange()) {
        backupReplacement = PreparedFileReplacement::prepare(m_backupPath, data, throughLinks);
    }
    ensureWritable(m_backupPath);
    backupReplacement.commit();
    m_knownBackup.remember(m_backupPath, data);
    m_knownBackupRead = true;
}

void ConfigurationStore::ensureWritable(const QString& path)
{
    // An unusable file that could not be moved aside is never written over.
    if (m_protectedPaths.contains(path) && !setAside(path, m_unusableReasons.value(path))) {
        throw FileError(QStringLiteral("write over"), path,
                        QStringLiteral("the unreadable configuration file there could not be moved aside (%1)")
                            .arg(FileError::reason(m_lastSetAsideError)));
    }
}

bool ConfigurationStore::setAside(const QString& path, const QString& reason)
{
    if (!fileExists(path)) {
        m_protectedPaths.remove(path);
        m_unusableReasons.remove(path);
        return true;
    }
    const std::optional<QString> target =
        UnusableFileMove::moveAside(path, [this](const QString& from, const QString& to) { return renameFile(from, to); });
    if (!target) {
        m_lastSetAsideError = errno;
        m_unusableReasons.insert(path, reason);
        return false;
    }
    m_protectedPaths.remove(path);
    m_unusableReasons.remove(path);
    {
        std::lock_guard lock(m_setAsideMutex);
        m_setAsideFiles.append(SetAsideFile{path, *target, reason});
    }
    announceFileEvent();
    return true;
}

void ConfigurationStore::removeStaleTemporaryFiles() const
{
    // Left by a write that was cut off in an earlier run; this process has written nothing yet.
    static const QRegularExpression uuidTail(
        QStringLiteral("^\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"));
    QStringList written = {m_configurationPath, m_backupPath};
    for (const QString& path : {m_configurationPath, m_backupPath}) {
        if (const SymbolicLinkChain::End end = SymbolicLinkChain::follow(path); end.throughLink) {
            written.append(end.path); // a write through the link leaves its file there
        }
    }
    for (const QString& path : std::as_const(written)) {
        const QFileInfo target(path);
        const QString prefix = QLatin1Char('.') + target.fileName();
        QDir folder(target.absolutePath());
        const QStringList names =
            folder.entryList({prefix + QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            if (uuidTail.match(QStringView(name).mid(prefix.size())).hasMatch()) {
                folder.remove(name);
            }
        }
    }
}

int ConfigurationStore::renameFile(const QString& fromPath, const QString& toPath)
{
    return UnusableFileMove::renameWithoutReplacing(fromPath, toPath);
}

} // namespace varnulo
