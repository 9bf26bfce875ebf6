/*
 * Tests a logger that appends one JSON line per diagnostic event to a file named after the entry's
 * local day in a configured time zone. The same logger reads entries back sorted by whole-second
 * time, renders them as plain-text lines, and prunes dated files older than a given day. A fixture
 * builds a fresh logger over a temporary folder, with a clock it can set, a zone, and a shared
 * sink that records what the logger sends to the system log. The asynchronous log, entries,
 * exportText and prune tasks are driven to completion with runTask, then the files on disk, their
 * permissions, the failure reports, the ordering and concurrent appends are checked. Separate
 * tests cover the static helpers for text lines, the default folder and day names, and the no-op
 * logger.
 */
#include "Diagnostics/DiagnosticsLogger.h"
#include "Diagnostics/NoopDiagnosticsLogger.h"
#include "Support/FileError.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using test::runTask;

// Collects each line the logger hands to the system log, so tests can count failure reports and
// check their wording; an empty list means nothing failed.
class RecordingSystemLog final : public SystemLogWriting {
public:
    void writeLine(const QString& line) override
    {
        // The mutex keeps writes and reads of the list from racing when loggers report from other
        // threads.
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy taken under the lock, so callers can index it after the lock is released.
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Parses ISO text with optional milliseconds and converts it to UTC. A text that does not parse
// records a non-fatal failure, and the invalid value then shows up in whichever assertion uses it.
QDateTime utc(const char* text)
{
    QDateTime value = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    EXPECT_TRUE(value.isValid()) << text;
    return value.toUTC();
}

// Builds a wall-clock time in the given zone; for example, local(tokyo, 2026, 2, 1, 0, 0, 3, 250)
// is 2026-01-31 15:00:03.250 UTC.
QDateTime local(const QTimeZone& zone, int year, int month, int day, int hour, int minute, int second, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), zone);
}

// Events built here are always in the app category; the level defaults to info and the context to
// empty.
DiagnosticEvent event(QDateTime timestamp, QString message, QMap<QString, QString> context = {},
                      DiagnosticLevel level = DiagnosticLevel::info)
{
    return DiagnosticEvent{std::move(timestamp), level, DiagnosticCategory::app, std::move(message),
                           std::move(context)};
}

// Builds a stored entry with a fixed id and an empty context, so tests can write day files
// directly and show that ids play no part in ordering.
DiagnosticEntry entry(const char* id, const char* timestamp, QString message,
                      DiagnosticLevel level = DiagnosticLevel::info)
{
    return DiagnosticEntry{QUuid::fromString(QLatin1String(id)), utc(timestamp), level, DiagnosticCategory::app,
                           std::move(message), {}};
}

// Keeps the entries' order, so comparing whole lists checks the order as well as the content.
QStringList messagesOf(const QList<DiagnosticEntry>& entries)
{
    QStringList messages;
    for (const DiagnosticEntry& e : entries) {
        messages.append(e.message);
    }
    return messages;
}

class DiagnosticsLoggerTest : public ::testing::Test {
protected:
    // Tokyo has no daylight saving: local midnight is always 15:00 UTC.
    const QTimeZone tokyo = QTimeZone(9 * 3600);

    // The logs folder sits two levels below a state folder that does not exist at first, so the
    // first write has to create the whole chain.
    QString logsDirectory() const { return m_root.path() + QStringLiteral("/state/Varnulo/Logs"); }

    // Each call destroys the previous logger and builds a new one. The new logger reads m_now
    // through the lambda on every use, so a later setNow changes the time it sees. The default
    // zone is the same fixed UTC+9 offset as tokyo.
    DiagnosticsLogger& logger(QTimeZone zone = QTimeZone(9 * 3600))
    {
        m_logger = std::make_unique<DiagnosticsLogger>(
            logsDirectory(), [this] { return m_now; }, std::move(zone), m_systemLog);
        return *m_logger;
    }

    void setNow(QDateTime now) { m_now = std::move(now); }

    // Writes raw bytes past the logger, so tests can plant malformed lines, foreign names or
    // existing day files. An ASSERT here returns only from this helper, not from the calling test.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(logsDirectory());
        QFile file(logsDirectory() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Lays out entries as the logger writes them: one encoded entry per line, each ending in a
    // line feed.
    void writeEntries(const QString& name, const QList<DiagnosticEntry>& entries)
    {
        QByteArray bytes;
        for (const DiagnosticEntry& e : entries) {
            bytes += encodeDiagnosticEntry(e) + '\n';
        }
        writeFile(name, bytes);
    }

    QByteArray readFile(const QString& name) const
    {
        QFile file(logsDirectory() + QLatin1Char('/') + name);
        // A missing or unreadable file reads as empty, so a later content check fails rather than
        // throwing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList fileNames() const
    {
        // Folders and hidden entries are listed as well, so stray directories or dot files show up
        // in the comparisons. The case-sensitive sort puts ".hidden.log" before "2020-01-01.LOG"
        // before "notes.txt", which is the order the expected lists use.
        QStringList names = QDir(logsDirectory()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QTemporaryDir m_root;
    // Default clock: 03:00:00.500 UTC is 12:00:00.500 on 2026-01-31 in Tokyo. It stamps events
    // that have no time and decides when the once-a-day prune runs.
    QDateTime m_now = utc("2026-01-31T03:00:00.500Z");
    // Shared, so every logger built by the fixture reports into the same sink, including the extra
    // loggers in the concurrency test.
    std::shared_ptr<RecordingSystemLog> m_systemLog = std::make_shared<RecordingSystemLog>();
    std::unique_ptr<DiagnosticsLogger> m_logger;
};

TEST_F(DiagnosticsLoggerTest, FirstLogCreatesPrivateFolderAndFileWithOneExactLine)
{
    // Nothing under state exists yet, so the logger itself must create both folder levels.
    ASSERT_FALSE(QFileInfo::exists(m_root.path() + QStringLiteral("/state")));
    DiagnosticsLogger& log = logger();
    runTask(log.log(event(utc("2026-01-31T08:05:09.700Z"), QStringLiteral("Varnulo launched."),
                          {{QStringLiteral("version"), QStringLiteral("1.0/2")}})));

    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("2026-01-31.log")});
    const QByteArray content = readFile(QStringLiteral("2026-01-31.log"));
    ASSERT_TRUE(content.endsWith('\n'));
    EXPECT_EQ(content.count('\n'), 1);
    const QByteArray line = content.chopped(1);
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    // The expected line has keys in sorted order, the slash in the context value escaped as \/,
    // and the time cut to whole seconds (08:05:09.700 becomes 08:05:09Z). The id is random, so it
    // is taken from the parsed line.
    const QByteArray expected = R"({"category":"app","context":{"version":"1.0\/2"},"id":")"
        + object.value(QStringLiteral("id")).toString().toLatin1()
        + R"(","level":"info","message":"Varnulo launched.","timestamp":"2026-01-31T08:05:09Z"})";
    EXPECT_EQ(line, expected);
    const QString id = object.value(QStringLiteral("id")).toString();
    // The id must be written in upper case and must parse back to a non-null UUID.
    EXPECT_EQ(id, id.toUpper());
    EXPECT_FALSE(QUuid::fromString(id).isNull());

    namespace fs = std::filesystem;
    const auto filePerms = fs::status(QFile::encodeName(logsDirectory() + u"/2026-01-31.log"_s).toStdString()).permissions();
    // The day file must be readable and writable by its owner only.
    EXPECT_EQ(filePerms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Both the Logs folder and its Varnulo parent must be owner-only (0700).
    for (const QString& folder : {logsDirectory(), m_root.path() + QStringLiteral("/state/Varnulo")}) {
        const auto perms = fs::status(QFile::encodeName(folder).toStdString()).permissions();
        EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_all) << folder.toStdString();
    }
    EXPECT_TRUE(m_systemLog->lines().isEmpty());
}

