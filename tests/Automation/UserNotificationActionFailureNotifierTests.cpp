/*
 * Tests the notifier that turns a failed action result into a user notification, driving it
 * through a fake notification center, and tests the no-op notifier. The fake reports an
 * authorization status, records the requests added and how often the status was asked for, and can
 * refuse a request or hold back its answer. The tests check which statuses allow a post, and how
 * the title, body and identifier come from the action result and the run context. They also check
 * that a refused request throws nothing and that notifyFailure hands back a task that is already
 * ready before the center answers.
 */
#include "Automation/NoopActionFailureNotifier.h"
#include "Automation/UserNotificationActionFailureNotifier.h"

#include "Fakes/FakeNotificationCenter.h"
#include "Support/Error.h"
#include "Support/UuidText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace varnulo;
using varnulo::test::FakeNotificationCenter;
using varnulo::test::runTask;

namespace {

// Builds a result whose start and finish times are equal. A nullopt message and an empty message
// are different inputs, and the second test shows how each is shown.
ActionResult failedResult(QString actionID, QString name, ActionStatus status, std::optional<QString> message)
{
    ActionResult result;
    result.actionID = std::move(actionID);
    result.actionName = std::move(name);
    result.status = status;
    result.startedAt = QDateTime::currentDateTimeUtc();
    result.finishedAt = result.startedAt;
    result.userMessage = std::move(message);
    return result;
}

// Fixed run ID so notification identifiers can be checked. It appears in the identifier upper-case
// and without braces.
RuleRunContext runContext()
{
    RuleRunContext context;
    context.runID = QUuid(QStringLiteral("{abcdef01-2345-4678-9abc-def012345678}"));
    context.startedAt = QDateTime::currentDateTimeUtc();
    return context;
}

TEST(UserNotificationActionFailureNotifier, PostsOnlyWhileAuthorizedOrProvisional)
{
    // Each status paired with whether a post is expected. Only authorized and provisional post;
    // notDetermined, denied and ephemeral post nothing.
    const QList<std::pair<UserNotificationAuthorizationStatus, bool>> cases = {
        {UserNotificationAuthorizationStatus::notDetermined, false},
        {UserNotificationAuthorizationStatus::denied, false},
        {UserNotificationAuthorizationStatus::ephemeral, false},
        {UserNotificationAuthorizationStatus::authorized, true},
        {UserNotificationAuthorizationStatus::provisional, true},
    };
    for (const auto& [status, posts] : cases) {
        // Tags any failure with the status's integer value, so a failing case can be told apart.
        SCOPED_TRACE(static_cast<int>(status));
        auto center = std::make_shared<FakeNotificationCenter>();
        center->status = status;
        UserNotificationActionFailureNotifier notifier(center);
        runTask(notifier.notifyFailure(failedResult(QStringLiteral("focus"), QStringLiteral("Focus"), ActionStatus::unavailable,
                                                    QStringLiteral("Focus is unavailable.")),
                                       runContext()));
        EXPECT_EQ(center->added.size(), posts ? 1 : 0);
        // The status is asked for exactly once on each call, whether or not a post follows.
        EXPECT_EQ(center->statusQueries, 1);
    }
}

// Checks the request built from each result. With no message the body falls back to "<name>
// finished with <status>", for example "Dark Mode finished with timedOut.". An empty message stays
// empty instead of falling back. The identifier is "varnulo-action-failure-", then the upper-case
// run ID, a dash and the action ID, and an action ID in UUID form is upper-cased too.
TEST(UserNotificationActionFailureNotifier, BuildsTitleBodyAndIdentifier)
{
    struct Case {
        const char* name;
        ActionResult result;
        QString body;
        QString identifierSuffix;
    };
    const QUuid customID(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    const QList<Case> cases = {
        {"fallback sentence", failedResult(QStringLiteral("darkMode"), QStringLiteral("Dark Mode"), ActionStatus::timedOut, std::nullopt),
         QStringLiteral("Dark Mode finished with timedOut."), QStringLiteral("darkMode")},
        {"empty message stays empty", failedResult(QStringLiteral("dockVisibility"), QStringLiteral("Dock visibility"),
                                                   ActionStatus::failed, QString()),
         QString(), QStringLiteral("dockVisibility")},
        {"custom action message", failedResult(uuidText(customID), QStringLiteral("Backup"),
                                               ActionStatus::failed, QStringLiteral("Backup failed with exit code 3.")),
         QStringLiteral("Backup failed with exit code 3."), QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto center = std::make_shared<FakeNotificationCenter>();
        UserNotificationActionFailureNotifier notifier(center);
        runTask(notifier.notifyFailure(testCase.result, runContext()));
        // Every case posts exactly one request, because the fake's default status lets posting
        // through.
        ASSERT_EQ(center->added.size(), 1);
        const auto& request = center->added.first();
        EXPECT_EQ(request.title, QStringLiteral("Varnulo action failed"));
        EXPECT_EQ(request.body, testCase.body);
        EXPECT_FALSE(request.playsSound);
        EXPECT_EQ(request.identifier,
                  QStringLiteral("varnulo-action-failure-ABCDEF01-2345-4678-9ABC-DEF012345678-") + testCase.identifierSuffix);
    }
}

// A refusing center still records each request, yet neither call throws. The status is asked for
// again on the second call rather than remembered from the first.
TEST(UserNotificationActionFailureNotifier, RefusedRequestIsDroppedAndStatusIsAskedEveryTime)
{
    auto center = std::make_shared<FakeNotificationCenter>();
    center->refuse = true;
    UserNotificationActionFailureNotifier notifier(center);
    const auto result = failedResult(QStringLiteral("focus"), QStringLiteral("Focus"), ActionStatus::unavailable, std::nullopt);
    EXPECT_NO_THROW(runTask(notifier.notifyFailure(result, runContext())));
    EXPECT_NO_THROW(runTask(notifier.notifyFailure(result, runContext())));
    EXPECT_EQ(center->added.size(), 2);
    EXPECT_EQ(center->statusQueries, 2);
}

// The center holds back its answer, so nothing has been added when notifyFailure returns. The task
// is still ready at once, and the status has already been asked for.
TEST(UserNotificationActionFailureNotifier, TheCallerNeverWaitsForTheService)
{
    auto center = std::make_shared<FakeNotificationCenter>();
    center->slow = true;
    UserNotificationActionFailureNotifier notifier(center);
    auto task = notifier.notifyFailure(failedResult(QStringLiteral("focus"), QStringLiteral("Focus"), ActionStatus::unavailable,
                                                    QStringLiteral("Focus is unavailable.")),
                                       runContext());
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(center->statusQueries, 1);
    EXPECT_TRUE(center->added.isEmpty());
    // Once the center answers, the held-back request arrives later without the caller awaiting
    // anything further.
    center->slow = false;
    ASSERT_TRUE(varnulo::test::waitUntil([&] { return center->added.size() == 1; }));
    EXPECT_EQ(center->added.first().body, QStringLiteral("Focus is unavailable."));
}

// The no-op notifier's task is ready at once.
TEST(NoopActionFailureNotifier, AddsNothing)
{
    NoopActionFailureNotifier notifier;
    auto task = notifier.notifyFailure(failedResult(QStringLiteral("focus"), QStringLiteral("Focus"), ActionStatus::failed, std::nullopt),
                                       runContext());
    EXPECT_TRUE(task.isReady());
}

} // namespace
