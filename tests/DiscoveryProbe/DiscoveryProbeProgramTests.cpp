// The probe program as a developer uses it: commands in on standard input or as arguments, lines
// out on standard output, on the test session's display and bus.

#include "Platform/Tools/HostToolPaths.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnulo::test;
using namespace std::chrono_literals;

namespace {

// The probe's executable name, looked up beside the test binary.
constexpr auto probeName = "varnulo-discovery-probe";

// A folder holding the probe and, when asked, the stand-in programs with a settings file that
// keeps their simulated preferences inside the folder; plus a fresh home folder.
class ProbeSandbox {
public:
    // With stand-ins: links to them beside the probe and a settings file naming this folder's
    // preferences. Without: the probe alone, linked (it finds the application's stand-ins through
    // the links in the application's state folder) or copied (no stand-in is reachable at all).
    // `slowToStart`: the osascript stand-in is a wrapper that notes each run with its script and,
    // once `setStartDelay` asked for it, waits before the stand-in's own code runs, as a loaded
    // machine makes it.
    explicit ProbeSandbox(bool withStandIns, bool copyProbe = false, bool slowToStart = false)
    {
        const QDir built(QCoreApplication::applicationDirPath());
        const QDir tools(m_tools.path());
        const QString builtProbe = built.filePath(QLatin1String(probeName));
        // m_valid collects the result of every setup step, so any failed copy, link or write
        // leaves the sandbox invalid for the test's isValid assertion.
        m_valid = m_tools.isValid() && m_home.isValid()
            && (copyProbe ? QFile::copy(builtProbe, tools.filePath(QLatin1String(probeName)))
                          : QFile::link(builtProbe, tools.filePath(QLatin1String(probeName))));
        if (withStandIns) {
            for (const char* name : {"varnulo-osascript", "varnulo-defaults", "varnulo-shortcuts"}) {
                if (slowToStart && QLatin1String(name) == QLatin1String("varnulo-osascript")) {
                    QFile wrapper(tools.filePath(QLatin1String(name)));
                    const QString script = QStringLiteral("#!/bin/bash\nctl='%1'\necho \"$$ $*\" >> \"$ctl/starts\"\n"
                                                          "[ -e \"$ctl/delay\" ] && sleep \"$(cat \"$ctl/delay\")\"\n"
                                                          "exec -a \"$0\" '%2' \"$@\"\n")
                                               .arg(m_tools.path(), built.filePath(QLatin1String(name)));
                    m_valid = m_valid && wrapper.open(QIODevice::WriteOnly) && wrapper.write(script.toUtf8()) > 0;
                    wrapper.close();
                    // Owner-only permissions with the execute bit, so the wrapper can be run
                    // directly.
                    m_valid = m_valid && wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                    continue;
                }
                m_valid = m_valid && QFile::link(built.filePath(QLatin1String(name)), tools.filePath(QLatin1String(name)));
            }
            // Created up front so a shortcuts listing finds a folder even before any shortcut is
            // added.
            QDir().mkpath(shortcutsFolder());
            QFile settings(tools.filePath(QStringLiteral("varnulo-tools.json")));
            // Both paths lie inside the tools folder, which is a temporary folder that is removed
            // with the sandbox.
            const QJsonObject object{{QStringLiteral("preferencesFile"), preferencesFile()},
                                     {QStringLiteral("shortcutsFolder"), shortcutsFolder()}};
            m_valid = m_valid && settings.open(QIODevice::WriteOnly) && settings.write(QJsonDocument(object).toJson()) > 0;
        }
    }

    bool isValid() const { return m_valid; }
    void setStartDelay(double seconds) const
    {
        // The wrapper reads this file on every start, so a delay set now applies to later
        // osascript runs only.
        QFile file(QDir(m_tools.path()).filePath(QStringLiteral("delay")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(seconds));
        }
    }
    // Removing the file makes later starts immediate again.
    void clearStartDelay() const { QFile::remove(QDir(m_tools.path()).filePath(QStringLiteral("delay"))); }
    // Each osascript run so far: "<pid> <arguments>".
    QStringList osascriptRuns() const
    {
        QFile file(QDir(m_tools.path()).filePath(QStringLiteral("starts")));
        // SkipEmptyParts drops the empty part after the last newline; with no file yet, the list
        // is empty.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                              : QStringList();
    }
    QString program() const { return QDir(m_tools.path()).filePath(QLatin1String(probeName)); }
    QString preferencesFile() const { return QDir(m_tools.path()).filePath(QStringLiteral("state/SimulatedPreferences.json")); }
    QString shortcutsFolder() const { return QDir(m_tools.path()).filePath(QStringLiteral("Shortcuts")); }
    QString home() const { return m_home.path(); }
    // Lies under the XDG_STATE_HOME that environment() sets, so each sandbox has its own
    // pending-restore record.
    QString pendingRestoreFile() const { return home() + QStringLiteral("/.state/Varnulo/DiscoveryProbePendingRestore.json"); }

    void addShortcut(const QString& name) const
    {
        // Each shortcut is an executable script in the shortcuts folder, named after the shortcut.
        QFile file(QDir(shortcutsFolder()).filePath(name));
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\necho ran\n");
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    QProcessEnvironment environment(bool withDisplay) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME and the XDG config and state folders point into the temporary home, so the probe's
        // settings file and pending record never touch the real user's.
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home() + QStringLiteral("/.state"));
        // QT_QPA_PLATFORM is forced to xcb, so the probe uses an X display when one is given.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!withDisplay) {
            // Both variables are dropped, so the probe has no display to connect to.
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        return environment;
    }

private:
    QTemporaryDir m_tools;
    // A separate temporary home, removed with the sandbox like the tools folder.
    QTemporaryDir m_home;
    bool m_valid = false;
};

