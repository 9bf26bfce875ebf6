// Starts the built application under the test display's window manager, with a private home and
// private XDG folders, and drives it by switching desktops with wmctrl.
#include "Configuration/UserDefaultsSettingsStore.h"
#include "Diagnostics/DiagnosticEntry.h"
#include "Fakes/LogFolderReader.h"
#include "PrivateApplicationHome.h"
#include "ScratchMount.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace varnulo {
namespace {

using test::processRunning;
using test::waitUntil;

// Fixture for every test in this file and, through EveryWayOut, for the parameterised ones. m_home
// holds the private home, start() launches the application into it, and logs() reads its log
// folder back. The application is driven only by desktop switches. SetUp skips rather than fails
// when the display, wmctrl or a second desktop is missing. TearDown kills whatever start()
// launched and returns the window manager to desktop 0, so tests can share the one window manager
// in any order.
class ApplicationEndToEndTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body, but TearDown still runs; that is why TearDown
        // checks m_wmctrl and DISPLAY again.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "no X display: run through tools/test, which starts Xvfb with icewm";
        }
        m_wmctrl = QStandardPaths::findExecutable(QStringLiteral("wmctrl"));
        if (m_wmctrl.isEmpty()) {
            GTEST_SKIP() << "wmctrl is not installed (tools/install-deps installs it)";
        }
        // An empty wmctrl output still counts as 1 in desktopCount(), so a window manager that
        // announces nothing is skipped here too.
        if (desktopCount() < 2) {
            GTEST_SKIP() << "the window manager announces fewer than two desktops";
        }
        // ASSERT stops the test here, before anything is written into an unusable home.
        ASSERT_TRUE(m_home.isValid());
        // Every test starts on desktop 0, so a later switchTo(1) is always a real change the
        // application can react to.
        switchTo(0);
    }

    void TearDown() override
    {
        // Processes still running, for instance after an ASSERT ended a test before terminate(),
        // are killed and waited for, 5 seconds each, so none outlives its test.
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        // A test skipped in SetUp can arrive here without wmctrl or a display, so the switch back
        // is only tried when both exist.
        if (!m_wmctrl.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY")) {
            switchTo(0);
        }
    }

    // Counts the lines of `wmctrl -d`, one per desktop. The trailing newline is trimmed first, so
    // four desktops give 4, not 5.
    int desktopCount() const
    {
        QProcess wmctrl;
        wmctrl.start(m_wmctrl, {QStringLiteral("-d")});
        wmctrl.waitForFinished(5000);
        return static_cast<int>(wmctrl.readAllStandardOutput().trimmed().split('\n').size());
    }

    // Returns the index of the line wmctrl marks with " * ", taking the lines in the order wmctrl
    // prints them, so the index is the desktop number. Returns -1 when no line is marked, for
    // instance when wmctrl gave no output.
    int currentDesktop() const
    {
        QProcess wmctrl;
        wmctrl.start(m_wmctrl, {QStringLiteral("-d")});
        wmctrl.waitForFinished(5000);
        const QList<QByteArray> lines = wmctrl.readAllStandardOutput().split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(" * ")) {
                return i;
            }
        }
        return -1;
    }

    // execute() blocks until wmctrl exits, but the window manager may apply the switch later. The
    // method therefore polls currentDesktop() for up to 20 s and records a failure as an EXPECT,
    // so the caller carries on.
    void switchTo(int desktop) const
    {
        QProcess::execute(m_wmctrl, {QStringLiteral("-s"), QString::number(desktop)});
        EXPECT_TRUE(waitUntil([&] { return currentDesktop() == desktop; }, std::chrono::seconds(20)))
            << "the window manager did not switch to desktop " << desktop;
    }

    // Writes the INI settings the application reads at start. Onboarding is marked done so the
    // launch does not end at the onboarding window, and crash reporting is off. delayMilliseconds
    // is the wait between a switch and its rule run; paused exercises the skipped-run path.
    void writeSettings(qint64 delayMilliseconds, bool paused) const
    {
        QSettings settings(m_home.path(QStringLiteral("config/Varnulo/Varnulo.conf")), QSettings::IniFormat);
        UserSettings values;
        values.onboardingCompleted = true;
        values.crashReportingEnabled = false;
        values.automationPaused = paused;
        values.postSwitchDelayMilliseconds = delayMilliseconds;
        UserDefaultsSettingsStore(&settings).saveSettings(values);
        // sync() flushes the file before the method returns, so a process started next reads these
        // values.
        settings.sync();
    }

    // Desktop 2 (the window manager's second desktop) runs one shell action; `moreDesktops` are
    // further desktop objects of the list.
    void writeConfiguration(const QString& command, const QString& type = QStringLiteral("shellCommand"),
                            const QString& moreDesktops = {}) const
    {
        // The data folder may be missing in a fresh home or after a test removed it; mkpath
        // creates every missing level.
        QDir().mkpath(m_home.path(QStringLiteral("data/Varnulo")));
        // The four-argument arg() fills the template in one pass: %1 is the command, %2 the
        // markers folder passed to the action as MARKER_DIR, %3 the action type, and %4 either
        // nothing or ", " plus moreDesktops. %4 sits right after the first desktop object, so
        // moreDesktops adds further objects to the list. The single desktop holds managed-space:2,
        // the window manager's second desktop, which the tests reach with switchTo(1).
        const QString json = QStringLiteral(R"({"schemaVersion": 1, "desktops": [{
  "id": {"rawValue": "5B1D6A4E-2F4C-4E0B-9C61-0D6E0B7B2A10"},
  "spaceUUID": {"rawValue": "managed-space:2"},
  "availability": "live", "name": "Writing", "mode": "applySettings",
  "builtInActions": {"dockVisibility": "doNothing", "menuBarVisibility": "doNothing",
                     "stageManager": "doNothing", "darkMode": "doNothing", "focus": "doNothing"},
  "customActions": [{"id": "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", "name": "Marker", "isEnabled": true,
                     "type": %3, "command": %1,
                     "environment": [{"key": "MARKER_DIR", "value": %2}]}]}%4]})")
                                 .arg(jsonString(command), jsonString(m_home.path(QStringLiteral("markers"))),
                                      jsonString(type), moreDesktops.isEmpty() ? QString() : QStringLiteral(", ") + moreDesktops);
        QFile file(m_home.path(QStringLiteral("data/Varnulo/configuration.json")));
        // ASSERT in a void helper returns only from the helper; the test is still marked failed,
        // but the caller goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // file is flushed and closed when it goes out of scope at the end of the method.
        file.write(json.toUtf8());
    }

    // Quotes text as a JSON string. Backslashes are doubled before quotes are escaped, so the
    // backslash added for a quote is not doubled again. Example: a"b\c becomes "a\"b\\c".
    static QString jsonString(const QString& text)
    {
        QString escaped = text;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }

    // The private home's environment, given to every application process these tests start.
    QProcessEnvironment environment() const { return m_home.environment(); }

    // The default program is the varnulo binary in the same folder as the test executable.
    QProcess& start(const QString& program = QCoreApplication::applicationDirPath() + QStringLiteral("/varnulo"),
                    const QProcessEnvironment& more = {})
    {
        // m_processes owns the process through a unique_ptr. The returned reference therefore
        // stays valid when the vector grows, and TearDown can kill the process if the test ends
        // early.
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment processEnvironment = environment();
        // Variables in more are laid over the home's environment, and a name present in both takes
        // its value from more, as QT_NO_GLIB does in EveryWayOut.
        processEnvironment.insert(more);
        process->setProcessEnvironment(processEnvironment);
        // The application's stderr goes straight into the test's own output. Tests that must read
        // stderr therefore start their process themselves instead of using this method.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, {});
        // This is an EXPECT rather than an ASSERT because the method returns a reference; the
        // process is stored and returned either way.
        EXPECT_TRUE(process->waitForStarted(10000));
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Waits until the launch capture has been recorded (both launch refreshes completed).
    bool waitUntilRunning(int launches = 1)
    {
        // Counts "Inventory refresh completed." entries whose reason is appLaunch, two per launch.
        // The log folder keeps earlier starts' entries, so launches is the total number of starts
        // logged so far. Example: a second start without clearing the logs is ready at 4 entries.
        const bool ready = waitUntil(
            [&] {
                int completed = 0;
                for (const DiagnosticEntry& entry : entries()) {
                    completed += entry.message == QStringLiteral("Inventory refresh completed.")
                                 && entry.context.value(QStringLiteral("reason")) == QStringLiteral("appLaunch");
                }
                return completed >= 2 * launches;
            },
            std::chrono::seconds(20));
        // The monitor starts right after the awaited capture has been reloaded into the menu.
        test::spinFor(std::chrono::milliseconds(300));
        // The 300 ms pause runs even after a timeout, and the result still reports whether the
        // entries appeared.
        return ready;
    }

    // Whether the process has a handler of its own for SIGTERM (the caught mask in /proc).
    static bool catchesSigterm(qint64 pid)
    {
        // A process that has gone, or a pid of 0, has no status file here, and the answer is
        // false.
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) {
            return false;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            // SigCgt is the caught-signal mask in hexadecimal, with bit n-1 for signal n; mid(7)
            // skips the seven characters of "SigCgt:". With SIGTERM being 15 on Linux the bit is
            // 1<<14, so "SigCgt: 0000000000004000" gives true.
            if (line.startsWith("SigCgt:")) {
                bool ok = false;
                const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
                return ok && (mask & (1ULL << (SIGTERM - 1))) != 0;
            }
        }
        return false;
    }

    // Sends SIGTERM and waits up to 15 s. Success needs a normal exit with code 0: a crash or a
    // death by the signal gives CrashExit, and a timeout leaves the process for TearDown to kill.
    static bool terminate(QProcess& process)
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        return process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Each call builds a fresh LogFolderReader and reads the folder again, so polling loops see
    // entries written since the previous call.
    QList<DiagnosticEntry> entries() const { return logs().entries(); }

    QStringList messages() const { return logs().messages(); }

    // The logs live under the home's state/Varnulo/Logs folder; tests that remove state/Varnulo
    // empty them too.
    test::LogFolderReader logs() const { return test::LogFolderReader(m_home.path(QStringLiteral("state/Varnulo/Logs"))); }

    QStringList markers() const
    {
        // Only regular files matching run-*, the ones the actions create per run. The "child" and
        // "shell" pid files kept in the same folder are not counted.
        return QDir(m_home.path(QStringLiteral("markers"))).entryList({QStringLiteral("run-*")}, QDir::Files);
    }

    // Empty when wmctrl is not installed; TearDown uses that to recognise a test skipped before
    // any switch.
    QString m_wmctrl;
    // Given the name "markers", the folder that MARKER_DIR points into.
    test::PrivateApplicationHome m_home{{QStringLiteral("markers")}};
    // Every process start() launched, in launch order.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(ApplicationEndToEndTests, SwitchRunsTheActionAndEveryStepIsLoggedInOrder)
{
    // No delay and automation on, so the switch's run starts at once.
    writeSettings(0, false);
    // The action writes every VARNULO_ variable it received, sorted, into a marker named after the
    // run ID; the checks below read that marker.
    writeConfiguration(QStringLiteral("env | grep '^VARNULO_' | sort > \"$MARKER_DIR/run-$VARNULO_RULE_RUN_ID\""));
    QProcess& application = start();
    ASSERT_TRUE(waitUntilRunning());

    // One instance per session: a second start says so and exits.
    QProcess second;
    // A second instance in the same home, started here rather than through start() because its
    // stderr must be readable. It must exit with code 1 and say "already running".
    second.setProcessEnvironment(environment());
    second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/varnulo"), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("already running")));

    // Index 1 is the second desktop, the one configured as managed-space:2.
    switchTo(1);
    // On timeout the log's messages are printed, showing how far the run got.
    ASSERT_TRUE(waitUntil([&] { return markers().size() == 1; }, std::chrono::seconds(20))) << messages().join(QLatin1Char('\n')).toStdString();
    // The marker can exist before the run logs its end; waiting here lets the order check below
    // see the whole run.
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Rule run finished.")); }));
    QFile marker(m_home.path(QStringLiteral("markers/") + markers().first()));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    const QStringList variables = QString::fromUtf8(marker.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(variables.contains(QStringLiteral("VARNULO_SPACE_UUID=managed-space:2")));
    EXPECT_TRUE(variables.contains(QStringLiteral("VARNULO_IS_PREVIEW=0")));
    EXPECT_TRUE(variables.contains(QStringLiteral("VARNULO_DESKTOP_NAME=Writing")));
    EXPECT_TRUE(variables.contains(QStringLiteral("VARNULO_DESKTOP_CONFIGURATION_ID=5B1D6A4E-2F4C-4E0B-9C61-0D6E0B7B2A10")));
    // "run-" is 4 characters and the run ID is expected to be 36, the length of a textual UUID, so
    // the name is 40 long.
    EXPECT_TRUE(markers().first().startsWith(QStringLiteral("run-")) && markers().first().size() == 4 + 36);

    // Terminating first puts "Varnulo terminated." in the log before it is read.
    ASSERT_TRUE(terminate(application));
    const QStringList logged = messages();
    // Coordinator, monitor and scheduler entries of the switch, in order.
    qsizetype position = logged.indexOf(QStringLiteral("Varnulo launched."));
    ASSERT_GE(position, 0);
    // Each message is searched for only after the previous one's position, so the messages must
    // appear in this order. position only moves forward through max(), so a missing message (-1)
    // fails its own EXPECT without sending later searches back to the start. Example: if "Rule run
    // started." is at 12, "Action finished with status success." is searched from 13 on.
    for (const char* expected :
         {"Inventory refresh completed.", "Desktop switch target resolved.", "Automatic rule run scheduled.",
          "Automatic rule run delay started.", "Rule run started.", "Action finished with status success.",
          "Rule run finished.", "Varnulo terminated."}) {
        const qsizetype next = logged.indexOf(QString::fromUtf8(expected), position + 1);
        EXPECT_GT(next, position) << expected;
        position = std::max(position, next);
    }
}

// The desktop the application switched to, then more desktops than it reads, then a switch it
// cannot read: that switch supersedes the pending run, whose desktop no longer shows, and nothing
// runs while " 3 " shows.
TEST_F(ApplicationEndToEndTests, ASwitchTheApplicationCannotReadSupersedesThePendingRun)
{
    // The 1500 ms delay keeps the run pending while the desktop count is raised and the third
    // desktop is shown.
    writeSettings(1500, false);
    QDir().mkpath(m_home.path(QStringLiteral("data/Varnulo")));
    QStringList desktops;
    for (int number = 1; number <= 4; ++number) {
        // Four desktops, managed-space:1 to 4, each with an action that touches run-n. The first
        // arg() fills every %1 with n, and the second fills %2 with the quoted markers folder.
        desktops.append(QStringLiteral(R"({"id": {"rawValue": "5B1D6A4E-2F4C-4E0B-9C61-0D6E0B7B2A1%1"},
  "spaceUUID": {"rawValue": "managed-space:%1"}, "availability": "live", "name": "Desk %1", "mode": "applySettings",
  "builtInActions": {"dockVisibility": "doNothing", "menuBarVisibility": "doNothing",
                     "stageManager": "doNothing", "darkMode": "doNothing", "focus": "doNothing"},
  "customActions": [{"id": "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F%1", "name": "Marker", "isEnabled": true,
                     "type": "shellCommand", "command": "touch \"$MARKER_DIR/run-%1\"",
                     "environment": [{"key": "MARKER_DIR", "value": %2}]}]})")
                            .arg(number)
                            .arg(jsonString(m_home.path(QStringLiteral("markers")))));
    }
    QFile file(m_home.path(QStringLiteral("data/Varnulo/configuration.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Same outer layout as writeConfiguration, with the four desktop objects joined by commas.
    file.write(QStringLiteral(R"({"schemaVersion": 1, "desktops": [%1]})").arg(desktops.join(QStringLiteral(", "))).toUtf8());
    // Closed before start() so the application reads the complete file.
    file.close();
    QProcess& application = start();
    ASSERT_TRUE(waitUntilRunning());

    // Set up before the count is changed, so the guard's destructor restores four desktops even
    // when an ASSERT below ends the test.
    const auto restoreDesktops = qScopeGuard([&] {
        QProcess::execute(m_wmctrl, {QStringLiteral("-n"), QStringLiteral("4")});
        waitUntil([&] { return desktopCount() == 4; }, std::chrono::seconds(20));
    });
    switchTo(1);
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Automatic rule run delay started.")); },
                          std::chrono::seconds(20)));
    // 70 desktops: the switch that follows lands on one the application cannot read.
    QProcess::execute(m_wmctrl, {QStringLiteral("-n"), QStringLiteral("70")});
    ASSERT_TRUE(waitUntil([&] { return desktopCount() == 70; }, std::chrono::seconds(20)));
    QProcess::execute(m_wmctrl, {QStringLiteral("-s"), QStringLiteral("2")});
    // Index 2 is the third desktop.
    ASSERT_TRUE(waitUntil([&] { return currentDesktop() == 2; }, std::chrono::seconds(20)));
    // Either message ends the wait, so the test does not stall if a run went ahead after all; the
    // markers check below then fails.
    ASSERT_TRUE(waitUntil(
        [&] {
            return messages().contains(QStringLiteral("Automatic rule run cancelled before execution."))
                || messages().contains(QStringLiteral("Rule run finished."));
        },
        std::chrono::seconds(20)))
        << messages().join(QLatin1Char('\n')).toStdString();
    // Past the delay and the check it would have made.
    test::spinFor(std::chrono::milliseconds(2500));
    // No run-n file at all means no desktop's action ran.
    EXPECT_EQ(markers(), QStringList()) << messages().join(QLatin1Char('\n')).toStdString();
    bool superseded = false;
    // The supersede this test expects is a "Rule run cancelled." entry with reason
    // newerDesktopBecameActive.
    for (const DiagnosticEntry& entry : entries()) {
        superseded |= entry.message == QStringLiteral("Rule run cancelled.")
                      && entry.context.value(QStringLiteral("reason")) == QStringLiteral("newerDesktopBecameActive");
    }
    EXPECT_TRUE(superseded) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(terminate(application));
}

TEST_F(ApplicationEndToEndTests, QuickSwitchesSupersedeEarlierRuns)
{
    // The delay is long enough for a loaded machine to make all three switches inside it; each
    // switch waits until the application has scheduled the previous one's run.
    writeSettings(5000, false);
    // Each run would touch its own marker, so the number of marker files is the number of runs
    // that got past the delay.
    writeConfiguration(QStringLiteral("touch \"$MARKER_DIR/run-$VARNULO_RULE_RUN_ID\""));
    QProcess& application = start();
    ASSERT_TRUE(waitUntilRunning());
    // Waiting for each new "scheduled" count keeps a switch from coming before the application has
    // taken in the previous one.
    const auto scheduledRuns = [&] { return messages().count(QStringLiteral("Automatic rule run scheduled.")); };
    // Second desktop, first desktop, then the second again: the first two runs are superseded by
    // the later switches, and only the third is expected to finish.
    switchTo(1);
    ASSERT_TRUE(waitUntil([&] { return scheduledRuns() == 1; }, std::chrono::seconds(20)));
    switchTo(0);
    ASSERT_TRUE(waitUntil([&] { return scheduledRuns() == 2; }, std::chrono::seconds(20)));
    switchTo(1);
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Rule run finished.")); }, std::chrono::seconds(20)));
    // Both superseded runs have ended before their delay was over.
    ASSERT_TRUE(waitUntil([&] { return messages().count(QStringLiteral("Automatic rule run cancelled before execution.")) == 2; },
                          std::chrono::seconds(20)));
    // Only the run of the last switch applied the desktop.
    EXPECT_EQ(markers().size(), 1);
    // The entries are counted rather than flagged because at least two supersedes are expected;
    // more than two still pass.
    int superseded = 0;
    for (const DiagnosticEntry& entry : entries()) {
        superseded += entry.message == QStringLiteral("Rule run cancelled.")
                      && entry.context.value(QStringLiteral("reason")) == QStringLiteral("newerDesktopBecameActive");
    }
    EXPECT_GE(superseded, 2);
    EXPECT_TRUE(messages().contains(QStringLiteral("Automatic rule run cancelled before execution.")));
    EXPECT_TRUE(terminate(application));
}

TEST_F(ApplicationEndToEndTests, PausedAutomationRunsNothingUntilResumed)
{
    // No delay, so only the pause can keep the run from happening.
    writeSettings(0, true);
    writeConfiguration(QStringLiteral("touch \"$MARKER_DIR/run-$VARNULO_RULE_RUN_ID\""));
    QProcess& paused = start();
    ASSERT_TRUE(waitUntilRunning());
    switchTo(1);
    // The skip message shows the switch reached the scheduler and was dropped there, not lost
    // earlier.
    ASSERT_TRUE(waitUntil(
        [&] { return messages().contains(QStringLiteral("Automatic rule run skipped because automation is paused.")); },
        std::chrono::seconds(20)));
    EXPECT_TRUE(markers().isEmpty());
    ASSERT_TRUE(terminate(paused));

    // Back on desktop 0 before the next start, so the later switchTo(1) is a change the resumed
    // instance sees.
    switchTo(0);
    // The settings are rewritten while no instance runs, so the next start reads automation as
    // resumed.
    writeSettings(0, false);
    QProcess& resumed = start();
    // The first launch's two capture entries are still in the log folder, so readiness needs four.
    ASSERT_TRUE(waitUntilRunning(2));
    switchTo(1);
    EXPECT_TRUE(waitUntil([&] { return markers().size() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(terminate(resumed));
}

// Whatever a running action leaves in its process group is gone when the application has quit,
// also a member that ignores SIGTERM and outlives the group's leader.
TEST_F(ApplicationEndToEndTests, QuittingLeavesNoChildProcessBehind)
{
    // name labels the case in failure output; background is shell text that runs before the
    // action's own part and leaves a process behind.
    struct Case {
        const char* name;
        const char* background;
    };
    // Case 1: `$!` is the pid of the background sleep. Case 2: in the C++ literal `\\$\\$` becomes
    // `\$\$`, so the outer shell hands `$$` to the inner bash, which writes its own pid. exec
    // keeps that pid for sleep, and $MARKER_DIR is expanded by the outer shell inside its double
    // quotes.
    const std::vector<Case> cases = {
        {"a child of the shell", "sleep 120 & echo $! > \"$MARKER_DIR/child\";"},
        // It names itself only once it ignores SIGTERM.
        {"a grandchild that ignores SIGTERM", "bash -c \"trap '' TERM; echo \\$\\$ > '$MARKER_DIR/child'; exec sleep 300\" &"},
    };
    // Both cases run in one test. The markers folder is rebuilt for each, while the log folder is
    // kept.
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QDir(m_home.path(QStringLiteral("markers"))).removeRecursively();
        QDir().mkpath(m_home.path(QStringLiteral("markers")));
        switchTo(0);
        writeSettings(0, false);
        // After the background part, the shell writes its own pid to "shell" and stays alive in
        // sleep 300.
        writeConfiguration(QString::fromUtf8(entry.background)
                           + QStringLiteral(" echo $$ > \"$MARKER_DIR/shell\"; sleep 300"));
        QProcess& application = start();
        // &entry - cases.data() is the case's index, 0 or 1, so the second case waits for the
        // entries of two launches in the kept log folder.
        ASSERT_TRUE(waitUntilRunning(static_cast<int>(&entry - cases.data()) + 1));
        switchTo(1);
        // Returns 0 while the file is missing or holds no number yet, so the wait below keeps
        // polling.
        const auto readPid = [&](const char* name) {
            QFile file(m_home.path(QStringLiteral("markers/") + QString::fromUtf8(name)));
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        };
        ASSERT_TRUE(waitUntil([&] { return readPid("child") > 0 && readPid("shell") > 0; }, std::chrono::seconds(20)));
        const qint64 child = readPid("child");
        const qint64 shell = readPid("shell");
        ASSERT_TRUE(processRunning(child));
        ASSERT_TRUE(processRunning(shell));

        // terminate() returns once the application itself has exited; its former children are then
        // polled for up to 10 s.
        ASSERT_TRUE(terminate(application));
        EXPECT_TRUE(waitUntil([&] { return !processRunning(child) && !processRunning(shell); }, std::chrono::seconds(10)));
        bool cancelledAtTermination = false;
        for (const DiagnosticEntry& logged : entries()) {
            // The run still going at quit time must be logged as cancelled with reason
            // appTerminating.
            cancelledAtTermination |= logged.message == QStringLiteral("Rule run cancelled.")
                                      && logged.context.value(QStringLiteral("reason")) == QStringLiteral("appTerminating");
        }
        EXPECT_TRUE(cancelledAtTermination);
        EXPECT_TRUE(messages().contains(QStringLiteral("Varnulo terminated.")));
        // A survivor is killed here so it does not carry into the next case or test.
        if (processRunning(child)) {
            ::kill(static_cast<pid_t>(child), SIGKILL);
        }
    }
}

// Quitting while an action's own shell ignores SIGTERM: the run ends truthfully (the action
// cancelled, the run finished) before "Varnulo terminated.", which is the run's last line.
TEST_F(ApplicationEndToEndTests, QuittingDuringARunWritesItsLastEntriesBeforeTheTerminationLine)
{
    // No delay, so the run and its action start as soon as the switch is seen.
    writeSettings(0, false);
    // zsh lets its background jobs take SIGTERM again: the child ignores it itself, and the
    // shell, ignoring it too, keeps going until SIGKILL.
    writeConfiguration(QStringLiteral("bash -c \"trap '' TERM; echo \\$\\$ > '$MARKER_DIR/child'; exec sleep 300\" & "
                                      "trap '' TERM; echo $$ > \"$MARKER_DIR/shell\"; while :; do sleep 0.2; done"));
    QProcess& application = start();
    ASSERT_TRUE(waitUntilRunning());
    switchTo(1);
    const auto readPid = [&](const char* name) {
        QFile file(m_home.path(QStringLiteral("markers/") + QString::fromUtf8(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    };
    ASSERT_TRUE(waitUntil([&] { return readPid("child") > 0 && readPid("shell") > 0; }, std::chrono::seconds(20)));

    // terminate() returns only after the application has exited, so the checks below see the state
    // after its shutdown.
    ASSERT_TRUE(terminate(application));
    // Checked without waiting: the shell that ignores SIGTERM and its child must already be gone
    // when the application has exited.
    EXPECT_FALSE(processRunning(readPid("shell")));
    EXPECT_FALSE(processRunning(readPid("child")));
    const QList<DiagnosticEntry> logged = entries();
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_EQ(logged.last().message, QStringLiteral("Varnulo terminated."));
    qsizetype cancelled = -1;
    qsizetype finished = -1;
    // The loop keeps the last index of each message; for a single run, that is the only one.
    for (qsizetype i = 0; i < logged.size(); ++i) {
        if (logged[i].message == QStringLiteral("Action finished with status cancelled.")
            && logged[i].context.value(QStringLiteral("actionName")) == QStringLiteral("Marker")) {
            cancelled = i;
        }
        if (logged[i].message == QStringLiteral("Rule run finished.")) {
            finished = i;
        }
    }
    EXPECT_GE(cancelled, 0) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(finished, cancelled);
    EXPECT_LT(finished, logged.size() - 1);
}

// SIGTERM at any moment of the launch stops it: "Varnulo terminated." is the last line, and no
// capture saves anything after it (the day file's last write is the last write of all).
TEST_F(ApplicationEndToEndTests, ATerminationDuringTheLaunchStopsIt)
{
    writeSettings(0, false);
    // "true" makes any run a no-op, so only the launch itself is exercised.
    writeConfiguration(QStringLiteral("true"));
    const QString logsFolder = m_home.path(QStringLiteral("state/Varnulo/Logs"));
    struct Case {
        const char* name;
        std::function<bool()> ready;
    };
    // after(n) builds a ready function that only waits n ms and reports true.
    const auto after = [](int milliseconds) {
        return [milliseconds] {
            test::spinFor(std::chrono::milliseconds(milliseconds));
            return true;
        };
    };
    // Fixed delays from 0 to 600 ms and two logged points of the launch spread the signal over
    // different moments of the launch.
    const std::vector<Case> cases = {
        {"at once", after(0)},
        {"after 50 ms", after(50)},
        {"after 150 ms", after(150)},
        {"after 300 ms", after(300)},
        {"after 600 ms", after(600)},
        {"once it is launched", [&] { return waitUntil([&] { return messages().contains(QStringLiteral("Varnulo launched.")); }); }},
        {"once the launch capture is done", [&] { return waitUntilRunning(1); }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case starts with an empty log folder, so the checks and waitUntilRunning(1) see
        // only this case's launch.
        QDir(logsFolder).removeRecursively();
        QProcess& application = start();
        // Counted from the moment the process catches SIGTERM (before that it would simply die).
        ASSERT_TRUE(waitUntil([&] { return catchesSigterm(application.processId()); }, std::chrono::seconds(20)));
        ASSERT_TRUE(entry.ready());
        // Exit code 0 after SIGTERM shows that the handler's shutdown ran.
        ASSERT_TRUE(terminate(application));
        const QList<DiagnosticEntry> logged = entries();
        ASSERT_FALSE(logged.isEmpty());
        EXPECT_EQ(logged.last().message, QStringLiteral("Varnulo terminated.")) << messages().join(QLatin1Char('\n')).toStdString();
        // Exactly once, whatever point of the launch the signal hit.
        EXPECT_EQ(messages().count(QStringLiteral("Varnulo terminated.")), 1);
        // indexOf gives -1 when the launch line never came and 0 when it is the first entry; a
        // higher index means something was logged before it.
        EXPECT_LE(messages().indexOf(QStringLiteral("Varnulo launched.")), 0);
        // QDir::Time lists the most recently modified first, so days.first() is the log file
        // written last.
        const QStringList days = QDir(logsFolder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
        ASSERT_FALSE(days.isEmpty());
        const QDateTime lastLine = QFileInfo(logsFolder + QLatin1Char('/') + days.first()).lastModified();
        // Files a launch capture may save. Each one that exists must be no newer than the last log
        // write; the configuration was written by the test before the loop, so it is older anyway.
        for (const char* written : {"data/Varnulo/configuration.json", "data/Varnulo/configuration.backup.json",
                                    "state/Varnulo/DesktopNumbers.json"}) {
            const QFileInfo file(m_home.path(QString::fromUtf8(written)));
            if (file.exists()) {
                EXPECT_LE(file.lastModified(), lastLine) << written;
            }
        }
    }
}

// A lock file left behind, whatever it holds, does not stop a start: only a live instance does.
TEST_F(ApplicationEndToEndTests, ALeftoverLockFileNeverStopsAStart)
{
    writeSettings(0, false);
    writeConfiguration(QStringLiteral("true"));
    // Its reported process number goes into the second case's lock content.
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(gone.waitForFinished(5000));
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty", {}},
        {"a dead process and garbage", QByteArray::number(gone.processId()) + "\n\xff\xfe garbage"},
    };
    // Starts are counted across cases because the log folder keeps earlier launches' entries.
    int launches = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The home's run folder holds Varnulo.lock and may not exist yet.
        QDir().mkpath(m_home.path(QStringLiteral("run")));
        QFile lock(m_home.path(QStringLiteral("run/Varnulo.lock")));
        // Truncate leaves a zero-length file for the empty case.
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(entry.content);
        lock.close();
        QProcess& application = start();
        ASSERT_TRUE(waitUntilRunning(++launches));
        // Still running after its launch capture, so the lock file did not make it exit the way a
        // live instance would.
        EXPECT_EQ(application.state(), QProcess::Running);
        EXPECT_TRUE(terminate(application));
    }
}

// Something other than a file at the settings path or the lock path, or a runtime folder that is
// no folder, neither freezes the start nor passes unnoticed: with the settings the application
// runs on and logs the problem; with the lock it says what is wrong with the path on stderr and in
// the log and exits, never claiming that another instance runs.
TEST_F(ApplicationEndToEndTests, HostileSettingsAndLockPathsNeitherFreezeNorPassUnnoticed)
{
    // Makes a FIFO with mode 0600; the ASSERT returns only from this lambda. Opening a FIFO for
    // reading blocks until a writer appears, which is the freeze this test rules out.
    const auto fifo = [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); };
    // A regular file where a folder is expected.
    const auto regularFile = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    };
    // runs says whether the application must stay up; logged is the message the log must hold
    // either way.
    struct Case {
        const char* name;
        const char* relativePath;
        std::function<void(const QString&)> make;
        bool runs;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"a FIFO as the settings file", "config/Varnulo/Varnulo.conf", fifo, true, "User settings cannot be saved."},
        {"a FIFO as the lock file", "run/Varnulo.lock", fifo, false, "Varnulo cannot start."},
        {"a regular file as the runtime folder", "run", regularFile, false, "Varnulo cannot start."},
    };
    int launches = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString path = m_home.path(QString::fromUtf8(entry.relativePath));
        // The settings file is removed every time, so each start finds no settings and onboarding
        // counts as not done.
        QFile::remove(m_home.path(QStringLiteral("config/Varnulo/Varnulo.conf")));
        // The lock file an earlier start left (it stays, holding only information).
        QFile::remove(m_home.path(QStringLiteral("run/Varnulo.lock")));
        // removeRecursively clears a folder left at the path; mkpath then rebuilds its parent so
        // make() can create the entry.
        QDir(path).removeRecursively();
        QDir().mkpath(QFileInfo(path).path());
        entry.make(path);
        // Started directly, not through start(), because its stderr must be read here and start()
        // forwards it.
        QProcess application;
        application.setProcessEnvironment(environment());
        application.start(QCoreApplication::applicationDirPath() + QStringLiteral("/varnulo"), {});
        ASSERT_TRUE(application.waitForStarted(10000));
        if (entry.runs) {
            // Without onboarding completed (nothing could be read), the launch ends at the onboarding window.
            EXPECT_TRUE(waitUntil([&] { return messages().contains(QString::fromUtf8(entry.logged)); },
                                  std::chrono::seconds(20)));
            // The log folder is kept across cases, so the launch line is counted against a running
            // total.
            ++launches;
            EXPECT_TRUE(waitUntil([&] { return messages().count(QStringLiteral("Varnulo launched.")) == launches; },
                                  std::chrono::seconds(20)));
            EXPECT_TRUE(terminate(application));
        } else {
            // It must exit on its own within 20 s, with code 1.
            ASSERT_TRUE(application.waitForFinished(20000));
            EXPECT_EQ(application.exitCode(), 1);
            const QString said = QString::fromUtf8(application.readAllStandardError());
            // stderr names the offending path and never reports another instance.
            EXPECT_TRUE(said.contains(path)) << said.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("already running"))) << said.toStdString();
            EXPECT_TRUE(messages().contains(QString::fromUtf8(entry.logged)));
        }
        // Removes the FIFO or the regular file, then recreates the run folder with owner-only
        // read, write and search permission for the next case.
        QFile::remove(path);
        QDir().mkpath(m_home.path(QStringLiteral("run")));
        QFile::setPermissions(m_home.path(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// The numbers file is damaged while the configuration still holds managed-space:2 for a
// desktop that is gone, with its rule: whatever desktop comes up, that rule never runs.
TEST_F(ApplicationEndToEndTests, ARetiredDesktopsRuleNeverRunsAfterTheNumbersFileIsDamaged)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> damage;
    };
    const std::vector<Case> cases = {
        {"cut short", [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(R"({"desktops":[{"name":"1","number":1},{"name":"2","num)");
         }},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Removing state/Varnulo also empties its Logs folder, so each case's waitUntilRunning()
        // needs one launch.
        QDir(m_home.path(QStringLiteral("state/Varnulo"))).removeRecursively();
        QDir(m_home.path(QStringLiteral("data/Varnulo"))).removeRecursively();
        QDir().mkpath(m_home.path(QStringLiteral("state/Varnulo")));
        entry.damage(m_home.path(QStringLiteral("state/Varnulo/DesktopNumbers.json")));
        switchTo(0);
        writeSettings(0, false);
        writeConfiguration(QStringLiteral("touch \"$MARKER_DIR/run-$VARNULO_RULE_RUN_ID\""));
        QProcess& application = start();
        ASSERT_TRUE(waitUntilRunning());
        // The damaged file must be set aside at start, whichever damage it has.
        EXPECT_TRUE(messages().contains(QStringLiteral("Unreadable desktop numbers file set aside.")));
        // Counts monitor skips; the baseline below separates this switch's skip from earlier ones.
        const auto skips = [this] {
            const QStringList logged = messages();
            return std::count_if(logged.cbegin(), logged.cend(), [](const QString& message) {
                return message.startsWith(QStringLiteral("Space monitor skipped"));
            });
        };
        const auto skipsBefore = skips();
        switchTo(1);
        // The switch's run has ended: whatever it found, it ran or skipped by now.
        const auto switchRunEnded = [&] {
            const QStringList logged = messages();
            // The logs were emptied for this case, so the first scheduled entry belongs to this
            // switch.
            const qsizetype scheduled = logged.indexOf(QStringLiteral("Automatic rule run scheduled."));
            if (scheduled < 0) {
                // No desktop has a number while the file is set aside: the switch is passed over.
                return skips() > skipsBefore;
            }
            // Any of these entries after the scheduling means the run has ended, whichever way it
            // ended.
            for (qsizetype i = scheduled + 1; i < logged.size(); ++i) {
                const QString& message = logged.at(i);
                if (message == QStringLiteral("Rule run finished.") || message == QStringLiteral("Rule run failed.")
                    || message.startsWith(QStringLiteral("Rule run skipped"))
                    || message.startsWith(QStringLiteral("Automatic rule run skipped"))
                    || message.startsWith(QStringLiteral("Automatic rule run failed"))) {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(waitUntil(switchRunEnded, std::chrono::seconds(20))) << messages().join(QLatin1Char('\n')).toStdString();
        // However the run ended, no marker means the rule of the retired managed-space:2 did not
        // run.
        EXPECT_TRUE(markers().isEmpty());
        ASSERT_TRUE(terminate(application));
    }
}

// A configuration may hold any managed-space number (an import, a hand edit). The next new desktop
// name gets the number above it, which the numbers file keeps exactly, so the next start reads the
// file and " 2 " keeps its rule; where no number with a successor is left, the new name is numbered
// by its position and the log says so.
TEST_F(ApplicationEndToEndTests, ANewNameBesideTheLargestConfiguredNumberLeavesEveryRuleInPlace)
{
    struct Case {
        const char* held;
        const char* newNumber; // none: refused
    };
    // held is the number the extra desktop holds; newNumber is what the new name must get, held
    // plus one, or nullptr when none is expected.
    for (const Case& entry : {Case{"9007199254740991", "9007199254740992"}, Case{"18446744073709551614", nullptr}}) {
        SCOPED_TRACE(entry.held);
        // State, data and run markers are cleared per case; markers are removed by name because
        // only run-* files are counted.
        QDir(m_home.path(QStringLiteral("state/Varnulo"))).removeRecursively();
        QDir(m_home.path(QStringLiteral("data/Varnulo"))).removeRecursively();
        for (const QString& marker : markers()) {
            QFile::remove(m_home.path(QStringLiteral("markers/") + marker));
        }
        // " 1 " to " 3 " were numbered before; " 4 " is new.
        QDir().mkpath(m_home.path(QStringLiteral("state/Varnulo")));
        const QString numbersPath = m_home.path(QStringLiteral("state/Varnulo/DesktopNumbers.json"));
        QFile numbers(numbersPath);
        ASSERT_TRUE(numbers.open(QIODevice::WriteOnly));
        // Three names already numbered, with nextNumber 4.
        numbers.write(R"({"desktops": [{"name": " 1 ", "number": 1}, {"name": " 2 ", "number": 2},
                          {"name": " 3 ", "number": 3}], "nextNumber": 4})");
        numbers.close();
        switchTo(0);
        writeSettings(0, false);
        // Desktop 2's rule plus an unavailable "Imported" desktop holding managed-space:held,
        // appended through moreDesktops.
        writeConfiguration(QStringLiteral("touch \"$MARKER_DIR/run-$VARNULO_RULE_RUN_ID\""), QStringLiteral("shellCommand"),
                           QStringLiteral(R"({"id": {"rawValue": "6C2E7B5F-3A5D-4F1C-8D72-1E7F1C8C3B21"},
  "spaceUUID": {"rawValue": "managed-space:%1"}, "availability": "unavailable", "name": "Imported",
  "mode": "doNothing", "builtInActions": {"dockVisibility": "doNothing", "menuBarVisibility": "doNothing",
  "stageManager": "doNothing", "darkMode": "doNothing", "focus": "doNothing"}, "customActions": []})")
                               .arg(QString::fromLatin1(entry.held)));
        // The first start hands out a number; the second must read the file written by the first
        // and keep " 2 "'s rule.
        for (int launch = 1; launch <= 2; ++launch) {
            SCOPED_TRACE(testing::Message() << "start " << launch);
            QProcess& application = start();
            // Logs are kept between the two starts, so readiness is counted per start.
            ASSERT_TRUE(waitUntilRunning(launch));
            const QStringList logged = messages();
            EXPECT_FALSE(logged.contains(QStringLiteral("Unreadable desktop numbers file set aside.")));
            // Once per start: 0 in the first case, and in the second as many as there have been
            // starts.
            EXPECT_EQ(logged.count(QStringLiteral("No desktop number left.")), entry.newNumber ? 0 : launch);
            QFile file(numbersPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            if (entry.newNumber) {
                // For held 9007199254740991 the file must hold 9007199254740992. The match expects
                // one space after the colon.
                EXPECT_TRUE(text.contains(QByteArray("\"number\": ") + entry.newNumber)) << text.constData();
            }
            switchTo(1);
            // Markers accumulate, one per start.
            ASSERT_TRUE(waitUntil([&] { return markers().size() == launch; }, std::chrono::seconds(20)))
                << messages().join(QLatin1Char('\n')).toStdString();
            ASSERT_TRUE(terminate(application));
            // Back on desktop 0, so the next start's switch is a change.
            switchTo(0);
        }
    }
}

// A hand edit of the configuration made while Varnulo runs is used from the next switch and is
// never written over; one Varnulo cannot use (a misspelt key) is kept under another name and
// logged with its key path, and the rules go on from the backup.
TEST_F(ApplicationEndToEndTests, AHandEditWhileRunningIsUsedOrKeptNeverWrittenOver)
{
    writeSettings(0, false);
    // The marker's prefix and its content, the desktop name, show which version of the
    // configuration the run used.
    writeConfiguration(QStringLiteral("echo \"$VARNULO_DESKTOP_NAME\" > \"$MARKER_DIR/run-old-$VARNULO_RULE_RUN_ID\""));
    QProcess& application = start();
    ASSERT_TRUE(waitUntilRunning());
    const QString primary = m_home.path(QStringLiteral("data/Varnulo/configuration.json"));
    const QString backup = m_home.path(QStringLiteral("data/Varnulo/configuration.backup.json"));
    // Returns an empty array when the file cannot be opened.
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Truncates and rewrites in place; a short write fails the test.
    const auto write = [](const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(data), data.size());
    };

    // Desktop 2 renamed and its command changed, in place, as an editor would.
    QByteArray edited = read(primary);
    // The file the application holds now must still contain both strings, or the replace below
    // would change nothing.
    ASSERT_TRUE(edited.contains("\"Writing\"") && edited.contains("run-old-")) << edited.constData();
    edited.replace("\"Writing\"", "\"HANDEDIT\"").replace("run-old-", "run-new-");
    // Written over the same file, as an editor saving in place would.
    write(primary, edited);
    switchTo(1);
    ASSERT_TRUE(waitUntil([&] { return markers().size() == 1; }, std::chrono::seconds(20)))
        << messages().join(QLatin1Char('\n')).toStdString();
    // echo adds the newline, so the content is the edited name plus "\n".
    EXPECT_TRUE(markers().first().startsWith(QStringLiteral("run-new-")));
    EXPECT_EQ(read(m_home.path(QStringLiteral("markers/") + markers().first())), "HANDEDIT\n");
    EXPECT_TRUE(waitUntil(
        [&] { return messages().contains(QStringLiteral("Configuration file changed outside Varnulo; it is read again.")); },
        std::chrono::seconds(20)));

    // A switch captures and saves both files: both keep the edit. (Adding a desktop with wmctrl would
    // change the window manager that the tests after this one share.)
    const auto refreshes = [&] {
        const QStringList logged = messages();
        return std::count_if(logged.begin(), logged.end(),
                             [](const QString& message) { return message.startsWith(QStringLiteral("Inventory refresh completed")); });
    };
    // Refresh baseline; the switch to desktop 0 must complete at least one more, and that refresh
    // saves both files.
    const auto before = refreshes();
    switchTo(0);
    ASSERT_TRUE(waitUntil([&] { return refreshes() > before; }, std::chrono::seconds(20)))
        << messages().join(QLatin1Char('\n')).toStdString();
    // Both the primary and the backup must hold the hand edit after the save.
    for (const QString& path : {primary, backup}) {
        const QByteArray saved = read(path);
        EXPECT_TRUE(saved.contains("\"HANDEDIT\"") && saved.contains("run-new-")) << path.toStdString() << saved.constData();
    }

    // A misspelt key: the file is set aside with its bytes, the log names the key, the backup rules.
    QByteArray typo = read(primary);
    // Inserts an unknown key before each "command": key; the match needs the key followed directly
    // by a colon.
    typo.replace("\"command\":", "\"workingDirectroy\": \"/srv/app\", \"command\":");
    write(primary, typo);
    switchTo(1);
    // The second run comes from the backup, which holds the edit, so every marker must start with
    // run-new-.
    ASSERT_TRUE(waitUntil([&] { return markers().size() == 2; }, std::chrono::seconds(20)))
        << messages().join(QLatin1Char('\n')).toStdString();
    // The log is written beside the run, on the logger's own thread.
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Unreadable configuration file set aside.")); },
                          std::chrono::seconds(20)))
        << messages().join(QLatin1Char('\n')).toStdString();
    const QList<DiagnosticEntry> logged = entries();
    const auto setAside = std::find_if(logged.begin(), logged.end(), [](const DiagnosticEntry& entry) {
        return entry.message == QStringLiteral("Unreadable configuration file set aside.");
    });
    ASSERT_NE(setAside, logged.end());
    EXPECT_TRUE(setAside->context.value(QStringLiteral("error")).contains(QStringLiteral("workingDirectroy")))
        << setAside->context.value(QStringLiteral("error")).toStdString();
    // The set-aside copy at the logged path holds exactly the bytes written.
    EXPECT_EQ(read(setAside->context.value(QStringLiteral("path"))), typo);
    for (const QString& marker : markers()) {
        EXPECT_TRUE(marker.startsWith(QStringLiteral("run-new-"))) << marker.toStdString();
    }
    ASSERT_TRUE(terminate(application));
}