TEST_F(DiagnosticsLoggerTest, FilesAreNamedByTheEntrysLocalDay)
{
    struct Case {
        const char* name;
        QTimeZone zone;
        QDateTime timestamp;
        const char* file;
    };
    // A named zone can be missing from the system's zone database, so its cases run only when it
    // is valid.
    const QTimeZone newYork("America/New_York");
    // Worked case "given in another zone": 06:59:59 at UTC-8 is 14:59:59 UTC, which is 23:59:59 on
    // 2026-01-31 in Tokyo.
    QList<Case> cases = {
        {"last second before Tokyo midnight", tokyo, utc("2026-01-31T14:59:59.999Z"), "2026-01-31.log"},
        {"Tokyo midnight", tokyo, utc("2026-01-31T15:00:00Z"), "2026-02-01.log"},
        {"UTC-5 evening is the previous day", QTimeZone(-5 * 3600), utc("2026-02-01T04:59:59Z"), "2026-01-31.log"},
        {"UTC-5 midnight", QTimeZone(-5 * 3600), utc("2026-02-01T05:00:00Z"), "2026-02-01.log"},
        {"given in another zone", tokyo, local(QTimeZone(-8 * 3600), 2026, 1, 31, 6, 59, 59), "2026-01-31.log"},
        {"UTC", QTimeZone(QByteArrayLiteral("UTC")), utc("2026-01-31T23:59:59Z"), "2026-01-31.log"},
    };
    if (newYork.isValid()) {
        // Clocks go forward on 2026-03-08 at 02:00 local (07:00 UTC); midnight that day is 05:00 UTC.
        cases.append({"New York before midnight", newYork, utc("2026-03-08T04:59:59Z"), "2026-03-07.log"});
        // After the change New York is UTC-4, so 03:59:59 UTC on 03-09 is 23:59:59 on 03-08 local.
        cases.append({"New York after the change", newYork, utc("2026-03-09T03:59:59Z"), "2026-03-08.log"});
        // 04:00 UTC is local midnight under UTC-4, so the entry opens the 03-09 file.
        cases.append({"New York next midnight", newYork, utc("2026-03-09T04:00:00Z"), "2026-03-09.log"});
    }
    for (const Case& c : cases) {
        // Clears the folder, so each case leaves exactly one file and the file check only sees
        // that case's write.
        QDir(logsDirectory()).removeRecursively();
        DiagnosticsLogger& log = logger(c.zone);
        runTask(log.log(event(c.timestamp, QString::fromLatin1(c.name))));
        EXPECT_EQ(fileNames(), QStringList{QString::fromLatin1(c.file)}) << c.name;
        // The public day-name helper must agree with the file the write actually chose.
        EXPECT_EQ(log.dayFileName(c.timestamp) + QStringLiteral(".log"), QString::fromLatin1(c.file)) << c.name;
    }
}

TEST_F(DiagnosticsLoggerTest, EventsEitherSideOfLocalMidnightLandInTwoFilesAndAppend)
{
    DiagnosticsLogger& log = logger();
    // 23:59:59 and 00:00:00 Tokyo fall on different local days, so the last event goes to a new
    // file and the one after it appends there.
    runTask(log.log(event(local(tokyo, 2026, 1, 31, 23, 59, 59), QStringLiteral("late"))));
    runTask(log.log(event(local(tokyo, 2026, 2, 1, 0, 0, 0), QStringLiteral("early"))));
    runTask(log.log(event(local(tokyo, 2026, 2, 1, 0, 0, 1), QStringLiteral("second"))));

    EXPECT_EQ(fileNames(), (QStringList{QStringLiteral("2026-01-31.log"), QStringLiteral("2026-02-01.log")}));
    EXPECT_EQ(readFile(QStringLiteral("2026-01-31.log")).count('\n'), 1);
    // The file ends with a line feed, so splitting two lines gives three parts, the last one
    // empty.
    const QList<QByteArray> lines = readFile(QStringLiteral("2026-02-01.log")).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(decodeDiagnosticEntry(lines[0])->message, QStringLiteral("early"));
    EXPECT_EQ(decodeDiagnosticEntry(lines[1])->message, QStringLiteral("second"));
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST_F(DiagnosticsLoggerTest, EventsOfCallersThatDoNotWaitAreStoredInCallOrder)
{
    DiagnosticsLogger& log = logger();
    // Same second, so only the file's line order tells the calls apart. Nobody awaits the first
    // two tasks: the logger must have taken their events when `log` was called.
    const QDateTime at = local(tokyo, 2026, 1, 31, 12, 0, 0);
    // The returned tasks are held without being awaited; the third call is awaited, and by then
    // all three lines must be in the file in call order.
    QCoro::Task<> first = log.log(event(at, QStringLiteral("first")));
    QCoro::Task<> second = log.log(event(at, QStringLiteral("second")));
    runTask(log.log(event(at, QStringLiteral("third"))));

    const QList<QByteArray> lines = readFile(QStringLiteral("2026-01-31.log")).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(decodeDiagnosticEntry(lines[0])->message, QStringLiteral("first"));
    EXPECT_EQ(decodeDiagnosticEntry(lines[1])->message, QStringLiteral("second"));
    EXPECT_EQ(decodeDiagnosticEntry(lines[2])->message, QStringLiteral("third"));
    // Awaited at the end, so their coroutine frames finish while the logger still exists.
    runTask(std::move(first));
    runTask(std::move(second));
}

TEST_F(DiagnosticsLoggerTest, EventWithoutTimeTakesTheClocksTimeAndDay)
{
    setNow(local(tokyo, 2026, 2, 1, 0, 0, 3, 250)); // 2026-01-31 15:00:03 UTC
    DiagnosticsLogger& log = logger();
    // Carries only a message. The logger stamps it with the clock: 00:00:03.250 Tokyo on 02-01
    // picks 2026-02-01.log, and the stored time is cut to 15:00:03 UTC.
    DiagnosticEvent untimed;
    untimed.message = QStringLiteral("untimed");
    runTask(log.log(untimed));

    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("2026-02-01.log")});
    const QList<DiagnosticEntry> entries = runTask(log.entries(utc("2026-01-01T00:00:00Z")));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].timestamp, utc("2026-01-31T15:00:03Z"));
}