// One run of the probe with its output split into messages (the text after " | ").
class ProbeRun {
public:
    ProbeRun(const ProbeSandbox& sandbox, bool withDisplay, const QStringList& arguments = {})
    {
        // The environment is taken at construction, so a DISPLAY changed afterwards no longer
        // reaches this run.
        m_process.setProcessEnvironment(sandbox.environment(withDisplay));
        m_process.setProgram(sandbox.program());
        m_process.setArguments(arguments);
        m_process.start();
        // Waits up to 10 s for the process to start; tests assert started() before using the run.
        m_started = m_process.waitForStarted(10000);
    }
    ~ProbeRun()
    {
        // A probe still running at the end is killed and waited for, so no run outlives its test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool started() const { return m_started; }
    // Commands stay buffered on the probe's input until endInput closes it or the probe reads
    // them.
    void send(const QByteArray& input) { m_process.write(input); }
    void endInput() { m_process.closeWriteChannel(); }
    // Sends the signal to the probe's own pid only, not to its process group.
    void interrupt(int signalNumber = SIGINT) { ::kill(static_cast<pid_t>(m_process.processId()), signalNumber); }

    bool waitForLine(const QString& prefix, std::chrono::milliseconds timeout = 30s)
    {
        return waitUntil(
            [&] {
                // collect() runs on every poll, so output is read while waiting and the probe
                // never blocks on a full pipe.
                collect();
                return std::any_of(m_messages.cbegin(), m_messages.cend(), [&](const QString& m) { return m.startsWith(prefix); });
            },
            timeout);
    }

    // Waits for the end; false when it did not end by itself.
    bool finish(std::chrono::milliseconds timeout = 60s)
    {
        // waitForFinished returns false on timeout. A probe ended by a signal finishes with
        // CrashExit, so finish also returns false for it.
        const bool ended = m_process.waitForFinished(static_cast<int>(timeout.count()));
        collect();
        return ended && m_process.exitStatus() == QProcess::NormalExit;
    }
    // Meaningful only after a normal exit.
    int exitCode() const { return m_process.exitCode(); }

    const QStringList& lines() const { return m_lines; }
    const QStringList& messages() const { return m_messages; }
    QStringList messagesStartingWith(const QString& prefix) const
    {
        QStringList matching;
        for (const QString& message : m_messages) {
            if (message.startsWith(prefix)) {
                matching.append(message);
            }
        }
        return matching;
    }
    qsizetype indexOf(const QString& prefix) const
    {
        for (qsizetype i = 0; i < m_messages.size(); ++i) {
            if (m_messages.at(i).startsWith(prefix)) {
                return i;
            }
        }
        return -1;
    }
    // Puts both streams into one text for failure messages.
    QString transcript() const { return m_lines.join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr:\n") + m_errors; }

private:
    void collect()
    {
        // Bytes after the last newline stay in m_pending until the rest of the line arrives.
        m_pending.append(m_process.readAllStandardOutput());
        m_errors.append(QString::fromUtf8(m_process.readAllStandardError()));
        qsizetype newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(newline));
            m_pending.remove(0, newline + 1);
            m_lines.append(line);
            const qsizetype bar = line.indexOf(QStringLiteral(" | "));
            // The message is the text after the first " | ": "[VarnuloDiscovery]
            // 2026-03-04T04:06:07.089Z | hello" gives "hello". A line without " | " is kept whole.
            m_messages.append(bar >= 0 ? line.mid(bar + 3) : line);
        }
    }

    QProcess m_process;
    bool m_started = false;
    QByteArray m_pending;
    QStringList m_lines;
    QStringList m_messages;
    QString m_errors;
};

bool haveDisplay()
{
    // A display counts as present only when DISPLAY is set; WAYLAND_DISPLAY is not consulted.
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

QString commandLine(const ProbeRun& run, const QString& label)
{
    // The first "Command[label]" result line, or an empty string when that command was never
    // logged.
    const QStringList lines = run.messagesStartingWith(QStringLiteral("Command[") + label + QLatin1Char(']'));
    return lines.isEmpty() ? QString() : lines.first();
}

} // namespace

TEST(DiscoveryProbeProgram, EveryLineHasThePrefixAUtcStampAndTheMessage)
{
    ProbeSandbox sandbox(true);
    ASSERT_TRUE(sandbox.isValid());
    // The "start" argument runs first. Then the input sends the start alias again, a blank line,
    // and an unknown command holding an ESC sequence.
    ProbeRun run(sandbox, haveDisplay(), {QStringLiteral("start")});
    ASSERT_TRUE(run.started());
    run.send("startDiscoveryFromMenu\n\nbogus\x1b[2J\n");
    run.endInput();
    // Closing the input lets the probe end by itself.
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
    EXPECT_EQ(run.exitCode(), 0);
    // The blank line yields no message, and the second start only reports that discovery is
    // already running. The unknown command is echoed with its ESC escaped before the list of
    // commands.
    EXPECT_EQ(run.messages(),
              (QStringList{QStringLiteral("========== START =========="),
                           QStringLiteral("Discovery prototype started from the debug menu. Safe probes and mutating probes remain "
                                          "debug-only."),
                           QStringLiteral("Discovery prototype already running."),
                           QStringLiteral("Unknown command: bogus\\u001B[2J. Commands: start (startDiscoveryFromMenu), safe "
                                          "(runSafeProbesFromMenu), internal (runInternalDiagnosticsFromMenu), mutating "
                                          "(runMutatingProbesFromMenu), accessibility (promptForAccessibilityFromMenu), "
                                          "notifications (requestNotificationsFromMenu).")}))
        << run.transcript().toStdString();
    // Every line, banners included, must carry the prefix, a UTC stamp with milliseconds and a
    // non-space message.
    static const QRegularExpression form(
        QStringLiteral("^\\[VarnuloDiscovery\\] \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z \\| \\S"));
    for (const QString& line : run.lines()) {
        EXPECT_TRUE(form.match(line).hasMatch()) << line.toStdString();
    }
}

TEST(DiscoveryProbeProgram, SafeProbesReadTheDesktopsAndTheStandIns)
{
    if (!haveDisplay()) {
        GTEST_SKIP() << "needs the test session's X display";
    }
    ProbeSandbox sandbox(true);
    ASSERT_TRUE(sandbox.isValid());
    // Of the two shortcuts, only "Dark Evening" contains one of the words the inventory looks for.
    sandbox.addShortcut(QStringLiteral("Dark Evening"));
    sandbox.addShortcut(QStringLiteral("Coffee"));
    ProbeRun run(sandbox, true);
    ASSERT_TRUE(run.started());
    run.send("safe\n");
    run.endInput();
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
    const QString transcript = run.transcript();

    // The first 24 characters are exactly "SkyLight available=true ", so the value must be
    // followed by a space and not be "trueish".
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("SkyLight available=")).value(0).left(24),
              QStringLiteral("SkyLight available=true ")) << transcript.toStdString();
    EXPECT_GE(run.indexOf(QStringLiteral("Current desktop summary: displayIndex=0 ")), 0) << transcript.toStdString();
    EXPECT_GE(run.indexOf(QStringLiteral("screen[0] localizedName=")), 0) << transcript.toStdString();
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("Identity journal: reason=menu previous=0 current=")).size(), 1)
        << transcript.toStdString();
    EXPECT_TRUE(commandLine(run, QStringLiteral("AppleScript read menu bar autohide")).contains(QStringLiteral(" exit=0 timedOut=false ")))
        << transcript.toStdString();
    EXPECT_TRUE(commandLine(run, QStringLiteral("defaults com.apple.dock autohide")).contains(QStringLiteral(" timedOut=false ")));
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("Shortcuts inventory interesting names=")),
              QStringList{QStringLiteral("Shortcuts inventory interesting names=Dark Evening")})
        << transcript.toStdString();
    // The shell probe is cut off by its timeout: 15 is SIGTERM's number, and only "shell-start"
    // was printed before the cut.
    EXPECT_TRUE(commandLine(run, QStringLiteral("shell cancellation sleep probe"))
                    .contains(QStringLiteral(" exit=15 timedOut=true ")))
        << transcript.toStdString();
    EXPECT_TRUE(commandLine(run, QStringLiteral("shell cancellation sleep probe")).contains(QStringLiteral("stdout=shell-start stderr=")));
    // The late notification line is printed before the probe ends.
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("Notifications authorizationStatus=")).size(), 1) << transcript.toStdString();
}

