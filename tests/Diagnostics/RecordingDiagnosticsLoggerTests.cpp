/*
 * Drives the recording logger through the DiagnosticsLogging interface and checks the things other
 * suites rely on. These are: messages come back in recording order, the lookups return the first
 * match, time-filtered reads come back sorted, the plain-text export, the prune bookkeeping,
 * clearing, and a read failure that is thrown until it is unset. Every event shares the scheduler
 * category and one k=v context, so an exported line can be matched whole.
 */
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Support/Error.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using test::RecordingDiagnosticsLogger;
using test::runTask;

// Builds a scheduler event with one fixed context pair, so its exported line ends in "{k=v}".
DiagnosticEvent event(const char* message, QDateTime timestamp, DiagnosticLevel level = DiagnosticLevel::info)
{
    return DiagnosticEvent{std::move(timestamp), level, DiagnosticCategory::scheduler, QString::fromLatin1(message),
                           {{QStringLiteral("k"), QStringLiteral("v")}}};
}

TEST(RecordingDiagnosticsLoggerTest, RecordsInOrderAndFindsMessages)
{
    RecordingDiagnosticsLogger recorder;
    // Calls go through the base interface, so the overrides are what is tested.
    DiagnosticsLogging& log = recorder;
    const QDateTime base = QDateTime::currentDateTimeUtc();
    // Logged out of time order on purpose: "Second." at base+1s is recorded before "First." at
    // base.
    runTask(log.log(event("Second.", base.addSecs(1), DiagnosticLevel::warning)));
    runTask(log.log(event("First.", base)));
    runTask(log.log(event("Inventory capture failed: noDisplays", base.addSecs(2))));
    runTask(log.log(event("First.", base.addSecs(3))));

    // messages() keeps recording order, not time order, and keeps both "First." events.
    EXPECT_EQ(recorder.messages(),
              (QStringList{u"Second."_s, u"First."_s, u"Inventory capture failed: noDisplays"_s, u"First."_s}));
    ASSERT_TRUE(recorder.find(QStringLiteral("Second.")).has_value());
    EXPECT_EQ(recorder.find(QStringLiteral("Second."))->level, DiagnosticLevel::warning);
    // find returns the first one recorded, the "First." at base and not the one at base+3s.
    EXPECT_EQ(recorder.find(QStringLiteral("First."))->timestamp, base);
    EXPECT_FALSE(recorder.find(QStringLiteral("Missing.")).has_value());
    EXPECT_TRUE(recorder.findStartingWith(QStringLiteral("Inventory capture failed: ")).has_value());
    EXPECT_EQ(recorder.count(QStringLiteral("First.")), 2);
    EXPECT_EQ(recorder.eventsWithMessage(QStringLiteral("First.")).size(), 2);
    EXPECT_TRUE(recorder.contains(QStringLiteral("Second.")));

    // Read back sorted by time, filtered by start.
    const QList<DiagnosticEntry> entries = runTask(log.entries(base.addSecs(1)));
    QStringList messages;
    for (const DiagnosticEntry& entry : entries) {
        messages.append(entry.message);
    }
    // Worked through: since = base+1s drops "First." at base, and the rest sort by time as Second
    // (+1s), Inventory (+2s), First (+3s).
    EXPECT_EQ(messages, (QStringList{u"Second."_s, u"Inventory capture failed: noDisplays"_s, u"First."_s}));
    // Only the "First." at base+3s passes, so the export is a single line with no newline.
    EXPECT_EQ(runTask(log.exportText(base.addSecs(3))).count(QLatin1Char('\n')), 0);
    EXPECT_TRUE(runTask(log.exportText(base.addSecs(3))).contains(QStringLiteral("[INFO] [scheduler] First. {k=v}")));

    // prune removes nothing here; only its argument is kept for pruneDates.
    runTask(log.prune(base));
    EXPECT_EQ(recorder.pruneDates(), QList<QDateTime>{base});
    recorder.clear();
    EXPECT_TRUE(recorder.events().isEmpty());
}

TEST(RecordingDiagnosticsLoggerTest, ReadFailureIsThrownUntilCleared)
{
    RecordingDiagnosticsLogger recorder;
    recorder.setReadFailure(QStringLiteral("Folder unreadable."));
    try {
        runTask(recorder.entries(QDateTime::currentDateTimeUtc()));
        // Reached only when entries did not throw.
        ADD_FAILURE() << "expected a failure";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Folder unreadable."));
    }
    EXPECT_THROW(runTask(recorder.exportText(QDateTime::currentDateTimeUtc())), Error);
    recorder.setReadFailure(std::nullopt);
    // Once the failure is unset, reads succeed again; nothing was recorded, so the result is
    // empty.
    EXPECT_TRUE(runTask(recorder.entries(QDateTime::currentDateTimeUtc())).isEmpty());
}

} // namespace
} // namespace varnulo
