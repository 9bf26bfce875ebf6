/*
 * Tests for the automation value types: action, built-in and termination-reason enumerations with
 * their raw string forms, the ActionResult record with its equality, hashing and diagnostics map,
 * the text helpers shortestSecondsText and outputSnippet, and the execution context and process
 * request/result values. A shared sampleResult fixture gives a successful built-in result lasting
 * 250 ms, and tests change it one field at a time. The assertions pin exact strings,
 * case-sensitive parsing, round trips, and a snippet limit of 2000 user-perceived characters
 * counted after escaping.
 */
#include "Automation/ActionExecutionContext.h"
#include "Automation/ActionResult.h"
#include "Automation/BuiltInActionType.h"
#include "Automation/ProcessRequest.h"
#include "Automation/ProcessResult.h"
#include "Automation/ProcessTerminationReason.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

// Baseline with every optional field left unset, so the diagnostics test sees only the fixed keys
// and the equality test can treat any assignment to an optional as a change.
ActionResult sampleResult()
{
    ActionResult result;
    result.actionID = QStringLiteral("dockVisibility");
    result.actionName = QStringLiteral("Dock visibility");
    result.actionType = ActionType::builtIn;
    result.status = ActionStatus::success;
    result.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    result.finishedAt = result.startedAt.addMSecs(250);
    return result;
}

TEST(ActionStatusTest, OnlySkippedAndSuccessAreNotFailures)
{
    // Covers all nine statuses; only skipped and success map to false.
    const QList<std::pair<ActionStatus, bool>> table = {
        {ActionStatus::skipped, false},          {ActionStatus::success, false},
        {ActionStatus::failed, true},            {ActionStatus::permissionDenied, true},
        {ActionStatus::unavailable, true},       {ActionStatus::cancelled, true},
        {ActionStatus::timedOut, true},          {ActionStatus::verificationFailed, true},
        {ActionStatus::terminationFailed, true},
    };
    for (const auto& [status, failure] : table) {
        // Streams the raw value so a failing row names its status.
        EXPECT_EQ(isFailure(status), failure) << rawValue(status).toStdString();
    }
}

TEST(ActionEnumerationsTest, RawValuesRoundTripAndAreCaseSensitive)
{
    const QStringList statuses = {u"skipped"_s, u"success"_s, u"failed"_s, u"permissionDenied"_s, u"unavailable"_s,
                                  u"cancelled"_s, u"timedOut"_s, u"verificationFailed"_s, u"terminationFailed"_s};
    // Relies on the ActionStatus enumerators being declared in this order with values 0 to 8;
    // reordering the enum breaks both directions of the round trip.
    for (int index = 0; index < statuses.size(); ++index) {
        EXPECT_EQ(rawValue(static_cast<ActionStatus>(index)), statuses[index]);
        EXPECT_EQ(actionStatusFromRawValue(statuses[index]), static_cast<ActionStatus>(index));
    }
    // The texts results and notices carry; a new case adds its own without touching these.
    const QList<std::pair<BuiltInActionType, QString>> builtIns = {
        {BuiltInActionType::dockVisibility, u"dockVisibility"_s}, {BuiltInActionType::menuBarVisibility, u"menuBarVisibility"_s},
        {BuiltInActionType::darkMode, u"darkMode"_s}, {BuiltInActionType::stageManager, u"stageManager"_s},
        {BuiltInActionType::focus, u"focus"_s}};
    // Pins the exact text for the five listed cases.
    for (const auto& [type, text] : builtIns) {
        EXPECT_EQ(rawValue(type), text);
    }
    // Round-trips every case that allBuiltInActionTypes returns, so a newly added case is checked
    // without editing this test.
    for (const BuiltInActionType type : allBuiltInActionTypes()) {
        EXPECT_EQ(builtInActionTypeFromRawValue(rawValue(type)), type) << rawValue(type).toStdString();
    }
    // Parsing compares case-sensitively: a wrong capital or a lowercased text yields nullopt, not
    // a near match.
    EXPECT_EQ(builtInActionTypeFromRawValue(QStringLiteral("DockVisibility")), std::nullopt);
    EXPECT_EQ(builtInActionTypeFromRawValue(QStringLiteral("dockvisibility")), std::nullopt);
    EXPECT_EQ(actionStatusFromRawValue(QStringLiteral("Success")), std::nullopt);
    EXPECT_EQ(actionTypeFromRawValue(QStringLiteral("builtIn")), ActionType::builtIn);
    EXPECT_EQ(actionTypeFromRawValue(QStringLiteral("custom")), ActionType::custom);
    EXPECT_EQ(actionTypeFromRawValue(QStringLiteral("Custom")), std::nullopt);
    const QStringList reasons = {u"exited"_s, u"cancelled"_s, u"timedOut"_s, u"launchFailed"_s, u"terminationFailed"_s};
    // Same ordinal assumption as above, for the five ProcessTerminationReason values.
    for (int index = 0; index < reasons.size(); ++index) {
        EXPECT_EQ(rawValue(static_cast<ProcessTerminationReason>(index)), reasons[index]);
        EXPECT_EQ(processTerminationReasonFromRawValue(reasons[index]), static_cast<ProcessTerminationReason>(index));
    }
    EXPECT_EQ(processTerminationReasonFromRawValue(QStringLiteral("exit")), std::nullopt);
}