TEST(DiscoveryProbeProgram, IdentityJournalComparesWithThePreviousRun)
{
    if (!haveDisplay()) {
        GTEST_SKIP() << "needs the test session's X display";
    }
    ProbeSandbox sandbox(true);
    ASSERT_TRUE(sandbox.isValid());
    QString firstCount;
    // Two runs share one sandbox, so the second sees what the first stored in the home folder's
    // settings.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ProbeRun run(sandbox, true);
        ASSERT_TRUE(run.started());
        run.send("internal\n");
        run.endInput();
        ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
        const QStringList journal = run.messagesStartingWith(QStringLiteral("Identity journal"));
        ASSERT_FALSE(journal.isEmpty()) << run.transcript().toStdString();
        static const QRegularExpression first(
            QStringLiteral("^Identity journal: reason=hidden internal diagnostics previous=(\\d+) current=(\\d+)$"));
        const auto match = first.match(journal.first());
        ASSERT_TRUE(match.hasMatch()) << journal.first().toStdString();
        if (attempt == 0) {
            EXPECT_EQ(match.captured(1), QStringLiteral("0"));
            firstCount = match.captured(2);
            // The first run also lists the identity UUIDs it saw for the first time.
            ASSERT_EQ(journal.size(), 2);
            EXPECT_TRUE(journal.at(1).startsWith(QStringLiteral("Identity journal new UUIDs=")));
        } else {
            EXPECT_EQ(match.captured(1), firstCount) << "the second run compares with what the first one stored";
            // Nothing is new on the second run, so only the comparison line is printed.
            EXPECT_EQ(journal.size(), 1) << run.transcript().toStdString();
        }
    }
    QFile settings(sandbox.home() + QStringLiteral("/.config/Varnulo/Varnulo.conf"));
    EXPECT_TRUE(settings.exists());
    // The settings file may be read by its owner only; neither group nor others may read it.
    EXPECT_EQ(settings.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

TEST(DiscoveryProbeProgram, WithoutDisplayHomeOrStandInsItReportsWhatIsUnavailable)
{
    ProbeSandbox sandbox(false, true);
    ASSERT_TRUE(sandbox.isValid());
    ProbeRun run(sandbox, false);
    ASSERT_TRUE(run.started());
    run.send("start\nsafe\naccessibility\nnotifications\n");
    // Waits for this command's result line, which these tests use as the sign the safe probes got
    // through. The two "mutating" commands that follow arm and then confirm a run.
    ASSERT_TRUE(run.waitForLine(QStringLiteral("Command[osascript cancellation delay probe]"), 60s)) << run.transcript().toStdString();
    run.send("mutating\nmutating\n");
    run.endInput();
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
    EXPECT_EQ(run.exitCode(), 0);
    const std::string transcript = run.transcript().toStdString();

    for (const char* expected : {"SkyLight available=false activeSpace=nil activeMenuBarDisplay=nil",
                                 "Current desktop summary unavailable: SkyLight display payload unavailable.",
                                 "Identity journal: reason=menu previous=0 current=0", "SkyLight dlopen failed.",
                                 "com.apple.spaces UserDefaults domain=nil", "direct plist read failed: ",
                                 "Window inference unavailable: no SpacesDisplayConfiguration.Space Properties",
                                 "Accessibility trusted=false", "Dock heuristic: no main screen", "Menu bar heuristic: no main screen",
                                 "NSApp effectiveAppearance=nil",
                                 "Shortcuts inventory: no names containing Varnulo, Stage, Appearance, Dark, or Focus.",
                                 "Accessibility prompt requested. trustedNow=false", "Notification authorization result: granted=",
                                 "Dock autohide toggle skipped because initial value was not readable as boolean.",
                                 "Menu bar autohide toggle skipped because initial value was not readable as boolean.",
                                 "Dark Mode toggle skipped because initial value was not readable as boolean.",
                                 "Not executed automatically: menu bar candidate"}) {
        EXPECT_GE(run.indexOf(QString::fromUtf8(expected)), 0) << expected << "\n" << transcript;
    }
    // Without a display no screen lines are printed.
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("screen[")), QStringList{});
    for (const char* label : {"defaults com.apple.dock autohide", "AppleScript read Dark Mode", "shortcuts list",
                              "shortcuts run Varnulo Probe - Focus Off"}) {
        EXPECT_TRUE(commandLine(run, QString::fromUtf8(label)).contains(QStringLiteral(" exit=launch-failed timedOut=false ")))
            << label << "\n" << transcript;
    }
}

