/*
 * Keeps the application log as one JSON-lines file per local day and runs each public operation as
 * a job on m_worker, one at a time. A stored event gets an id and, if it has no time, the clock's
 * time; appendLine then writes it to the file of its local day, keeping that file open and
 * tracking its identity and end so that a moved file or a torn last line is noticed. Reading lists
 * the visible *.log files, skips days before the requested one and drops lines that fail to
 * decode. prune removes old day files and records how many days to keep, so store prunes again
 * once per new day.
 */
#include "Diagnostics/DiagnosticsLogger.h"

#include "Diagnostics/DiagnosticJsonCoding.h"
#include "Diagnostics/DiagnosticTextLine.h"
#include "Diagnostics/SyslogWriter.h"
#include "Support/AtomicFileWriter.h"
#include "Support/FileError.h"
#include "Support/RegularFileReader.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace varnulo {
namespace {

namespace fs = std::filesystem;

const QString writeFailedPrefix = QStringLiteral("Varnulo diagnostics write failed: ");
const QString pruneFailedPrefix = QStringLiteral("Varnulo diagnostics prune failed: ");

// Converts with Qt's file-name encoding so std::filesystem sees the same bytes QFile would use;
// fromPath reverses it.
fs::path toPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

QString fromPath(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

// A day file candidate: a visible item named "<base>.log".
struct LogItem {
    QString path;
    QString baseName;
};

enum class Presence { missing, present };

Presence presenceOf(const QString& folder)
{
    std::error_code error;
    const fs::file_status status = fs::status(toPath(folder), error);
    // std::filesystem sets the error code for a missing folder too, so not_found is checked first
    // and only other failures throw.
    if (status.type() == fs::file_type::not_found) {
        return Presence::missing;
    }
    if (error) {
        throw FileError(QStringLiteral("read the folder"), folder, error.value());
    }
    return Presence::present;
}

// The visible "*.log" items of the folder, in listing order. Throws FileError when listing fails.
QList<LogItem> listLogItems(const QString& folder)
{
    std::error_code error;
    fs::directory_iterator it(toPath(folder), error);
    if (error) {
        throw FileError(QStringLiteral("list the folder"), folder, error.value());
    }
    QList<LogItem> items;
    // A failure while advancing ends the loop and is thrown below, rather than returning a partial
    // list.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const QString name = fromPath(it->path().filename());
        if (name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Keeps names ending in exactly ".log" with a non-empty base, matched case-sensitively; a
        // name with no dot gives -1 and is skipped.
        if (dot <= 0 || QStringView(name).mid(dot + 1) != QLatin1String("log")) {
            continue;
        }
        items.append(LogItem{fromPath(it->path()), name.left(dot)});
    }
    if (error) {
        throw FileError(QStringLiteral("list the folder"), folder, error.value());
    }
    // By name, so that entries of the same second in two files come in the same order every time.
    std::sort(items.begin(), items.end(), [](const LogItem& a, const LogItem& b) { return a.path < b.path; });
    return items;
}

QByteArray readWholeFile(const QString& path)
{
    // A FIFO or a device with a day file's name must fail the reading, not block it or read
    // without end.
    return RegularFileReader::readOrThrow(path, std::numeric_limits<qint64>::max(),
                                          {QStringLiteral("not a regular file"), QString(), true});
}

} // namespace

DiagnosticsLogger::DiagnosticsLogger(QString logsDirectory, Clock clock, QTimeZone timeZone,
                                     std::shared_ptr<SystemLogWriting> systemLog)
    : m_logsDirectory(std::move(logsDirectory))
    , m_clock(std::move(clock))
    , m_timeZone(std::move(timeZone))
    , m_systemLog(systemLog ? std::move(systemLog) : std::make_shared<SyslogWriter>())
{
}

DiagnosticsLogger::~DiagnosticsLogger()
{
    // The day file belongs to the worker's jobs: close it only after the queue has drained.
    auto close = [this] { closeDayFile(); };
    m_worker.post(std::move(close));
}

QString DiagnosticsLogger::defaultLogsDirectory()
{
    // Relative values of XDG_STATE_HOME are ignored, as the base-directory convention says.
    QString stateHome = QDir::fromNativeSeparators(qEnvironmentVariable("XDG_STATE_HOME"));
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome)) {
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(stateHome + QStringLiteral("/Varnulo/Logs"));
}