TEST_F(DiagnosticsLoggerTest, EntriesComeBackWithWholeSecondsAndAreFilteredByExactStart)
{
    DiagnosticsLogger& log = logger();
    runTask(log.log(event(utc("2026-01-31T08:05:09.700Z"), QStringLiteral("a"))));
    // The event was logged at .700, but the stored time is 08:05:09, earlier than a .500 start, so
    // the filter compares stored whole-second times exactly and returns nothing.
    EXPECT_TRUE(runTask(log.entries(utc("2026-01-31T08:05:09.500Z"))).isEmpty());
    const QList<DiagnosticEntry> entries = runTask(log.entries(utc("2026-01-31T08:05:09Z")));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].timestamp, utc("2026-01-31T08:05:09Z"));
    EXPECT_EQ(entries[0].message, QStringLiteral("a"));
}

TEST_F(DiagnosticsLoggerTest, EntriesAreSortedAcrossFilesByTimeAndTheSameSecondKeepsFileOrder)
{
    // Day files in Tokyo days; lines within a file deliberately out of time order. The four of
    // 08:05:09 have ids that sort the other way round: they still come as the file has them.
    writeEntries(QStringLiteral("2026-02-01.log"),
                 {entry("00000000-0000-0000-0000-000000000005", "2026-01-31T20:00:00Z", QStringLiteral("f")),
                  entry("00000000-0000-0000-0000-000000000004", "2026-01-31T16:00:00Z", QStringLiteral("e"))});
    // All four entries share one second, and their ids sort in the opposite order to the lines, so
    // a tie-break by id would reverse them.
    writeEntries(QStringLiteral("2026-01-31.log"),
                 {entry("BBBBBBBB-0000-0000-0000-000000000000", "2026-01-31T08:05:09Z", QStringLiteral("a1")),
                  entry("AAAAAAAA-0000-0000-0000-00000000000F", "2026-01-31T08:05:09Z", QStringLiteral("a2")),
                  entry("0000000A-0000-0000-0000-000000000000", "2026-01-31T08:05:09Z", QStringLiteral("b")),
                  entry("00000009-FFFF-0000-0000-000000000000", "2026-01-31T08:05:09Z", QStringLiteral("c"))});
    // old.log has no date name, so it is read whatever the start. Its 09:00 entry is kept, and its
    // 2026-01-20 entry is dropped by the time filter.
    writeEntries(QStringLiteral("old.log"),
                 {entry("00000000-0000-0000-0000-000000000003", "2026-01-31T09:00:00Z", QStringLiteral("d")),
                  entry("00000000-0000-0000-0000-000000000002", "2026-01-20T09:00:00Z", QStringLiteral("too old"))});
    writeEntries(QStringLiteral("2026-01-30.log"),
                 {entry("00000000-0000-0000-0000-000000000001", "2026-01-31T10:00:00Z", QStringLiteral("early file"))});

    DiagnosticsLogger& log = logger();
    const QList<DiagnosticEntry> entries = runTask(log.entries(utc("2026-01-31T00:00:00Z")));
    // 2026-01-30.log is before the start's Tokyo day (2026-01-31), so it is not read at all.
    EXPECT_EQ(messagesOf(entries), (QStringList{u"a1"_s, u"a2"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}));
    // a1 comes first although its id sorts last, so equal seconds keep file order rather than id
    // order.
    EXPECT_EQ(entries.first().id, QUuid::fromString(QLatin1String("BBBBBBBB-0000-0000-0000-000000000000")));

    // Reading a day earlier takes the earlier file in.
    EXPECT_EQ(runTask(log.entries(utc("2026-01-30T00:00:00Z"))).size(), 8);
    // The synchronous reader applies the same selection and filter as the task form.
    EXPECT_EQ(log.readEntries(utc("2026-01-31T00:00:00Z")).size(), 7);
}

// What happened in one second, logged through the logger in the order it happened, comes back in
// that order from both readings, whatever ids the entries drew; seconds stay ascending.
TEST_F(DiagnosticsLoggerTest, EntriesOfOneSecondComeBackInTheOrderTheyWereLogged)
{
    // The seed comes from test support and is printed by the trace, so a failing random sequence
    // can be run again.
    const std::uint32_t seed = test::testSeed();
    SCOPED_TRACE(test::seedTrace(seed));
    QRandomGenerator random(seed);
    DiagnosticsLogger& log = logger();
    const QDateTime start = local(tokyo, 2026, 1, 31, 12, 0, 0);
    QStringList logged;
    QDateTime at = start;
    for (int index = 0; index < 400; ++index) {
        // Runs of many entries in one second, now and then the next second or, as a clock set
        // back does, an earlier one.
        const quint32 step = random.bounded(20);
        if (step == 0) {
            at = at.addSecs(1);
        } else if (step == 1) {
            at = at.addSecs(-1);
        }
        // The fourth word of each message is the offset in seconds from start, which the model
        // below sorts by.
        const QString message = QStringLiteral("entry %1 at %2").arg(index).arg(start.secsTo(at));
        runTask(log.log(event(at, message)));
        logged.append(message);
    }
    // The model: ascending seconds, and within a second the order of logging.
    QStringList expected = logged;
    // A stable sort by offset keeps logging order within each second, which is the order both
    // readings must return.
    std::stable_sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        return a.section(u' ', 3).toInt() < b.section(u' ', 3).toInt();
    });
    // Reading starts a minute before start, to take in entries whose clock stepped back.
    EXPECT_EQ(messagesOf(runTask(log.entries(start.addSecs(-60)))), expected);
    const QStringList exported = runTask(log.exportText(start.addSecs(-60))).split(u'\n');
    ASSERT_EQ(exported.size(), expected.size());
    for (qsizetype line = 0; line < exported.size(); ++line) {
        // Contexts are empty, so each exported line must end with the category's closing bracket,
        // a space and the message.
        ASSERT_TRUE(exported.at(line).endsWith(QStringLiteral("] ") + expected.at(line))) << line;
    }
}