namespace {

// The managed-space numbers configuration.json holds.
QList<quint64> configuredNumbers(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing or unreadable file gives an empty list, which the invariant check reports as a
        // failure.
        return {};
    }
    QList<quint64> numbers;
    // Matches every quoted managed-space number in the raw text, duplicates included, in file
    // order, without parsing the JSON.
    static const QRegularExpression pattern(QStringLiteral(R"re("managed-space:(\d+)")re"));
    for (auto match = pattern.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();) {
        numbers.append(match.next().captured(1).toULongLong());
    }
    return numbers;
}

// The numbers DesktopNumbers.json holds for names, read through a link.
QHash<QString, quint64> storedNumbers(const QString& path)
{
    QFile file(path);
    QHash<QString, quint64> numbers;
    if (!file.open(QIODevice::ReadOnly)) {
        return numbers;
    }
    // Pairs each name with the number that follows it, allowing only whitespace after the comma. A
    // name seen twice keeps its last number, and QFile reads through a symbolic link.
    static const QRegularExpression pattern(QStringLiteral(R"re("name": "([^"]*)",\s*"number": (\d+))re"));
    for (auto match = pattern.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();) {
        const auto found = match.next();
        numbers.insert(found.captured(1), found.captured(2).toULongLong());
    }
    return numbers;
}

// Every number DesktopNumbers.json holds, for a name or a position, read through a link.
QSet<quint64> allStoredNumbers(const QString& path)
{
    QFile file(path);
    QSet<quint64> numbers;
    if (!file.open(QIODevice::ReadOnly)) {
        return numbers;
    }
    // Only a lowercase "number" right after a quote matches, so "nextNumber" is left out. Example:
    // {"name": " 1 ", "number": 1}], "nextNumber": 5 gives {1}.
    static const QRegularExpression pattern(QStringLiteral(R"re("number": (\d+))re"));
    for (auto match = pattern.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();) {
        numbers.insert(match.next().captured(1).toULongLong());
    }
    return numbers;
}

} // namespace

// What happens to DesktopNumbers.json while Varnulo runs never costs a desktop its rules: deleted,
// it is written again, so desktop 2's rule still runs after a restart; put back after it was set
// aside at the start, it is taken in as it is, also when a desktop is added, and desktop 2's rule
// runs; read-only, a new desktop gets no number it could lose (one failure logged, no
// configuration entry), and gets one once the file can be written. At every step every number
// configuration.json holds is one the numbers file holds.
TEST_F(ApplicationEndToEndTests, TheDesktopNumbersFileKeepsEveryDesktopsRulesWhateverHappensToItWhileRunning)
{
    const QString numbersPath = m_home.path(QStringLiteral("state/Varnulo/DesktopNumbers.json"));
    const QString configurationPath = m_home.path(QStringLiteral("data/Varnulo/configuration.json"));
    QFile seeded(numbersPath);
    // A numbers file must already be in place at this point; its bytes are kept as good, to be
    // written back later.
    ASSERT_TRUE(seeded.open(QIODevice::ReadOnly));
    const QByteArray good = seeded.readAll();
    seeded.close();
    // Restores four desktops on every exit path, including an ASSERT or the GTEST_SKIP below.
    const auto desktopsBack = qScopeGuard([this] {
        QProcess::execute(m_wmctrl, {QStringLiteral("-n"), QStringLiteral("4")});
        waitUntil([this] { return desktopCount() == 4; }, std::chrono::seconds(20));
    });
    // The invariant every block checks: each managed-space number in configuration.json is also in
    // the numbers file.
    const auto everyConfiguredNumberIsStored = [&](const char* when) {
        const QSet<quint64> stored = allStoredNumbers(numbersPath);
        const QList<quint64> numbers = configuredNumbers(configurationPath);
        EXPECT_FALSE(numbers.isEmpty()) << when;
        for (const quint64 number : numbers) {
            EXPECT_TRUE(stored.contains(number)) << when << ": configuration.json holds managed-space:" << number
                                                          << ", which the numbers file does not";
        }
    };
    // Clears configuration, logs and run markers, rewrites the numbers file from numbers, and sets
    // up desktop 2's rule on desktop 0.
    const auto reset = [&](const QByteArray& numbers) {
        QDir(m_home.path(QStringLiteral("data/Varnulo"))).removeRecursively();
        QDir(m_home.path(QStringLiteral("state/Varnulo/Logs"))).removeRecursively();
        for (const QString& marker : markers()) {
            QFile::remove(m_home.path(QStringLiteral("markers/") + marker));
        }
        // Removed first, so a leftover link is replaced by a plain file instead of being written
        // through.
        QFile::remove(numbersPath);
        QFile file(numbersPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(numbers);
        file.close();
        switchTo(0);
        writeSettings(0, false);
        writeConfiguration(QStringLiteral("touch \"$MARKER_DIR/run-$VARNULO_RULE_RUN_ID\""));
    };
    // Markers accumulate, so runs is the expected total. Switching back to 0 makes the next call a
    // change again.
    const auto desktopTwoRuns = [&](int runs) {
        switchTo(1);
        const bool ran = waitUntil([&] { return markers().size() >= runs; }, std::chrono::seconds(20));
        switchTo(0);
        return ran;
    };

    {
        SCOPED_TRACE("deleted while running, then a restart");
        reset(good);
        QProcess& application = start();
        ASSERT_TRUE(waitUntilRunning());
        // Deleted under the running application.
        ASSERT_TRUE(QFile::remove(numbersPath));
        ASSERT_TRUE(desktopTwoRuns(1)) << messages().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(numbersPath); }, std::chrono::seconds(20)))
            << "the numbers file was not written again";
        ASSERT_TRUE(terminate(application));
        // Logs are kept, so the restart's readiness counts two launches.
        QProcess& restarted = start();
        ASSERT_TRUE(waitUntilRunning(2));
        EXPECT_TRUE(desktopTwoRuns(2)) << "desktop 2's rule no longer runs after the restart";
        everyConfiguredNumberIsStored("after the restart");
        ASSERT_TRUE(terminate(restarted));
    }
    {
        SCOPED_TRACE("put back after it was set aside, then a new desktop");
        // Unreadable content, so the start sets the file aside.
        reset("{garbage");
        QProcess& application = start();
        ASSERT_TRUE(waitUntilRunning());
        ASSERT_TRUE(messages().contains(QStringLiteral("Unreadable desktop numbers file set aside.")));
        // Setting the file aside leaves nothing at the path.
        EXPECT_FALSE(QFileInfo::exists(numbersPath)) << "something took the place of the file set aside";
        // No number is handed out meanwhile, so configuration.json gains no entry for one.
        EXPECT_EQ(configuredNumbers(configurationPath), QList<quint64>{2});
        // The good file is put back while the application runs.
        QFile putBack(numbersPath);
        ASSERT_TRUE(putBack.open(QIODevice::WriteOnly));
        putBack.write(good);
        putBack.close();
        // A fifth desktop comes in together with the file put back.
        ASSERT_EQ(QProcess::execute(m_wmctrl, {QStringLiteral("-n"), QStringLiteral("5")}), 0);
        ASSERT_TRUE(waitUntil([&] { return desktopCount() == 5; }, std::chrono::seconds(20)));
        // The switch's capture takes in what was put back, with the new desktop.
        EXPECT_TRUE(desktopTwoRuns(1)) << messages().join(QLatin1Char('\n')).toStdString();
        // The names " 1 " to " 4 " must keep the numbers 1 to 4 from the good file.
        const QHash<QString, quint64> stored = storedNumbers(numbersPath);
        for (int desktop = 1; desktop <= 4; ++desktop) {
            EXPECT_EQ(stored.value(QStringLiteral(" %1 ").arg(desktop)), quint64(desktop)) << "the file put back was written over";
        }
        everyConfiguredNumberIsStored("after the file was put back");
        ASSERT_TRUE(terminate(application));
        // Back to four desktops for the next block.
        QProcess::execute(m_wmctrl, {QStringLiteral("-n"), QStringLiteral("4")});
        ASSERT_TRUE(waitUntil([this] { return desktopCount() == 4; }, std::chrono::seconds(20)));
    }
    {
        SCOPED_TRACE("read-only, then a new desktop, then restarts");
        // The file is a link into a read-only folder that knows only the first four desktops.
        reset({});
        // The real file lives in this folder, which is mounted read-only below; numbersPath
        // becomes a link to it.
        const QString kept = m_home.path(QStringLiteral("numbers"));
        ASSERT_TRUE(QDir().mkpath(kept));
        QFile::remove(numbersPath);
        QFile file(kept + QStringLiteral("/DesktopNumbers.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"desktops": [{"name": " 1 ", "number": 1}, {"name": " 2 ", "number": 2},
                       {"name": " 3 ", "number": 3}, {"name": " 4 ", "number": 4}], "nextNumber": 5})");
        file.close();
        ASSERT_TRUE(QFile::link(kept + QStringLiteral("/DesktopNumbers.json"), numbersPath));
        // If the read-only mount cannot be made, the test is skipped at this point with the reason
        // given.
        test::ScratchMount readOnly = test::ScratchMount::readOnly(kept);
        if (!readOnly.isMounted()) {
            GTEST_SKIP() << readOnly.reason().toStdString();
        }
        int launches = 0;
        // Two starts while the file cannot be written, counting launches and markers across both.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(testing::Message() << "start " << run + 1 << " while it cannot be written");
            QProcess& application = start();
            ASSERT_TRUE(waitUntilRunning(++launches));
            ASSERT_EQ(QProcess::execute(m_wmctrl, {QStringLiteral("-n"), QStringLiteral("5")}), 0);
            ASSERT_TRUE(waitUntil([&] { return desktopCount() == 5; }, std::chrono::seconds(20)));
            ASSERT_TRUE(desktopTwoRuns(run + 1)) << messages().join(QLatin1Char('\n')).toStdString();
            // Visiting the fifth desktop (index 4) gives it the chance to ask for a number.
            switchTo(4);
            switchTo(0);
            // Logs are kept across starts, so run + 1 means one failure line per start.
            EXPECT_EQ(messages().count(QStringLiteral("Desktop numbers could not be saved.")), run + 1) << "said once per start";
            everyConfiguredNumberIsStored("while it cannot be written");
            // No number 5 may reach the configuration while the file cannot store it.
            EXPECT_FALSE(configuredNumbers(configurationPath).contains(5));
            ASSERT_TRUE(terminate(application));
            // The application must not replace the link with a file of its own.
            EXPECT_TRUE(QFileInfo(numbersPath).isSymLink());
            QProcess::execute(m_wmctrl, {QStringLiteral("-n"), QStringLiteral("4")});
            ASSERT_TRUE(waitUntil([this] { return desktopCount() == 4; }, std::chrono::seconds(20)));
        }
        // Writable again; the third start must finally number the fifth desktop.
        readOnly.unmount();
        SCOPED_TRACE("writable again");
        QProcess& application = start();
        ASSERT_TRUE(waitUntilRunning(++launches));
        ASSERT_EQ(QProcess::execute(m_wmctrl, {QStringLiteral("-n"), QStringLiteral("5")}), 0);
        ASSERT_TRUE(waitUntil([&] { return desktopCount() == 5; }, std::chrono::seconds(20)));
        EXPECT_TRUE(desktopTwoRuns(3));
        // Polled because the number can reach the configuration after the run's marker.
        ASSERT_TRUE(waitUntil([&] { return configuredNumbers(configurationPath).contains(5); }, std::chrono::seconds(20)))
            << "the new desktop never got its number";
        EXPECT_TRUE(allStoredNumbers(numbersPath).contains(5u)) << "the new desktop's number was not stored";
        EXPECT_TRUE(QFileInfo(numbersPath).isSymLink()) << "the link was replaced";
        everyConfiguredNumberIsStored("once it can be written");
        ASSERT_TRUE(terminate(application));
    }
}

