#include "Platform/Tools/SimulatedPreferencesStore.h"

#include "Support/AtomicFileWriter.h"
#include "Support/PreparedFileReplacement.h"
#include "Support/JsonTextWriter.h"
#include "Support/FileError.h"
#include "Support/RegularFileReader.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {

namespace {

// An exclusive lock on the lock file, held from its construction to its end. Opened without
// following a link and without blocking, and only as a regular file.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const QString& path)
    {
        const QByteArray encoded = QFile::encodeName(path);
        // O_NONBLOCK governs only the open, so a FIFO at the path cannot hang it; the flock below
        // still waits for the lock. O_NOFOLLOW makes a link at the path fail the open.
        m_fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (m_fd < 0) {
            throw FileError(QStringLiteral("lock"), path, errno);
        }
        struct stat status {};
        if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(m_fd);
            throw FileError(QStringLiteral("lock"), path, QStringLiteral("not a regular file"));
        }
        int result = 0;
        // Retried while a signal interrupts the wait; any other failure closes the descriptor
        // before throwing, as the destructor does not run for a constructor that throws.
        do {
            result = ::flock(m_fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            ::close(m_fd);
            throw FileError(QStringLiteral("lock"), path, error);
        }
    }
    ~ExclusiveFileLock() { ::close(m_fd); }
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

SimulatedPreferencesStore::SimulatedPreferencesStore(QString path, std::optional<ChangeOwner> owner)
    : m_path(std::move(path)), m_owner(std::move(owner))
{
}

QJsonObject SimulatedPreferencesStore::load() const
{
    QByteArray bytes;
    try {
        // Writes go through a link at the file's place, so reads do too.
        bytes = RegularFileReader::readOrThrow(m_path, maximumFileSize,
                                               {QStringLiteral("not a regular file"), QStringLiteral("larger than 1 MiB")});
    } catch (const FileError& error) {
        // Only a missing file counts as empty; an unreadable or oversized file propagates, so
        // update never replaces contents it could not read.
        if (error.errorNumber() == ENOENT) {
            return {};
        }
        throw;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw FileError(QStringLiteral("read"), m_path, QStringLiteral("the file is not a JSON object"));
    }
    return document.object();
}

void SimulatedPreferencesStore::save(const QJsonObject& domains)
{
    AtomicFileWriter::ensureFolder(QFileInfo(m_path).absolutePath());
    // The new text is written out before the owner check, leaving only the commit after it.
    PreparedFileReplacement replacement = PreparedFileReplacement::prepare(
        m_path, JsonTextWriter::write(domains, QJsonDocument::Indented), PreparedFileReplacement::SymbolicLinks::writeThrough);
    // As late as it can be asked: whoever saw the owner end may already have put back what it owed.
    if (m_owner && m_owner->hasEnded()) {
        throw FileError(QStringLiteral("write"), m_path, QStringLiteral("the program that asked for this change has ended"));
    }
    replacement.commit();
}

QJsonObject SimulatedPreferencesStore::domain(const QString& domain) const
{
    // A missing domain, or one that is not an object, gives an empty object.
    return load().value(domain).toObject();
}

std::optional<QJsonValue> SimulatedPreferencesStore::value(const QString& domain, const QString& key) const
{
    const QJsonObject values = this->domain(domain);
    // Checked apart from the value, so an absent key gives none while a key holding JSON null
    // gives a null value.
    if (!values.contains(key)) {
        return std::nullopt;
    }
    return values.value(key);
}

QString SimulatedPreferencesStore::lockPath() const
{
    return m_path + QStringLiteral(".lock");
}

bool SimulatedPreferencesStore::update(const std::function<bool(QJsonObject&)>& change)
{
    AtomicFileWriter::ensureFolder(QFileInfo(m_path).absolutePath());
    // Another stand-in's change between this read and this rename would be lost without it.
    const ExclusiveFileLock lock(lockPath());
    QJsonObject domains = load();
    // A change that reports nothing to do leaves the file untouched, not even rewritten.
    if (!change(domains)) {
        return false;
    }
    save(domains);
    return true;
}

void SimulatedPreferencesStore::setValue(const QString& domain, const QString& key, const QJsonValue& value)
{
    update([&](QJsonObject& domains) {
        QJsonObject values = domains.value(domain).toObject();
        values.insert(key, value);
        domains.insert(domain, values);
        return true;
    });
}

bool SimulatedPreferencesStore::removeValue(const QString& domain, const QString& key)
{
    return update([&](QJsonObject& domains) {
        QJsonObject values = domains.value(domain).toObject();
        // An absent key returns false, so removing it writes nothing and the caller learns it was
        // not there.
        if (!values.contains(key)) {
            return false;
        }
        values.remove(key);
        domains.insert(domain, values);
        return true;
    });
}

bool SimulatedPreferencesStore::removeDomain(const QString& domain)
{
    return update([&](QJsonObject& domains) {
        if (!domains.contains(domain)) {
            return false;
        }
        domains.remove(domain);
        return true;
    });
}

} // namespace varnulo