TEST_F(DiagnosticsLoggerTest, OnlyVisibleLogFilesAreRead)
{
    const QList<DiagnosticEntry> one = {entry("00000000-0000-0000-0000-000000000001", "2026-01-31T08:00:00Z",
                                              QStringLiteral("x"))};
    // None of these names is a visible, lowercase .log file, so none is read and the result stays
    // empty even with no start limit.
    writeEntries(QStringLiteral("notes.txt"), one);
    writeEntries(QStringLiteral(".hidden.log"), one);
    writeEntries(QStringLiteral("2026-01-31.LOG"), one);
    writeEntries(QStringLiteral("2026-01-31.log.bak"), one);
    writeEntries(QStringLiteral("log"), one);
    DiagnosticsLogger& log = logger();
    EXPECT_TRUE(runTask(log.entries(utc("2026-01-01T00:00:00Z"))).isEmpty());

    // A .log file whose stem is not a valid day name is read whatever the start, like an undated
    // file.
    writeEntries(QStringLiteral("2026-1-31.log"), one); // not a date: read like old.log
    EXPECT_EQ(runTask(log.entries(utc("2026-01-01T00:00:00Z"))).size(), 1);
}

TEST_F(DiagnosticsLoggerTest, MalformedLinesAreSkippedAndInvalidUtf8IsReplaced)
{
    const DiagnosticEntry first = entry("00000000-0000-0000-0000-000000000001", "2026-01-31T08:00:00Z", u"first"_s);
    const DiagnosticEntry last = entry("00000000-0000-0000-0000-000000000003", "2026-01-31T08:00:02Z", u"last"_s);
    QByteArray middle = encodeDiagnosticEntry(
        entry("00000000-0000-0000-0000-000000000002", "2026-01-31T08:00:01Z", QStringLiteral("mid#dle")));
    // C3 followed by 28 is not valid UTF-8; it must read back as U+FFFD followed by "(".
    middle.replace('#', "\xC3\x28");
    QByteArray lateFraction = encodeDiagnosticEntry(first);
    // A copy of first with a fractional time; only one "first" is expected back, so a time with
    // fractional seconds makes the line be skipped.
    lateFraction.replace("08:00:00Z", "08:00:00.250Z");
    // Mixes a valid line, non-JSON, blank lines, an empty object, the fractional copy, the
    // bad-UTF-8 line and truncated JSON, and ends with an entry that has no final line feed; only
    // three entries survive.
    const QByteArray content = encodeDiagnosticEntry(first) + "\n" + "not json\n" + "\n\n" + "{}\n"
        + lateFraction + "\n" + middle + "\n" + "{\"category\":\n" + encodeDiagnosticEntry(last); // no final LF
    writeFile(QStringLiteral("2026-01-31.log"), content);

    DiagnosticsLogger& log = logger();
    const QList<DiagnosticEntry> entries = runTask(log.entries(utc("2026-01-01T00:00:00Z")));
    EXPECT_EQ(messagesOf(entries), (QStringList{u"first"_s, QStringLiteral("mid\uFFFD(dle"), u"last"_s}));
}

TEST_F(DiagnosticsLoggerTest, UnreadableDayFileFailsTheReadingOperations)
{
    writeEntries(QStringLiteral("2026-01-31.log"),
                 {entry("00000000-0000-0000-0000-000000000001", "2026-01-31T08:00:00Z", u"fine"_s)});
    // A folder where a day file should be cannot be read as a file, also by root.
    ASSERT_TRUE(QDir().mkpath(logsDirectory() + QStringLiteral("/2026-02-01.log")));
    DiagnosticsLogger& log = logger();
    // One unreadable selected file fails the whole read, rather than returning the entries that
    // could be read.
    EXPECT_THROW(runTask(log.entries(utc("2026-01-01T00:00:00Z"))), FileError);
    EXPECT_THROW(runTask(log.exportText(utc("2026-01-01T00:00:00Z"))), FileError);
    try {
        runTask(log.entries(utc("2026-01-01T00:00:00Z")));
    } catch (const FileError& error) {
        // The error description names the file that failed; this check runs only if the read
        // throws.
        EXPECT_TRUE(error.description().contains(QStringLiteral("2026-02-01.log"))) << error.what();
    }
    // A start date after that file's day does not select it.
    EXPECT_TRUE(runTask(log.entries(local(tokyo, 2026, 2, 2, 0, 0, 0))).isEmpty());
}

TEST_F(DiagnosticsLoggerTest, MissingFolderReadsEmptyAndPrunesNothing)
{
    DiagnosticsLogger& log = logger();
    // A missing folder is not an error: reads return empty, export returns an empty string, and
    // prune neither creates the folder nor reports anything.
    EXPECT_TRUE(runTask(log.entries(utc("2026-01-01T00:00:00Z"))).isEmpty());
    EXPECT_EQ(runTask(log.exportText(utc("2026-01-01T00:00:00Z"))), QString());
    runTask(log.prune(utc("2026-01-31T00:00:00Z")));
    EXPECT_FALSE(QFileInfo::exists(logsDirectory()));
    EXPECT_TRUE(m_systemLog->lines().isEmpty());
}

