/*
 * Tests DiscoveryRunner against a simulated platform. The fixture fills DiscoveryPlatform with
 * lambdas that return fixed screens, spaces and permissions. It points the tool paths at shell
 * scripts written into a temporary directory, and those scripts keep the Dock and menu bar
 * settings in plain files there. Each test drives the runner through triggers, menu presses or
 * restore calls, waits until it reports no running work, and then checks the log lines the fixture
 * captured, the setting files and the pending restore record. Later tests share a lock file and a
 * demo record with a simulated onboarding demo and a second probe, and check that only one changer
 * touches the settings at a time and that an owed value stays recorded until it reads back.
 */
#include "DiscoveryProbe/DiscoveryRunner.h"
#include "Platform/Tools/SimulatedSystemChangeLock.h"
#include "ProbeFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "Support/Detach.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <gtest/gtest.h>

#include <random>

// POSIX's process environment, a null-terminated array of "NAME=value" strings; environment()
// copies it for each DiscoveryCommandRunner built here.
extern char** environ;

using namespace varnulo;
using namespace varnulo::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Copies each entry of environ, stopping at the terminating null pointer, so the command runner
// gets the test process's own environment (including PATH) to hand to the tools it starts.
QList<QByteArray> environment()
{
    QList<QByteArray> entries;
    for (char** entry = environ; *entry; ++entry) {
        entries.append(*entry);
    }
    return entries;
}

// Simulated system tools: osascript keeps the three settings in files, so a toggle can be seen
// and a broken restore simulated.
constexpr auto osascriptScript = R"(#!/bin/sh
dir=$(dirname "$0")
script="$2"
case "$script" in
  *"get autohide of dock preferences"*) cat "$dir/dock" ;;
  *"set autohide of dock preferences to "*) echo "${script##* }" > "$dir/dock" ;;
  *"get autohide menu bar"*) cat "$dir/menubar" ;;
  *"set autohide menu bar to "*)
     value="${script##* }"
     if [ -e "$dir/menubar-stuck" ] && [ "$value" = true ]; then exit 0; fi
     echo "$value" > "$dir/menubar" ;;
  *"get dark mode"*) echo "missing value" ;;
  *"set dark mode"*) echo dark-mode-set >> "$dir/unexpected" ;;
  *) echo "syntax error" >&2; exit 1 ;;
esac
)";

// Every set answers, but one to a value with a "<setting>-stuck-<value>" file does not take, as a
// refused or lost write would; with a "slow" file each set is under way a moment first, with a
// "hung" file it never ends by itself. A read made while a set is still under way is noted in
// "violations".
constexpr auto osascriptWithStuckSets = R"sh(#!/bin/sh
dir=$(dirname "$0")
script="$2"
started() { cut -d' ' -f22 "/proc/$1/stat" 2>/dev/null; }
set_value() {
  started $$ > "$dir/inflight.$$"
  if [ -e "$dir/hung" ]; then trap '' TERM; while :; do sleep 1; done; fi
  if [ -e "$dir/slow" ]; then sleep 0.3; fi
  if [ -e "$dir/$1-stuck-$2" ]; then rm -f "$dir/inflight.$$"; exit 0; fi
  echo "$2" > "$dir/$1"
  rm -f "$dir/inflight.$$"
}
read_value() {
  for f in "$dir"/inflight.*; do
    [ -e "$f" ] || continue
    p=${f##*.}
    # The same process (not a later one with its number), still running.
    if [ "$(started "$p")" = "$(cat "$f" 2>/dev/null)" ] && [ "$(cut -d' ' -f3 "/proc/$p/stat" 2>/dev/null)" != Z ]; then
      echo "read beside set $p" >> "$dir/violations"
    fi
  done
  cat "$dir/$1"
}
case "$script" in
  *"get autohide of dock preferences"*) read_value dock ;;
  *"set autohide of dock preferences to "*) set_value dock "${script##* }" ;;
  *"get autohide menu bar"*) read_value menubar ;;
  *"set autohide menu bar to "*) set_value menubar "${script##* }" ;;
  *"get dark mode"*) echo "missing value" ;;
  *) echo "syntax error" >&2; exit 1 ;;
esac
)sh";

// The shortcuts tool answers "list" with four lines, one of them empty, and fails with exit 1 for
// anything else, so every "shortcuts run" probe sees a failure. The safe-probe test expects only
// "varnulo probe - FOCUS on" and "Stage Lights" to be reported as interesting.
constexpr auto shortcutsScript = R"(#!/bin/sh
if [ "$1" = list ]; then printf 'Morning\nvarnulo probe - FOCUS on\n\nStage Lights\n'; exit 0; fi
echo "no shortcut named $2" >&2
exit 1
)";

