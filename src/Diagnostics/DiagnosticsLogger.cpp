#include "Diagnostics/DiagnosticsLogger.h"

#include "Diagnostics/DiagnosticJsonCoding.h"
#include "Diagnostics/DiagnosticTextLine.h"
#include "Diagnostics/SyslogWriter.h"
#include "Support/AtomicFileWriter.h"
#include "Support/FileError.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace varnulo {
namespace {

namespace fs = std::filesystem;

const QString writeFailedPrefix = QStringLiteral("Varnulo diagnostics write failed: ");
const QString pruneFailedPrefix = QStringLiteral("Varnulo diagnostics prune failed: ");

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
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const QString name = fromPath(it->path().filename());
        if (name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || QStringView(name).mid(dot + 1) != QLatin1String("log")) {
            continue;
        }
        items.append(LogItem{fromPath(it->path()), name.left(dot)});
    }
    if (error) {
        throw FileError(QStringLiteral("list the folder"), folder, error.value());
    }
    return items;
}

QByteArray readWholeFile(const QString& path)
{
    // Only regular files: a folder or a pipe with a day file's name must fail, not block the reading.
    std::error_code error;
    const fs::file_status status = fs::status(toPath(path), error);
    if (error) {
        throw FileError(QStringLiteral("read"), path, error.value());
    }
    if (status.type() == fs::file_type::directory) {
        throw FileError(QStringLiteral("read"), path, EISDIR);
    }
    if (status.type() != fs::file_type::regular) {
        throw FileError(QStringLiteral("read"), path, QStringLiteral("not a regular file"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("read"), path, file.errorString());
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileError(QStringLiteral("read"), path, file.errorString());
    }
    return bytes;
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

DiagnosticsLogger::~DiagnosticsLogger() = default;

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

QCoro::Task<> DiagnosticsLogger::log(DiagnosticEvent event)
{
    logNow(event);
    co_return;
}

QCoro::Task<QList<DiagnosticEntry>> DiagnosticsLogger::entries(QDateTime since)
{
    co_return entriesNow(since);
}

QCoro::Task<QString> DiagnosticsLogger::exportText(QDateTime since)
{
    co_return exportTextNow(since);
}

QCoro::Task<> DiagnosticsLogger::prune(QDateTime date)
{
    pruneNow(date);
    co_return;
}

void DiagnosticsLogger::logNow(const DiagnosticEvent& event) noexcept
{
    std::lock_guard lock(m_mutex);
    try {
        const QDateTime timestamp = event.hasUnspecifiedTimestamp() ? m_clock() : event.timestamp;
        const DiagnosticEntry entry{QUuid::createUuid(), timestamp, event.level, event.category, event.message,
                                    event.context};
        AtomicFileWriter::ensureFolder(m_logsDirectory);
        QByteArray line = encodeDiagnosticEntry(entry);
        line.append('\n');
        const QString path = m_logsDirectory + QLatin1Char('/') + dayFileName(entry.timestamp) + QStringLiteral(".log");
        // One write of the whole line: concurrent writers never split or interleave lines.
        AtomicFileWriter::appendRecord(path, line);
    } catch (...) {
        writeSystemLog(writeFailedPrefix + describeCurrentException());
    }
}

QList<DiagnosticEntry> DiagnosticsLogger::entriesNow(const QDateTime& since)
{
    QList<DiagnosticEntry> result = readEntries(since);
    std::stable_sort(result.begin(), result.end(), diagnosticEntryPrecedes);
    return result;
}

QString DiagnosticsLogger::exportTextNow(const QDateTime& since)
{
    QStringList lines;
    for (const DiagnosticEntry& entry : entriesNow(since)) {
        lines.append(plainTextLine(entry));
    }
    return lines.join(QLatin1Char('\n'));
}

void DiagnosticsLogger::pruneNow(const QDateTime& date) noexcept
{
    std::lock_guard lock(m_mutex);
    try {
        if (presenceOf(m_logsDirectory) == Presence::missing) {
            return;
        }
        const QDate cutoff = localDay(date);
        for (const LogItem& item : listLogItems(m_logsDirectory)) {
            const std::optional<QDate> day = parseDayName(item.baseName);
            if (!day || *day >= cutoff) {
                continue;
            }
            std::error_code error;
            fs::remove(toPath(item.path), error);
            if (error) {
                throw FileError(QStringLiteral("remove"), item.path, error.value());
            }
        }
    } catch (...) {
        writeSystemLog(pruneFailedPrefix + describeCurrentException());
    }
}

QList<DiagnosticEntry> DiagnosticsLogger::readEntries(const QDateTime& since)
{
    std::lock_guard lock(m_mutex);
    if (presenceOf(m_logsDirectory) == Presence::missing) {
        return {};
    }
    const QDate firstDay = localDay(since);
    QList<DiagnosticEntry> result;
    for (const LogItem& item : listLogItems(m_logsDirectory)) {
        const std::optional<QDate> day = parseDayName(item.baseName);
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
                const QByteArray piece = QByteArray::fromRawData(bytes.constData() + start, end - start);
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
