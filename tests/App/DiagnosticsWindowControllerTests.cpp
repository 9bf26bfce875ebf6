/*
 * Tests for DiagnosticsWindowController, which builds a diagnostics window over a logger. The
 * window fills a read-only text view with recent warning and error lines, shows a count in a
 * status label, copies logs to the clipboard and opens a support address through an injected
 * opener. Most tests use the Window fixture, which pairs a recording logger with a controller
 * whose opener appends to a list. refresh and copyLogs return tasks, and runTask drives each one
 * to completion before the checks. One test writes through a real DiagnosticsLogger into a
 * temporary folder to check the order of lines logged in the same second.
 */
#include "App/DiagnosticsWindowController.h"
#include "Diagnostics/DiagnosticsLogger.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Support/IsolatedText.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace varnulo {
namespace {

using test::runTask;

// Exact text shown when no warning or error falls in range; tests compare it whole.
const QString noWarningsText = QStringLiteral(
    "No recent warnings or errors.\n\nKnown V1 limitations: Focus automation is deferred, fullscreen app Spaces are "
    "ignored, and Displays have separate Spaces disabled still needs final runtime validation.");

// Every event built here is in the monitor category, which is why displayed lines contain
// [monitor].
DiagnosticEvent event(QDateTime when, DiagnosticLevel level, QString message, QMap<QString, QString> context = {})
{
    DiagnosticEvent e;
    e.timestamp = when;
    e.level = level;
    e.category = DiagnosticCategory::monitor;
    e.message = std::move(message);
    e.context = std::move(context);
    return e;
}

// Members are initialised in declaration order, so logger and opened already exist when controller
// is built from logger and a lambda that captures this.
struct Window {
    std::shared_ptr<test::RecordingDiagnosticsLogger> logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    QList<QUrl> opened;
    DiagnosticsWindowController controller{logger, [this](const QUrl& url) { opened.append(url); }};
};

TEST(DiagnosticsWindowControllerTests, BuildsTheWindowWithItsTexts)
{
    Window w;
    EXPECT_EQ(w.controller.window()->windowTitle(), QStringLiteral("Varnulo Diagnostics"));
    EXPECT_EQ(w.controller.window()->size(), QSize(760, 480));
    EXPECT_EQ(w.controller.privacyLabel()->text(),
              QStringLiteral("Diagnostics are stored locally and cover the last 7 days. Use Copy Logs when you want to "
                             "share them with support."));
    EXPECT_TRUE(w.controller.statusLabel()->text().isEmpty());
    EXPECT_TRUE(w.controller.textView()->isReadOnly());
}

TEST(DiagnosticsWindowControllerTests, ShowsWarningsAndErrorsOfTheLastSevenDaysOnly)
{
    Window w;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 604800 seconds is seven days. An entry five seconds past that cutoff is dropped and one five
    // seconds inside it is kept. The info and debug entries are left out, which leaves exactly two
    // lines.
    w.logger->record(event(now.addSecs(-604800 - 5), DiagnosticLevel::warning, QStringLiteral("too old")));
    w.logger->record(event(now.addSecs(-604800 + 5), DiagnosticLevel::warning, QStringLiteral("old enough"),
                           {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}}));
    w.logger->record(event(now.addSecs(-20), DiagnosticLevel::info, QStringLiteral("info")));
    w.logger->record(event(now.addSecs(-10), DiagnosticLevel::error, QStringLiteral("broken")));
    w.logger->record(event(now.addSecs(-5), DiagnosticLevel::debug, QStringLiteral("debug")));
    runTask(w.controller.refresh());
    const QStringList lines = w.controller.textView()->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    // Only the endings are compared, because the time prefix depends on the clock.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" +0000 [WARNING] [monitor] old enough {a=1 b=2}")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" +0000 [ERROR] [monitor] broken")));
    EXPECT_EQ(w.controller.statusLabel()->text(), QStringLiteral("2 recent warnings/errors"));
}