// Each test gets a fresh temporary tool directory, a platform whose callbacks read fixture fields
// (m_activeSpace, m_prompts) so tests can steer them, and a runner built lazily on first use.
class DiscoveryRunnerTest : public ::testing::Test {
protected:
    // Writes the three tools, seeds the settings and wires every platform callback; a test that
    // needs the stricter osascript calls writeTool again after this has run.
    void SetUp() override
    {
        // An ASSERT here ends the test before anything is written when the temporary directory
        // could not be made.
        ASSERT_TRUE(m_tools.isValid());
        writeTool(QStringLiteral("osascript"), osascriptScript);
        writeTool(QStringLiteral("shortcuts"), shortcutsScript);
        // defaults prints "1" whatever it is asked, so every defaults read probe gets the same
        // answer.
        writeTool(QStringLiteral("defaults"), "#!/bin/sh\necho 1\n");
        // The user's values: Dock autohide on and menu bar autohide off; the mutating-run test
        // expects exactly these back when the run ends.
        setSetting(QStringLiteral("dock"), "true\n");
        setSetting(QStringLiteral("menubar"), "false\n");

        // getActiveSpace and the display payload both read m_activeSpace when called, so changing
        // it between triggers changes what the next sample sees.
        m_platform.skyLight.hasHandle = true;
        m_platform.skyLight.defaultConnection = [] { return qint32(1); };
        m_platform.skyLight.getActiveSpace = [this](qint32) { return m_activeSpace; };
        // One display named DISPLAY with spaces U1 and U2, whose current space is m_activeSpace;
        // on the first sample the journal is expected to report both UUIDs as new.
        m_platform.skyLight.copyManagedDisplaySpaces = [this](qint32) -> std::optional<QVariant> {
            return payload({display(QStringLiteral("DISPLAY"), qint64(m_activeSpace),
                                    {space(1, QStringLiteral("U1")), space(2, QStringLiteral("U2"))})});
        };
        m_platform.screensHaveSeparateSpaces = [] { return true; };
        // Two screens, the second without a display ID and not main; the screen-trigger test
        // checks how each one is printed.
        m_platform.screens = [] {
            ProbeScreen main{QStringLiteral("Main"), 5, QStringLiteral("UUID-A"), QRectF(0, 0, 800, 600), QRectF(0, 40, 800, 536), true};
            ProbeScreen side{QStringLiteral("Side"), std::nullopt, QStringLiteral("UUID-B"), QRectF(800, 0, 1024, 768),
                             QRectF(800, 0, 1024, 768), false};
            return QList<ProbeScreen>{main, side};
        };
        // A fixed frontmost application (pid 42, bundle ID xterm, no name), which the focus proxy
        // line prints as "name=nil".
        m_platform.frontmostApplication = [] {
            return std::optional<FrontmostApplication>(FrontmostApplication{42, QStringLiteral("xterm"), std::nullopt});
        };
        // Counts only the calls that ask for a prompt and always returns true, so tests can tell a
        // silent check (count unchanged) from the explicit prompt action (count goes to 1).
        m_platform.accessibilityTrusted = [this](bool prompt) {
            m_prompts += prompt ? 1 : 0;
            return true;
        };
        // Answers after 50 ms through a single-shot timer. For that reason the safe-probe test
        // only requires the notifications line to come somewhere after the PERMISSIONS banner, not
        // at a fixed place.
        m_platform.notificationSettings = [](std::function<void(NotificationSettingsReport)> done) {
            QTimer::singleShot(50, [done] { done(NotificationSettingsReport{2, 2, 1}); });
        };
        // Handlers are stored rather than hooked to real notifications; tests call them directly
        // to fire a trigger and count them to check registration.
        m_platform.observeActiveSpaceChanges = [this](std::function<void()> handler) { m_activeSpaceHandlers.push_back(handler); };
        m_platform.observeScreenParameterChanges = [this](std::function<void()> handler) { m_screenHandlers.push_back(handler); };
        // The three scripts in the temporary directory, followed by the system's which and sh.
        m_platform.tools = {tool(QStringLiteral("defaults")), tool(QStringLiteral("osascript")), tool(QStringLiteral("shortcuts")),
                            QStringLiteral("/usr/bin/which"), QStringLiteral("/bin/sh")};
    }

    // Builds the runner on first call, so SetUp and a test's own changes come first. After
    // m_runner.reset() the next call builds a new runner, as a new launch would, and it shares
    // m_storage so the journal survives. The log callback drops the line's last character (its
    // newline) and everything up to and including " | ", leaving only the message text in m_lines.
    DiscoveryRunner& runner()
    {
        if (!m_runner) {
            DiscoveryLog log(QStringLiteral("[T]"), [this](const QByteArray& line) {
                const QString text = QString::fromUtf8(line).chopped(1);
                m_lines.append(text.mid(text.indexOf(QStringLiteral(" | ")) + 3));
            });
            m_runner = std::make_unique<DiscoveryRunner>(log, m_platform, SpaceIdentityJournal(m_storage),
                                                         DiscoveryCommandRunner(environment()));
        }
        return *m_runner;
    }