TEST_F(ApplicationEndToEndTests, InstalledProgramFindsItsStandInsUnderLibexec)
{
    const QString prefix = m_home.path(QStringLiteral("prefix"));
    QProcess install;
    // Merged channels, so a failure shows all of cmake's output.
    install.setProcessChannelMode(QProcess::MergedChannels);
    // Installs the build folder named by VARNULO_TEST_BUILD_DIR into a prefix inside the home,
    // with a 120 s limit.
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(VARNULO_TEST_BUILD_DIR),
                                            QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    // Each installed file is checked on its own, and a missing one is named in the failure.
    for (const char* path : {"bin/varnulo", "libexec/varnulo/varnulo-osascript", "libexec/varnulo/varnulo-defaults",
                             "libexec/varnulo/varnulo-shortcuts", "share/applications/varnulo.desktop",
                             "share/icons/hicolor/scalable/apps/varnulo.svg"}) {
        EXPECT_TRUE(QFileInfo::exists(prefix + QLatin1Char('/') + QString::fromUtf8(path))) << path;
    }
    // Nothing beside the installed program: the stand-ins can only come from libexec.
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/bin/varnulo-shortcuts")));

    writeSettings(0, false);
    // The shortcuts stand-in knows no such shortcut and says so with its own exit status; without
    // it the action could not be launched at all.
    writeConfiguration(QStringLiteral("Varnulo Install Check"), QStringLiteral("shortcut"));
    // Runs the installed copy, whose helper programs can only be found under libexec.
    QProcess& application = start(prefix + QStringLiteral("/bin/varnulo"));
    ASSERT_TRUE(waitUntilRunning());
    switchTo(1);
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Rule run finished.")); },
                          std::chrono::seconds(20)))
        << messages().join(QLatin1Char('\n')).toStdString();
    QStringList actionMessages;
    for (const DiagnosticEntry& entry : entries()) {
        // The custom action's entry; the built-in ones do nothing here.
        const QString userMessage = entry.context.value(QStringLiteral("userMessage"));
        // Only action results whose user message names the Marker action or a shortcut are kept.
        if (entry.message.startsWith(QStringLiteral("Action finished with status"))
            && (userMessage.contains(QStringLiteral("Marker")) || userMessage.contains(QStringLiteral("Shortcut")))) {
            actionMessages.append(userMessage);
        }
    }
    // Exactly one such result must exist; a run without it, or with more, is printed in full.
    ASSERT_EQ(actionMessages.size(), 1) << actionMessages.join(QLatin1Char('\n')).toStdString();
    // "exit code" shows the shortcuts program ran and reported its own status; "could not be
    // launched" would mean it was never found.
    EXPECT_TRUE(actionMessages.first().contains(QStringLiteral("exit code"))) << actionMessages.first().toStdString();
    EXPECT_FALSE(actionMessages.first().contains(QStringLiteral("could not be launched")));
    EXPECT_TRUE(terminate(application));
}

} // namespace
} // namespace varnulo