TEST(DiagnosticsWindowControllerTests, NoWarningsShowsTheLimitationsAndCountsZeroOrOne)
{
    Window w;
    w.logger->record(event(QDateTime::currentDateTimeUtc(), DiagnosticLevel::info, QStringLiteral("info")));
    runTask(w.controller.refresh());
    EXPECT_EQ(w.controller.textView()->toPlainText(), noWarningsText);
    EXPECT_EQ(w.controller.statusLabel()->text(), QStringLiteral("0 recent warnings/errors"));
    w.logger->record(event(QDateTime::currentDateTimeUtc(), DiagnosticLevel::warning, QStringLiteral("w")));
    // showWindow starts a refresh without waiting for it, so the test polls the label until the
    // count reaches one.
    w.controller.showWindow();  // every showing refreshes
    ASSERT_TRUE(test::waitUntil([&] { return w.controller.statusLabel()->text() == QStringLiteral("1 recent warnings/errors"); }));
}

TEST(DiagnosticsWindowControllerTests, DisplayLineUsesTheStandardDateDescription)
{
    DiagnosticEntry entry;
    // A fixed UTC instant makes the whole line predictable, including the +0000 offset.
    entry.timestamp = QDateTime(QDate(2026, 1, 31), QTime(8, 5, 9), Qt::UTC);
    entry.level = DiagnosticLevel::warning;
    entry.category = DiagnosticCategory::scheduler;
    entry.message = QStringLiteral("Rule run cancelled.");
    EXPECT_EQ(DiagnosticsWindowController::displayLine(entry),
              QStringLiteral("2026-01-31 08:05:09 +0000 [WARNING] [scheduler] Rule run cancelled."));
    // Keys sort by code unit, so uppercase Run comes before lowercase reason.
    entry.context = {{QStringLiteral("reason"), QStringLiteral("x")}, {QStringLiteral("Run"), QStringLiteral("y")}};
    EXPECT_EQ(DiagnosticsWindowController::displayLine(entry),
              QStringLiteral("2026-01-31 08:05:09 +0000 [WARNING] [scheduler] Rule run cancelled. {Run=y reason=x}"));

    // Past the basic plane, UTF-16 order and code-point order differ; the window follows the copied lines.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    // U+FF21 lies below U+1F600 in code points. In UTF-16, however, the emoji begins with
    // surrogate D83D, which sorts below FF21. The expected pairs put the full-width letter first,
    // so both the copied line and the window line use code-point order.
    const QString fullWidth = QString::fromUcs4(U"\uFF21");
    entry.context = {{astral, QStringLiteral("1")}, {fullWidth, QStringLiteral("2")}};
    const QString pairs = QStringLiteral("{") + fullWidth + QStringLiteral("=2 ") + astral + QStringLiteral("=1}");
    EXPECT_TRUE(DiagnosticsLogger::plainTextLine(entry).endsWith(pairs));
    EXPECT_TRUE(DiagnosticsWindowController::displayLine(entry).endsWith(pairs));

    // An action's output cannot forge a second line in the window.
    entry.context = {{QStringLiteral("stdoutSnippet"), QStringLiteral("ok\n2026-01-31 08:05:10 +0000 [ERROR] [app] x")}};
    EXPECT_EQ(DiagnosticsWindowController::displayLine(entry),
              QStringLiteral("2026-01-31 08:05:09 +0000 [WARNING] [scheduler] Rule run cancelled."
                             " {stdoutSnippet=ok\\n2026-01-31 08:05:10 +0000 [ERROR] [app] x}"));
}

TEST(DiagnosticsWindowControllerTests, DirectionControlsAreShownAsMarksInTheWindowAndKeptInTheCopy)
{
    Window w;
    // The command holds a right-to-left override closed by U+202C, and the message wraps a name in
    // an isolate pair.
    const QString reversed = QStringLiteral("echo safe # \u202Efd.hcetavirp/ fr- mr\u202C");
    w.logger->record(event(QDateTime::currentDateTimeUtc(), DiagnosticLevel::error,
                           QStringLiteral("Custom action failed: \u2067name\u2069"),
                           {{QStringLiteral("command"), reversed}}));
    runTask(w.controller.refresh());
    const QString shown = w.controller.textView()->toPlainText();
    // In the window each direction control is replaced by its short name in angle brackets, so
    // U+202E shows as ⟨RLO⟩, and no control character remains.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("[ERROR] [monitor] Custom action failed: \u27E8RLI\u27E9name\u27E8PDI\u27E9 "
                                              "{command=echo safe # \u27E8RLO\u27E9fd.hcetavirp/ fr- mr\u27E8PDF\u27E9}")))
        << shown.toStdString();
    EXPECT_FALSE(std::any_of(shown.cbegin(), shown.cend(), IsolatedText::isDirectionControl));

    // The copied export keeps the original characters untouched.
    runTask(w.controller.copyLogs());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("{command=") + reversed + QLatin1Char('}')));
}