TEST(ActionResultTest, EqualityAndHashCoverEveryField)
{
    const ActionResult base = sampleResult();
    QList<ActionResult> variants;
    // Ten fields, each changed once; a new compared field needs its own case here.
    for (int field = 0; field < 10; ++field) {
        ActionResult changed = base;
        switch (field) {
        case 0: changed.actionID += QLatin1Char('x'); break;
        case 1: changed.actionName += QLatin1Char('x'); break;
        case 2: changed.actionType = ActionType::custom; break;
        case 3: changed.status = ActionStatus::failed; break;
        case 4: changed.startedAt = changed.startedAt.addMSecs(-1); break;
        case 5: changed.finishedAt = changed.finishedAt.addMSecs(1); break;
        case 6: changed.standardOutput = QStringLiteral("o"); break;
        case 7: changed.standardError = QStringLiteral("e"); break;
        // The baseline has no exit code, so setting 0 counts as a change.
        case 8: changed.exitCode = 0; break;
        // An empty message differs from no message, so the optional being engaged matters to
        // equality.
        case 9: changed.userMessage = QString(); break;
        }
        EXPECT_NE(changed, base) << field;
        variants.append(changed);
    }
    ActionResult copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(qHash(copy), qHash(base));
    QSet<size_t> hashes;
    for (const ActionResult& variant : variants) {
        hashes.insert(qHash(variant));
    }
    hashes.insert(qHash(base));
    // Eleven results go in; at least ten distinct hashes allows one collision.
    EXPECT_GE(hashes.size(), 10);
}