namespace varnulo {
namespace {

// Ways the application can be made to end, each driven in the test body below.
enum class WayOut { trayQuit, ctrlQInAWindow, sigterm, sigint, sighup, displayLost, displayLostDuringLaunch };
// What the application is busy with when the way out comes.
enum class Activity { idle, ruleRunIgnoringSigterm, demoRestoring };

struct WayOutCase {
    std::string name;
    WayOut wayOut;
    Activity activity;
    // QT_NO_GLIB set for the application, which asks Qt for its event loop without GLib.
    bool withoutGlib = false;
    // gtest prints a parameter through PrintTo; printing the name alone keeps failure output
    // readable.
    friend void PrintTo(const WayOutCase& value, std::ostream* out) { *out << value.name; }
};

// 7 ways out times 3 activities give 21 cases; each display case also gets a QT_NO_GLIB copy, 2
// times 3, for 27 in all. Names are concatenated, as in "sigintDuringARunIgnoringSigterm" or
// "displayLostIdleWithQtNoGlib".
std::vector<WayOutCase> everyWayOut()
{
    const std::pair<WayOut, const char*> waysOut[] = {
        {WayOut::trayQuit, "trayQuit"},       {WayOut::ctrlQInAWindow, "ctrlQInAWindow"},
        {WayOut::sigterm, "sigterm"},         {WayOut::sigint, "sigint"},
        {WayOut::sighup, "sighup"},           {WayOut::displayLost, "displayLost"},
        {WayOut::displayLostDuringLaunch, "displayLostDuringLaunch"},
    };
    const std::pair<Activity, const char*> activities[] = {
        {Activity::idle, "Idle"},
        {Activity::ruleRunIgnoringSigterm, "DuringARunIgnoringSigterm"},
        {Activity::demoRestoring, "WhileTheDemoRestores"},
    };
    std::vector<WayOutCase> cases;
    for (const auto& [wayOut, wayOutName] : waysOut) {
        for (const auto& [activity, activityName] : activities) {
            cases.push_back({std::string(wayOutName) + activityName, wayOut, activity});
            if (wayOut == WayOut::displayLost || wayOut == WayOut::displayLostDuringLaunch) {
                cases.push_back({std::string(wayOutName) + activityName + "WithQtNoGlib", wayOut, activity, true});
            }
        }
    }
    return cases;
}

// Adds X window handling through xdotool and xkill, a helper-program copy that answers slowly, and
// a /proc scan for leftover processes.
class EveryWayOut : public ApplicationEndToEndTests, public ::testing::WithParamInterface<WayOutCase> {
protected:
    // Waits up to 10 s and returns trimmed stdout, which is empty when the program could not run.
    QString run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // Empty when xdotool is not installed.
    QString xdotool() const { return QStandardPaths::findExecutable(QStringLiteral("xdotool")); }