TEST(DiscoveryProbeProgram, ConfirmedMutatingProbesToggleAndRestoreTheStandIns)
{
    ProbeSandbox sandbox(true);
    ASSERT_TRUE(sandbox.isValid());
    ProbeRun run(sandbox, haveDisplay());
    ASSERT_TRUE(run.started());
    // The first "mutating" arms, the second starts the run, and the third arrives while the run is
    // still going.
    run.send("mutating\nmutating\nmutating\n");
    run.endInput();
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
    const std::string transcript = run.transcript().toStdString();

    EXPECT_EQ(run.indexOf(QStringLiteral("Mutating probes armed.")), 0) << transcript;
    const qsizetype refused = run.indexOf(QStringLiteral("Mutating probes are still running; arming refused"));
    // The refusal comes after the arming line at index 0.
    EXPECT_GT(refused, 0) << transcript;
    // The third command is refused before the menu bar probe starts, which shows it came while the
    // run was still busy.
    EXPECT_LT(refused, run.indexOf(QStringLiteral("Command[Menu bar autohide read initial]"))) << transcript;
    // The osascript stand-in runs only the script forms the application produces; the probe's own
    // Dock form ("get autohide of dock preferences") may be refused there, which skips that toggle.
    const QStringList dockResults = run.messagesStartingWith(QStringLiteral("Command[Dock autohide "));
    // Only a refused Dock read gives a single line, which is followed by the skip.
    if (dockResults.size() == 1) {
        EXPECT_GE(run.indexOf(QStringLiteral("Dock autohide toggle skipped because initial value was not readable as boolean.")), 0);
    } else {
        EXPECT_EQ(dockResults.size(), 5) << transcript;
    }
    for (const QString& name : {QStringLiteral("Menu bar autohide"), QStringLiteral("Dark Mode")}) {
        const QStringList results = run.messagesStartingWith(QStringLiteral("Command[") + name + QLatin1Char(' '));
        // Five command lines per setting: reads at positions 0, 2 and 4 give the initial, toggled
        // and restored values, around the set and restore between them.
        ASSERT_EQ(results.size(), 5) << name.toStdString() << "\n" << transcript;
        // Captures the read's output when it is a plain Boolean and stderr is empty.
        static const QRegularExpression value(QStringLiteral("stdout=(true|false) stderr=empty$"));
        const QString initial = value.match(results.at(0)).captured(1);
        const QString toggled = value.match(results.at(2)).captured(1);
        const QString restored = value.match(results.at(4)).captured(1);
        ASSERT_FALSE(initial.isEmpty()) << results.at(0).toStdString();
        EXPECT_NE(toggled, initial) << transcript;
        EXPECT_EQ(restored, initial) << transcript;
    }
    // No warning line means every restore took.
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("WARNING")), QStringList{}) << transcript;
    const QStringList shortcuts = run.messagesStartingWith(QStringLiteral("Command[shortcuts run Varnulo Probe - "));
    // Six shortcut runs are expected in the mutating run.
    ASSERT_EQ(shortcuts.size(), 6) << transcript;
    EXPECT_FALSE(shortcuts.first().contains(QStringLiteral("exit=0 "))) << "the placeholder shortcuts do not exist";
}

TEST(DiscoveryProbeProgram, DesktopSwitchesTriggerSamplesWithTransitionSummaries)
{
    if (!haveDisplay() || QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty()) {
        GTEST_SKIP() << "needs the test session's X display and wmctrl";
    }
    ProbeSandbox sandbox(true);
    ASSERT_TRUE(sandbox.isValid());
    // Starting on desktop 0 gives a known first sample.
    ASSERT_EQ(QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")}), 0);
    ProbeRun run(sandbox, true);
    ASSERT_TRUE(run.started());
    run.send("start\n");
    ASSERT_TRUE(run.waitForLine(QStringLiteral("Discovery prototype started"))) << run.transcript().toStdString();
    ASSERT_EQ(QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")}), 0);
    // After switching to desktop index 1 the probe reports activeSpace=2; desktop index 2 then
    // gives 3, hence the transition "2 -> 3".
    ASSERT_TRUE(run.waitForLine(QStringLiteral("SkyLight available=true activeSpace=2"))) << run.transcript().toStdString();
    ASSERT_EQ(QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("2")}), 0);
    ASSERT_TRUE(run.waitForLine(QStringLiteral("Transition summary: activeSpace 2 -> 3"))) << run.transcript().toStdString();
    // Puts the shared display back on desktop 0 for the other suites; the result is not checked.
    QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
    run.endInput();
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();

    EXPECT_GE(run.indexOf(QStringLiteral("========== NSWorkspace.activeSpaceDidChangeNotification ==========")), 0);
    EXPECT_GE(run.indexOf(QStringLiteral("Focus/window proxy: frontmostApp pid=")), 0);
    // Only the second sample has a previous one to compare with.
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("========== SPACE SIGNAL SNAPSHOT: active space changed")).size() - 1,
              run.messagesStartingWith(QStringLiteral("Transition summary:")).size())
        << run.transcript().toStdString();
    // A desktop summary appears, which needs the display's payload.
    EXPECT_GE(run.indexOf(QStringLiteral("Current desktop summary: displayIndex=0 ")), 0);
}

TEST(DiscoveryProbeProgram, InterruptEndsAfterRunningWorkFinishes)
{
    ProbeSandbox sandbox(true);
    ASSERT_TRUE(sandbox.isValid());
    // "safe" is given as an argument, so the probes start without any input.
    ProbeRun run(sandbox, haveDisplay(), {QStringLiteral("safe")});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForLine(QStringLiteral("========== SAFE DISCOVERY PROBES (menu)"))) << run.transcript().toStdString();
    // SIGINT arrives while the safe probes are running.
    run.interrupt();
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
    // An exit code of 0 shows the probe handled SIGINT itself rather than dying of it.
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_GE(run.indexOf(QStringLiteral("Command[osascript cancellation delay probe]")), 0)
        << "the running safe probes finish before the probe ends\n"
        << run.transcript().toStdString();
}

namespace {

// The three settings the mutating probes flip, as the stand-ins keep them.
QString flippedSettings(const ProbeSandbox& sandbox)
{
    const varnulo::SimulatedPreferencesStore store(sandbox.preferencesFile());
    // Each value is rendered as compact JSON inside an array, and a missing one as "-". Dock true,
    // menu bar false and no interface style give "[true] [false] -".
    const auto text = [&](const char* domain, const char* key) {
        const std::optional<QJsonValue> value = store.value(QLatin1String(domain), QLatin1String(key));
        return value ? QString::fromUtf8(QJsonDocument(QJsonArray{*value}).toJson(QJsonDocument::Compact)) : QStringLiteral("-");
    };
    return text("com.apple.dock", "autohide") + QLatin1Char(' ') + text("NSGlobalDomain", "_HIHideMenuBar")
        + QLatin1Char(' ') + text("NSGlobalDomain", "AppleInterfaceStyle");
}

} // namespace