TEST(ActionResultTest, DiagnosticsContextHasTheFixedKeysAndOnlyPresentOptionals)
{
    ActionResult result = sampleResult();
    QMap<QString, QString> context = result.diagnosticsContext();
    // With no optionals set, only these five keys appear; 250 ms is written as "0.25".
    EXPECT_EQ(context, (QMap<QString, QString>{{u"actionID"_s, u"dockVisibility"_s},
                                                 {u"actionName"_s, u"Dock visibility"_s},
                                                 {u"actionType"_s, u"builtIn"_s},
                                                 {u"actionStatus"_s, u"success"_s},
                                                 {u"durationSeconds"_s, u"0.25"_s}}));

    result.exitCode = -2;
    // Whitespace-only output is still reported: the key is present with an empty value after
    // trimming.
    result.standardOutput = QStringLiteral(" \n\t ");
    // Trimming removes the outer newlines, spaces and the trailing carriage return, and the inner
    // line feed becomes the two characters backslash and n, giving "boom\nagain".
    result.standardError = QStringLiteral("\n boom\nagain \r\n");
    result.userMessage = QStringLiteral("Dock is visible.");
    result.finishedAt = result.startedAt.addSecs(12);
    context = result.diagnosticsContext();
    EXPECT_EQ(context.value(u"exitCode"_s), QStringLiteral("-2"));
    ASSERT_TRUE(context.contains(u"stdoutSnippet"_s));
    EXPECT_EQ(context.value(u"stdoutSnippet"_s), QString());
    EXPECT_EQ(context.value(u"stderrSnippet"_s), QStringLiteral("boom\\nagain"));
    EXPECT_EQ(context.value(u"userMessage"_s), QStringLiteral("Dock is visible."));
    // A whole number of seconds keeps a trailing ".0".
    EXPECT_EQ(context.value(u"durationSeconds"_s), QStringLiteral("12.0"));

    result.exitCode = 0;
    result.finishedAt = result.startedAt;
    context = result.diagnosticsContext();
    // An exit code of zero is still included, unlike an unset one.
    EXPECT_EQ(context.value(u"exitCode"_s), QStringLiteral("0"));
    EXPECT_EQ(context.value(u"durationSeconds"_s), QStringLiteral("0.0"));
}

TEST(ActionResultTest, ShortestSecondsText)
{
    // Expects the shortest text that parses back to the same double, with ".0" on whole numbers
    // and exponent form for 1e20.
    const QList<std::pair<double, QString>> table = {
        {0.0, u"0.0"_s}, {0.25, u"0.25"_s}, {12.0, u"12.0"_s}, {1.5, u"1.5"_s}, {0.1, u"0.1"_s}, {-3.0, u"-3.0"_s}, {123.456, u"123.456"_s},
        {1700000000.25, u"1700000000.25"_s}, {1700000000.0, u"1700000000.0"_s}, {1e20, u"1e+20"_s},
    };
    for (const auto& [seconds, text] : table) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(shortestSecondsText(seconds), text) << seconds;
        // Each text must parse back to exactly the input value.
        EXPECT_EQ(shortestSecondsText(seconds).toDouble(), seconds);
    }
}

TEST(OutputSnippetTest, TrimsEscapesLineFeedsAndKeepsCarriageReturns)
{
    // Unicode whitespace at both ends is trimmed (line separator, no-break space, next line,
    // vertical tab, form feed), the inner line feed is escaped, and the carriage return is kept as
    // is.
    EXPECT_EQ(outputSnippet(QStringLiteral("\u2028\u00A0 a\nb\rc \u0085\v\f")), QStringLiteral("a\\nb\rc"));
    // Input that is only whitespace gives an empty snippet.
    EXPECT_EQ(outputSnippet(QStringLiteral("\n\n")), QString());
}

TEST(OutputSnippetTest, CutsAfterEscapingAtTwoThousandCharacters)
{
    // 1997 x, then two characters for the escaped line feed, then y: exactly 2000, so nothing is
    // cut.
    const QString exact = QString(1997, QLatin1Char('x')) + QStringLiteral("\ny"); // 2000 after escaping
    EXPECT_EQ(outputSnippet(exact), QString(1997, QLatin1Char('x')) + QStringLiteral("\\ny"));

    const QString twoThousand = QString(1998, QLatin1Char('x')) + QStringLiteral("\ny"); // 2001 after escaping
    // 2001 after escaping, cut to the first 2000 (1998 x plus the escape) and then followed by the
    // 14-character marker: 2014.
    EXPECT_EQ(outputSnippet(twoThousand).size(), 2014);
    EXPECT_EQ(outputSnippet(twoThousand), QString(1998, QLatin1Char('x')) + QStringLiteral("\\n...<truncated>"));

    const QString cutInsideEscape = QString(1999, QLatin1Char('x')) + QStringLiteral("\ny");
    // The 2000th character is the escape's backslash, so the cut leaves a lone backslash before
    // the marker.
    EXPECT_EQ(outputSnippet(cutInsideEscape), QString(1999, QLatin1Char('x')) + QStringLiteral("\\...<truncated>"));

    const QString whole = QString(1999, QLatin1Char('x')) + QStringLiteral("y");
    // 2000 characters with nothing to escape pass through unchanged.
    EXPECT_EQ(outputSnippet(whole), whole);
}