TEST_F(DiagnosticsLoggerTest, FolderPathTakenByAFileGoesToTheSystemLog)
{
    // Creates the parent and puts a regular file where the Logs folder should be, so creating the
    // folder fails.
    QDir().mkpath(QFileInfo(logsDirectory()).path());
    QFile blocker(logsDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    DiagnosticsLogger& log = logger();
    // A message made of printf-style sequences; the report only has to carry some text after its
    // fixed prefix.
    const QString percent = QStringLiteral("%s %n %%");
    // The write fails without throwing and goes to the system log as exactly one line.
    runTask(log.log(event(utc("2026-01-31T08:00:00Z"), percent)));
    ASSERT_EQ(m_systemLog->lines().size(), 1);
    EXPECT_TRUE(m_systemLog->lines()[0].startsWith(QStringLiteral("Varnulo diagnostics write failed: ")));
    EXPECT_GT(m_systemLog->lines()[0].size(), QStringLiteral("Varnulo diagnostics write failed: ").size());

    // Unlike a missing folder, a path taken by a file makes reading throw.
    EXPECT_THROW(runTask(log.entries(utc("2026-01-01T00:00:00Z"))), FileError);

    // Prune reports through the system log instead of throwing, giving a second line with a
    // different prefix.
    runTask(log.prune(utc("2026-01-31T00:00:00Z")));
    ASSERT_EQ(m_systemLog->lines().size(), 2);
    EXPECT_TRUE(m_systemLog->lines()[1].startsWith(QStringLiteral("Varnulo diagnostics prune failed: ")));
}

TEST_F(DiagnosticsLoggerTest, ExportTextJoinsPlainLinesInOrder)
{
    // Written out of time order and with mixed levels and categories; the export must sort them
    // and format each part.
    writeEntries(QStringLiteral("2026-01-31.log"),
                 {DiagnosticEntry{QUuid::createUuid(), utc("2026-01-31T08:05:10Z"), DiagnosticLevel::warning,
                                  DiagnosticCategory::monitor, QStringLiteral("Space monitor skipped."),
                                  {{QStringLiteral("reason"), QStringLiteral("noChangeDetected")}}},
                  DiagnosticEntry{QUuid::createUuid(), utc("2026-01-31T08:05:09Z"), DiagnosticLevel::info,
                                  DiagnosticCategory::app, QStringLiteral("Varnulo launched."),
                                  {{QStringLiteral("version"), QStringLiteral("unknown")}}},
                  DiagnosticEntry{QUuid::createUuid(), utc("2026-01-31T08:05:11Z"), DiagnosticLevel::debug,
                                  DiagnosticCategory::storage, QStringLiteral("Saved."), {}}});
    DiagnosticsLogger& log = logger();
    // Lines show milliseconds, upper-case levels, bracketed categories and braced key=value
    // context; they are joined by line feeds with none after the last.
    EXPECT_EQ(runTask(log.exportText(utc("2026-01-31T00:00:00Z"))),
              QStringLiteral("2026-01-31T08:05:09.000Z [INFO] [app] Varnulo launched. {version=unknown}\n"
                             "2026-01-31T08:05:10.000Z [WARNING] [monitor] Space monitor skipped. "
                             "{reason=noChangeDetected}\n"
                             "2026-01-31T08:05:11.000Z [DEBUG] [storage] Saved."));
    // A start after every entry gives an empty string.
    EXPECT_EQ(runTask(log.exportText(utc("2026-01-31T08:05:12Z"))), QString());
}

TEST(DiagnosticsLoggerPlainTextTest, RendersEachPartWithControlCharactersEscaped)
{
    struct Case {
        DiagnosticEntry entry;
        QString expected;
    };
    const QUuid id = QUuid::createUuid();
    // First case: 09:05:09.250 at UTC+1 renders as 08:05:09.250Z, and the context prints as a then
    // b although it was given b then a.
    const QList<Case> cases = {
        {{id, QDateTime(QDate(2026, 1, 31), QTime(9, 5, 9, 250), QTimeZone(3600)), DiagnosticLevel::error,
          DiagnosticCategory::action, QStringLiteral("Action failed."),
          {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}}},
         QStringLiteral("2026-01-31T08:05:09.250Z [ERROR] [action] Action failed. {a=1 b=2}")},
        {{id, utc("2026-01-31T08:05:09Z"), DiagnosticLevel::info, DiagnosticCategory::reconciliation,
          QStringLiteral("No context."), {}},
         QStringLiteral("2026-01-31T08:05:09.000Z [INFO] [reconciliation] No context.")},
        {{id, utc("2026-01-31T08:05:09Z"), DiagnosticLevel::warning, DiagnosticCategory::permission,
          QStringLiteral("m"),
          {{QStringLiteral("b"), QStringLiteral("x y")}, {QStringLiteral("B"), QStringLiteral("a=b\nc")},
           {QStringLiteral("_"), QString()}}},
         QStringLiteral("2026-01-31T08:05:09.000Z [WARNING] [permission] m {B=a=b\\nc _= b=x y}")},
        // A line break in an action's output must not forge a separate entry.
        {{id, utc("2026-01-31T08:05:09Z"), DiagnosticLevel::info, DiagnosticCategory::action,
          QStringLiteral("done\n2026-01-31T08:05:10.000Z [ERROR] [app] forged"),
          {{QStringLiteral("k\r"), QStringLiteral("tab\there")},
           {QStringLiteral("out"), QStringLiteral("\x1b[31mred\x7f") + QChar(0x2028) + QChar(0x85) + QStringLiteral("\\n ü")}}},
         QStringLiteral("2026-01-31T08:05:09.000Z [INFO] [action] done\\n2026-01-31T08:05:10.000Z [ERROR] [app] forged"
                        " {k\\r=tab\\there out=\\u001B[31mred\\u007F\\u2028\\u0085\\n ü}")},
    };
    for (const Case& c : cases) {
        // Labels each failure with its case's row, since every case is checked in one loop.
        SCOPED_TRACE(varnulo::test::rowOf(cases, c));
        EXPECT_EQ(DiagnosticsLogger::plainTextLine(c.entry), c.expected);
    }
}

