#include "Diagnostics/DiagnosticsLogger.h"
#include "Fakes/LogFolderReader.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace varnulo {
namespace {

using test::LogFolderReader;
using test::runTask;

DiagnosticEvent eventAt(const char* timestamp, const char* message)
{
    return DiagnosticEvent{QDateTime::fromString(QString::fromLatin1(timestamp), Qt::ISODate), DiagnosticLevel::info,
                           DiagnosticCategory::app, QString::fromLatin1(message), {}};
}

bool append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

// The end-to-end suites read the application's log through this reader: what the logger wrote on
// two days comes back day by day and line by line, whatever order the days were written in.
TEST(LogFolderReader, ReadsTheLoggersDayFilesInWritingOrder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("Logs"));
    {
        DiagnosticsLogger logger(folder, [] { return QDateTime::currentDateTimeUtc(); }, QTimeZone::utc());
        runTask(logger.log(eventAt("2026-02-01T00:00:01Z", "second day")));
        runTask(logger.log(eventAt("2026-01-31T23:00:00Z", "first day")));
        runTask(logger.log(eventAt("2026-02-01T00:00:02Z", "second day, later")));
    }
    // A line that is no entry and a file that is no day file, even one holding entries, are passed over.
    QFile firstDay(folder + QStringLiteral("/2026-01-31.log"));
    ASSERT_TRUE(firstDay.open(QIODevice::ReadOnly));
    ASSERT_TRUE(append(folder + QStringLiteral("/notes.txt"), firstDay.readAll()));
    ASSERT_TRUE(append(folder + QStringLiteral("/2026-02-01.log"), "not an entry\n"));

    const LogFolderReader reader(folder);
    EXPECT_EQ(reader.messages(), (QStringList{QStringLiteral("first day"), QStringLiteral("second day"),
                                              QStringLiteral("second day, later")}));
    const QList<DiagnosticEntry> entries = reader.entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.first().timestamp, QDateTime::fromString(QStringLiteral("2026-01-31T23:00:00Z"), Qt::ISODate));
    EXPECT_EQ(entries.first().category, DiagnosticCategory::app);
}

TEST(LogFolderReader, AFolderNotYetWrittenReadsEmpty)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    EXPECT_TRUE(LogFolderReader(root.filePath(QStringLiteral("Logs"))).entries().isEmpty());
}

} // namespace
} // namespace varnulo