TEST(OutputSnippetTest, CountsUserPerceivedCharacters)
{
    // Each "e" plus combining acute accent is one character of two code units.
    QString accented;
    // 2000 clusters take 4000 code units but count as 2000 characters, so the whole string fits.
    for (int index = 0; index < 2000; ++index) {
        accented += QStringLiteral("e\u0301");
    }
    EXPECT_EQ(outputSnippet(accented), accented);
    // One more cluster pushes it past the limit; the cut falls after the 2000th cluster.
    EXPECT_EQ(outputSnippet(accented + QStringLiteral("z")), accented + QStringLiteral("...<truncated>"));
    // Characters outside the basic plane are one character each, too.
    QString emoji;
    for (int index = 0; index < 2001; ++index) {
        emoji += QStringLiteral("\U0001F600");
    }
    // Each emoji is a surrogate pair, so the first 2000 emoji are 4000 code units.
    EXPECT_EQ(outputSnippet(emoji), emoji.left(4000) + QStringLiteral("...<truncated>"));
}

TEST(ActionExecutionContextTest, EqualityAndHashCoverEveryField)
{
    ActionExecutionContext base;
    base.ruleRunID = QUuid::createUuid();
    base.desktopConfigurationID = DesktopConfigurationID::generate();
    base.spaceUUID = SpaceUUID{QStringLiteral("space")};
    base.desktopName = QStringLiteral("Work");
    base.triggeredAt = QDateTime::currentDateTimeUtc();
    base.isPreview = false;
    ActionExecutionContext copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(qHash(copy), qHash(base));
    // Six fields, each changed once.
    for (int field = 0; field < 6; ++field) {
        ActionExecutionContext changed = base;
        switch (field) {
        case 0: changed.ruleRunID = QUuid::createUuid(); break;
        case 1: changed.desktopConfigurationID = DesktopConfigurationID::generate(); break;
        // An absent space UUID differs from a present one.
        case 2: changed.spaceUUID = std::nullopt; break;
        // Desktop names compare case-sensitively.
        case 3: changed.desktopName = QStringLiteral("work"); break;
        case 4: changed.triggeredAt = changed.triggeredAt.addMSecs(1); break;
        case 5: changed.isPreview = true; break;
        }
        EXPECT_NE(changed, base) << field;
    }
}

TEST(ProcessValuesTest, RequestAndResultCompareAndHashByValue)
{
    ProcessRequest request;
    request.executablePath = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), QStringLiteral("true")};
    request.environment = {{QStringLiteral("A"), QStringLiteral("1")}};
    request.timeout = 0.0;
    ProcessRequest same = request;
    // Positive and negative zero timeouts must compare and hash alike.
    same.timeout = -0.0;
    EXPECT_EQ(same, request);
    EXPECT_EQ(qHash(same), qHash(request));
    // An extra environment entry alone breaks equality.
    same.environment.insert(QStringLiteral("B"), QStringLiteral("2"));
    EXPECT_NE(same, request);

    ProcessResult result;
    result.exitCode = 0;
    result.standardOutput = QStringLiteral("x");
    ProcessResult other = result;
    EXPECT_EQ(other, result);
    EXPECT_EQ(qHash(other), qHash(result));
    // A missing exit code differs from an exit code of 0.
    other.exitCode = std::nullopt;
    EXPECT_NE(other, result);
}

} // namespace
} // namespace varnulo
