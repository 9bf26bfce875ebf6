// Starts the built application for its first run under the test display's window manager, with a
// private home and XDG folders (so its stand-in tools keep their simulated preferences inside the
// test's folder), and walks through onboarding with the keyboard.
#include "Configuration/UserDefaultsSettingsStore.h"
#include "Fakes/LogFolderReader.h"
#include "Platform/Tools/SlowStandIns.h"
#include "PrivateApplicationHome.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using test::waitUntil;

// Each test gets its own private home and one application process in `m_application`, driven from
// outside: wmctrl switches desktops and closes windows, xdotool finds windows and types keys, and
// progress is read from the application's log folder and the simulated preferences file. Every
// wait polls with `waitUntil`, because the window manager and the application act after the
// commands that trigger them return.
class OnboardingEndToEndTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "no X display: run through tools/test, which starts Xvfb with icewm";
        }
        // `findExecutable` returns the full path, or an empty string when the tool is not on PATH;
        // the empty value is what TearDown checks later.
        m_wmctrl = QStandardPaths::findExecutable(QStringLiteral("wmctrl"));
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (m_wmctrl.isEmpty() || m_xdotool.isEmpty()) {
            GTEST_SKIP() << "wmctrl or xdotool is missing (tools/install-deps installs them)";
        }
        // Every path below comes from `m_home`, so an invalid home stops SetUp before anything is
        // linked or started.
        ASSERT_TRUE(m_home.isValid());
        prepareStandIns();
        switchTo(0);
    }

    void TearDown() override
    {
        // A failed ASSERT returns from the test before its own kill, so any instance still running
        // is killed here and given up to 5 s to exit, keeping it away from the next test's
        // display.
        if (m_application && m_application->state() != QProcess::NotRunning) {
            m_application->kill();
            m_application->waitForFinished(5000);
        }
        // TearDown also runs after a skipped SetUp, so the desktop is only reset when SetUp found
        // both wmctrl and a display.
        if (!m_wmctrl.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY")) {
            switchTo(0);
        }
    }

    // The application runs the stand-ins through links in its own state folder, whose settings
    // file names <XDG_STATE_HOME>/Varnulo/SimulatedPreferences.json. The test reaches the same
    // store through links of its own beside a settings file naming that path.
    void prepareStandIns()
    {
        ASSERT_TRUE(m_home.linkStandIns(preferencesFile(), m_home.path(QStringLiteral("data/Varnulo/Shortcuts"))));
    }

    QString preferencesFile() const
    {
        return m_home.path(QStringLiteral("state/Varnulo/SimulatedPreferences.json"));
    }

    // Writes the simulated preferences through the defaults stand-in, so the file has the
    // store's own form.
    void writePreference(const QStringList& arguments) const
    {
        QProcess defaults;
        defaults.start(m_home.path(QStringLiteral("bin/varnulo-defaults")), arguments);
        ASSERT_TRUE(defaults.waitForFinished(10000));
        ASSERT_EQ(defaults.exitCode(), 0) << defaults.readAllStandardError().toStdString();
    }

    // A missing or unreadable file gives empty bytes, which `preferences()` turns into an empty
    // object, so every setting then reads as off.
    QByteArray preferencesBytes() const
    {
        QFile file(preferencesFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QJsonObject preferences() const { return QJsonDocument::fromJson(preferencesBytes()).object(); }

    // Runs synchronously for up to 10 s and returns the trimmed standard output; a missing program
    // or a timeout gives only what was written, often nothing.
    QString run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // `wmctrl -d` prints one line per desktop in order and marks the current one with " * ", so
    // the index of the marked line is the desktop number: lines "0  - …" and "1  * …" give 1. No
    // marked line, or no output, gives -1.
    int currentDesktop() const
    {
        const QStringList lines = run(m_wmctrl, {QStringLiteral("-d")}).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(QStringLiteral(" * "))) {
                return i;
            }
        }
        return -1;
    }

    // `execute` returns once wmctrl exits, but the window manager switches later, so the desktop
    // is polled for up to 20 s. EXPECT rather than ASSERT lets the caller go on when the switch
    // never shows.
    void switchTo(int desktop) const
    {
        QProcess::execute(m_wmctrl, {QStringLiteral("-s"), QString::number(desktop)});
        EXPECT_TRUE(waitUntil([&] { return currentDesktop() == desktop; }, std::chrono::seconds(20)));
    }

    // `--name` takes a regular expression; anchoring with ^ and $ matches only the whole title.
    // The first line of output is the first matching window's decimal id, or empty when no visible
    // window matches.
    QString visibleWindow(const QString& title) const
    {
        return run(m_xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                               QStringLiteral("^%1$").arg(title)})
            .section(QLatin1Char('\n'), 0, 0);
    }

    // Return in the onboarding window, as a user would press it.
    void pressReturn(const QString& window) const
    {
        // `--sync` waits until the window is active, so the key that follows goes to it;
        // `--clearmodifiers` releases any held modifier so a plain Return is sent.
        QProcess::execute(m_xdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        QProcess::execute(m_xdotool, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
    }

    QStringList messages() const
    {
        // The log folder is read afresh on every call, so each poll of `waitUntil` sees lines
        // written since the last one.
        return test::LogFolderReader(m_home.path(QStringLiteral("state/Varnulo/Logs"))).messages();
    }

    QSettings userDefaults() const
    {
        // The same INI file that `start` writes, so after a run it shows what the application
        // saved there.
        return QSettings(m_home.path(QStringLiteral("config/Varnulo/Varnulo.conf")), QSettings::IniFormat);
    }

    // The settings are written before launch, so the application reads `onboardingCompleted`
    // (false shows onboarding, true is the relaunch path of the restart cases) with crash
    // reporting off. The inner scope ends the store and QSettings after `sync`, so the file is on
    // disk before the process starts.
    void start(bool onboardingCompleted = false, const QString& program = QString())
    {
        {
            QSettings settings(m_home.path(QStringLiteral("config/Varnulo/Varnulo.conf")), QSettings::IniFormat);
            UserSettings values;
            values.onboardingCompleted = onboardingCompleted;
            values.crashReportingEnabled = false;
            UserDefaultsSettingsStore(&settings).saveSettings(values);
            settings.sync();
        }
        QProcessEnvironment environment = m_home.environment();
        // Assigning a new QProcess destroys the earlier one, so `restart` waits for the earlier
        // run before calling this.
        m_application = std::make_unique<QProcess>();
        m_application->setProcessEnvironment(environment);
        // The application's standard error goes to the test's output; its standard output stays
        // with the QProcess.
        m_application->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_application->start(program.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("varnulo"))
                                               : program,
                             {});
        ASSERT_TRUE(m_application->waitForStarted(10000));
    }

    // The four settings as the system would take them: a key never written is off.
    QString effectiveSettings() const
    {
        // A missing domain or key reads as false through `toBool`. Dark is true only for the exact
        // string "Dark". The four values go into one string, so two states compare equal only when
        // all four agree: an explicit false equals an absent key.
        const QJsonObject prefs = preferences();
        const auto on = [&](const char* domain, const char* key) {
            return prefs.value(QLatin1String(domain)).toObject().value(QLatin1String(key)).toBool();
        };
        const bool dark = prefs.value(u"NSGlobalDomain"_s).toObject().value(u"AppleInterfaceStyle"_s).toString() == u"Dark"_s;
        return QStringLiteral("dock hidden %1, menu bar hidden %2, dark %3, stage manager %4")
            .arg(on("com.apple.dock", "autohide"))
            .arg(on("NSGlobalDomain", "_HIHideMenuBar"))
            .arg(dark)
            .arg(on("com.apple.WindowManager", "GloballyEnabled"));
    }

    // The demo's record of the captured settings: the tests expect it while a profile is applied
    // and gone after the restore.
    QString demoStateFile() const { return m_home.path(QStringLiteral("state/Varnulo/OnboardingSpaceDemoState.json")); }

    // Starts the first run and walks to the Spaces page; returns once the demo changed something.
    QString runDemoUntilAProfileIsApplied()
    {
        // Uses EXPECT throughout so that the window id is returned even on failure; the caller
        // checks `HasFailure()` before it goes on.
        start();
        QString window;
        // The lambda both polls and stores the window id, so after the wait `window` holds the id
        // that was found.
        EXPECT_TRUE(waitUntil([&] { return !(window = visibleWindow(u"Welcome to Varnulo"_s)).isEmpty(); },
                              std::chrono::seconds(30)));
        pressReturn(window);
        EXPECT_TRUE(waitUntil([&] { return messages().contains(u"Onboarding Spaces demo started."_s); }, std::chrono::seconds(40)))
            << messages().join(u'\n').toStdString();
        // Desktop 1 carries a profile, so this switch is what makes the demo apply one.
        switchTo(1);
        EXPECT_TRUE(waitUntil([&] { return messages().contains(u"Onboarding Spaces demo profile applied."_s); },
                              std::chrono::seconds(40)));
        return window;
    }

    // Full paths of the tools, or empty when SetUp skipped for lack of them.
    QString m_wmctrl;
    QString m_xdotool;
    // Private home and XDG folders; its `environment()` is what the application is started with.
    test::PrivateApplicationHome m_home;
    // Null until `start`; each `start` replaces it.
    std::unique_ptr<QProcess> m_application;
};