// A mutating run cut short in the middle of its first toggle: afterwards the settings are the
// ones from before, at once or by the next start, and nothing new was started after the cut.
TEST(DiscoveryProbeProgram, AMutatingRunCutShortPutsTheSettingsBack)
{
    // Five ways the mutating run can be cut short, each tested in its own sandbox.
    enum class Cut { interrupt, hangUp, outputClosed, displayLost, killedThenRestarted };
    const struct {
        const char* name;
        Cut cut;
    } table[] = {{"SIGINT", Cut::interrupt},
                 {"SIGHUP", Cut::hangUp},
                 {"stdout closed", Cut::outputClosed},
                 {"X server gone", Cut::displayLost},
                 {"kill -9 then restart", Cut::killedThenRestarted}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        ProbeSandbox sandbox(true);
        ASSERT_TRUE(sandbox.isValid());
        {
            varnulo::SimulatedPreferencesStore store(sandbox.preferencesFile());
            // The Dock starts true and the menu bar false, so the Dock flip writes false.
            store.setValue(QStringLiteral("com.apple.dock"), QStringLiteral("autohide"), true);
            store.setValue(QStringLiteral("NSGlobalDomain"), QStringLiteral("_HIHideMenuBar"), false);
        }
        const QString before = flippedSettings(sandbox);
        // This case runs the probe through a shell pipeline instead of ProbeRun and ends with
        // continue.
        if (row.cut == Cut::outputClosed) {
            // As `varnulo-discovery-probe mutating | grep -m1 …`, with the input left open: only the
            // closed output can end the probe.
            QProcess pipeline;
            pipeline.setProcessEnvironment(sandbox.environment(false));
            // The probe path is passed as $0. grep -m1 exits at the first matching line, which
            // closes the probe's output, while the probe's input stays an open pipe.
            pipeline.start(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"),
                            QStringLiteral("\"$0\" mutating mutating | grep -m1 -F 'Command[Dock autohide set'"),
                            sandbox.program()});
            ASSERT_TRUE(pipeline.waitForStarted(10000));
            ASSERT_TRUE(pipeline.waitForFinished(60000)) << "the probe ends once its output is gone";
            EXPECT_EQ(pipeline.exitCode(), 0) << pipeline.readAllStandardError().toStdString();
            // The line grep matched is the Dock flip's result, so the probe was cut after its
            // first change.
            EXPECT_TRUE(QString::fromUtf8(pipeline.readAllStandardOutput()).contains(QStringLiteral("Command[Dock autohide set false]")));
            EXPECT_EQ(flippedSettings(sandbox), before);
            EXPECT_FALSE(QFileInfo::exists(sandbox.pendingRestoreFile()));
            continue;
        }
        // The X server the probe is connected to goes away: one of its own, so the other suites'
        // display stays.
        QProcess server;
        // The shared DISPLAY is kept so it can be put back right after the probe has started.
        const QByteArray sharedDisplay = qgetenv("DISPLAY");
        if (row.cut == Cut::displayLost) {
            const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
            ASSERT_FALSE(xvfb.isEmpty());
            // -displayfd 1 makes Xvfb write the display number it picked to its standard output.
            server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("640x480x24")});
            ASSERT_TRUE(server.waitForStarted(10000));
            ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, 30s)) << "Xvfb names its display";
            // The probe then inherits this private display through the system environment that
            // ProbeRun reads.
            qputenv("DISPLAY", ":" + server.readLine().trimmed());
        }
        // Only the display-lost case gets a display. Both "mutating" arguments arm and confirm
        // without any input.
        ProbeRun run(sandbox, row.cut == Cut::displayLost, {QStringLiteral("mutating"), QStringLiteral("mutating")});
        // Safe to put back at once, since ProbeRun took its environment when it was constructed.
        qputenv("DISPLAY", sharedDisplay);
        ASSERT_TRUE(run.started());
        // Waits until the Dock flip has been logged.
        ASSERT_TRUE(run.waitForLine(QStringLiteral("Command[Dock autohide set false]"))) << run.transcript().toStdString();
        // The flip has landed, so any later match with `before` comes from a restore.
        EXPECT_NE(flippedSettings(sandbox), before);
        switch (row.cut) {
        case Cut::interrupt:
            run.interrupt(SIGINT);
            break;
        case Cut::hangUp:
            run.interrupt(SIGHUP);
            break;
        case Cut::outputClosed:
            break;
        case Cut::displayLost:
            // Killing the private X server drops the probe's display connection.
            server.kill();
            server.waitForFinished(10000);
            break;
        case Cut::killedThenRestarted:
            run.interrupt(SIGKILL);
            break;
        }
        // Losing the display ends the probe with Qt's own exit status once the restore is done.
        ASSERT_TRUE(run.finish() || row.cut == Cut::killedThenRestarted) << run.transcript().toStdString();
        const std::string transcript = run.transcript().toStdString();
        if (row.cut == Cut::killedThenRestarted) {
            // The record is written before the flip, so it is there even after kill -9.
            EXPECT_TRUE(QFileInfo::exists(sandbox.pendingRestoreFile())) << "the flip was noted before it happened";
            // A fresh probe with no commands; closing its input lets it run only its start-up
            // restore and end.
            ProbeRun next(sandbox, false);
            ASSERT_TRUE(next.started());
            next.endInput();
            ASSERT_TRUE(next.finish()) << next.transcript().toStdString();
            EXPECT_GE(next.indexOf(QStringLiteral("An earlier mutating run did not restore Dock autohide; restoring it now.")), 0)
                << next.transcript().toStdString();
        } else if (row.cut != Cut::displayLost) {
            // Interrupt and hang-up cases must end by the probe's own exit with code 0.
            EXPECT_EQ(run.exitCode(), 0) << "not ended by the signal itself";
        }
        // After SIGINT or SIGHUP the probe waits for the Dock restore and starts no later toggle
        // or shortcut.
        if (row.cut == Cut::interrupt || row.cut == Cut::hangUp) {
            EXPECT_GE(run.indexOf(QStringLiteral("Ending: waiting for Dock autohide to be restored to true")), 0) << transcript;
            EXPECT_EQ(run.messagesStartingWith(QStringLiteral("Command[Menu bar autohide")), QStringList{}) << transcript;
            EXPECT_EQ(run.messagesStartingWith(QStringLiteral("Command[shortcuts run")), QStringList{}) << transcript;
        }
        // Each way ends with the settings as before and no pending record left behind.
        EXPECT_EQ(flippedSettings(sandbox), before) << transcript;
        EXPECT_FALSE(QFileInfo::exists(sandbox.pendingRestoreFile())) << transcript;
    }
}