DiagnosticsLogger::Clock DiagnosticsLogger::systemClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}

// After resuming, the operations below touch nothing of the logger: a caller may release it
// while the job runs.
QCoro::Task<> DiagnosticsLogger::log(DiagnosticEvent event)
{
    auto job = [this, event = std::move(event)] { store(event); };
    co_await m_worker.run(std::move(job));
}

QCoro::Task<> DiagnosticsLogger::logLast(DiagnosticEvent event)
{
    auto job = [this, event = std::move(event)] {
        store(event);
        // Set after storing, so this event is written and every later store returns at once.
        m_ended = true;
    };
    co_await m_worker.run(std::move(job));
}

QCoro::Task<QList<DiagnosticEntry>> DiagnosticsLogger::entries(QDateTime since)
{
    auto job = [this, since] { return sortedEntries(since); };
    co_return co_await m_worker.run(std::move(job));
}

QCoro::Task<QString> DiagnosticsLogger::exportText(QDateTime since)
{
    auto job = [this, since] {
        QStringList lines;
        for (const DiagnosticEntry& entry : sortedEntries(since)) {
            lines.append(plainTextLine(entry));
        }
        return lines.join(QLatin1Char('\n'));
    };
    co_return co_await m_worker.run(std::move(job));
}

QCoro::Task<> DiagnosticsLogger::prune(QDateTime date)
{
    auto job = [this, date] {
        // The cutoff is the date's local day: files of earlier days are removed, and files of that
        // day stay.
        const QDate cutoff = localDay(date);
        // Later day changes prune again with the same number of days kept.
        QDate today;
        try {
            // A throwing clock leaves today invalid: the files are still removed once, but no
            // retention is recorded for later days.
            today = localDay(m_clock());
        } catch (...) {
        }
        // Only a cutoff not after today records retention: with the cutoff seven days before
        // today, m_retainedDays becomes 7, and each later day removes files older than that day
        // minus 7.
        if (today.isValid() && cutoff <= today) {
            m_retainedDays = cutoff.daysTo(today);
            m_lastPruneDay = today;
        }
        removeDaysBefore(cutoff);
    };
    co_await m_worker.run(std::move(job));
}

void DiagnosticsLogger::store(const DiagnosticEvent& event) noexcept
{
    if (m_ended) {
        return;
    }
    // Runs before the write and reports its own failures, so a failed prune never drops the entry.
    pruneIfDayChanged();
    try {
        // Events without a time take the clock's; every stored entry gets a new random UUID.
        const QDateTime timestamp = event.hasUnspecifiedTimestamp() ? m_clock() : event.timestamp;
        const DiagnosticEntry entry{QUuid::createUuid(), timestamp, event.level, event.category, event.message,
                                    event.context};
        QByteArray line = encodeDiagnosticEntry(entry);
        line.append('\n');
        // The file is chosen by the entry's local day in m_timeZone, not by the current day.
        appendLine(m_logsDirectory + QLatin1Char('/') + dayFileName(entry.timestamp) + QStringLiteral(".log"), line);
    } catch (...) {
        // Any failure, FileError or other, drops this entry and goes to the system log, since
        // store must not throw.
        writeSystemLog(writeFailedPrefix + describeCurrentException());
    }
}