TEST_F(OnboardingEndToEndTests, FirstRunDemoChangesThePreferencesRestoresThemAndHandsOverToSettings)
{
    // Dock and menu bar shown, light appearance, Stage Manager never written.
    writePreference({u"write"_s, u"com.apple.dock"_s, u"autohide"_s, u"-bool"_s, u"false"_s});
    writePreference({u"write"_s, u"NSGlobalDomain"_s, u"_HIHideMenuBar"_s, u"-bool"_s, u"false"_s});
    // Raw bytes are compared, so a restore must leave the file byte for byte as it was, including
    // not adding the Stage Manager key that was never written.
    const QByteArray before = preferencesBytes();
    ASSERT_FALSE(before.isEmpty());

    start();
    QString window;
    ASSERT_TRUE(waitUntil([&] { return !(window = visibleWindow(u"Welcome to Varnulo"_s)).isEmpty(); },
                          std::chrono::seconds(30)))
        << "the first run shows the onboarding window";

    // Vision page: Return continues; the integration page moves on by itself once both
    // permissions are found granted, and the Spaces page starts the demo.
    pressReturn(window);
    ASSERT_TRUE(waitUntil([&] { return messages().contains(u"Onboarding Spaces demo started."_s); }, std::chrono::seconds(40)))
        << messages().join(u'\n').toStdString();
    // Taken before any desktop switch: the demo must not write anything just by starting.
    EXPECT_EQ(preferencesBytes(), before) << "starting the demo changes nothing by itself";

    // The second desktop has the "Writing Space" profile: Dock and menu bar hidden, dark.
    switchTo(1);
    // All three values of the profile must show before the test goes on, not just the first one
    // written.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonObject prefs = preferences();
            return prefs.value(u"com.apple.dock"_s).toObject().value(u"autohide"_s).toBool()
                && prefs.value(u"NSGlobalDomain"_s).toObject().value(u"_HIHideMenuBar"_s).toBool()
                && prefs.value(u"NSGlobalDomain"_s).toObject().value(u"AppleInterfaceStyle"_s).toString() == u"Dark"_s;
        },
        std::chrono::seconds(40)))
        << QString::fromUtf8(preferencesBytes()).toStdString() << "\nlog:\n" << messages().join(u'\n').toStdString();

    // Continue on the Spaces page stops the demo and puts every setting back.
    pressReturn(window);
    // The restore message alone is not enough; the bytes are compared right after it.
    ASSERT_TRUE(waitUntil([&] { return messages().contains(u"Onboarding Spaces demo restored previous system settings."_s); },
                          std::chrono::seconds(40)));
    EXPECT_EQ(preferencesBytes(), before);

    // The ready page's button completes onboarding and hands over to Settings.
    pressReturn(window);
    // Settings must appear first, then the onboarding window must go, within 10 s more.
    ASSERT_TRUE(waitUntil([&] { return !visibleWindow(u"Varnulo Settings"_s).isEmpty(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return visibleWindow(u"Welcome to Varnulo"_s).isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(userDefaults().value("onboardingCompleted").toBool());
    // Exactly one restore: completing onboarding and handing over to Settings must not restore a
    // second time.
    EXPECT_EQ(messages().count(u"Onboarding Spaces demo restored previous system settings."_s), 1);

    ::kill(static_cast<pid_t>(m_application->processId()), SIGTERM);
    // SIGTERM after onboarding must end the process within 20 s and leave the file untouched.
    EXPECT_TRUE(m_application->waitForFinished(20000));
    EXPECT_EQ(preferencesBytes(), before);
}

TEST_F(OnboardingEndToEndTests, QuittingDuringTheDemoRestoresBeforeExit)
{
    writePreference({u"write"_s, u"com.apple.dock"_s, u"autohide"_s, u"-bool"_s, u"false"_s});
    writePreference({u"write"_s, u"NSGlobalDomain"_s, u"_HIHideMenuBar"_s, u"-bool"_s, u"false"_s});
    const QByteArray before = preferencesBytes();
    start();
    QString window;
    ASSERT_TRUE(waitUntil([&] { return !(window = visibleWindow(u"Welcome to Varnulo"_s)).isEmpty(); },
                          std::chrono::seconds(30)));
    pressReturn(window);
    ASSERT_TRUE(waitUntil([&] { return messages().contains(u"Onboarding Spaces demo started."_s); }, std::chrono::seconds(40)));
    switchTo(1);
    // Waits for a changed value and for the log line, so the SIGTERM arrives while the profile is
    // really applied.
    ASSERT_TRUE(waitUntil([&] { return preferences().value(u"com.apple.dock"_s).toObject().value(u"autohide"_s).toBool(); },
                          std::chrono::seconds(40)));
    ASSERT_TRUE(waitUntil([&] { return messages().contains(u"Onboarding Spaces demo profile applied."_s); },
                          std::chrono::seconds(40)));

    ::kill(static_cast<pid_t>(m_application->processId()), SIGTERM);
    // No further wait after exit: the restore must have finished before the process ended.
    ASSERT_TRUE(m_application->waitForFinished(30000));
    EXPECT_EQ(preferencesBytes(), before);
}

// Settings written before the run. `absentKeys` writes nothing, so every setting reads as off;
// `darkModeOn` writes only the appearance string; `stageManagerKeyMissing` writes Dock and menu
// bar off and leaves the Stage Manager key absent.
enum class Prior { absentKeys, darkModeOn, dockHidden, stageManagerKeyMissing };
// The first five end the demo while the application can still restore; the two killed cases use
// SIGKILL, so the restore must come from the next launch reading the demo's record.
enum class WayOut {
    continueButton,
    windowClosed,
    quit,
    terminated,
    displayLost,
    killedThenRestarted,
    killedDuringRestoreThenRestarted
};

// `name` is printed by `PrintTo` and becomes the test-name suffix through the lambda given to
// `INSTANTIATE_TEST_SUITE_P`, so it must be unique and made only of letters, digits and
// underscores.
struct DemoExitCase {
    const char* name;
    Prior prior;
    WayOut wayOut;
    friend void PrintTo(const DemoExitCase& value, std::ostream* out) { *out << value.name; }
};

// The fixture with a `DemoExitCase` parameter, so each row gets its own home, application and
// TearDown.
class DemoExitTable : public OnboardingEndToEndTests, public ::testing::WithParamInterface<DemoExitCase> {};

// Whatever way the demo ends, the four settings are the user's own afterwards, and the demo's
// record of them is gone only then.
TEST_P(DemoExitTable, TheSettingsAreTheUsersOwnAfterwards)
{
    const DemoExitCase& tested = GetParam();
    switch (tested.prior) {
    case Prior::absentKeys:
        break;
    case Prior::darkModeOn:
        writePreference({u"write"_s, u"NSGlobalDomain"_s, u"AppleInterfaceStyle"_s, u"Dark"_s});
        break;
    case Prior::dockHidden:
        writePreference({u"write"_s, u"com.apple.dock"_s, u"autohide"_s, u"-bool"_s, u"true"_s});
        break;
    case Prior::stageManagerKeyMissing:
        writePreference({u"write"_s, u"com.apple.dock"_s, u"autohide"_s, u"-bool"_s, u"false"_s});
        writePreference({u"write"_s, u"NSGlobalDomain"_s, u"_HIHideMenuBar"_s, u"-bool"_s, u"false"_s});
        break;
    }
    // Taken before launch, compared as effective values so that the form the restore writes does
    // not matter.
    const QString before = effectiveSettings();
    const QString window = runDemoUntilAProfileIsApplied();
    // Stops here when any EXPECT inside `runDemoUntilAProfileIsApplied` failed, since nothing
    // later means anything without an applied profile.
    ASSERT_FALSE(HasFailure());
    const QString afterDemo = effectiveSettings();
    // Every prior differs from the applied profile in at least one setting, so the demo's change
    // must show.
    EXPECT_NE(afterDemo, before) << "the demo changed something";
    EXPECT_TRUE(QFileInfo::exists(demoStateFile()));

    const QString restored = QStringLiteral("Onboarding Spaces demo restored previous system settings.");
    // Waits up to 10 s for the killed run, relaunches with onboarding completed in the same home,
    // waits for the restore message or the record's removal, whichever comes first, then up to 30
    // s more for the removal itself.
    const auto restart = [&] {
        m_application->waitForFinished(10000);
        start(true);
        ASSERT_TRUE(waitUntil([&] { return messages().contains(restored) || !QFileInfo::exists(demoStateFile()); },
                              std::chrono::seconds(60)));
        ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(demoStateFile()); }, std::chrono::seconds(30)));
    };
    switch (tested.wayOut) {
    case WayOut::continueButton:
        pressReturn(window);
        ASSERT_TRUE(waitUntil([&] { return messages().contains(restored); }, std::chrono::seconds(40)));
        break;
    case WayOut::windowClosed:
        // Asks the window manager to close the window with that title, as its close button would.
        QProcess::execute(m_wmctrl, {QStringLiteral("-c"), QStringLiteral("Welcome to Varnulo")});
        ASSERT_TRUE(waitUntil([&] { return messages().contains(restored); }, std::chrono::seconds(40)));
        break;
    case WayOut::quit:
        // Same activation as `pressReturn`, then Ctrl+Q; the application must restore and exit
        // within 60 s.
        QProcess::execute(m_xdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        QProcess::execute(m_xdotool, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
        ASSERT_TRUE(m_application->waitForFinished(60000));
        break;
    case WayOut::terminated:
        ::kill(static_cast<pid_t>(m_application->processId()), SIGTERM);
        // SIGTERM: the application must restore before exiting.
        ASSERT_TRUE(m_application->waitForFinished(60000));
        break;
    case WayOut::displayLost:
        // Only the application's own connection to the X server goes; the shared display stays.
        QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("xkill")),
                          {QStringLiteral("-id"), QStringLiteral("0x%1").arg(window.toULongLong(), 0, 16)});
        ASSERT_TRUE(m_application->waitForFinished(60000));
        break;
    case WayOut::killedThenRestarted:
        ::kill(static_cast<pid_t>(m_application->processId()), SIGKILL);
        // SIGKILL leaves no chance to restore, so the relaunch must do it from the record.
        restart();
        break;
    case WayOut::killedDuringRestoreThenRestarted:
        // Return starts the restore; the wait ends once any setting has moved away from the demo's
        // values, so the SIGKILL lands mid-restore and the relaunch must finish it.
        pressReturn(window);
        ASSERT_TRUE(waitUntil([&] { return effectiveSettings() != afterDemo; }, std::chrono::seconds(20)));
        ::kill(static_cast<pid_t>(m_application->processId()), SIGKILL);
        restart();
        break;
    }
    // Whichever way out, the four settings match the prior and the record is gone.
    EXPECT_EQ(effectiveSettings(), before) << messages().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(demoStateFile()));
}