// A mutating run killed while the stand-in of its flip is still slow to start (a loaded machine):
// the flip goes with the probe, so the next start's restore, made once the record is read, is the
// last word, and nothing lands after it.
TEST(DiscoveryProbeProgram, AFlipSlowToStartGoesWithAKilledProbe)
{
    ProbeSandbox sandbox(true, false, true);
    ASSERT_TRUE(sandbox.isValid());
    {
        varnulo::SimulatedPreferencesStore store(sandbox.preferencesFile());
        store.setValue(QStringLiteral("com.apple.dock"), QStringLiteral("autohide"), true);
        store.setValue(QStringLiteral("NSGlobalDomain"), QStringLiteral("_HIHideMenuBar"), false);
    }
    const QString before = flippedSettings(sandbox);
    sandbox.setStartDelay(2.0);
    ProbeRun run(sandbox, false, {QStringLiteral("mutating"), QStringLiteral("mutating")});
    ASSERT_TRUE(run.started());
    const auto flipStarted = [&] {
        const QStringList runs = sandbox.osascriptRuns();
        return std::any_of(runs.cbegin(), runs.cend(), [](const QString& line) { return line.contains(QStringLiteral("to set autohide of dock preferences to false")); });
    };
    ASSERT_TRUE(waitUntil(flipStarted, 60s)) << sandbox.osascriptRuns().join(u'\n').toStdString();
    run.interrupt(SIGKILL);
    // The result is ignored because a killed probe never counts as finished.
    run.finish();
    const auto anyRunAlive = [&] {
        const QStringList runs = sandbox.osascriptRuns();
        return std::any_of(runs.cbegin(), runs.cend(), [](const QString& line) {
            return processRunning(line.section(QLatin1Char(' '), 0, 0).toLongLong());
        });
    };
    EXPECT_TRUE(waitUntil([&] { return !anyRunAlive(); }, 20s)) << "a stand-in outlived the probe that started it";
    // Later starts run at once, so the next probe's restore is not slowed.
    sandbox.clearStartDelay();
    EXPECT_TRUE(QFileInfo::exists(sandbox.pendingRestoreFile())) << "the flip was noted before it started";

    // No display and no commands: only the start-up restore runs.
    ProbeRun next(sandbox, false);
    ASSERT_TRUE(next.started());
    next.endInput();
    ASSERT_TRUE(next.finish()) << next.transcript().toStdString();
    EXPECT_EQ(flippedSettings(sandbox), before) << next.transcript().toStdString();
    EXPECT_FALSE(QFileInfo::exists(sandbox.pendingRestoreFile()));
    // Longer than the slow start: a flip of the killed probe, had it lived on, would have landed.
    spinFor(3000ms);
    // Checked after 3 s, longer than the 2 s delay, so a surviving flip would have landed by now.
    EXPECT_EQ(flippedSettings(sandbox), before) << "the killed probe's flip landed after the restore";
}

// A FIFO where the user defaults file belongs would hang the settings reader for good.
TEST(DiscoveryProbeProgram, AnUnreadableSettingsFileLeavesTheJournalUnavailableAndTheProbeGoesOn)
{
    ProbeSandbox sandbox(true);
    ASSERT_TRUE(sandbox.isValid());
    ASSERT_TRUE(QDir().mkpath(sandbox.home() + QStringLiteral("/.config/Varnulo")));
    const QString settingsFile = sandbox.home() + QStringLiteral("/.config/Varnulo/Varnulo.conf");
    // A FIFO with owner-only permissions where the settings file would be; opening it for reading
    // would block with no writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(settingsFile).constData(), 0600), 0);
    ProbeRun run(sandbox, haveDisplay(), {QStringLiteral("internal")});
    ASSERT_TRUE(run.started());
    // The probe gets past the journal and on to its later probes instead of hanging on the FIFO.
    ASSERT_TRUE(run.waitForLine(QStringLiteral("Command[osascript cancellation delay probe]"), 60s)) << run.transcript().toStdString();
    run.endInput();
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
    // The journal is reported unavailable once, naming the path and why.
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("Identity journal unavailable: ") + settingsFile
                                       + QStringLiteral(" is not a regular file.")).size(),
              1)
        << run.transcript().toStdString();
}

namespace {

// Where each of the application's tool links leads, and its settings file's bytes.
QString applicationTools(const QString& toolsFolder)
{
    // A snapshot of each link's target and the settings file's bytes, compared before and after a
    // run.
    QStringList parts;
    for (const char* name : {"varnulo-osascript", "varnulo-defaults", "varnulo-shortcuts"}) {
        parts.append(QLatin1String(name) + QStringLiteral(" -> ") + QFileInfo(QDir(toolsFolder).filePath(QLatin1String(name))).symLinkTarget());
    }
    QFile settings(QDir(toolsFolder).filePath(QStringLiteral("varnulo-tools.json")));
    parts.append(settings.open(QIODevice::ReadOnly) ? QString::fromUtf8(settings.readAll()) : QStringLiteral("(no settings file)"));
    return parts.join(QLatin1Char('\n'));
}

} // namespace

// Without a private set beside it, the probe runs the application's stand-ins through the links
// the application made in its state folder, so both read the same simulated preferences. It only
// reads those links: a probe copied somewhere without stand-ins must not point the running
// application's tools at nothing.
TEST(DiscoveryProbeProgram, ItReadsTheApplicationsStandInsAndNeverChangesTheirLinks)
{
    const struct {
        const char* name;
        bool copyProbe;
    } table[] = {{"probe linked from the build", false}, {"probe copied to a folder without stand-ins", true}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        ProbeSandbox sandbox(false, row.copyProbe);
        ASSERT_TRUE(sandbox.isValid());
        // The application's state folder under the XDG_STATE_HOME that the sandbox sets.
        const QString stateFolder = sandbox.home() + QStringLiteral("/.state/Varnulo");
        // As the application does at launch, with the folders of this HOME and XDG_STATE_HOME.
        varnulo::HostToolPaths::inApplicationFolders(stateFolder, sandbox.home() + QStringLiteral("/.local/share/Varnulo"),
                                                     QCoreApplication::applicationDirPath());
        // Taken after the application's links are made and before the probe runs.
        const QString before = applicationTools(stateFolder + QStringLiteral("/Tools"));
        {
            varnulo::SimulatedPreferencesStore store(stateFolder + QStringLiteral("/SimulatedPreferences.json"));
            store.setValue(QStringLiteral("NSGlobalDomain"), QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
        }
        ProbeRun run(sandbox, false, {QStringLiteral("safe")});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForLine(QStringLiteral("Command[osascript cancellation delay probe]"), 60s)) << run.transcript().toStdString();
        run.endInput();
        ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
        const QString darkMode = commandLine(run, QStringLiteral("AppleScript read Dark Mode"));
        EXPECT_TRUE(darkMode.contains(QStringLiteral(" exit=0 timedOut=false "))) << darkMode.toStdString();
        EXPECT_TRUE(darkMode.contains(QStringLiteral(" stdout=true "))) << darkMode.toStdString();
        // The run must leave every link and the settings file byte for byte unchanged.
        EXPECT_EQ(applicationTools(stateFolder + QStringLiteral("/Tools")), before);
    }

    // Before the application has ever made them, the probe makes none either.
    ProbeSandbox fresh(false, true);
    // A copied probe in a home where the application never ran.
    ASSERT_TRUE(fresh.isValid());
    ProbeRun run(fresh, false, {QStringLiteral("safe")});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForLine(QStringLiteral("Command[osascript cancellation delay probe]"), 60s)) << run.transcript().toStdString();
    run.endInput();
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
    // No Tools folder may exist in the state folder after the run.
    EXPECT_FALSE(QFileInfo::exists(fresh.home() + QStringLiteral("/.state/Varnulo/Tools")));
}

