/*
 * Checks DiscoveryLog's line format, its escaping of control characters, and that concurrent calls
 * produce whole lines. Each line is the prefix, the clock's time converted to UTC with
 * milliseconds and 'Z', " | ", the escaped message and a newline. The line is passed as bytes to
 * the writer callback, and the clock callback may be left out.
 */
#include "DiscoveryProbe/DiscoveryLog.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace varnulo;

TEST(DiscoveryLog, LineIsPrefixUtcStampWithMillisecondsAndMessage)
{
    QByteArrayList lines;
    // A +01:00 time of 05:06:07.089 is written as 04:06:07.089Z, so the stamp is always UTC.
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::OffsetFromUTC, 3600);
    DiscoveryLog log(QStringLiteral("[Probe]"), [&](const QByteArray& line) { lines.append(line); }, [&] { return at; });
    log.log(QStringLiteral("hello"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), QByteArray("[Probe] 2026-03-04T04:06:07.089Z | hello\n"));
}

TEST(DiscoveryLog, ControlCharactersCannotForgeALine)
{
    struct Case {
        QString input;
        QString expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QStringLiteral("a\nb"), QStringLiteral("a\\nb")},
        {QStringLiteral("a\r\nX 2026-01-01T00:00:00.000Z | forged"), QStringLiteral("a\\r\\nX 2026-01-01T00:00:00.000Z | forged")},
        {QStringLiteral("tab\there"), QStringLiteral("tab\\there")},
        {QString(QChar(0x1B)) + QStringLiteral("[2J"), QStringLiteral("\\u001B[2J")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), QStringLiteral("nul\\u0000x")},
        {QStringLiteral("line") + QChar(0x2028) + QStringLiteral("sep"), QStringLiteral("line\\u2028sep")},
        {QStringLiteral("del") + QChar(0x7F), QStringLiteral("del\\u007F")},
        {QStringLiteral("caf\u00E9 \u2192 ok"), QStringLiteral("caf\u00E9 \u2192 ok")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiscoveryLog::escapeControlCharacters(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(DiscoveryLog, LinesFromManyThreadsStayWhole)
{
    QByteArray output;
    // Splitting every write in two means two lines would interleave unless log holds its lock
    // across the whole writer call.
    DiscoveryLog log(QStringLiteral("P"), [&](const QByteArray& line) {
        // Written in two unguarded pieces: only the log's own serialisation keeps lines whole.
        output.append(line.left(5));
        output.append(line.mid(5));
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                log.log(QStringLiteral("thread %1 line %2").arg(t).arg(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 threads × 200 lines, each ending in '\n', split into 801 parts; the last part is empty.
    const QList<QByteArray> lines = output.split('\n');
    ASSERT_EQ(lines.size(), 801);
    static const QRegularExpression form(QStringLiteral("^P \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z \\| thread \\d line \\d+$"));
    for (int i = 0; i < 800; ++i) {
        EXPECT_TRUE(form.match(QString::fromUtf8(lines.at(i))).hasMatch()) << lines.at(i).toStdString();
    }
}