void DiagnosticsLogger::appendLine(const QString& path, const QByteArray& line)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (m_dayFile >= 0) {
        // Reopen when the day changed or the file was moved or removed since the last append.
        struct stat current {};
        // Compares the path's current device and inode with those of the open descriptor: if the
        // file was renamed or deleted, the reopen below writes to a new file at the path instead.
        if (path != m_dayFilePath || ::stat(encoded.constData(), &current) != 0
            || current.st_dev != m_dayFileDevice || current.st_ino != m_dayFileInode) {
            closeDayFile();
        }
    }
    if (m_dayFile < 0) {
        AtomicFileWriter::ensureFolder(m_logsDirectory);
        // Read access too: the last byte tells whether a line feed is missing.
        const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw FileError(QStringLiteral("open"), path, errno);
        }
        struct stat opened {};
        // A FIFO or device opened under the day file's name is closed and refused, so writes go
        // only to regular files.
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            throw FileError(QStringLiteral("open"), path, QStringLiteral("not a regular file"));
        }
        m_dayFile = fd;
        m_dayFilePath = path;
        m_dayFileDevice = opened.st_dev;
        m_dayFileInode = opened.st_ino;
        m_dayFileEnd = -1;
    }

    struct stat before {};
    if (::fstat(m_dayFile, &before) != 0) {
        const int error = errno;
        closeDayFile();
        throw FileError(QStringLiteral("append to"), path, error);
    }
    // A line cut short elsewhere (another writer, a crash) must not swallow this entry. Unless the
    // file is as this logger left it, look at its last byte. (Another process's append still in
    // progress can make this add a blank line, which readers skip.)
    QByteArray record;
    char last = '\n';
    // Skipped for an empty file and when the size equals m_dayFileEnd: after our own write brought
    // the file to 500 bytes, a size of 500 means nothing was added since.
    if (before.st_size > 0 && before.st_size != m_dayFileEnd
        && ::pread(m_dayFile, &last, 1, before.st_size - 1) == 1 && last != '\n') {
        record.reserve(line.size() + 1);
        record.append('\n');
    }
    record.append(line);

    ssize_t written;
    do {
        // A write interrupted by a signal before transferring anything is retried; a short count
        // is handled below.
        written = ::write(m_dayFile, record.constData(), static_cast<size_t>(record.size()));
    } while (written < 0 && errno == EINTR);
    if (written == record.size()) {
        // Records the end this write produced; if another writer appends later, the size differs
        // and the next append checks the last byte.
        m_dayFileEnd = before.st_size + written;
        return;
    }
    const int error = written < 0 ? errno : EIO;
    if (written > 0) {
        // Cut a partial line back off, unless another writer appended after it.
        struct stat after {};
        // Truncates only if the size is still the old size plus our bytes; a larger size means
        // someone appended after them.
        if (::fstat(m_dayFile, &after) == 0 && after.st_size == before.st_size + written) {
            if (::ftruncate(m_dayFile, before.st_size) != 0) {
                // The next append starts with a line feed instead.
            }
        }
    }
    closeDayFile();
    throw FileError(QStringLiteral("append to"), path, error);
}

void DiagnosticsLogger::closeDayFile() noexcept
{
    if (m_dayFile >= 0) {
        ::close(m_dayFile);
        m_dayFile = -1;
    }
    m_dayFilePath.clear();
}

QList<DiagnosticEntry> DiagnosticsLogger::sortedEntries(const QDateTime& since) const
{
    QList<DiagnosticEntry> result = readEntries(since);
    std::stable_sort(result.begin(), result.end(), diagnosticEntryPrecedes);
    return result;
}

void DiagnosticsLogger::pruneIfDayChanged() noexcept
{
    // Nothing is pruned until prune has run once with a cutoff not after today.
    if (!m_retainedDays) {
        return;
    }
    try {
        const QDate today = localDay(m_clock());
        // At most one removal per clock day: m_lastPruneDay is set before removing, so a failed
        // removal is not retried that day.
        if (!today.isValid() || today == m_lastPruneDay) {
            return;
        }
        m_lastPruneDay = today;
        removeDaysBefore(today.addDays(-*m_retainedDays));
    } catch (...) {
        writeSystemLog(pruneFailedPrefix + describeCurrentException());
    }
}