    // Every file the tests use lives in this one directory: tools, setting files, markers, records
    // and locks. The osascript scripts find their setting files through dirname "$0".
    QString tool(const QString& name) const { return QDir(m_tools.path()).filePath(name); }
    // Writes the script and makes it owner read/write/execute so it can run as a tool.
    void writeTool(const QString& name, const char* script)
    {
        QFile file(tool(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Writes raw bytes. Setting files hold a value plus newline; an empty write creates a marker
    // file such as "menubar-stuck", "slow" or "dock-stuck-true".
    void setSetting(const QString& name, const QByteArray& value)
    {
        QFile file(tool(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(value);
    }
    // Setting value with surrounding whitespace removed, so "true\n" compares equal to "true"; a
    // missing file gives an empty array.
    QByteArray setting(const QString& name) const
    {
        QFile file(tool(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    // Index of the first captured line at or after from that starts with prefix, or -1. Comparing
    // such indices checks the order of sections.
    qsizetype indexOf(const QString& prefix, qsizetype from = 0) const
    {
        for (qsizetype i = from; i < m_lines.size(); ++i) {
            if (m_lines.at(i).startsWith(prefix)) {
                return i;
            }
        }
        return -1;
    }
    // Polls until the runner reports no running work, for at most 60 s; building the runner first
    // if needed.
    bool waitForIdle() { return waitUntil([this] { return !runner().hasRunningWork(); }, 60s); }

    QTemporaryDir m_tools;
    DiscoveryPlatform m_platform;
    // Shared so every runner built in a test, including a second probe, uses the same journal
    // storage.
    std::shared_ptr<MemoryJournalStorage> m_storage = std::make_shared<MemoryJournalStorage>();
    std::unique_ptr<DiscoveryRunner> m_runner;
    QStringList m_lines;
    quint64 m_activeSpace = 1;
    int m_prompts = 0;
    std::vector<std::function<void()>> m_activeSpaceHandlers;
    std::vector<std::function<void()>> m_screenHandlers;
};

} // namespace

// A second start must only log that discovery is already running and must not register either
// trigger again.
TEST_F(DiscoveryRunnerTest, StartsOnceAndRegistersEachTriggerOnce)
{
    runner().start();
    runner().start();
    EXPECT_EQ(m_lines, (QStringList{QStringLiteral("========== START =========="),
                                    QStringLiteral("Discovery prototype started from the debug menu. Safe probes and mutating "
                                                   "probes remain debug-only."),
                                    QStringLiteral("Discovery prototype already running.")}));
    ASSERT_EQ(m_activeSpaceHandlers.size(), 1u);
    ASSERT_EQ(m_screenHandlers.size(), 1u);
}

// Lines from start are cleared so only the active-space trigger's output is checked; its first six
// lines are compared exactly.
TEST_F(DiscoveryRunnerTest, TheActiveSpaceTriggerSamplesEverySource)
{
    runner().start();
    ASSERT_EQ(m_activeSpaceHandlers.size(), 1u);
    m_lines.clear();
    m_activeSpaceHandlers.front()();
    EXPECT_EQ(m_lines.mid(0, 6),
              (QStringList{QStringLiteral("========== NSWorkspace.activeSpaceDidChangeNotification =========="),
                           QStringLiteral("Public trigger fired. Sampling all candidate identity sources now."),
                           QStringLiteral("Focus/window proxy: frontmostApp pid=42 bundleID=xterm name=nil. This is only a proxy "
                                          "and can change independently of Spaces."),
                           QStringLiteral("========== SPACE SIGNAL SNAPSHOT: active space changed =========="),
                           QStringLiteral("screensHaveSeparateSpaces=true"),
                           QStringLiteral("SkyLight available=true activeSpace=1 activeMenuBarDisplay=nil")}));
    // This is the first sample, so there is nothing to compare against and no transition summary
    // is expected.
    EXPECT_EQ(indexOf(QStringLiteral("Transition summary")), -1);
    // Current desktop, then the journal, then the payload, preferences and window lines.
    const qsizetype summary = indexOf(QStringLiteral("Current desktop summary: displayIndex=0 displayID=DISPLAY spaceIndexOnDisplay=1 "));
    const qsizetype journal = indexOf(QStringLiteral("Identity journal: reason=active space changed previous=0 current=2"));
    const qsizetype skyLight = indexOf(QStringLiteral("SkyLight displays=1"));
    EXPECT_TRUE(summary >= 0 && journal > summary && skyLight > journal) << m_lines.join(QLatin1Char('\n')).toStdString();
    // The line right after the journal header lists the space UUIDs the journal had not recorded
    // before.
    EXPECT_EQ(m_lines.at(journal + 1), QStringLiteral("Identity journal new UUIDs=U1,U2"));
    EXPECT_GT(indexOf(QStringLiteral("com.apple.spaces UserDefaults domain=nil")), skyLight);
}

// The active-space trigger fires first to leave a sample with space 1; the screen trigger then
// runs with space 2 and must report the change 1 -> 2.
TEST_F(DiscoveryRunnerTest, TheScreenTriggerReportsTheTransitionSinceTheLastSample)
{
    runner().start();
    ASSERT_EQ(m_activeSpaceHandlers.size(), 1u);
    ASSERT_EQ(m_screenHandlers.size(), 1u);
    m_activeSpaceHandlers.front()();
    m_lines.clear();
    // Both SkyLight callbacks read this field when called, so the screen trigger's sample sees
    // space 2.
    m_activeSpace = 2;
    m_screenHandlers.front()();
    EXPECT_EQ(m_lines.mid(0, 2), (QStringList{QStringLiteral("========== DISPLAY PARAMETERS CHANGED =========="),
                                              QStringLiteral("========== SCREEN INVENTORY ==========")}));
    EXPECT_EQ(linesStartingWith(m_lines, QStringLiteral("screen[")),
              (QStringList{QStringLiteral("screen[0] localizedName=Main displayID=5 uuid=UUID-A frame=x:0 y:0 w:800 h:600 "
                                          "visibleFrame=x:0 y:40 w:800 h:536 isMain=true"),
                           QStringLiteral("screen[1] localizedName=Side displayID=nil uuid=nil frame=x:800 y:0 w:1024 h:768 "
                                          "visibleFrame=x:800 y:0 w:1024 h:768 isMain=false")}));
    // The transition is computed against the sample the active-space trigger left, not against a
    // fresh start.
    EXPECT_EQ(linesStartingWith(m_lines, QStringLiteral("Transition summary")),
              QStringList{QStringLiteral("Transition summary: activeSpace 1 -> 2; activeMenuBarDisplay nil -> nil")});
    EXPECT_EQ(linesStartingWith(m_lines, QStringLiteral("Identity journal")),
              QStringList{QStringLiteral("Identity journal: reason=screen parameters changed previous=2 current=2")});
}

// Safe probes run asynchronously: work must still be running right after perform returns.
TEST_F(DiscoveryRunnerTest, SafeProbesPrintTheirSectionsInOrder)
{
    runner().perform(*DiscoveryRunner::parseCommand(QStringLiteral("runSafeProbesFromMenu")));
    EXPECT_TRUE(runner().hasRunningWork());
    ASSERT_TRUE(waitForIdle());

    const QStringList banners{
        QStringLiteral("========== SAFE DISCOVERY PROBES (menu) =========="),
        QStringLiteral("Hypotheses being checked:"),
        QStringLiteral("========== SCREEN INVENTORY =========="),
        QStringLiteral("========== PERMISSIONS =========="),
        QStringLiteral("Accessibility trusted=true"),
        QStringLiteral("Focus status authorization=notDetermined focusStatus.isFocused=nil"),
        QStringLiteral("Focus/window proxy: frontmostApp pid=42"),
        QStringLiteral("========== SPACE SIGNAL SNAPSHOT: menu =========="),
        QStringLiteral("========== READ-ONLY ACTION STATE PROBES =========="),
        QStringLiteral("Dock heuristic: position=bottom inferredSize=40 hiddenGuess=false frame=x:0 y:0 w:800 h:600"),
        QStringLiteral("Menu bar heuristic: height=24 hiddenGuess=false"),
        QStringLiteral("NSApp effectiveAppearance=nil"),
        QStringLiteral("Command[defaults com.apple.dock autohide] "),
        QStringLiteral("Command[defaults NSGlobalDomain _HIHideMenuBar] "),
        QStringLiteral("Command[defaults com.apple.WindowManager GloballyEnabled] "),
        QStringLiteral("Command[AppleScript read Dock autohide] "),
        QStringLiteral("Command[AppleScript read menu bar autohide] "),
        QStringLiteral("Command[AppleScript read Dark Mode] "),
        QStringLiteral("========== SHORTCUTS PROBES =========="),
        QStringLiteral("Command[which shortcuts] "),
        QStringLiteral("Command[shortcuts list] "),
        QStringLiteral("Shortcuts inventory interesting names=varnulo probe - FOCUS on | Stage Lights"),
        QStringLiteral("========== CUSTOM ACTION CANCELLATION PROBES =========="),
        QStringLiteral("Command[shell cancellation sleep probe] executable=/bin/sh args=[\"-c\", \"echo shell-start; sleep 5; "
                       "echo shell-finished\"] exit=15 timedOut=true"),
        QStringLiteral("Command[osascript cancellation delay probe] "),
    };
    // Each banner is searched from the line after the previous match, so the loop checks both
    // presence and order; a failure prints the whole log.
    qsizetype at = 0;
    for (const QString& banner : banners) {
        const qsizetype found = indexOf(banner, at);
        ASSERT_GE(found, 0) << "missing after line " << at << ": " << banner.toStdString() << "\n"
                            << m_lines.join(QLatin1Char('\n')).toStdString();
        at = found + 1;
    }
    // The first AppleScript read gets the dock file's "true" from the simulated osascript.
    EXPECT_TRUE(m_lines.at(indexOf(QStringLiteral("Command[AppleScript read Dock autohide] "))).endsWith(QStringLiteral("stdout=true stderr=empty")));
    // The cancellation probe's shell printed "shell-start" before its sleep; the banner list
    // expects the probe to end timed out.
    EXPECT_TRUE(m_lines.at(indexOf(QStringLiteral("Command[shell cancellation sleep probe]"))).contains(QStringLiteral("stdout=shell-start stderr=")));
    // The notification settings arrive later, among the following sections.
    EXPECT_GT(indexOf(QStringLiteral("Notifications authorizationStatus=2 alertSetting=2 soundSetting=1")),
              indexOf(QStringLiteral("========== PERMISSIONS ==========")));
    // Safe probes check accessibility without asking for a prompt.
    EXPECT_EQ(m_prompts, 0);
}

// The first press arms, the second confirms and starts the run, and a third press while the run is
// active is refused and logged as the last line.
TEST_F(DiscoveryRunnerTest, ConfirmedMutatingRunTogglesRestoresAndRefusesArmingMeanwhile)
{
    runner().runMutatingProbesFromMenu();
    EXPECT_TRUE(runner().isMutatingProbeArmed());
    EXPECT_EQ(m_lines.last(), QStringLiteral("Mutating probes armed. Click `Confirm Run Mutating Probes` within 10 seconds to "
                                             "briefly toggle Dock, menu bar, and Dark Mode, then restore them."));
    runner().runMutatingProbesFromMenu();
    EXPECT_FALSE(runner().isMutatingProbeArmed());
    EXPECT_TRUE(runner().isMutatingRunActive());
    runner().runMutatingProbesFromMenu();
    EXPECT_FALSE(runner().isMutatingProbeArmed());
    EXPECT_EQ(indexOf(QStringLiteral("Mutating probes are still running; arming refused")), m_lines.size() - 1);
    ASSERT_TRUE(waitForIdle());

    // Five Dock lines in order: initial read, set to false, read back (false), restore to true,
    // read back (true).
    const QStringList dockLines = linesStartingWith(m_lines, QStringLiteral("Command[Dock autohide"));
    ASSERT_EQ(dockLines.size(), 5);
    EXPECT_TRUE(dockLines[0].startsWith(QStringLiteral("Command[Dock autohide read initial]")));
    EXPECT_TRUE(dockLines[1].startsWith(QStringLiteral("Command[Dock autohide set false] executable=")));
    EXPECT_TRUE(dockLines[2].endsWith(QStringLiteral("stdout=false stderr=empty")));
    EXPECT_TRUE(dockLines[3].startsWith(QStringLiteral("Command[Dock autohide restore true]")));
    EXPECT_TRUE(dockLines[4].endsWith(QStringLiteral("stdout=true stderr=empty")));
    EXPECT_EQ(setting(QStringLiteral("dock")), QByteArray("true"));
    // The menu bar started false and the test expects it false again after the run.
    EXPECT_EQ(setting(QStringLiteral("menubar")), QByteArray("false"));
    EXPECT_EQ(indexOf(QStringLiteral("WARNING")), -1);
    // The simulated osascript answers "missing value" to the Dark Mode read, so the toggle is
    // skipped; the "unexpected" file, which only a Dark Mode set would write, must not exist.
    EXPECT_GE(indexOf(QStringLiteral("Dark Mode toggle skipped because initial value was not readable as boolean.")), 0);
    EXPECT_FALSE(QFile::exists(tool(QStringLiteral("unexpected"))));
    // Six shortcut runs are logged, and every one of them fails against the simulated tool.
    EXPECT_EQ(linesStartingWith(m_lines, QStringLiteral("Command[shortcuts run Varnulo Probe - ")).size(), 6);
    EXPECT_GE(indexOf(QStringLiteral("Not executed automatically: menu bar candidate")), 0);

    // Once the run is over the action arms again.
    runner().runMutatingProbesFromMenu();
    // abandonArming drops this arming before the test ends.
    EXPECT_TRUE(runner().isMutatingProbeArmed());
    runner().abandonArming();
}

// The menu bar starts true, and "menubar-stuck" makes every set to true exit 0 without writing.
// The flip to false takes, the restore to true does not, and reading back false must give exactly
// one warning.
TEST_F(DiscoveryRunnerTest, RestoreThatDoesNotTakeIsReportedAsAWarning)
{
    setSetting(QStringLiteral("menubar"), "true\n");
    setSetting(QStringLiteral("menubar-stuck"), "");
    runner().runMutatingProbesFromMenu();
    runner().runMutatingProbesFromMenu();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(linesStartingWith(m_lines, QStringLiteral("WARNING")),
              QStringList{QStringLiteral("WARNING: Menu bar autohide was not restored: expected true, read back false.")});
}

// Arming is left unconfirmed; the test waits up to 20 s for it to lapse, which the runner's
// message puts at 10 seconds.
TEST_F(DiscoveryRunnerTest, ArmingExpiresAfterTenSeconds)
{
    runner().runMutatingProbesFromMenu();
    ASSERT_TRUE(runner().isMutatingProbeArmed());
    ASSERT_TRUE(waitUntil([&] { return !runner().isMutatingProbeArmed(); }, 20s));
    EXPECT_EQ(m_lines.last(), QStringLiteral("Mutating probe confirmation expired."));
    EXPECT_FALSE(runner().hasRunningWork());
    // After expiry a press arms again instead of confirming, so no mutating section may appear.
    runner().runMutatingProbesFromMenu();
    EXPECT_TRUE(runner().isMutatingProbeArmed()) << "the next press arms again instead of running";
    EXPECT_EQ(indexOf(QStringLiteral("========== MUTATING ACTION PROBES")), -1);
    runner().abandonArming();
}

// The table shows parseCommand trimming whitespace ("  safe "), accepting both short and menu
// names, rejecting "Start" (capitalised) and rejecting an empty string.
TEST_F(DiscoveryRunnerTest, CommandsAndPermissionActions)
{
    struct Case {
        const char* text;
        std::optional<DiscoveryRunner::Command> command;
    };
    for (const Case& c : std::vector<Case>{{"startDiscoveryFromMenu", DiscoveryRunner::Command::startDiscovery},
                                           {"  safe ", DiscoveryRunner::Command::runSafeProbes},
                                           {"runInternalDiagnosticsFromMenu", DiscoveryRunner::Command::runInternalDiagnostics},
                                           {"mutating", DiscoveryRunner::Command::runMutatingProbes},
                                           {"promptForAccessibilityFromMenu", DiscoveryRunner::Command::promptForAccessibility},
                                           {"notifications", DiscoveryRunner::Command::requestNotifications},
                                           {"Start", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(DiscoveryRunner::parseCommand(QString::fromUtf8(c.text)), c.command) << c.text;
    }

    // The explicit prompt action is the one call that passes prompt=true, so m_prompts goes from 0
    // to 1.
    runner().promptForAccessibilityFromMenu();
    EXPECT_EQ(m_prompts, 1);
    EXPECT_EQ(m_lines.last(), QStringLiteral("Accessibility prompt requested. trustedNow=true"));
    runner().requestNotificationsFromMenu();
    EXPECT_EQ(m_lines.last(), QStringLiteral("Notification authorization result: granted=false error=nil"));
}

// The suggested command wraps the AppleScript in single quotes, so a shell passes it as one
// argument and the inner double quotes around "System Events" survive; the record's path is
// appended in parentheses.
TEST_F(DiscoveryRunnerTest, TheSuggestedRestoreQuotesTheScriptForAShell)
{
    const PendingRestoreRecord record(tool(QStringLiteral("Pending.json")));
    EXPECT_EQ(DiscoveryRunner::suggestedRestore(record, QStringLiteral("Dock autohide"), true),
              QStringLiteral("WARNING: Dock autohide is still not restored. Put it back with: osascript -e 'tell application "
                             "\"System Events\" to set autohide of dock preferences to true' (pending record: ")
                  + record.path() + QStringLiteral(")."));
}

// Mutating runs and restarts in generated order, while sets now and then do not take or are slow,
// beside a second probe and the application's onboarding demo changing the same settings (each
// program killed at any step, a run interrupted while its set is under way): a setting away from
// the user's value always has an entry with that value, in this probe's record or, for what the
// demo changed after, in the demo's; an entry goes only once the setting reads back at it; a
// refused changer changes nothing; and nothing reads a setting while a set is still under way.
TEST_F(DiscoveryRunnerTest, OwedSettingsStayRecordedUntilTheyReadBackOverGeneratedSequences)
{
    // Swaps in the osascript that honours the stuck, slow and hung markers and writes "violations"
    // when a read overlaps a running set.
    writeTool(QStringLiteral("osascript"), osascriptWithStuckSets);
    const QString recordPath = tool(QStringLiteral("Pending.json"));
    const QString lockPath = tool(QStringLiteral("SimulatedSystemChanges.lock"));
    const QString demoRecord = tool(QStringLiteral("OnboardingSpaceDemoState.json"));
    // Pairs each setting file the scripts use with the name its entry is kept under in the pending
    // restore record.
    const QList<std::pair<QString, QString>> settings{{QStringLiteral("dock"), QStringLiteral("Dock autohide")},
                                                      {QStringLiteral("menubar"), QStringLiteral("Menu bar autohide")}};
    // Every probe gets the same record path, a lock on the same file under the holder name "the
    // discovery probe", and the demo record's path, so probes and the demo contend for one lock.
    const auto prepare = [&](DiscoveryRunner& probe) {
        probe.setPendingRestoreRecord(PendingRestoreRecord(recordPath));
        probe.setChangeExclusion(std::make_shared<SimulatedSystemChangeLock>(lockPath, QStringLiteral("the discovery probe")),
                                 demoRecord);
    };
    // The fixture's runner, prepared once each time it is rebuilt; resetting m_runner and calling
    // this models a new launch of the probe.
    const auto process = [&]() -> DiscoveryRunner& {
        if (!m_runner) {
            prepare(runner());
        }
        return runner();
    };
    // A second probe process, with a log of its own.
    QStringList secondLines;
    std::unique_ptr<DiscoveryRunner> second;
    // A second probe process: its own log in secondLines, but the same platform, journal storage,
    // record and lock as the first.
    const auto startSecond = [&] {
        DiscoveryLog log(QStringLiteral("[B]"), [&secondLines](const QByteArray& line) {
            const QString text = QString::fromUtf8(line).chopped(1);
            secondLines.append(text.mid(text.indexOf(QStringLiteral(" | ")) + 3));
        });
        second = std::make_unique<DiscoveryRunner>(log, m_platform, SpaceIdentityJournal(m_storage),
                                                   DiscoveryCommandRunner(environment()));
        prepare(*second);
    };
    // Waits until both probes are idle, treating one that does not exist as idle.
    const auto idle = [&] {
        return waitUntil([&] { return (!m_runner || !runner().hasRunningWork()) && (!second || !second->hasRunningWork()); }, 60s);
    };
    // With VARNULO_TEST_SEED set, only that seed runs; otherwise seeds 1 to 8 run (firstSeed 1,
    // lastSeed 8).
    const unsigned firstSeed = qEnvironmentVariableIsSet("VARNULO_TEST_SEED")
        ? static_cast<unsigned>(qEnvironmentVariableIntValue("VARNULO_TEST_SEED"))
        : 1;
    const unsigned lastSeed = qEnvironmentVariableIsSet("VARNULO_TEST_SEED") ? firstSeed : firstSeed + 7;
    for (unsigned seed = firstSeed; seed <= lastSeed; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " (VARNULO_TEST_SEED=" << seed << " runs it alone)");
        // Seeded per iteration, so a failing seed replays the same sequence of steps when run
        // alone.
        std::mt19937 random(seed);
        // True with chance 1 in oneIn: coin(2) is a fair flip and coin(3) comes up a third of the
        // time.
        const auto coin = [&](int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(random) == 1; };
        // Each seed starts with no records, no violations file and no runners.
        QFile::remove(recordPath);
        QFile::remove(demoRecord);
        QFile::remove(tool(QStringLiteral("violations")));
        m_runner.reset();
        second.reset();
        // The application's onboarding demo: its lock and what it captured (its record's values).
        SimulatedSystemChangeLock demoLock(lockPath, QStringLiteral("Varnulo"));
        std::shared_ptr<const void> demoHold;
        QMap<QString, QByteArray> demoOwes;
        // Writes demoOwes as a JSON object mapping each file name to a bool (only the bytes "true"
        // give true). Returns false if the file cannot be opened or nothing is written.
        const auto writeDemoRecord = [&] {
            QJsonObject object;
            for (auto it = demoOwes.cbegin(); it != demoOwes.cend(); ++it) {
                object.insert(it.key(), QJsonValue(it.value() == "true"));
            }
            QFile file(demoRecord);
            return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) > 0;
        };
        // Random starting values; every check below compares against these as the user's values.
        QMap<QString, QByteArray> initial;
        for (const auto& [file, name] : settings) {
            initial.insert(file, coin(2) ? QByteArray("true") : QByteArray("false"));
            setSetting(file, initial.value(file) + '\n');
        }
        // Clears the stuck and slow markers for the next step; "hung" is never created in this
        // test.
        const auto unstick = [&] {
            for (const auto& [file, name] : settings) {
                QFile::remove(tool(file + QStringLiteral("-stuck-true")));
                QFile::remove(tool(file + QStringLiteral("-stuck-false")));
            }
            QFile::remove(tool(QStringLiteral("slow")));
        };
        // Raw record bytes, empty when the file is absent, compared before and after a step to
        // detect any write.
        const auto recordBytes = [&] {
            QFile file(recordPath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const auto armAndConfirm = [&](DiscoveryRunner& probe) {
            probe.runMutatingProbesFromMenu();
            probe.runMutatingProbesFromMenu();
        };
        // Until the run has flipped a setting (its set's line is out), or has ended.
        const auto untilFlipped = [&] {
            // A logged "Command[" line containing " set " means the run has flipped a setting; a
            // run that ended (for example because it was refused) also ends the wait. Gives up
            // after 30 s.
            return waitUntil(
                [&] { return !linesStartingWith(m_lines, QStringLiteral("Command[")).filter(QStringLiteral(" set ")).isEmpty()
                             || !runner().hasRunningWork(); },
                30s);
        };
        unstick();
        // Grows with every step and every state, and is printed with each failure so the sequence
        // can be read back.
        QString history;
        // Ten steps per seed, stopping early once any failure has been recorded.
        for (int step = 0; step < 10 && !HasFailure(); ++step) {
            QStringList stuck;
            for (const auto& [file, name] : settings) {
                // Each setting has a one-in-three chance of a stuck marker for a random value; a
                // set to that value then exits 0 without writing.
                if (coin(3)) {
                    stuck.append(file);
                    const QString value = coin(2) ? QStringLiteral("true") : QStringLiteral("false");
                    setSetting(file + QStringLiteral("-stuck-") + value, "");
                    history += QStringLiteral(" %1 stuck at %2").arg(file, value);
                }
            }
            // With a one-in-three chance every set sleeps 0.3 s first, widening the window in
            // which a read could overlap it.
            if (coin(3)) {
                setSetting(QStringLiteral("slow"), "");
                history += QStringLiteral(" slow sets");
            }
            m_lines.clear();
            secondLines.clear();
            // Taken before the step: if the demo held the lock as the step began, nothing a probe
            // does during the step may change the record or run a command.
            const bool demoChanging = demoHold != nullptr;
            bool secondRefused = false;
            const QByteArray recordBefore = recordBytes();
            // Whether this step must end with every setting back and nothing owed. Kill and
            // interrupt steps clear it, and so, after the step, does any demo lock or record.
            bool everyWayBack = !demoChanging && !QFile::exists(demoRecord);
            // Nine actions, 0 to 8. Cases 5 to 8 mean different things depending on whether the
            // demo is running or its record remains.
            switch (std::uniform_int_distribution<int>(0, 8)(random)) {
            case 0:
                history += QStringLiteral(" run");
                armAndConfirm(process());
                break;
            case 1:
                // A second probe starts while the run is changing settings: refused, it leaves
                // the record and the settings alone.
                history += QStringLiteral(" run-beside-a-second-probe");
                armAndConfirm(process());
                // The second probe only counts as refused if the first still holds the lock at
                // this moment; if the first run has already ended, the second may run.
                ASSERT_TRUE(untilFlipped());
                secondRefused = runner().holdsChanges();
                startSecond();
                // The restore is started and not awaited here; idle() below waits for it.
                detach(second->restorePendingSettings());
                armAndConfirm(*second);
                break;
            case 2:
                history += QStringLiteral(" run-killed-after-its-flip");
                armAndConfirm(process());
                ASSERT_TRUE(untilFlipped());
                // Destroying the runner mid-run models killing the process; its record must still
                // name what it flipped.
                m_runner.reset();
                everyWayBack = false;
                break;
            case 3:
                // Ctrl+C: what was flipped goes back, nothing further starts, the process ends.
                history += QStringLiteral(" run-interrupted");
                armAndConfirm(process());
                ASSERT_TRUE(untilFlipped());
                // Models Ctrl+C: the step waits for the run to wind down before dropping the
                // runner.
                runner().requestStop();
                ASSERT_TRUE(idle());
                m_runner.reset();
                everyWayBack = false;
                break;
            case 4:
                history += QStringLiteral(" restart");
                // A relaunch: a fresh runner first restores what the record says it owes.
                m_runner.reset();
                detach(process().restorePendingSettings());
                break;
            case 5:
                // While the demo runs or its record remains, a second probe launched only to
                // restore must be refused.
                if (demoChanging || QFile::exists(demoRecord)) {
                    history += QStringLiteral(" second-probe-restart");
                    secondRefused = true;
                    startSecond();
                    detach(second->restorePendingSettings());
                    break;
                }
                history += QStringLiteral(" demo-starts");
                demoHold = demoLock.tryHold().hold;
                // Between steps every probe is idle, so the demo must get the lock.
                ASSERT_TRUE(demoHold) << "no probe runs between steps";
                // The demo captures the current values and writes its record before setting random
                // values, so a kill at any point after leaves the record in place.
                for (const auto& [file, name] : settings) {
                    demoOwes.insert(file, setting(file));
                }
                ASSERT_TRUE(writeDemoRecord());
                for (const auto& [file, name] : settings) {
                    setSetting(file, coin(2) ? "true\n" : "false\n");
                }
                break;
            case 6:
                if (!demoHold) {
                    history += QStringLiteral(" run");
                    armAndConfirm(process());
                    break;
                }
                history += QStringLiteral(" demo-restores");
                // The demo puts back what it captured, then drops its record and the lock, in that
                // order.
                for (auto it = demoOwes.cbegin(); it != demoOwes.cend(); ++it) {
                    setSetting(it.key(), it.value() + '\n');
                }
                demoOwes.clear();
                QFile::remove(demoRecord);
                demoHold.reset();
                break;
            case 7:
                if (!demoHold) {
                    history += QStringLiteral(" restart");
                    m_runner.reset();
                    detach(process().restorePendingSettings());
                    break;
                }
                history += QStringLiteral(" demo-killed");
                // The demo dies holding the lock: the lock goes, but its record and changed values
                // stay.
                demoHold.reset();
                break;
            default:
                // The application's next launch puts back what its demo's record owes.
                if (demoHold || !QFile::exists(demoRecord) || !(demoHold = demoLock.tryHold().hold)) {
                    history += QStringLiteral(" run");
                    armAndConfirm(process());
                    break;
                }
                history += QStringLiteral(" demo-relaunch-restores");
                for (auto it = demoOwes.cbegin(); it != demoOwes.cend(); ++it) {
                    setSetting(it.key(), it.value() + '\n');
                }
                demoOwes.clear();
                QFile::remove(demoRecord);
                demoHold.reset();
                break;
            }
            // Waits for all work, then lifts the stuck markers so the checks and later steps see
            // sets take.
            ASSERT_TRUE(idle());
            unstick();
            // Every value only has to be back if, after the step too, no demo holds the lock and
            // no demo record remains.
            everyWayBack = everyWayBack && !demoHold && !QFile::exists(demoRecord);
            // A probe that was refused must have logged no command at all.
            if (secondRefused) {
                EXPECT_TRUE(secondLines.filter(QStringLiteral("Command[")).isEmpty()) << "a refused probe ran a command:"
                                                                                       << history.toStdString();
            }
            second.reset();
            // While the demo was the changer, the probe's record must be unchanged byte for byte,
            // and no probe may have run a command.
            if (demoChanging) {
                EXPECT_EQ(recordBytes(), recordBefore) << "the record changed while the demo was the changer:" << history.toStdString();
                EXPECT_TRUE(linesStartingWith(m_lines, QStringLiteral("Command[")).isEmpty())
                    << "a probe changed settings while the demo was the changer:" << history.toStdString();
            }
            EXPECT_FALSE(QFile::exists(tool(QStringLiteral("violations"))))
                << "a setting was read while a set was still under way:" << history.toStdString();
            // Re-read from disk so the checks see what a new launch would see.
            const PendingRestoreRecord record(recordPath);
            for (const auto& [file, name] : settings) {
                const std::optional<PendingRestoreRecord::Entry> entry = record.entry(name);
                history += QStringLiteral(" %1=%2(%3%4)").arg(file, QString::fromUtf8(setting(file)),
                                                             entry ? (entry->value ? u"true"_s : u"false"_s) : u"-"_s,
                                                             demoOwes.contains(file) ? u", demo "_s + QString::fromUtf8(demoOwes.value(file)) : u""_s);
                const bool initialValue = initial.value(file) == "true";
                // The demo's values go back first, then what this probe owes.
                const QByteArray demoLeaves = QFile::exists(demoRecord) ? demoOwes.value(file) : setting(file);
                const QByteArray finally = entry ? QByteArray(entry->value ? "true" : "false") : demoLeaves;
                EXPECT_EQ(finally, initial.value(file)) << name.toStdString() << " would not go back to its value:" << history.toStdString();
                // An entry, when present, must hold the user's initial value and never an
                // intermediate one.
                EXPECT_TRUE(!entry || entry->value == initialValue)
                    << name.toStdString() << " is owed another value than it had:" << history.toStdString();
                // Where every set took and nobody else was changing, what was owed is back.
                EXPECT_TRUE(!everyWayBack || stuck.contains(file) || (setting(file) == initial.value(file) && !entry))
                    << name.toStdString() << " is still away or owed after a step where every set took:"
                    << history.toStdString() << "\n" << m_lines.join(u'\n').toStdString();
            }
        }
        // The demo's record first (the application's next launch), then the probe's.
        if (QFile::exists(demoRecord)) {
            for (auto it = demoOwes.cbegin(); it != demoOwes.cend(); ++it) {
                setSetting(it.key(), it.value() + '\n');
            }
            QFile::remove(demoRecord);
        }
        demoHold.reset();
        m_runner.reset();
        detach(process().restorePendingSettings());
        ASSERT_TRUE(idle());
        for (const auto& [file, name] : settings) {
            EXPECT_EQ(setting(file), initial.value(file)) << name.toStdString() << history.toStdString();
        }
        EXPECT_FALSE(QFile::exists(recordPath)) << history.toStdString();
        // Names the failing seed with its whole history and skips the remaining seeds.
        if (HasFailure()) {
            ADD_FAILURE() << "seed " << seed << ":" << history.toStdString();
            return;
        }
    }
}

// One changer of the simulated system at a time: while the application's demo or another probe
// holds the lock, or while the demo's record still owes settings (they were changed after
// anything this probe owes), a mutating run and a restore of what an earlier run left are refused:
// the probe says why, names what it still owes, and changes neither a setting nor its record.
TEST_F(DiscoveryRunnerTest, ARefusedChangerSaysWhyAndChangesNothing)
{
    // Lock and demo record live in a "Varnulo" subdirectory; the directory is only created when a
    // case writes a demo record.
    const QString lockPath = tool(u"Varnulo/SimulatedSystemChanges.lock"_s);
    const QString demoRecord = tool(u"Varnulo/OnboardingSpaceDemoState.json"_s);
    const QString recordPath = tool(u"Pending.json"_s);
    // otherHolder null leaves the lock free, and demoOwes null means no demo record. refusal is
    // text both the restore warning and the run refusal must contain; in the third case the owed
    // settings appear in alphabetical order.
    const struct {
        const char* name;
        const char* otherHolder; // none: the lock is free
        const char* demoOwes;    // the demo record's contents; none: no record
        const char* refusal;
    } cases[] = {
        {"the demo holds the lock", "Varnulo", nullptr, "Varnulo (process"},
        {"another probe holds the lock", "the discovery probe", nullptr, "the discovery probe (process"},
        {"the demo's record owes settings", nullptr, R"({"dockAutohide":false,"darkModeEnabled":true})",
         "Varnulo's onboarding demo still owes darkModeEnabled true, dockAutohide false"},
        {"the demo's record is unreadable", nullptr, "not json", "Varnulo's onboarding demo still owes settings it cannot name"},
    };
    // Each case starts a fresh runner with cleared log lines and no demo record.
    for (const auto& tested : cases) {
        SCOPED_TRACE(tested.name);
        m_runner.reset();
        m_lines.clear();
        QFile::remove(demoRecord);
        setSetting(u"dock"_s, "false\n");
        setSetting(u"menubar"_s, "false\n");
        // An earlier run was cut short after flipping the Dock.
        const PendingRestoreRecord record(recordPath);
        QFile::remove(recordPath);
        ASSERT_TRUE(record.add({u"Dock autohide"_s, true}));
        const QByteArray recordBefore = [&] {
            QFile file(recordPath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // Held only when the case names a holder. The hold lasts until otherHold goes out of scope
        // at the end of the iteration.
        SimulatedSystemChangeLock other(lockPath, QString::fromUtf8(tested.otherHolder ? tested.otherHolder : ""));
        SystemSettingsChangeLocking::Attempt otherHold;
        if (tested.otherHolder) {
            otherHold = other.tryHold();
            ASSERT_TRUE(otherHold.hold);
        }
        if (tested.demoOwes) {
            QDir().mkpath(QFileInfo(demoRecord).absolutePath());
            QFile file(demoRecord);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(tested.demoOwes);
        }
        // The record and exclusion must be set before the restore and the run, because both are
        // expected to consult them.
        runner().setPendingRestoreRecord(record);
        runner().setChangeExclusion(std::make_shared<SimulatedSystemChangeLock>(lockPath, u"the discovery probe"_s), demoRecord);

        // Both the restore of the earlier run and a fresh mutating run must be refused for the
        // same reason.
        detach(runner().restorePendingSettings());
        ASSERT_TRUE(waitForIdle());
        runner().runMutatingProbesFromMenu();
        runner().runMutatingProbesFromMenu();
        ASSERT_TRUE(waitForIdle());

        const QString warning = linesStartingWith(m_lines, u"WARNING: Dock autohide is still owed its restore to true"_s).value(0);
        EXPECT_TRUE(warning.contains(QString::fromUtf8(tested.refusal))) << m_lines.join(u'\n').toStdString();
        const QString refused = linesStartingWith(m_lines, u"Mutating probes refused: "_s).value(0);
        EXPECT_TRUE(refused.contains(QString::fromUtf8(tested.refusal)) && refused.endsWith(u"; nothing was changed."_s))
            << m_lines.join(u'\n').toStdString();
        EXPECT_EQ(linesStartingWith(m_lines, u"Command["_s), QStringList()) << "a refused changer ran a command";
        EXPECT_EQ(setting(u"dock"_s), QByteArray("false"));
        EXPECT_EQ(setting(u"menubar"_s), QByteArray("false"));
        QFile after(recordPath);
        EXPECT_TRUE(after.open(QIODevice::ReadOnly) && after.readAll() == recordBefore) << "the record changed";
        // After refusing, the runner must not be left holding the lock.
        EXPECT_FALSE(runner().holdsChanges());
    }
}

// A mutating run holds the lock from its first read to its last restore, and lets go after.
TEST_F(DiscoveryRunnerTest, AMutatingRunHoldsTheLockWhileItChanges)
{
    const QString lockPath = tool(u"SimulatedSystemChanges.lock"_s);
    runner().setPendingRestoreRecord(PendingRestoreRecord(tool(u"Pending.json"_s)));
    // The demo record path is never written, so in this test only the lock can stand in the way.
    runner().setChangeExclusion(std::make_shared<SimulatedSystemChangeLock>(lockPath, u"the discovery probe"_s),
                                tool(u"none.json"_s));
    SimulatedSystemChangeLock demo(lockPath, u"Varnulo"_s);
    runner().runMutatingProbesFromMenu();
    runner().runMutatingProbesFromMenu();
    int refusedWhileChanging = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Between the Dock set and the restored read-back, the demo's attempt to take the lock
            // must fail.
            if (indexOf(u"Command[Dock autohide set"_s) >= 0 && indexOf(u"Command[Dock autohide read restored"_s) < 0) {
                refusedWhileChanging += demo.tryHold().hold ? 0 : 1;
            }
            return !runner().hasRunningWork();
        },
        60s));
    // At least one poll must have landed inside that window and been refused.
    EXPECT_GT(refusedWhileChanging, 0);
    EXPECT_TRUE(demo.tryHold().hold) << "the run let go once it was over";
    EXPECT_EQ(setting(u"dock"_s), QByteArray("true"));
}

// Ctrl+C while the flip is under way (fast, slow, or hung until its time-out): the run puts the
// setting back only once nothing of the flip is alive, and reads it back then; the owed entry goes
// only after that read.
TEST_F(DiscoveryRunnerTest, AnInterruptedRunPutsBackOnlyOnceItsFlipIsGone)
{
    // Needs the osascript that leaves an inflight marker while a set runs and honours "slow" and
    // "hung".
    writeTool(QStringLiteral("osascript"), osascriptWithStuckSets);
    const QString recordPath = tool(QStringLiteral("Pending.json"));
    // fast: no marker; slow: each set sleeps 0.3 s; hung: the set loops, ignoring TERM, until
    // killed.
    for (const char* mode : {"fast", "slow", "hung"}) {
        SCOPED_TRACE(mode);
        m_runner.reset();
        m_lines.clear();
        QFile::remove(recordPath);
        QFile::remove(tool(QStringLiteral("violations")));
        setSetting(QStringLiteral("dock"), "true\n");
        setSetting(QStringLiteral("menubar"), "false\n");
        runner().setPendingRestoreRecord(PendingRestoreRecord(recordPath));
        // A "slow" or "hung" marker file, named after the mode, makes the flip's set process slow
        // or hung.
        if (QByteArray(mode) != "fast") {
            setSetting(QString::fromLatin1(mode), "");
        }
        runner().runMutatingProbesFromMenu();
        runner().runMutatingProbesFromMenu();
        // The flip is under way.
        ASSERT_TRUE(waitUntil([&] { return !QDir(m_tools.path()).entryList({QStringLiteral("inflight.*")}).isEmpty()
                                           || indexOf(QStringLiteral("Command[Dock autohide set")) >= 0; }, 20s));
        // Markers are removed before the stop so the restore's own set, a new process that checks
        // them, neither sleeps nor hangs.
        QFile::remove(tool(QStringLiteral("slow")));
        QFile::remove(tool(QStringLiteral("hung")));
        runner().requestStop();
        ASSERT_TRUE(waitForIdle());
        // The read-back after the restore must not overlap the flip's set process, whether that
        // process ended, was slowed or was killed.
        EXPECT_FALSE(QFile::exists(tool(QStringLiteral("violations")))) << "read back beside the flip";
        EXPECT_EQ(setting(QStringLiteral("dock")), QByteArray("true"));
        EXPECT_FALSE(PendingRestoreRecord(recordPath).entry(QStringLiteral("Dock autohide")).has_value());
        // Menu bar commands only come after the Dock's, so none may start once the stop is asked.
        EXPECT_EQ(indexOf(QStringLiteral("Command[Menu bar autohide")), -1) << "nothing new starts after the interrupt";
        for (const QString& marker : QDir(m_tools.path()).entryList({QStringLiteral("inflight.*")})) {
            // A marker is named inflight.<pid> and holds that process's start time from
            // /proc/<pid>/stat.
            const qint64 pid = marker.section(QLatin1Char('.'), 1).toLongLong();
            QFile started(tool(marker));
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // Field 22 of /proc/<pid>/stat (index 21 here, as cut -f22 in the script) must match
            // the marker, so a later process that reuses the pid does not count as the set
            // outliving the run.
            const bool same = started.open(QIODevice::ReadOnly) && stat.open(QIODevice::ReadOnly)
                && QString::fromUtf8(stat.readAll()).section(QLatin1Char(' '), 21, 21) == QString::fromUtf8(started.readAll()).trimmed();
            EXPECT_FALSE(same && processRunning(pid)) << "a set outlived the run";
        }
    }
}