    // The application's windows: the tray icon's (small) or the one with the given title.
    QString applicationWindow(const QString& title = QString()) const
    {
        // Visible windows whose class name is varnulo, one window id per line.
        const QStringList windows = run(xdotool(), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--classname"), QStringLiteral("varnulo")})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& window : windows) {
            const QString name = run(xdotool(), {QStringLiteral("getwindowname"), window});
            const QString geometry = run(xdotool(), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
            // A width of 0 to 64 followed by a newline counts as small. "WIDTH=22\n" matches;
            // "WIDTH=640\n" does not, because a 0 follows the 64.
            const bool small = geometry.contains(QRegularExpression(QStringLiteral("WIDTH=([0-9]|[1-5][0-9]|6[0-4])\\n")));
            // With no title, the first small window is taken as the tray icon; with a title, the
            // first window whose name equals it.
            if (title.isEmpty() ? small : name == title) {
                return window;
            }
        }
        return {};
    }

    void chooseFromTrayMenu(const QStringList& keys) const
    {
        QString tray;
        // Waits up to 20 s for the tray icon to appear.
        ASSERT_TRUE(waitUntil([&] { return !(tray = applicationWindow()).isEmpty(); }, std::chrono::seconds(20)));
        // Clicks 4 pixels into the tray icon to open its menu.
        QProcess::execute(xdotool(), {QStringLiteral("mousemove"), QStringLiteral("--window"), tray, QStringLiteral("4"),
                                      QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("1")});
        // 600 ms for the menu to show before the keys are sent.
        test::spinFor(std::chrono::milliseconds(600));
        QProcess::execute(xdotool(), QStringList{QStringLiteral("key")} + keys);
    }

    void pressIn(const QString& window, const QString& key) const
    {
        // --sync returns once the window is active, so the key reaches it; --clearmodifiers
        // releases held modifiers while the key is sent.
        QProcess::execute(xdotool(), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        QProcess::execute(xdotool(), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
    }

    void endOnlyTheApplicationsDisplayConnection(const QString& window) const
    {
        // xdotool prints decimal ids and xkill -id takes hexadecimal: 4194305 becomes 0x400001.
        // xkill closes the X connection of the client owning the window, leaving the X server and
        // other clients running.
        QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("xkill")),
                          {QStringLiteral("-id"), QStringLiteral("0x%1").arg(window.toULongLong(), 0, 16)});
    }

    // A copy of the application whose osascript stand-in takes its time, so that putting the
    // demo's settings back is still under way when the way out comes.
    QString applicationWithSlowSystemEvents() const
    {
        const QDir built(QCoreApplication::applicationDirPath());
        const QString folder = m_home.path(QStringLiteral("program"));
        QDir().mkpath(folder);
        const QString program = folder + QStringLiteral("/varnulo");
        // A hard link first; if it fails, for instance across file systems, the binary is copied.
        if (::link(QFile::encodeName(built.filePath(QStringLiteral("varnulo"))).constData(),
                   QFile::encodeName(program).constData())
            != 0) {
            EXPECT_TRUE(QFile::copy(built.filePath(QStringLiteral("varnulo")), program));
        }
        // This script takes the place of varnulo-osascript beside the copy: it waits 0.4 s before
        // running the built one.
        QFile script(folder + QStringLiteral("/varnulo-osascript"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // Started through the application's links, it keeps the name it was started by, which
        // the stand-in finds its settings beside.
        script.write("#!/bin/bash\nsleep 0.4\nexec -a \"$0\" '" + QFile::encodeName(built.filePath(QStringLiteral("varnulo-osascript")))
                     + "' \"$@\"\n");
        script.close();
        // Owner read, write and execute, so the copy can run it.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The other two helper programs are linked beside the copy unchanged.
        for (const char* tool : {"varnulo-defaults", "varnulo-shortcuts"}) {
            QFile::link(built.filePath(QString::fromUtf8(tool)), folder + QLatin1Char('/') + QString::fromUtf8(tool));
        }
        return program;
    }

    // Onboarding left undone, so the start shows the welcome window that the demo path in the test
    // body waits for.
    void writeOnboardingPending() const
    {
        QSettings settings(m_home.path(QStringLiteral("config/Varnulo/Varnulo.conf")), QSettings::IniFormat);
        UserSettings values;
        values.onboardingCompleted = false;
        values.crashReportingEnabled = false;
        UserDefaultsSettingsStore(&settings).saveSettings(values);
        settings.sync();
    }

    // Returns 0 while the file is missing or holds no number.
    qint64 readPid(const char* name) const
    {
        QFile file(m_home.path(QStringLiteral("markers/") + QString::fromUtf8(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

    // Processes whose command line names a path of the application's private home: its actions'
    // shells and the stand-ins it started.
    QList<qint64> processesOfTheHome() const
    {
        QList<qint64> found;
        // The home path as bytes, to match against raw command lines.
        const QByteArray home = QFile::encodeName(m_home.path(QString()));
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
            // Non-numeric /proc entries and the test process itself are skipped. cmdline holds
            // NUL-separated arguments, and contains() searches the raw bytes.
            if (numeric && pid != QCoreApplication::applicationPid() && commandLine.open(QIODevice::ReadOnly)
                && commandLine.readAll().contains(home) && processRunning(pid)) {
                found.append(pid);
            }
        }
        return found;
    }
};

// Every way out ends the log truthfully: the cancelled run's result and "Rule run finished.", or
// the demo's restore, come before "Varnulo terminated.", which is the last line, and no child of
// the application is left; losing the display also when QT_NO_GLIB is set.
TEST_P(EveryWayOut, EndsTheLogTruthfullyAndLeavesNoChild)
{
    const WayOutCase& tested = GetParam();
    const bool duringLaunch = tested.wayOut == WayOut::displayLostDuringLaunch;
    // The built binary, unless the demo case swaps in the slow copy.
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/varnulo");
    QString window; // the window a way out needs, if any

    switch (tested.activity) {
    case Activity::idle:
        writeSettings(0, false);
        writeConfiguration(QStringLiteral("true"));
        break;
    // The same action as in the quit-during-a-run test: a shell and a child that both ignore
    // SIGTERM.
    case Activity::ruleRunIgnoringSigterm:
        writeSettings(0, false);
        // zsh lets its background jobs take SIGTERM again: the child ignores it itself, and the
        // shell, ignoring it too, keeps going until SIGKILL.
        writeConfiguration(QStringLiteral("bash -c \"trap '' TERM; echo \\$\\$ > '$MARKER_DIR/child'; exec sleep 300\" & "
                                          "trap '' TERM; echo $$ > \"$MARKER_DIR/shell\"; while :; do sleep 0.2; done"));
        break;
    case Activity::demoRestoring:
        program = applicationWithSlowSystemEvents();
        // During launch, a saved demo state makes the launch restore two settings first; otherwise
        // onboarding is left pending so the demo can be started by hand.
        if (duringLaunch) {
            // An earlier run's demo still owes two settings: the launch puts them back first.
            writeSettings(0, false);
            QDir().mkpath(m_home.path(QStringLiteral("state/Varnulo")));
            QFile owed(m_home.path(QStringLiteral("state/Varnulo/OnboardingSpaceDemoState.json")));
            ASSERT_TRUE(owed.open(QIODevice::WriteOnly));
            owed.write(R"({"darkModeEnabled":false,"dockAutohide":false})");
        } else {
            writeOnboardingPending();
        }
        break;
    }

    QProcessEnvironment more;
    if (tested.withoutGlib) {
        // Only the display cases' QT_NO_GLIB copies set this variable.
        more.insert(QStringLiteral("QT_NO_GLIB"), QStringLiteral("1"));
    }
    QProcess& application = start(program, more);
    // The pid is taken at once; the signal cases send to it.
    const qint64 applicationPid = application.processId();
    if (duringLaunch) {
        if (tested.activity == Activity::demoRestoring) {
            // With the slow helper program, the launch's restore is still under way when the
            // launch line appears.
            ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Varnulo launched.")); },
                                  std::chrono::seconds(30)));
        }
        // As soon as the application shows anything, while its launch still runs.
        ASSERT_TRUE(waitUntil([&] { return !(window = applicationWindow()).isEmpty(); }, std::chrono::seconds(30)));
    } else if (tested.activity == Activity::demoRestoring) {
        // The welcome window shows because onboarding is pending; Return starts the demo.
        ASSERT_TRUE(waitUntil([&] { return !(window = applicationWindow(QStringLiteral("Welcome to Varnulo"))).isEmpty(); },
                              std::chrono::seconds(30)));
        pressIn(window, QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Onboarding Spaces demo started.")); },
                              std::chrono::seconds(40)))
            << messages().join(QLatin1Char('\n')).toStdString();
        // A switch makes the demo apply its profile, which later has to be restored.
        switchTo(1);
        ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Onboarding Spaces demo profile applied.")); },
                              std::chrono::seconds(40)))
            << messages().join(QLatin1Char('\n')).toStdString();
    } else {
        ASSERT_TRUE(waitUntilRunning());
        if (tested.activity == Activity::ruleRunIgnoringSigterm) {
            // A switch starts the run; both pids are known once its action is under way.
            switchTo(1);
            ASSERT_TRUE(waitUntil([&] { return readPid("child") > 0 && readPid("shell") > 0; }, std::chrono::seconds(20)));
        }
    }

    switch (tested.wayOut) {
    case WayOut::trayQuit:
        // The keys pick the entry that ends the application.
        chooseFromTrayMenu({QStringLiteral("Up"), QStringLiteral("Return")});
        break;
    case WayOut::ctrlQInAWindow:
        // Without a window yet, the settings window is opened from the tray menu so that ctrl+q
        // has a window to go to.
        if (window.isEmpty()) {
            chooseFromTrayMenu({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
            ASSERT_TRUE(waitUntil([&] { return !(window = applicationWindow(QStringLiteral("Varnulo Settings"))).isEmpty(); },
                                  std::chrono::seconds(30)));
        }
        pressIn(window, QStringLiteral("ctrl+q"));
        break;
    case WayOut::sigterm:
        ::kill(static_cast<pid_t>(applicationPid), SIGTERM);
        break;
    case WayOut::sigint:
        ::kill(static_cast<pid_t>(applicationPid), SIGINT);
        break;
    case WayOut::sighup:
        ::kill(static_cast<pid_t>(applicationPid), SIGHUP);
        break;
    case WayOut::displayLost:
    case WayOut::displayLostDuringLaunch:
        // With no window yet, the tray icon's window is used; either way only the application's
        // own connection ends.
        endOnlyTheApplicationsDisplayConnection(window.isEmpty() ? applicationWindow() : window);
        break;
    }
    // Up to 60 s for any way out, and NormalExit rules out a crash; the exit code is not checked.
    ASSERT_TRUE(application.waitForFinished(60000)) << "the application did not end";
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);

    const QList<DiagnosticEntry> logged = entries();
    const QString log = messages().join(QLatin1Char('\n'));
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_EQ(logged.last().message, QStringLiteral("Varnulo terminated.")) << log.toStdString();
    EXPECT_EQ(messages().count(QStringLiteral("Varnulo terminated.")), 1) << log.toStdString();
    // Losing the display must be logged, including during the launch.
    if (tested.wayOut == WayOut::displayLost || duringLaunch) {
        EXPECT_TRUE(messages().contains(QStringLiteral("The X display went away."))) << log.toStdString();
    }
    // Scans from the end, returning the index of the last match or -1.
    const auto lastIndexOf = [&](const std::function<bool(const DiagnosticEntry&)>& matches) {
        for (qsizetype i = logged.size() - 1; i >= 0; --i) {
            if (matches(logged[i])) {
                return i;
            }
        }
        return qsizetype(-1);
    };
    // During the launch no run has started, so there is no action result to check.
    if (tested.activity == Activity::ruleRunIgnoringSigterm && !duringLaunch) {
        const qsizetype cancelled = lastIndexOf([](const DiagnosticEntry& entry) {
            return entry.message == QStringLiteral("Action finished with status cancelled.")
                && entry.context.value(QStringLiteral("actionName")) == QStringLiteral("Marker");
        });
        const qsizetype finished =
            lastIndexOf([](const DiagnosticEntry& entry) { return entry.message == QStringLiteral("Rule run finished."); });
        EXPECT_GE(cancelled, 0) << log.toStdString();
        EXPECT_GT(finished, cancelled) << log.toStdString();
    }
    if (tested.activity == Activity::demoRestoring) {
        // Both the launch's restore of what an earlier demo owed and the stop of a running demo.
        EXPECT_GE(lastIndexOf([](const DiagnosticEntry& entry) {
                      return entry.message == QStringLiteral("Onboarding Spaces demo restored previous system settings.");
                  }),
                  0)
            << log.toStdString();
    }

    // No child is left: the action's shell and its child, the stand-ins.
    for (const char* name : {"shell", "child"}) {
        // Surviving pids fail the test and are killed, so they do not carry into the next case.
        if (const qint64 pid = readPid(name); pid > 0) {
            EXPECT_FALSE(processRunning(pid)) << name;
            if (processRunning(pid)) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    }
    // Nothing whose command line names the home may be left, including the slow script's
    // processes.
    EXPECT_EQ(processesOfTheHome(), QList<qint64>());
}

// Each case's name becomes its test name; the names hold only letters, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Application, EveryWayOut, ::testing::ValuesIn(everyWayOut()),
                         [](const ::testing::TestParamInfo<WayOutCase>& info) { return info.param.name; });

} // namespace
} // namespace varnulo