// Seven rows, each prior paired with a way out; test names end with the row's name, for example
// `WaysOut/DemoExitTable.TheSettingsAreTheUsersOwnAfterwards/quitDockHidden`.
INSTANTIATE_TEST_SUITE_P(
    WaysOut, DemoExitTable,
    ::testing::Values(DemoExitCase{"continueAbsentKeys", Prior::absentKeys, WayOut::continueButton},
                      DemoExitCase{"windowClosedDarkModeOn", Prior::darkModeOn, WayOut::windowClosed},
                      DemoExitCase{"quitDockHidden", Prior::dockHidden, WayOut::quit},
                      DemoExitCase{"sigtermStageManagerKeyMissing", Prior::stageManagerKeyMissing, WayOut::terminated},
                      DemoExitCase{"displayLostDockHidden", Prior::dockHidden, WayOut::displayLost},
                      DemoExitCase{"killedThenRestartedDarkModeOn", Prior::darkModeOn, WayOut::killedThenRestarted},
                      DemoExitCase{"killedDuringRestoreThenRestartedDockHidden", Prior::dockHidden,
                                   WayOut::killedDuringRestoreThenRestarted}),
    [](const ::testing::TestParamInfo<DemoExitCase>& info) { return std::string(info.param.name); });

// The ways out used with slowed writes: no quit and no restart.
enum class DemoEnd { continueButton, windowClosed, terminated, displayLost };