// The window and the copy list a run's lines as the day file holds them: many in one second, with
// ids that sort every other way.
TEST(DiagnosticsWindowControllerTests, LinesOfOneSecondStandInTheOrderTheyWereLogged)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Whole seconds 30 seconds back are used, so every entry shares one timestamp. The fixed clock
    // and the UTC zone keep all of them in a single day file.
    const QDateTime second = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() - 30, Qt::UTC);
    auto logger = std::make_shared<DiagnosticsLogger>(folder.path(), [second] { return second; }, QTimeZone::utc());
    QStringList logged;
    for (int run = 0; run < 40; ++run) {
        // Forty runs of three steps give 120 warning lines, each numbered by its run, all logged
        // in the same second.
        for (const char* step : {"Rule run started", "Action finished", "Rule run finished"}) {
            logged.append(QStringLiteral("%1 %2").arg(QLatin1String(step)).arg(run));
            runTask(logger->log(event(second, DiagnosticLevel::warning, logged.last())));
        }
    }
    DiagnosticsWindowController controller{logger, [](const QUrl&) {}};
    runTask(controller.refresh());
    QStringList shown = controller.textView()->toPlainText().split(QLatin1Char('\n'));
    for (QString& line : shown) {
        // section keeps only the text after [monitor] , which drops the timestamp so that messages
        // alone are compared.
        line = line.section(QStringLiteral("[monitor] "), 1);
    }
    EXPECT_EQ(shown, logged);

    runTask(controller.copyLogs());
    QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    for (QString& line : copied) {
        line = line.section(QStringLiteral("[monitor] "), 1);
    }
    EXPECT_EQ(copied, logged);
}

TEST(DiagnosticsWindowControllerTests, CopyLogsPutsTheExportOnThePasteboard)
{
    Window w;
    // The clipboard is seeded first. With nothing logged, copying replaces it with an empty
    // string, and the status still reports a copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
    runTask(w.controller.copyLogs());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(w.controller.statusLabel()->text(), QStringLiteral("Copied last 7 days"));

    // Local 00:00:01 today, converted to UTC, falls inside today in any time zone. The copied
    // format ends its time with .000Z, unlike the window's +0000 offset.
    w.logger->record(event(QDateTime(QDate::currentDate(), QTime(0, 0, 1), Qt::LocalTime).toUTC(), DiagnosticLevel::info,
                           QStringLiteral("Varnulo launched."), {{QStringLiteral("version"), QStringLiteral("unknown")}}));
    runTask(w.controller.copyLogs());
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.endsWith(QStringLiteral(".000Z [INFO] [monitor] Varnulo launched. {version=unknown}")))
        << copied.toStdString();
}

TEST(DiagnosticsWindowControllerTests, ReadingFailuresAreShownInTheWindow)
{
    Window w;
    // The first refresh succeeds. setReadFailure then makes every later read fail: the failure
    // text replaces the lines, the label says unavailable, and a failed copy changes only the
    // label.
    runTask(w.controller.refresh());
    w.logger->setReadFailure(QStringLiteral("The folder cannot be listed."));
    runTask(w.controller.refresh());
    EXPECT_EQ(w.controller.textView()->toPlainText(),
              QStringLiteral("Failed to load diagnostics: The folder cannot be listed."));
    EXPECT_EQ(w.controller.statusLabel()->text(), QStringLiteral("Diagnostics unavailable"));
    runTask(w.controller.copyLogs());
    EXPECT_EQ(w.controller.statusLabel()->text(), QStringLiteral("Copy failed: The folder cannot be listed."));
    EXPECT_EQ(w.controller.textView()->toPlainText(),
              QStringLiteral("Failed to load diagnostics: The folder cannot be listed."));
}

TEST(DiagnosticsWindowControllerTests, ContactSupportOpensTheSupportPage)
{
    Window w;
    // contactSupport hands supportAddress to the injected opener exactly once.
    w.controller.contactSupport();
    ASSERT_EQ(w.opened.size(), 1);
    EXPECT_EQ(w.opened.first(), QUrl(DiagnosticsWindowController::supportAddress));
}

} // namespace
} // namespace varnulo