TEST_F(DiagnosticsLoggerTest, PruneDeletesDatedFilesBeforeTheDayOfTheDate)
{
    struct Case {
        const char* name;
        QDateTime date;
        QStringList kept;
    };
    // Besides four dated files, the list has names that prune must leave: hidden, upper-case
    // extension, another extension and undated.
    const QStringList all = {QStringLiteral(".hidden.log"),    QStringLiteral("2020-01-01.LOG"),
                             QStringLiteral("2026-01-29.log"), QStringLiteral("2026-01-30.log"),
                             QStringLiteral("2026-01-31.log"), QStringLiteral("2026-02-01.log"),
                             QStringLiteral("notes.txt"),      QStringLiteral("old.log")};
    const QStringList others = {QStringLiteral(".hidden.log"), QStringLiteral("2020-01-01.LOG"),
                                QStringLiteral("notes.txt"), QStringLiteral("old.log")};
    // Adds the names prune never touches and sorts the result the way fileNames does.
    auto keptWith = [&](QStringList dated) {
        dated += others;
        dated.sort();
        return dated;
    };
    const QList<Case> cases = {
        {"afternoon", local(tokyo, 2026, 1, 31, 15, 0, 0), keptWith({u"2026-01-31.log"_s, u"2026-02-01.log"_s})},
        {"local midnight", local(tokyo, 2026, 1, 31, 0, 0, 0), keptWith({u"2026-01-31.log"_s, u"2026-02-01.log"_s})},
        {"a millisecond before", local(tokyo, 2026, 1, 30, 23, 59, 59, 999),
         keptWith({u"2026-01-30.log"_s, u"2026-01-31.log"_s, u"2026-02-01.log"_s})},
        // 2026-01-30 20:00 UTC is already 2026-01-31 in Tokyo.
        {"given in UTC", utc("2026-01-30T20:00:00Z"), keptWith({u"2026-01-31.log"_s, u"2026-02-01.log"_s})},
        {"far past", utc("2000-01-01T00:00:00Z"), all},
        {"far future", utc("2030-01-01T00:00:00Z"), others},
    };
    for (const Case& c : cases) {
        QDir(logsDirectory()).removeRecursively();
        for (const QString& name : all) {
            // Content does not matter, since prune goes by name only.
            writeFile(name, "x\n");
        }
        DiagnosticsLogger& log = logger();
        runTask(log.prune(c.date));
        EXPECT_EQ(fileNames(), c.kept) << c.name;
    }
    EXPECT_TRUE(m_systemLog->lines().isEmpty());
}

TEST_F(DiagnosticsLoggerTest, PruneStopsAtTheFirstRemovalFailure)
{
    // A non-empty folder with a dated name cannot be removed, also by root.
    ASSERT_TRUE(QDir().mkpath(logsDirectory() + QStringLiteral("/2026-01-01.log/inner")));
    writeFile(QStringLiteral("2026-01-02.log"), "x\n");
    DiagnosticsLogger& log = logger();
    runTask(log.prune(utc("2026-01-31T00:00:00Z")));

    // Exactly one report, naming the entry that could not be removed, and that entry is still
    // there.
    ASSERT_EQ(m_systemLog->lines().size(), 1);
    EXPECT_TRUE(m_systemLog->lines()[0].startsWith(QStringLiteral("Varnulo diagnostics prune failed: ")));
    EXPECT_TRUE(m_systemLog->lines()[0].contains(QStringLiteral("2026-01-01.log")));
    EXPECT_TRUE(QFileInfo::exists(logsDirectory() + QStringLiteral("/2026-01-01.log")));
}

TEST_F(DiagnosticsLoggerTest, ConcurrentLoggingKeepsEveryLineWhole)
{
    constexpr int loggers = 4;
    constexpr int perLogger = 300;
    // Loggers on one folder stand for processes: each appends on its own thread, at the same time.
    std::vector<std::unique_ptr<DiagnosticsLogger>> targets;
    for (int l = 0; l < loggers; ++l) {
        // Four loggers share the folder, clock, zone and report sink.
        targets.push_back(std::make_unique<DiagnosticsLogger>(logsDirectory(), [this] { return m_now; }, tokyo, m_systemLog));
    }
    const QString padding(6000, QLatin1Char('x')); // long lines make torn writes likely if they could happen
    std::vector<QCoro::Task<>> pending;
    // Tasks are handed in round-robin across the loggers and awaited only after all 1,200 are
    // pending.
    for (int i = 0; i < perLogger; ++i) {
        for (int l = 0; l < loggers; ++l) {
            // Offsets reach 299 seconds from 08:00 UTC (17:00 Tokyo), so every entry lands in the
            // 01-31 file.
            pending.push_back(targets[l]->log(event(utc("2026-01-31T08:00:00Z").addSecs(i),
                                                    QStringLiteral("%1-%2").arg(l).arg(i),
                                                    {{QStringLiteral("padding"), padding}})));
        }
    }
    for (QCoro::Task<>& task : pending) {
        runTask(std::move(task));
    }

    const QByteArray content = readFile(QStringLiteral("2026-01-31.log"));
    // Each line must decode whole with its full padding, which rules out torn or interleaved
    // writes.
    ASSERT_TRUE(content.endsWith('\n'));
    QList<QByteArray> lines = content.split('\n');
    // A blank line may appear where one logger saw another's append in progress; readers skip it.
    lines.removeAll(QByteArray());
    ASSERT_EQ(lines.size(), loggers * perLogger);
    QSet<QString> messages;
    QHash<int, int> lastIndexOfLogger;
    for (const QByteArray& line : lines) {
        const auto decoded = decodeDiagnosticEntry(line);
        ASSERT_TRUE(decoded.has_value()) << line.left(200).constData();
        EXPECT_EQ(decoded->context.value(QStringLiteral("padding")), padding);
        messages.insert(decoded->message);
        // Each logger keeps its own entries in call order.
        const QStringList parts = decoded->message.split(QLatin1Char('-'));
        const int index = parts[1].toInt();
        // Per logger, the indices must run 0, 1, 2 … with no gap or swap, even with other loggers'
        // lines in between.
        EXPECT_EQ(index, lastIndexOfLogger.value(parts[0].toInt(), -1) + 1) << decoded->message.toStdString();
        lastIndexOfLogger[parts[0].toInt()] = index;
    }
    EXPECT_EQ(messages.size(), loggers * perLogger);
    // The logger's own reader must also see all 1,200 entries.
    EXPECT_EQ(runTask(targets.front()->entries(utc("2026-01-01T00:00:00Z"))).size(), loggers * perLogger);
    EXPECT_TRUE(m_systemLog->lines().isEmpty());
}