// `write` picks whether the slowed Stage Manager write is slow or hung.
struct SlowWriteCase {
    const char* name;
    DemoEnd end;
    test::SlowStandIns::Write write;
    friend void PrintTo(const SlowWriteCase& value, std::ostream* out) { *out << value.name; }
};

class DemoSlowWriteTable : public OnboardingEndToEndTests, public ::testing::WithParamInterface<SlowWriteCase> {};

// The application beside stand-ins whose Stage Manager write is slow (or hung): the demo switches
// to "Presenting Space", which turns Stage Manager on, and 1.5 s into that write the demo ends
// (Continue, or SIGTERM). The restore reads back only once the write is gone, and Stage Manager
// stays off afterwards.
TEST_P(DemoSlowWriteTable, TheRestoreComesAfterTheWriteAndNothingLandsLater)
{
    const SlowWriteCase& tested = GetParam();
    test::SlowStandIns standIns(std::chrono::milliseconds(4000));
    ASSERT_TRUE(standIns.isValid());
    const QString program = standIns.linkProgram(u"varnulo"_s);
    ASSERT_FALSE(program.isEmpty());
    // Written explicitly so that the file exists and Stage Manager is off in `before`.
    writePreference({u"write"_s, u"com.apple.WindowManager"_s, u"GloballyEnabled"_s, u"-bool"_s, u"false"_s});
    const QString before = effectiveSettings();

    start(false, program);
    QString window;
    ASSERT_TRUE(waitUntil([&] { return !(window = visibleWindow(u"Welcome to Varnulo"_s)).isEmpty(); },
                          std::chrono::seconds(30)));
    pressReturn(window);
    ASSERT_TRUE(waitUntil([&] { return messages().contains(u"Onboarding Spaces demo started."_s); }, std::chrono::seconds(40)))
        << messages().join(u'\n').toStdString();
    // Writes are slowed only after the demo has started, so capture and earlier writes run
    // normally.
    standIns.setWrites(tested.write);
    switchTo(2);
    // Once one slowed write has begun, slowing is turned off again, so that write is the one the
    // end of the demo must wait out.
    ASSERT_TRUE(waitUntil([&] { return standIns.writesStarted() > 0; }, std::chrono::seconds(40)));
    standIns.setWrites(std::nullopt);
    // Keeps the event loop turning for 1.5 s so that the end arrives while that write is still
    // under way.
    test::spinFor(std::chrono::milliseconds(1500));
    switch (tested.end) {
    case DemoEnd::continueButton:
        pressReturn(window);
        ASSERT_TRUE(waitUntil([&] { return messages().contains(u"Onboarding Spaces demo restored previous system settings."_s); },
                              std::chrono::seconds(40)))
            << messages().join(u'\n').toStdString();
        break;
    case DemoEnd::windowClosed:
        QProcess::execute(m_wmctrl, {QStringLiteral("-c"), QStringLiteral("Welcome to Varnulo")});
        ASSERT_TRUE(waitUntil([&] { return messages().contains(u"Onboarding Spaces demo restored previous system settings."_s); },
                              std::chrono::seconds(40)));
        break;
    case DemoEnd::terminated:
        ::kill(static_cast<pid_t>(m_application->processId()), SIGTERM);
        ASSERT_TRUE(m_application->waitForFinished(60000));
        // For SIGTERM, the restore message must already be in the log when the process has exited.
        EXPECT_TRUE(messages().contains(u"Onboarding Spaces demo restored previous system settings."_s));
        break;
    case DemoEnd::displayLost:
        // Only the application's own connection to the X server goes.
        QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("xkill")),
                          {QStringLiteral("-id"), QStringLiteral("0x%1").arg(window.toULongLong(), 0, 16)});
        ASSERT_TRUE(m_application->waitForFinished(60000));
        break;
    }
    EXPECT_FALSE(standIns.writeAlive()) << "the demo's write outlived its restore";
    // Any read recorded while the slowed write was alive fails this, listing the reads.
    EXPECT_EQ(standIns.readsDuringAWrite(), QStringList()) << "the restore read Stage Manager beside the demo's write";
    EXPECT_EQ(effectiveSettings(), before);
    EXPECT_FALSE(QFileInfo::exists(demoStateFile()));
    // Long enough for the slowed write to have landed, had it outlived the restore.
    test::spinFor(std::chrono::milliseconds(5000));
    // The settings still match `before` once the write would have landed.
    EXPECT_EQ(effectiveSettings(), before) << "a write of the demo landed after the restore";
}