namespace {

QString pendingRecord(const ProbeSandbox& sandbox)
{
    QFile file(sandbox.pendingRestoreFile());
    // An empty string when no record exists.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void plantRecord(const ProbeSandbox& sandbox, const QByteArray& bytes)
{
    // Creates the state folder first, since the probe may not have run in this home yet.
    QDir().mkpath(QFileInfo(sandbox.pendingRestoreFile()).absolutePath());
    QFile file(sandbox.pendingRestoreFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// A restore owed from an earlier run that does not take at start-up stays owed and is reported;
// a mutating run later in the same process puts it back before it flips the setting again, so
// the user's value is never lost.
TEST(DiscoveryProbeProgram, AFailedStartUpRestoreStaysOwedThroughALaterMutatingRun)
{
    ProbeSandbox sandbox(true);
    ASSERT_TRUE(sandbox.isValid());
    varnulo::SimulatedPreferencesStore store(sandbox.preferencesFile());
    // The store holds false while the planted record says the user's value was true.
    store.setValue(QStringLiteral("com.apple.dock"), QStringLiteral("autohide"), false);
    plantRecord(sandbox, R"([{"name":"Dock autohide","value":true}])");
    // Writes fail while a folder holds the store's lock file.
    QFile::remove(store.lockPath());
    ASSERT_TRUE(QDir().mkpath(store.lockPath()));

    ProbeRun run(sandbox, false);
    ASSERT_TRUE(run.started());
    // The start-up restore cannot write, so the probe warns and prints the command that puts the
    // value back by hand.
    ASSERT_TRUE(run.waitForLine(QStringLiteral("WARNING: Dock autohide is still not restored."))) << run.transcript().toStdString();
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("WARNING: Dock autohide is still not restored.")),
              QStringList{QStringLiteral("WARNING: Dock autohide is still not restored. Put it back with: osascript -e 'tell "
                                         "application \"System Events\" to set autohide of dock preferences to true' "
                                         "(pending record: ")
                          + sandbox.pendingRestoreFile() + QStringLiteral(").")});
    // The record is kept byte for byte, so the restore is still owed.
    EXPECT_EQ(pendingRecord(sandbox), QStringLiteral(R"([{"name":"Dock autohide","value":true}])"));

    // With the lock folder gone, writes work again for the mutating run.
    ASSERT_TRUE(QDir(store.lockPath()).removeRecursively());
    // Arms and confirms a mutating run in the same process.
    run.send("mutating\nmutating\n");
    run.endInput();
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
    const std::string transcript = run.transcript().toStdString();
    EXPECT_GE(run.indexOf(QStringLiteral("Dock autohide is still owed its restore to true from an earlier run")), 0) << transcript;
    // The owed restore to true runs before the toggle, so the toggle starts from the user's value.
    EXPECT_GE(run.indexOf(QStringLiteral("Command[Dock autohide restore true]")), 0) << "the toggle starts from the owed value\n"
                                                                                     << transcript;
    // The run ends on the user's true, not on the false found at start.
    EXPECT_EQ(store.value(QStringLiteral("com.apple.dock"), QStringLiteral("autohide")), std::optional<QJsonValue>(true)) << transcript;
    EXPECT_FALSE(QFileInfo::exists(sandbox.pendingRestoreFile())) << transcript;
}

// A setting whose value is no Boolean is neither flipped nor "restored" to false, and the probe
// says so.
TEST(DiscoveryProbeProgram, ASettingThatIsNoBooleanIsLeftAlone)
{
    ProbeSandbox sandbox(true);
    ASSERT_TRUE(sandbox.isValid());
    varnulo::SimulatedPreferencesStore store(sandbox.preferencesFile());
    // A string value where a Boolean is expected.
    store.setValue(QStringLiteral("com.apple.dock"), QStringLiteral("autohide"), QStringLiteral("yes"));
    ProbeRun run(sandbox, false, {QStringLiteral("mutating"), QStringLiteral("mutating")});
    ASSERT_TRUE(run.started());
    run.endInput();
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
    EXPECT_GE(run.indexOf(QStringLiteral("Dock autohide toggle skipped because initial value was not readable as boolean.")), 0)
        << run.transcript().toStdString();
    // No set command ran for the Dock.
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("Command[Dock autohide set")), QStringList{});
    EXPECT_EQ(store.value(QStringLiteral("com.apple.dock"), QStringLiteral("autohide")),
              std::optional<QJsonValue>(QStringLiteral("yes")));
    // Nothing was flipped, so no record was written.
    EXPECT_FALSE(QFileInfo::exists(sandbox.pendingRestoreFile()));
}

// The record names settings and values; what else is planted there is never run.
TEST(DiscoveryProbeProgram, APlantedRecordRunsNothingItDidNotWrite)
{
    ProbeSandbox sandbox(true);
    ASSERT_TRUE(sandbox.isValid());
    varnulo::SimulatedPreferencesStore store(sandbox.preferencesFile());
    store.setValue(QStringLiteral("com.apple.dock"), QStringLiteral("autohide"), false);
    store.setValue(QStringLiteral("NSGlobalDomain"), QStringLiteral("_HIHideMenuBar"), false);
    const QString before = flippedSettings(sandbox);
    // One entry carries a script instead of a value, and the other has a name the probe does not
    // know.
    plantRecord(sandbox, R"([{"name":"Dock autohide","restoreScript":"tell application \"System Events\" to tell dock preferences to set autohide menu bar to true"},)"
                         R"({"name":"it's; rm -rf ~","value":true}])");
    ProbeRun run(sandbox, false);
    ASSERT_TRUE(run.started());
    run.endInput();
    ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
    // Each of the two entries gets its own warning.
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("WARNING: the pending-restore record held an entry this probe does not write")).size(), 2)
        << run.transcript().toStdString();
    EXPECT_EQ(run.messagesStartingWith(QStringLiteral("Command[")), QStringList{}) << "nothing ran";
    EXPECT_EQ(flippedSettings(sandbox), before);
    // The record is dropped after being reported, so the warnings do not come back on the next
    // start.
    EXPECT_FALSE(QFileInfo::exists(sandbox.pendingRestoreFile()));
}