void DiagnosticsLogger::removeDaysBefore(const QDate& cutoff) noexcept
{
    try {
        if (presenceOf(m_logsDirectory) == Presence::missing) {
            return;
        }
        for (const LogItem& item : listLogItems(m_logsDirectory)) {
            const std::optional<QDate> day = parseDayName(item.baseName);
            // Files whose names are not dates are never removed, and the cutoff day itself is
            // kept.
            if (!day || *day >= cutoff) {
                continue;
            }
            std::error_code error;
            // The first removal error is thrown and caught below, where it is reported; the
            // remaining files are left for the next prune.
            fs::remove(toPath(item.path), error);
            if (error) {
                throw FileError(QStringLiteral("remove"), item.path, error.value());
            }
        }
    } catch (...) {
        writeSystemLog(pruneFailedPrefix + describeCurrentException());
    }
}

QList<DiagnosticEntry> DiagnosticsLogger::readEntries(const QDateTime& since) const
{
    // A missing folder reads as no entries; other listing or reading failures propagate as
    // FileError.
    if (presenceOf(m_logsDirectory) == Presence::missing) {
        return {};
    }
    const QDate firstDay = localDay(since);
    QList<DiagnosticEntry> result;
    for (const LogItem& item : listLogItems(m_logsDirectory)) {
        const std::optional<QDate> day = parseDayName(item.baseName);
        // Files whose names are not dates are read whatever their day; the timestamp filter below
        // still applies.
        if (day && *day < firstDay) {
            continue;
        }
        const QByteArray bytes = readWholeFile(item.path);
        qsizetype start = 0;
        while (start < bytes.size()) {
            qsizetype end = bytes.indexOf('\n', start);
            if (end < 0) {
                end = bytes.size();
            }
            if (end > start) {
                // Wraps the line without copying, so it stays valid as long as bytes does. Blank
                // lines, such as the extra line feed appendLine may add, are skipped by the test
                // above.
                const QByteArray piece = QByteArray::fromRawData(bytes.constData() + start, end - start);
                // A line that does not decode is skipped, so one torn or foreign line never hides
                // the rest of the file.
                std::optional<DiagnosticEntry> entry = decodeDiagnosticEntry(piece);
                if (entry && entry->timestamp >= since) {
                    result.append(std::move(*entry));
                }
            }
            start = end + 1;
        }
    }
    return result;
}

QString DiagnosticsLogger::plainTextLine(const DiagnosticEntry& entry)
{
    return DiagnosticTextLine::format(entry, DiagnosticTextLine::TimeStyle::exported);
}

QString DiagnosticsLogger::dayFileName(const QDateTime& timestamp) const
{
    const QDate day = localDay(timestamp);
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

std::optional<QDate> DiagnosticsLogger::parseDayName(const QString& baseName)
{
    if (baseName.size() != 10 || baseName[4] != QLatin1Char('-') || baseName[7] != QLatin1Char('-')) {
        return std::nullopt;
    }
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int part = 0; part < 3; ++part) {
        for (int i = 0; i < lengths[part]; ++i) {
            const QChar c = baseName[starts[part] + i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return std::nullopt;
            }
            parts[part] = parts[part] * 10 + (c.unicode() - '0');
        }
    }
    const QDate date(parts[0], parts[1], parts[2]);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

QDate DiagnosticsLogger::localDay(const QDateTime& timestamp) const
{
    // The local day of the timestamp in the logger's time zone, so a UTC time near midnight can
    // belong to either neighbouring day's file.
    return timestamp.toTimeZone(m_timeZone).date();
}

void DiagnosticsLogger::writeSystemLog(const QString& line) noexcept
{
    try {
        m_systemLog->writeLine(line);
    } catch (...) {
        // Nowhere left to report to.
    }
}

} // namespace varnulo