// Seven rows of ends and write kinds; there is no hung write with a closed window.
INSTANTIATE_TEST_SUITE_P(
    EndsAndWrites, DemoSlowWriteTable,
    ::testing::Values(SlowWriteCase{"continueSlow", DemoEnd::continueButton, test::SlowStandIns::Write::slow},
                      SlowWriteCase{"continueHung", DemoEnd::continueButton, test::SlowStandIns::Write::hung},
                      SlowWriteCase{"windowClosedSlow", DemoEnd::windowClosed, test::SlowStandIns::Write::slow},
                      SlowWriteCase{"sigtermSlow", DemoEnd::terminated, test::SlowStandIns::Write::slow},
                      SlowWriteCase{"sigtermHung", DemoEnd::terminated, test::SlowStandIns::Write::hung},
                      SlowWriteCase{"displayLostSlow", DemoEnd::displayLost, test::SlowStandIns::Write::slow},
                      SlowWriteCase{"displayLostHung", DemoEnd::displayLost, test::SlowStandIns::Write::hung}),
    [](const ::testing::TestParamInfo<SlowWriteCase>& info) { return std::string(info.param.name); });

// The application killed while the stand-in of a demo set is still slow to start (as a loaded
// machine makes it): the set goes with the application, so the next launch's restore is the last
// word and the record goes only once nothing of the killed run can still change the settings.
TEST_F(OnboardingEndToEndTests, ASetSlowToStartGoesWithAKilledApplication)
{
    test::SlowStandIns standIns;
    ASSERT_TRUE(standIns.isValid());
    const QString program = standIns.linkProgram(u"varnulo"_s);
    ASSERT_FALSE(program.isEmpty());
    writePreference({u"write"_s, u"com.apple.dock"_s, u"autohide"_s, u"-bool"_s, u"false"_s});
    const QString before = effectiveSettings();

    start(false, program);
    QString window;
    ASSERT_TRUE(waitUntil([&] { return !(window = visibleWindow(u"Welcome to Varnulo"_s)).isEmpty(); },
                          std::chrono::seconds(30)));
    pressReturn(window);
    ASSERT_TRUE(waitUntil([&] { return messages().contains(u"Onboarding Spaces demo started."_s); }, std::chrono::seconds(40)))
        << messages().join(u'\n').toStdString();
    // Counted before the switch, so the wait below sees a start caused by the switch.
    const int startedBefore = standIns.osascriptsStarted();
    standIns.setStartDelay(std::chrono::milliseconds(3000));
    switchTo(2);
    ASSERT_TRUE(waitUntil([&] { return standIns.osascriptsStarted() > startedBefore; }, std::chrono::seconds(40)));
    ::kill(static_cast<pid_t>(m_application->processId()), SIGKILL);
    ASSERT_TRUE(m_application->waitForFinished(10000));
    EXPECT_TRUE(waitUntil([&] { return !standIns.anyAlive(); }, std::chrono::seconds(20)))
        << "a stand-in outlived the application that started it";
    // Later starts are not delayed, so the relaunch's restore runs at normal speed.
    standIns.setStartDelay(std::nullopt);

    // Relaunch with onboarding completed; the removal of the record marks the finished restore.
    start(true, program);
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(demoStateFile()); }, std::chrono::seconds(60)))
        << messages().join(u'\n').toStdString();
    EXPECT_EQ(effectiveSettings(), before);
    // Longer than the slow start: a set of the killed run, had it lived on, would have landed.
    test::spinFor(std::chrono::milliseconds(4500));
    // Still `before` after the wait, so no set of the killed run landed over the restore.
    EXPECT_EQ(effectiveSettings(), before) << "a set of the killed application landed after the restore";
}

} // namespace
} // namespace varnulo
