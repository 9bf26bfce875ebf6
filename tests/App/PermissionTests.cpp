/*
 * Tests for the permission layer: permissionSummaryText, MacOSSystemPermissionChecker over a fake
 * platform, SystemPermissionStatusProvider, SystemPermissionRequester and openPrivacySettings.
 * FakePermissionPlatform takes settable answers, such as trust, running count, install location
 * and an automation code. It also records prompts, opens and name-script runs, so the tests check
 * both results and which platform calls were made. The provider tests fill a recording logger with
 * events and pin the checker's answer through FixedChecker. They then check which log entry sets
 * the diagnostic message and that an automation problem is logged only when it changes.
 * Asynchronous calls return tasks that runTask drives to completion.
 */
#include "App/MacOSSystemPermissionChecker.h"
#include "App/PermissionSummary.h"
#include "App/SystemPermissionRequester.h"
#include "App/SystemPermissionStatusProvider.h"
#include "Fakes/FakePermissionPlatform.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Fakes/RecordingUrlOpener.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varnulo {
namespace {

using test::FakePermissionPlatform;
using test::RecordingUrlOpener;
using test::runTask;

// Shared missing texts; the checker and summary tests compare against these exact strings.
const QString accessibilityMissing =
    QStringLiteral("Grant Accessibility access so Varnulo can observe and apply desktop changes reliably.");
const QString automationMissing =
    QStringLiteral("Grant Automation access to System Events so Varnulo can run AppleScript-backed actions.");

TEST(PermissionSummaryTextTests, FollowsTheMissingMessagesThenTheDiagnosticMessage)
{
    const PermissionStatus accessibilityGranted{PermissionStatusState::granted, QStringLiteral("Accessibility access is granted.")};
    const PermissionStatus automationGranted{PermissionStatusState::granted, QStringLiteral("Automation access to System Events is granted.")};
    const PermissionStatus accessibilityNo{PermissionStatusState::missing, accessibilityMissing};
    const PermissionStatus automationNo{PermissionStatusState::missing, automationMissing};
    const PermissionStatus unknownWithoutText{PermissionStatusState::unknown, std::nullopt};

    struct Case {
        PermissionSummary summary;
        std::optional<QString> expected;
    };
    // Rows: with nothing missing and no diagnostic the result is nullopt, and a diagnostic alone
    // passes through. Any missing message wins over the diagnostic. Two missing messages are
    // joined by one space, accessibility first. An unknown state without text does not count as
    // missing, so the diagnostic shows.
    const std::vector<Case> cases{
        {{accessibilityGranted, automationGranted, std::nullopt}, std::nullopt},
        {{accessibilityGranted, automationGranted, QStringLiteral("Recent")}, QStringLiteral("Recent")},
        {{accessibilityNo, automationGranted, QStringLiteral("Recent")}, accessibilityMissing},
        {{accessibilityNo, automationNo, std::nullopt}, accessibilityMissing + QLatin1Char(' ') + automationMissing},
        {{unknownWithoutText, automationGranted, QStringLiteral("Recent")}, QStringLiteral("Recent")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(varnulo::test::rowOf(cases, c));
        EXPECT_EQ(permissionSummaryText(c.summary), c.expected);
    }
}

TEST(MacOSSystemPermissionCheckerTests, AutomationCodesMapToTheirStatuses)
{
    struct Case {
        std::int32_t code;
        PermissionStatusState state;
        QString message;
    };
    // Code 0 maps to granted, and -1743 and -1744 both map to the missing text. -600 has its own
    // unknown text, while the -50 row gets the generic unknown text with the code printed at the
    // end.
    const std::vector<Case> cases{
        {0, PermissionStatusState::granted, QStringLiteral("Automation access to System Events is granted.")},
        {-1743, PermissionStatusState::missing, automationMissing},
        {-1744, PermissionStatusState::missing, automationMissing},
        {-600, PermissionStatusState::unknown,
         QStringLiteral("Varnulo could not verify System Events. Open Automation settings, confirm Varnulo is enabled "
                        "for System Events, then check again.")},
        {-50, PermissionStatusState::unknown,
         QStringLiteral("Varnulo could not verify Automation access to System Events. OSStatus -50.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto platform = std::make_shared<FakePermissionPlatform>();
        platform->code = c.code;
        MacOSSystemPermissionChecker checker(platform);
        const PermissionStatus status = runTask(checker.checkAutomation());
        EXPECT_EQ(status.state, c.state) << c.code;
        EXPECT_EQ(status.message, c.message) << c.code;
        // A status check never prompts: exactly one query is made, and its prompt flag is false.
        EXPECT_EQ(platform->askedWithPrompt, std::vector<bool>{false});
    }
}

TEST(MacOSSystemPermissionCheckerTests, SystemEventsThatCannotBeFoundOrTargetedGiveUnknown)
{
    // With nothing running and no install location, System Events cannot be started. The check
    // returns unknown without making any automation query.
    auto notInstalled = std::make_shared<FakePermissionPlatform>();
    notInstalled->running = 0;
    notInstalled->location = std::nullopt;
    EXPECT_EQ(runTask(MacOSSystemPermissionChecker(notInstalled).checkAutomation()),
              (PermissionStatus{PermissionStatusState::unknown,
                                QStringLiteral("Varnulo could not start System Events to verify Automation access.")}));
    EXPECT_TRUE(notInstalled->askedWithPrompt.empty());

    auto noTarget = std::make_shared<FakePermissionPlatform>();
    // A null code means the automation target could not be created, which gives its own unknown
    // text.
    noTarget->code = std::nullopt;
    EXPECT_EQ(runTask(MacOSSystemPermissionChecker(noTarget).checkAutomation()),
              (PermissionStatus{PermissionStatusState::unknown,
                                QStringLiteral("Varnulo could not create the System Events automation target.")}));
}

TEST(MacOSSystemPermissionCheckerTests, SystemEventsIsStartedWhenInstalledButNotRunning)
{
    // Open does not report a running app, yet the app does start, and the result is still true
    // after one open. So the outcome follows the app's running state, not what open returns.
    auto platform = std::make_shared<FakePermissionPlatform>();
    platform->running = 0;
    platform->openReportsRunning = false;
    platform->openStarts = true;
    EXPECT_TRUE(runTask(ensureSystemEventsIsRunning(platform)));
    EXPECT_EQ(platform->opens, 1);

    auto neverStarts = std::make_shared<FakePermissionPlatform>();
    neverStarts->running = 0;
    neverStarts->openReportsRunning = false;
    neverStarts->openStarts = false;
    EXPECT_FALSE(runTask(ensureSystemEventsIsRunning(neverStarts)));

    // The default fake is already running, so no open is attempted.
    auto alreadyRunning = std::make_shared<FakePermissionPlatform>();
    EXPECT_TRUE(runTask(ensureSystemEventsIsRunning(alreadyRunning)));
    EXPECT_EQ(alreadyRunning->opens, 0);
}

TEST(MacOSSystemPermissionCheckerTests, ChecksPairAccessibilityAndAutomation)
{
    auto platform = std::make_shared<FakePermissionPlatform>();
    // An untrusted process gives missing accessibility, while automation with the default code
    // stays granted; the two results are independent.
    platform->trusted = false;
    const SystemPermissionCheckResult result = runTask(MacOSSystemPermissionChecker(platform).checkPermissions());
    EXPECT_EQ(result.accessibility, (PermissionStatus{PermissionStatusState::missing, accessibilityMissing}));
    EXPECT_EQ(result.automationSystemEvents.state, PermissionStatusState::granted);
}

// Checker that returns its settable result; by default both permissions are granted.
class FixedChecker final : public SystemPermissionChecking {
public:
    QCoro::Task<SystemPermissionCheckResult> checkPermissions() override { co_return result; }
    SystemPermissionCheckResult result{{PermissionStatusState::granted, QStringLiteral("Accessibility access is granted.")},
                                       {PermissionStatusState::granted, QStringLiteral("Automation access to System Events is granted.")}};
};

// Builds an error event in the action category, which is the shape of a logged action result.
DiagnosticEvent event(QDateTime when, QString message, QMap<QString, QString> context)
{
    DiagnosticEvent e;
    e.timestamp = when;
    e.level = DiagnosticLevel::error;
    e.category = DiagnosticCategory::action;
    e.message = std::move(message);
    e.context = std::move(context);
    return e;
}

TEST(SystemPermissionStatusProviderTests, NewestMatchingEntryOfTheLastSevenDaysDecides)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Context of a denied action: actionStatus set to permissionDenied plus a userMessage.
    const auto denied = [](QString userMessage) {
        return QMap<QString, QString>{{QStringLiteral("actionStatus"), QStringLiteral("permissionDenied")},
                                      {QStringLiteral("userMessage"), userMessage}};
    };
    struct Case {
        const char* name;
        QList<DiagnosticEvent> events;
        std::optional<QString> expected;
    };
    // Rows check that only entries with both denial keys count. Unrelated newer entries, newer
    // denials without a message and entries that merely mention a permission word do not hide an
    // older denial. Entries older than seven days are ignored, and a time-out is no denial even
    // when its stderr talks about authorization.
    const std::vector<Case> cases{
        {"nothing logged", {}, std::nullopt},
        {"denied action", {event(now.addSecs(-60), QStringLiteral("Action finished with status permissionDenied."), denied(QStringLiteral("Dock denied.")))},
         QStringLiteral("Dock denied.")},
        {"newer unrelated entry does not hide",
         {event(now.addSecs(-60), QStringLiteral("Action finished."), denied(QStringLiteral("Dock denied."))),
          event(now.addSecs(-30), QStringLiteral("Rule run finished."), {})},
         QStringLiteral("Dock denied.")},
        {"newer denial without user message does not hide older",
         {event(now.addSecs(-60), QStringLiteral("Action finished."), denied(QStringLiteral("Dock denied."))),
          event(now.addSecs(-30), QStringLiteral("Action finished."),
                {{QStringLiteral("actionStatus"), QStringLiteral("permissionDenied")}})},
         QStringLiteral("Dock denied.")},
        {"entry that merely mentions Automation does not hide a denial",
         {event(now.addSecs(-60), QStringLiteral("Action finished."), denied(QStringLiteral("Dock denied."))),
          event(now.addSecs(-30), QStringLiteral("Automation paused."), {})},
         QStringLiteral("Dock denied.")},
        {"entry older than seven days is ignored",
         {event(now.addSecs(-604800 - 60), QStringLiteral("Action finished."), denied(QStringLiteral("Old.")))},
         std::nullopt},
        {"time-out naming System Events is no permission problem",
         {event(now.addSecs(-10), QStringLiteral("Action finished with status timedOut."),
                {{QStringLiteral("actionStatus"), QStringLiteral("timedOut")},
                 {QStringLiteral("stderr"), QStringLiteral("Not Authorized to send Apple events to System Events")},
                 {QStringLiteral("userMessage"), QStringLiteral("Dark Mode timed out.")}})},
         std::nullopt},
    };
    for (const Case& c : cases) {
        test::RecordingDiagnosticsLogger logger;
        for (const DiagnosticEvent& e : c.events) {
            logger.record(e);
        }
        // FixedChecker reports granted, so only diagnosticMessage varies between rows.
        SystemPermissionStatusProvider provider(logger, std::make_unique<FixedChecker>());
        const PermissionSummary summary = runTask(provider.currentSummary());
        EXPECT_EQ(summary.diagnosticMessage, c.expected) << c.name;
        EXPECT_EQ(summary.accessibility.state, PermissionStatusState::granted) << c.name;
    }
}

// The real reason a check failed is logged once when it first appears or changes, not at every
// poll of the same state, and it stays in the status the windows show.
TEST(SystemPermissionStatusProviderTests, AnAutomationProblemIsLoggedOncePerReason)
{
    test::RecordingDiagnosticsLogger logger;
    auto checker = std::make_unique<FixedChecker>();
    // A raw pointer is kept so the result can still be changed after ownership moves into the
    // provider; it stays valid while the provider lives.
    FixedChecker* fixed = checker.get();
    SystemPermissionStatusProvider provider(logger, std::move(checker));
    const QString note = QStringLiteral("Automation access could not be verified.");
    // Collects the reason of each entry carrying the note, and checks that every such entry is in
    // the permission category.
    const auto reasonsLogged = [&] {
        QStringList reasons;
        for (const DiagnosticEvent& entry : logger.events()) {
            if (entry.message == note) {
                EXPECT_EQ(entry.category, DiagnosticCategory::permission);
                reasons.append(entry.context.value(QStringLiteral("reason")));
            }
        }
        return reasons;
    };
    const QString link = QStringLiteral("preferences \u201C/x/SimulatedPreferences.json\u201D: not a regular file");
    // The steps are none, link, link again, did not answer, none, then link. The repeat of link
    // logs nothing, and the changed reason is logged. A return to none logs nothing, and link
    // after none counts as a change. The expected reasons are therefore link, did not answer,
    // link.
    const std::optional<QString> steps[] = {std::nullopt, link, link, QStringLiteral("did not answer"), std::nullopt, link};
    QStringList expected;
    std::optional<QString> previous;
    for (const std::optional<QString>& problem : steps) {
        // automationStatusForProblem builds a status carrying the problem text, and the summary
        // must expose that text unchanged.
        fixed->result.automationSystemEvents =
            problem ? MacOSSystemPermissionChecker::automationStatusForProblem(*problem) : PermissionStatus{PermissionStatusState::granted, {}};
        const PermissionSummary summary = runTask(provider.currentSummary());
        EXPECT_EQ(summary.automationSystemEvents.problem, problem);
        if (problem && problem != previous) {
            expected.append(*problem);
        }
        previous = problem;
        EXPECT_EQ(reasonsLogged(), expected);
    }
}

TEST(SystemPermissionStatusProviderTests, UnreadableLogGivesItsOwnMessageAndStillTheStatuses)
{
    test::RecordingDiagnosticsLogger logger;
    // When the log cannot be read, the diagnostic becomes a fixed message, while both statuses
    // still come from the checker.
    logger.setReadFailure(QStringLiteral("folder unreadable"));
    auto checker = std::make_unique<FixedChecker>();
    checker->result.accessibility = {PermissionStatusState::missing, accessibilityMissing};
    SystemPermissionStatusProvider provider(logger, std::move(checker));
    const PermissionSummary summary = runTask(provider.currentSummary());
    EXPECT_EQ(summary.diagnosticMessage, QStringLiteral("Recent permission diagnostics could not be read."));
    EXPECT_EQ(summary.accessibility.state, PermissionStatusState::missing);
    EXPECT_EQ(summary.automationSystemEvents.state, PermissionStatusState::granted);
}

TEST(SystemPermissionStatusProviderTests, PermissionFailureEntryRecognition)
{
    struct Case {
        const char* name;
        QString message;
        QMap<QString, QString> context;
        bool expected;
    };
    const QString userMessage = QStringLiteral("userMessage");
    const QString actionStatus = QStringLiteral("actionStatus");
    // Recognition needs actionStatus equal to permissionDenied, case included, and a userMessage
    // key, even an empty one. The message text and other context entries play no part.
    const std::vector<Case> cases{
        {"denial with user message", QStringLiteral("x"),
         {{actionStatus, QStringLiteral("permissionDenied")}, {userMessage, QStringLiteral("m")}}, true},
        {"denial with empty user message", QStringLiteral("x"),
         {{actionStatus, QStringLiteral("permissionDenied")}, {userMessage, QString()}}, true},
        {"denial without user message", QStringLiteral("x"), {{actionStatus, QStringLiteral("permissionDenied")}}, false},
        {"status compared exactly", QStringLiteral("x"),
         {{actionStatus, QStringLiteral("PermissionDenied")}, {userMessage, QStringLiteral("m")}}, false},
        {"permission word in the message", QStringLiteral("Automation paused."), {{userMessage, QStringLiteral("m")}}, false},
        {"permission words in the context", QStringLiteral("Action finished."),
         {{actionStatus, QStringLiteral("failed")}, {QStringLiteral("stderr"), QStringLiteral("Not authorized")},
          {userMessage, QStringLiteral("m")}},
         false},
    };
    for (const Case& c : cases) {
        DiagnosticEntry e;
        e.message = c.message;
        e.context = c.context;
        EXPECT_EQ(SystemPermissionStatusProvider::isPermissionFailureEntry(e), c.expected) << c.name;
    }
}

TEST(SystemPermissionRequesterTests, AutomationRequestPromptsThenRunsTheNameScriptOnlyWhenGranted)
{
    // For codes 0, -1743 and none, the request prompts exactly once, and the name script runs only
    // when the code is 0.
    for (const std::optional<std::int32_t> code : {std::optional<std::int32_t>(0), std::optional<std::int32_t>(-1743),
                                                    std::optional<std::int32_t>()}) {
        auto platform = std::make_shared<FakePermissionPlatform>();
        platform->code = code;
        SystemPermissionRequester requester(platform);
        runTask(requester.requestAutomation());
        EXPECT_EQ(platform->askedWithPrompt, std::vector<bool>{true});
        EXPECT_EQ(platform->nameScripts, code == 0 ? 1 : 0);
    }

    // If System Events cannot be made to run, no automation prompt is shown.
    auto notInstalled = std::make_shared<FakePermissionPlatform>();
    notInstalled->running = 0;
    notInstalled->location = std::nullopt;
    runTask(SystemPermissionRequester(notInstalled).requestAutomation());
    EXPECT_TRUE(notInstalled->askedWithPrompt.empty());

    // An accessibility request prompts exactly once.
    auto platform = std::make_shared<FakePermissionPlatform>();
    runTask(SystemPermissionRequester(platform).requestAccessibility());
    EXPECT_EQ(platform->prompts, 1);
}

TEST(SystemPermissionRequesterTests, PrivacySettingsAddressCarriesTheAnchor)
{
    RecordingUrlOpener opener;
    // The anchor is appended after a question mark to the security preference address.
    openPrivacySettings(opener, QStringLiteral("Privacy_Automation"));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first().toString(),
              QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"));
}

} // namespace
} // namespace varnulo