// A window manager's property may announce any number of desktops; past what a capture accepts
// there is no payload, and so no active Space to print.
TEST(DiscoveryProbeProgram, WithoutAPayloadTheActiveSpaceIsNil)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xvfb.isEmpty() || xprop.isEmpty()) {
        GTEST_SKIP() << "needs Xvfb and xprop";
    }
    // A private X server, so the root properties set here do not reach the shared display.
    QProcess server;
    // Kept as set when xprop, its last client, disconnects.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
    ASSERT_TRUE(server.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, 30s)) << "Xvfb names its display";
    // The display number Xvfb wrote to its standard output.
    const QByteArray display = ":" + server.readLine().trimmed();
    const QByteArray sharedDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", display);
    const auto setRoot = [&](const char* property, const char* value) {
        // Sets a root window property as a 32-bit cardinal, the form the desktop count and current
        // desktop take.
        return QProcess::execute(xprop, {QStringLiteral("-root"), QStringLiteral("-f"), QLatin1String(property),
                                         QStringLiteral("32c"), QStringLiteral("-set"), QLatin1String(property),
                                         QLatin1String(value)});
    };
    // 65 desktops, past what a capture accepts, with desktop 3 current.
    const bool announced = setRoot("_NET_NUMBER_OF_DESKTOPS", "65") == 0 && setRoot("_NET_CURRENT_DESKTOP", "3") == 0;
    ProbeSandbox sandbox(true);
    // Held in an optional so the probe can be started before DISPLAY is put back and the
    // assertions come after.
    std::optional<ProbeRun> run;
    if (announced && sandbox.isValid()) {
        run.emplace(sandbox, true, QStringList{QStringLiteral("internal")});
    }
    // Put back before any assertion can return early, so the shared DISPLAY stays as other suites
    // expect.
    qputenv("DISPLAY", sharedDisplay);
    ASSERT_TRUE(announced);
    ASSERT_TRUE(run && run->started());
    ASSERT_TRUE(run->waitForLine(QStringLiteral("Command[osascript cancellation delay probe]"), 60s)) << run->transcript().toStdString();
    run->endInput();
    ASSERT_TRUE(run->finish()) << run->transcript().toStdString();
    // The private server is stopped once the probe has ended.
    server.kill();
    server.waitForFinished(10000);
    const QStringList sampled = run->messagesStartingWith(QStringLiteral("SkyLight available="));
    ASSERT_EQ(sampled.size(), 1) << run->transcript().toStdString();
    // Sampling still works, but with no payload there is no active Space to report.
    EXPECT_TRUE(sampled.first().startsWith(QStringLiteral("SkyLight available=true activeSpace=nil "))) << sampled.first().toStdString();
    EXPECT_GE(run->indexOf(QStringLiteral("Current desktop summary unavailable")), 0) << run->transcript().toStdString();
}

// The program's changer wiring: in the application's state folder, its lock held by another
// program, or its onboarding demo's record owing settings, refuse a mutating run, which says why
// and changes nothing.
TEST(DiscoveryProbeProgram, AMutatingRunIsRefusedWhileTheApplicationIsTheChanger)
{
    const struct {
        const char* name;
        bool lockHeld;
        const char* refusal;
    } cases[] = {
        {"lock held", true, "is changing the system settings right now"},
        {"demo record owes", false, "Varnulo's onboarding demo still owes dockAutohide false"},
    };
    for (const auto& tested : cases) {
        SCOPED_TRACE(tested.name);
        ProbeSandbox sandbox(true);
        ASSERT_TRUE(sandbox.isValid());
        const QString stateFolder = sandbox.home() + QStringLiteral("/.state/Varnulo");
        ASSERT_TRUE(QDir().mkpath(stateFolder));
        // A seeded preferences file, whose bytes must be unchanged after a refused run.
        varnulo::SimulatedPreferencesStore(sandbox.preferencesFile()).setValue(QStringLiteral("NSGlobalDomain"),
                                                                              QStringLiteral("_HIHideMenuBar"), true);
        const QByteArray before = [&] {
            QFile file(sandbox.preferencesFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QProcess holder;
        // The holder gets its own process group, so the group kill below also reaches the sleep
        // that flock runs.
        holder.setChildProcessModifier([] { ::setpgid(0, 0); });
        if (tested.lockHeld) {
            // flock holds the state folder's change lock while sleep runs, for up to 60 s.
            holder.start(QStandardPaths::findExecutable(QStringLiteral("flock")),
                         {QStringLiteral("-o"), stateFolder + QStringLiteral("/SimulatedSystemChanges.lock"), QStringLiteral("sleep"),
                          QStringLiteral("60")});
            ASSERT_TRUE(holder.waitForStarted(10000));
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(stateFolder + QStringLiteral("/SimulatedSystemChanges.lock")); }));
            // The lock file may appear before flock has taken the lock, and the short spin gives
            // it time to do so.
            spinFor(300ms);
        } else {
            QFile record(stateFolder + QStringLiteral("/OnboardingSpaceDemoState.json"));
            ASSERT_TRUE(record.open(QIODevice::WriteOnly));
            // An onboarding demo record that still owes the Dock autohide setting.
            record.write(R"({"dockAutohide":false})");
        }
        // Both "mutating" arguments try to arm and confirm a run, which must be refused.
        ProbeRun run(sandbox, false, {QStringLiteral("mutating"), QStringLiteral("mutating")});
        ASSERT_TRUE(run.started());
        run.endInput();
        ASSERT_TRUE(run.finish()) << run.transcript().toStdString();
        const QStringList refused = run.messagesStartingWith(QStringLiteral("Mutating probes refused: "));
        // Exactly one refusal line, naming the reason for this case.
        ASSERT_EQ(refused.size(), 1) << run.transcript().toStdString();
        EXPECT_TRUE(refused.first().contains(QString::fromUtf8(tested.refusal))) << refused.first().toStdString();
        // No command ran at all.
        EXPECT_EQ(run.messagesStartingWith(QStringLiteral("Command[")), QStringList());
        QFile after(sandbox.preferencesFile());
        EXPECT_TRUE(after.open(QIODevice::ReadOnly) && after.readAll() == before);
        if (holder.state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(holder.processId()), SIGKILL);
            holder.waitForFinished(5000);
        }
    }
}
