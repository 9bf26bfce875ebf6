#include "Configuration/UserDefaultsSettingsStore.h"

#include "Support/SettingsFileWriter.h"
#include "Support/Error.h"
#include "Support/FileError.h"
#include "Support/RegularFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {

UserDefaultsSettingsStore::UserDefaultsSettingsStore(QSettings* defaults) : m_defaults(defaults) {}

UserDefaultsSettingsStore::UserDefaultsSettingsStore(const QString& settingsPath) : m_path(settingsPath)
{
    if (settingsPath.isEmpty()) {
        return; // no file: the defaults are read, and every save reports that it was not kept
    }
    open();
}

void UserDefaultsSettingsStore::open()
{
    // Remembered before QSettings reads: a change in between is seen as one at the next check.
    m_knownFile.rememberCurrent(m_path, maximumFileSize);
    m_defaults = nullptr;
    m_ownedDefaults.reset();
    // QSettings would block on a FIFO and hold a huge file in memory for the life of the process.
    if (const auto reason = unusableFileReason(m_path)) {
        m_unsaved = m_unsaved.value_or(UserSettings{});
        reportProblem(QStringLiteral("The settings file %1 cannot be used: %2. Settings are kept only until Varnulo quits.")
                          .arg(m_path, *reason));
        return;
    }
    // Reading takes no lock, so a lock path that cannot be used stops only the saves.
    m_ownedDefaults = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    m_defaults = m_ownedDefaults.get();
    if (m_defaults->status() != QSettings::NoError) {
        m_unsaved = m_unsaved.value_or(UserSettings{});
        reportProblem(QStringLiteral("The settings file %1 cannot be read. Settings are kept only until Varnulo quits.")
                          .arg(m_path));
    }
}

void UserDefaultsSettingsStore::reopenIfChanged()
{
    if (m_path.isEmpty() || !m_knownFile.changed(m_path, maximumFileSize)) {
        return;
    }
    // What the file holds now is newer than a choice that could not be written to it.
    m_unsaved.reset();
    m_written.reset();
    open();
}

UserDefaultsSettingsStore::~UserDefaultsSettingsStore() = default;

QString UserDefaultsSettingsStore::defaultSettingsPath(const ProgramFolders& folders)
{
    return folders.userSettingsFile();
}

std::optional<QString> UserDefaultsSettingsStore::unusableLockReason(const QString& path)
{
    struct stat lockStatus {};
    if (::lstat(QFile::encodeName(path + QStringLiteral(".lock")).constData(), &lockStatus) == 0
        && !S_ISREG(lockStatus.st_mode)) {
        return QStringLiteral("its lock file %1.lock is not a regular file").arg(path);
    }
    return std::nullopt;
}

std::optional<QString> UserDefaultsSettingsStore::unusableFileReason(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    if (::stat(encoded.constData(), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt; // written at the first save
        }
        return FileError::reason(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return QStringLiteral("it is not a regular file");
    }
    if (status.st_size > maximumFileSize) {
        return QStringLiteral("it is larger than %1 bytes").arg(maximumFileSize);
    }
    // Replaced by a FIFO since the check: the non-blocking open still returns at once.
    const int descriptor = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return FileError::reason(errno);
    }
    ::close(descriptor);
    return std::nullopt;
}

void UserDefaultsSettingsStore::setProblemHandler(std::function<void(const QString&)> handler)
{
    m_problemHandler = std::move(handler);
    if (m_problem && m_problemHandler) {
        m_problemHandler(*m_problem);
    }
}

void UserDefaultsSettingsStore::reportProblem(const QString& problem)
{
    if (m_problem) {
        return;
    }
    m_problem = problem;
    if (m_problemHandler) {
        m_problemHandler(problem);
    }
}

UserSettings UserDefaultsSettingsStore::loadSettings()
{
    reopenIfChanged();
    if (m_unsaved) {
        return *m_unsaved;
    }
    if (m_written) {
        return *m_written;
    }
    if (!m_defaults) {
        return UserSettings{};
    }
    UserSettings settings;
    for (const UserSettings::Row& row : UserSettings::rows()) {
        const QString key = row.key;
        if (m_defaults->contains(key)) {
            row.decode(m_defaults->value(key), settings);
        }
    }
    return settings;
}

void UserDefaultsSettingsStore::saveSettings(const UserSettings& settings)
{
    UserSettings clamped = settings;
    for (const UserSettings::Row& row : UserSettings::rows()) {
        row.clamp(clamped);
    }
    // Keys another program wrote since the last read are kept; the six are written over them.
    reopenIfChanged();
    std::optional<QString> failure;
    if (!m_path.isEmpty()) {
        failure = unusableFileReason(m_path);
        if (!failure) {
            failure = unusableLockReason(m_path);
        }
        if (failure) {
            failure = QStringLiteral("Settings could not be saved to %1: %2. Changes are kept only until Varnulo quits.")
                          .arg(m_path, *failure);
        }
    }
    if (!failure) {
        if (const std::optional<QString> reason = writeToFile(clamped)) {
            failure = QStringLiteral("Settings could not be saved to %1%2. Changes are kept only until Varnulo quits.")
                          .arg(m_path.isEmpty() && m_defaults ? m_defaults->fileName() : m_path,
                               reason->isEmpty() ? QString() : QStringLiteral(": ") + *reason);
        }
    }
    if (failure) {
        m_unsaved = clamped;
        reportProblem(*failure);
        return;
    }
    m_unsaved.reset();
    if (std::exchange(m_problem, std::nullopt) && m_recoveryHandler) {
        m_recoveryHandler();
    }
}

std::optional<QString> UserDefaultsSettingsStore::writeToFile(const UserSettings& settings)
{
    if (m_path.isEmpty()) {
        if (writeThroughDefaults(settings)) {
            return std::nullopt;
        }
        return QString();
    }
    // The file is the user's: only the six keys' values change; comments, layout and keys of the
    // user's own stay as they are. QSettings would rewrite it whole and drop every comment.
    QList<SettingsFileWriter::Value> values;
    for (const UserSettings::Row& row : UserSettings::rows()) {
        values.append({QString(row.key), row.encode(settings).toString()});
    }
    // Keys the file lacks are added in QSettings' own order, so a new file reads as it always has.
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    const SettingsFileWriter::Result written = SettingsFileWriter::write(m_path, values, maximumFileSize);
    if (written.failure) {
        return written.failure;
    }
    const QByteArray& text = written.text;
    // The file now holds these values: loads answer with them until another program changes it.
    // (QSettings would not even see a rewrite of the same size within one tick of the file clock.)
    m_knownFile.remember(m_path, text);
    m_written = settings;
    return std::nullopt;
}

bool UserDefaultsSettingsStore::writeThroughDefaults(const UserSettings& settings)
{
    if (!m_defaults) {
        return false;
    }
    for (const UserSettings::Row& row : UserSettings::rows()) {
        m_defaults->setValue(QString(row.key), row.encode(settings));
    }
    // Written now, so that a failure is known while the change is still in hand.
    m_defaults->sync();
    return m_defaults->status() == QSettings::NoError;
}

UserSettings UserDefaultsSettingsStore::updateSettings(const std::function<void(UserSettings&)>& transform)
{
    UserSettings settings = loadSettings();
    transform(settings);
    saveSettings(settings);
    return loadSettings();
}

} // namespace varnulo