TEST_F(DiagnosticsLoggerTest, ShortAppendIsCutBackSoTheNextEntryStaysReadable)
{
    DiagnosticsLogger& log = logger();
    runTask(log.log(event(utc("2026-01-31T08:00:00Z"), QStringLiteral("before"))));
    const QByteArray before = readFile(QStringLiteral("2026-01-31.log"));
    ASSERT_FALSE(before.isEmpty());

    // A file size limit just past the current end makes the next append stop short, like a full disk.
    struct rlimit saved {};
    // The current limit is saved so it can be put back once the short append has been provoked.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignores the signal sent when a write passes the size limit, so the write comes back short
    // instead of ending the test process.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Leaves 20 bytes beyond the current end, too few for a whole entry line.
    limited.rlim_cur = static_cast<rlim_t>(before.size() + 20);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    runTask(log.log(event(utc("2026-01-31T08:00:01Z"), QStringLiteral("cut short"))));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);

    // The file must be exactly as before, so the partial bytes were cut off, and the failure goes
    // to the system log.
    EXPECT_EQ(readFile(QStringLiteral("2026-01-31.log")), before);
    ASSERT_EQ(m_systemLog->lines().size(), 1);
    EXPECT_TRUE(m_systemLog->lines()[0].startsWith(QStringLiteral("Varnulo diagnostics write failed: ")));

    runTask(log.log(event(utc("2026-01-31T08:00:02Z"), QStringLiteral("after"))));
    // The next append must be readable, and "cut short" must not appear.
    EXPECT_EQ(messagesOf(runTask(log.entries(utc("2026-01-31T00:00:00Z")))), (QStringList{u"before"_s, u"after"_s}));
}

TEST_F(DiagnosticsLoggerTest, FileWithoutFinalLineFeedGetsOneBeforeTheNextEntry)
{
    // A fragment with no final line feed, as a short write elsewhere might leave.
    writeFile(QStringLiteral("2026-01-31.log"), "{\"cut\":");
    DiagnosticsLogger& log = logger();
    runTask(log.log(event(utc("2026-01-31T08:00:00Z"), QStringLiteral("first"))));
    runTask(log.log(event(utc("2026-01-31T08:00:01Z"), QStringLiteral("second"))));

    const QList<QByteArray> lines = readFile(QStringLiteral("2026-01-31.log")).split('\n');
    // Four parts: the untouched fragment, the two entries, then the empty part after the final
    // line feed. So a line feed was added after the fragment before the first entry.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "{\"cut\":");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(messagesOf(runTask(log.entries(utc("2026-01-31T00:00:00Z")))), (QStringList{u"first"_s, u"second"_s}));
}

TEST_F(DiagnosticsLoggerTest, DayFileMovedOrRemovedIsCreatedAgain)
{
    DiagnosticsLogger& log = logger();
    const QString path = logsDirectory() + QStringLiteral("/2026-01-31.log");
    runTask(log.log(event(utc("2026-01-31T08:00:00Z"), QStringLiteral("one"))));
    // After the rename, the next write must create a new file at the day path rather than go on
    // into the moved one, which keeps its single line.
    ASSERT_TRUE(QFile::rename(path, logsDirectory() + QStringLiteral("/moved.txt")));
    runTask(log.log(event(utc("2026-01-31T08:00:01Z"), QStringLiteral("two"))));
    ASSERT_TRUE(QFile::remove(path));
    // The same holds after removal, so only "three" is in a .log file at the end; moved.txt is not
    // read.
    runTask(log.log(event(utc("2026-01-31T08:00:02Z"), QStringLiteral("three"))));

    EXPECT_EQ(readFile(QStringLiteral("moved.txt")).count('\n'), 1);
    EXPECT_EQ(messagesOf(runTask(log.entries(utc("2026-01-31T00:00:00Z")))), QStringList{u"three"_s});
    EXPECT_TRUE(m_systemLog->lines().isEmpty());
}

TEST_F(DiagnosticsLoggerTest, FifoAtTheDayFilePathFailsWithoutBlocking)
{
    QDir().mkpath(logsDirectory());
    // A FIFO sits at the day file path; the write must report "not a regular file" instead of
    // blocking on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(logsDirectory() + QStringLiteral("/2026-01-31.log")).constData(), 0600), 0);
    DiagnosticsLogger& log = logger();
    runTask(log.log(event(utc("2026-01-31T08:00:00Z"), QStringLiteral("lost"))));
    ASSERT_EQ(m_systemLog->lines().size(), 1);
    EXPECT_TRUE(m_systemLog->lines()[0].contains(QStringLiteral("not a regular file")));
    // Reading that day fails too, while the next day's file is written normally.
    EXPECT_THROW(runTask(log.entries(utc("2026-01-31T00:00:00Z"))), FileError);
    // The next day's file is written as usual.
    runTask(log.log(event(utc("2026-02-01T08:00:00Z"), QStringLiteral("next day"))));
    EXPECT_EQ(readFile(QStringLiteral("2026-02-01.log")).count('\n'), 1);
}

TEST_F(DiagnosticsLoggerTest, PruneRunsAgainWhenTheClocksLocalDayChanges)
{
    // undated.log has no date name, so no prune ever removes it.
    for (const char* name : {"2026-01-23.log", "2026-01-24.log", "2026-01-25.log", "undated.log"}) {
        writeFile(QString::fromLatin1(name), "x\n");
    }
    // 2026-01-31 12:00 in Tokyo: the launch keeps seven days before today.
    setNow(utc("2026-01-31T03:00:00Z"));
    DiagnosticsLogger& log = logger();
    // 03:00 UTC on 01-24 is 12:00 that day in Tokyo, so only 01-23 goes.
    runTask(log.prune(utc("2026-01-24T03:00:00Z")));
    EXPECT_EQ(fileNames(), (QStringList{u"2026-01-24.log"_s, u"2026-01-25.log"_s, u"undated.log"_s}));

    // Later that same day nothing more goes.
    setNow(utc("2026-01-31T14:59:59Z"));
    // The clock is still on 01-31 in Tokyo, so this write triggers no further prune and only adds
    // the day file.
    runTask(log.log(event(utc("2026-01-31T14:59:59Z"), QStringLiteral("same day"))));
    EXPECT_EQ(fileNames(), (QStringList{u"2026-01-24.log"_s, u"2026-01-25.log"_s, u"2026-01-31.log"_s, u"undated.log"_s}));

    // Past local midnight the oldest day leaves.
    setNow(utc("2026-01-31T15:00:00Z"));
    // The clock's Tokyo day is now 02-01, so this write prunes again. Seven days before 02-01 is
    // 01-25, so 01-24 goes.
    runTask(log.log(event(utc("2026-01-31T15:00:00Z"), QStringLiteral("next day"))));
    EXPECT_EQ(fileNames(),
              (QStringList{u"2026-01-25.log"_s, u"2026-01-31.log"_s, u"2026-02-01.log"_s, u"undated.log"_s}));
    EXPECT_TRUE(m_systemLog->lines().isEmpty());
}

