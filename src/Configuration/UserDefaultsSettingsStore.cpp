#include "Configuration/UserDefaultsSettingsStore.h"

#include "Support/SettingsFileWriter.h"
#include "Support/Error.h"
#include "Support/FileError.h"
#include "Support/RegularFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoroTimer>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {
namespace {

// `held` with every value it changed from `before` put into `base`: a choice made while the file
// was being written, over what the user wrote there.
UserSettings heldOver(const UserSettings& held, const UserSettings& before, UserSettings base)
{
    for (const UserSettings::Row& row : UserSettings::rows()) {
        if (row.encode(held) != row.encode(before)) {
            row.decode(row.encode(held), base);
        }
    }
    return base;
}

} // namespace

UserDefaultsSettingsStore::UserDefaultsSettingsStore(QSettings* defaults) : m_defaults(defaults) {}

UserDefaultsSettingsStore::UserDefaultsSettingsStore(const QString& settingsPath) : m_path(settingsPath)
{
    if (settingsPath.isEmpty()) {
        return; // no file: the defaults are read, and every save reports that it was not kept
    }
    open();
    if (fileHoldsNoSettings() && FileSettling::remainingQuiet(m_path) > std::chrono::milliseconds::zero()) {
        // Being written as Varnulo starts: the launch waits for it (settled()).
        m_settling = Settling{FileSettling(m_path), UserSettings{}, std::nullopt};
        scheduleSettlingCheck(FileSettling::remainingQuiet(m_path));
    }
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
    reopen(true);
}

void UserDefaultsSettingsStore::reopen(bool mayWait)
{
    const UserSettings before = m_settling ? m_settling->before : answer();
    // What the file holds now is newer than a choice that could not be written to it.
    m_unsaved.reset();
    m_written.reset();
    open();
    if (!fileHoldsNoSettings()) {
        if (m_settling && m_settling->held) {
            m_unsaved = heldOver(*m_settling->held, m_settling->before, answer());
        }
        return;
    }
    // An editor saving in place leaves the file empty for a moment, and an unusable file holds
    // nothing of the user's: the values read before stay in force, never the defaults.
    m_unsaved = m_settling && m_settling->held ? *m_settling->held : before;
    if (mayWait && !m_settling && FileSettling::remainingQuiet(m_path) > std::chrono::milliseconds::zero()) {
        m_settling = Settling{FileSettling(m_path), before, std::nullopt};
        scheduleSettlingCheck(FileSettling::remainingQuiet(m_path));
    }
}

bool UserDefaultsSettingsStore::fileHoldsNoSettings() const
{
    if (m_path.isEmpty()) {
        return false;
    }
    struct stat status {};
    if (::stat(QFile::encodeName(m_path).constData(), &status) != 0) {
        return errno != ENOENT; // a file that is not there holds no value, and no default is lost
    }
    if (!m_defaults || m_defaults->status() != QSettings::NoError) {
        return true;
    }
    return S_ISREG(status.st_mode) && status.st_size == 0;
}

void UserDefaultsSettingsStore::scheduleSettlingCheck(std::chrono::milliseconds wait)
{
    if (!m_settlingTimer) {
        m_settlingTimer = std::make_unique<QTimer>();
        m_settlingTimer->setSingleShot(true);
        QObject::connect(m_settlingTimer.get(), &QTimer::timeout, [this] {
            if (const std::optional<std::chrono::milliseconds> next = m_settling ? m_settling->file.nextWait() : std::nullopt) {
                scheduleSettlingCheck(*next);
            } else if (m_settling) {
                finishSettling();
            }
        });
    }
    m_settlingTimer->start(wait);
}

void UserDefaultsSettingsStore::finishSettling()
{
    const Settling settling = std::move(*m_settling);
    m_settling.reset();
    // Whatever it holds now is read as usual, also when it is still changing after the bound.
    if (m_knownFile.changed(m_path, maximumFileSize)) {
        m_settling = settling; // the values before, and a held save over a file that holds none
        reopen(false);
        m_settling.reset();
    }
    if (settling.held) {
        const UserSettings inFile = fileHoldsNoSettings() ? settling.before : valuesInFile();
        saveSettings(heldOver(*settling.held, settling.before, inFile));
    }
}

QCoro::Task<> UserDefaultsSettingsStore::settled()
{
    while (m_settling && m_settlingTimer && m_settlingTimer->isActive()) {
        co_await *m_settlingTimer;
    }
}

UserDefaultsSettingsStore::~UserDefaultsSettingsStore()
{
    // A save held while the file was being written is written when the file has settled by now;
    // over one still changing it is given up, the user's text going first.
    if (m_settling && m_settling->held && FileSettling::remainingQuiet(m_path) == std::chrono::milliseconds::zero()) {
        finishSettling();
    }
}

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
    return answer();
}

UserSettings UserDefaultsSettingsStore::answer() const
{
    if (m_unsaved) {
        return *m_unsaved;
    }
    if (m_written) {
        return *m_written;
    }
    return valuesInFile();
}

UserSettings UserDefaultsSettingsStore::valuesInFile() const
{
    UserSettings settings;
    if (!m_defaults) {
        return settings;
    }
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
    if (m_settling) {
        // Not written over a file that is still being written: once it has settled, over what
        // the user wrote there.
        m_settling->held = clamped;
        m_unsaved = heldOver(clamped, m_settling->before, fileHoldsNoSettings() ? m_settling->before : valuesInFile());
        return;
    }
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