TEST_F(DiagnosticsLoggerTest, DestroyingTheLoggerWritesEverythingHandedIn)
{
    std::vector<QCoro::Task<>> pending;
    {
        // Scoped to the block, so the destructor runs while all 50 tasks are still pending.
        DiagnosticsLogger log(logsDirectory(), [this] { return m_now; }, tokyo, m_systemLog);
        for (int i = 0; i < 50; ++i) {
            pending.push_back(log.log(event(utc("2026-01-31T08:00:00Z").addSecs(i), QStringLiteral("%1").arg(i))));
        }
    }
    // Every event handed in before destruction must be in the file by the time the destructor
    // returns.
    EXPECT_EQ(readFile(QStringLiteral("2026-01-31.log")).count('\n'), 50);
    // Their resumptions come on later turns; let them run before the frames go.
    ASSERT_TRUE(test::drainEvents());
}

// Once the last entry is written, nothing handed in after it lands behind it, whoever calls.
TEST_F(DiagnosticsLoggerTest, NothingFollowsTheLastEntry)
{
    DiagnosticsLogger& log = logger();
    const QDateTime at = local(tokyo, 2026, 1, 31, 12, 0, 0);
    // "before" is handed in ahead of the last entry, so it must still be written before it.
    QCoro::Task<> before = log.log(event(at, QStringLiteral("before")));
    QCoro::Task<> last = log.logLast(event(at, QStringLiteral("last")));
    // "late" and the second logLast come after the first last entry, so neither may appear in the
    // file.
    QCoro::Task<> late = log.log(event(at, QStringLiteral("late")));
    runTask(log.logLast(event(at, QStringLiteral("second last"))));
    runTask(std::move(before));
    runTask(std::move(last));
    runTask(std::move(late));
    // Same second: only the file's line order tells them apart.
    QStringList written;
    // Lines that do not decode, such as the empty part after the final line feed, are skipped.
    for (const QByteArray& line : readFile(QStringLiteral("2026-01-31.log")).split('\n')) {
        if (const auto entry = decodeDiagnosticEntry(line)) {
            written.append(entry->message);
        }
    }
    EXPECT_EQ(written, (QStringList{QStringLiteral("before"), QStringLiteral("last")}));
}

TEST_F(DiagnosticsLoggerTest, WorksThroughTheInterface)
{
    // The same calls through the DiagnosticsLogging base reference reach the file-backed logger.
    DiagnosticsLogging& log = logger();
    runTask(log.log(event(utc("2026-01-31T08:00:00Z"), QStringLiteral("through interface"))));
    EXPECT_EQ(messagesOf(runTask(log.entries(utc("2026-01-31T00:00:00Z")))), QStringList{u"through interface"_s});
}

TEST(DiagnosticsLoggerDefaultsTest, DefaultLogsDirectoryFollowsXdgStateHome)
{
    // Saves both the value and whether the variable was set, since set-but-empty is one of the
    // cases and must not be left behind.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    struct Case {
        const char* value; // nullptr: unset
        QString expected;
    };
    const QString fallback = QDir::homePath() + QStringLiteral("/.local/state/Varnulo/Logs");
    const QList<Case> cases = {
        {"/tmp/state", QStringLiteral("/tmp/state/Varnulo/Logs")},
        {"/tmp/state/", QStringLiteral("/tmp/state/Varnulo/Logs")},
        {"", fallback},
        {"relative/state", fallback},
        {nullptr, fallback},
    };
    for (const Case& c : cases) {
        if (c.value) {
            qputenv("XDG_STATE_HOME", c.value);
        } else {
            qunsetenv("XDG_STATE_HOME");
        }
        EXPECT_EQ(DiagnosticsLogger::defaultLogsDirectory(), c.expected) << (c.value ? c.value : "(unset)");
    }
    // Puts the variable back as it was, so later tests see the original environment.
    if (wasSet) {
        qputenv("XDG_STATE_HOME", saved);
    } else {
        qunsetenv("XDG_STATE_HOME");
    }
}

TEST(DiagnosticsLoggerDefaultsTest, DayNamesParseOnlyRealDates)
{
    EXPECT_EQ(DiagnosticsLogger::parseDayName(QStringLiteral("2026-01-31")), QDate(2026, 1, 31));
    // A leap day in a leap year is a real date and parses.
    EXPECT_EQ(DiagnosticsLogger::parseDayName(QStringLiteral("2024-02-29")), QDate(2024, 2, 29));
    // Rejects an impossible day, no zero padding, a trailing space, compact and slash forms, a
    // sign, month 13 and the empty name.
    for (const char* name : {"2026-02-30", "2026-1-31", "2026-01-31 ", "old", "20260131", "2026/01/31", "+026-01-31",
                             "2026-13-01", ""}) {
        EXPECT_FALSE(DiagnosticsLogger::parseDayName(QString::fromLatin1(name)).has_value()) << name;
    }
}

TEST(NoopDiagnosticsLoggerTest, KeepsNothing)
{
    NoopDiagnosticsLogger log;
    // The no-op logger accepts writes and prunes without effect.
    runTask(log.log(DiagnosticEvent{QDateTime::currentDateTimeUtc(), DiagnosticLevel::error,
                                    DiagnosticCategory::app, QStringLiteral("x"), {}}));
    runTask(log.prune(QDateTime::currentDateTimeUtc()));
    // Reads stay empty both with no start at all and with one a century back.
    for (const QDateTime& since : {QDateTime(), QDateTime::currentDateTimeUtc().addYears(-100)}) {
        SCOPED_TRACE(since.isValid() ? "a century ago" : "no start");
        EXPECT_TRUE(runTask(log.entries(since)).isEmpty());
        EXPECT_EQ(runTask(log.exportText(since)), QString());
    }
}

} // namespace
} // namespace varnulo
