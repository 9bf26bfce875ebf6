/*
 * Drives the application delegate end to end against doubles of the host: a fake inventory of four
 * desktops on one display, notification sources fired by hand, a recording status item and
 * activation policy, a counting crash client, and a notification center that refuses notices by
 * default. Harness builds an AppPlatform from these in a temporary folder, saving the user
 * settings to an ini file before the delegate exists. Its destructor terminates and settles the
 * delegate, so no work outlives a test. Tests act through the delegate's menu, window router,
 * monitor loop or configuration store and judge by log entries read back from the log folder, the
 * doubles' records and files on disk. Some gate inventory captures to freeze the delegate
 * mid-step, and one drives the monitor loop with seeded random steps against a small model.
 */
#include "Shell/AppDelegate.h"
#include "App/PermissionPlatform.h"
#include "App/CrashReporting.h"
#include "Automation/BuiltInBehaviours.h"
#include "Configuration/ConfigurationStore.h"
#include "Fakes/FakeInformationPropertyList.h"
#include "Fakes/FakeNotificationCenter.h"
#include "Fakes/FakePermissionPlatform.h"
#include "Fakes/Gate.h"
#include "Fakes/LogFolderReader.h"
#include "Fakes/ManualNotificationSource.h"
#include "Fakes/RecordingUrlOpener.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Platform/Tools/SimulatedSystemChangeLock.h"
#include "Platform/Tools/StandInSandbox.h"
#include "Support/Detach.h"
#include "Support/UuidText.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSettings>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

#include <csignal>

namespace varnulo {
namespace {

using test::runTask;
using test::waitUntil;
using B = BuiltInActionType;

// ---- Doubles of the host ----

class FakeInventory final : public SpaceInventoryProviding {
public:
    // Records the reason before any wait, so a test sees a capture has begun while it is held. A
    // failure carries the reason in its raw details; otherwise the snapshot is built when the
    // capture resumes, from the fields as they are then, so changes a test makes while a capture
    // is held show up in its result.
    QCoro::Task<SpaceInventoryCaptureResult> captureInventory(InventoryRefreshReason reason) override
    {
        reasons.append(reason);
        // A capture waiting here has already been counted in reasons, which is how tests know it
        // started.
        if (hold) {
            co_await hold->wait();
        }
        if (failing) {
            SpaceInventoryFailure failure;
            failure.kind = SpaceInventoryFailureKind::underlying;
            failure.message = QStringLiteral("The window manager announces no desktops.");
            failure.macOSVersion = QStringLiteral("test");
            failure.rawDetails.insert(QStringLiteral("reason"), rawValue(reason));
            co_return SpaceInventoryCaptureResult::failure(failure);
        }
        co_return SpaceInventoryCaptureResult::success(snapshot());
    }

    // Four regular desktops on DISPLAY-1, numbered 1 to 4 in both orders, each SPACE-n unless
    // renamed, with the one at index current marked current. capturedAt lies ageMilliseconds in
    // the past, so a test can make a snapshot look old.
    SpaceInventorySnapshot snapshot() const
    {
        SpaceInventorySnapshot s;
        s.capturedAt = QDateTime::currentDateTimeUtc().addMSecs(-ageMilliseconds);
        s.activeMenuBarDisplayUUID = DisplayUUID{QStringLiteral("DISPLAY-1")};
        s.displays.append(DisplaySnapshot{DisplayUUID{QStringLiteral("DISPLAY-1")}, QStringLiteral("Screen"), true, true});
        for (int i = 1; i <= 4; ++i) {
            SpaceSnapshot space;
            // A renamed desktop keeps its index but takes a new uuid; giving 2 and 3 each other's
            // names thus swaps which Space sits at each index.
            space.uuid = SpaceUUID{renamed.value(i, QStringLiteral("SPACE-%1").arg(i))};
            space.managedSpaceID = ManagedSpaceID{static_cast<quint64>(i)};
            space.displayUUID = DisplayUUID{QStringLiteral("DISPLAY-1")};
            space.kind = SpaceKind::regularDesktop;
            space.displayOrder = i;
            space.globalRegularDesktopOrder = i;
            space.isCurrentForDisplay = i == current;
            s.spaces.append(space);
        }
        return s;
    }

    // How many captures have been asked for with this reason, counted when each began.
    int count(InventoryRefreshReason reason) const { return static_cast<int>(reasons.count(reason)); }

    int current = 1;
    // Desktops whose name changed, so they are other Spaces now.
    QHash<int, QString> renamed;
    bool failing = false;
    // How far in the past each snapshot claims to have been taken; 0 gives fresh snapshots.
    qint64 ageMilliseconds = 0;
    QList<InventoryRefreshReason> reasons;
    // While set, captures wait here until it opens.
    std::shared_ptr<test::Gate> hold;
};

// Shared by the harness and every status item the platform makes, so it outlives each item and
// counts how many were made.
struct StatusItemState {
    QString title;
    QString toolTip;
    QMenu* menu = nullptr;
    int created = 0;
};

// Each one made raises the shared count; images and accessibility labels are dropped because no
// test reads them.
class FakeStatusItem final : public StatusItem {
public:
    explicit FakeStatusItem(std::shared_ptr<StatusItemState> state) : m_state(std::move(state)) { ++m_state->created; }
    void setImage(const std::optional<QIcon>&) override {}
    void setTitle(const QString& title) override { m_state->title = title; }
    void setToolTip(const QString& toolTip) override { m_state->toolTip = toolTip; }
    void setAccessibilityLabel(const QString&) override {}
    void setMenu(QMenu* menu) override { m_state->menu = menu; }

private:
    std::shared_ptr<StatusItemState> m_state;
};

// No symbols and no status asset; only the application icon, which the windows show.
class NoSymbols final : public SymbolImageProviding {
public:
    std::optional<QIcon> systemSymbol(const QString&, const QString&) override { return std::nullopt; }
    // Only the name "AppIcon" gives an image, a plain 32 by 32 dark blue square, so the windows
    // have an icon to show.
    std::optional<QIcon> assetImage(const QString& name) override
    {
        if (name != QStringLiteral("AppIcon")) {
            return std::nullopt;
        }
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::darkBlue);
        return QIcon(pixmap);
    }
};

// Records every activation policy asked for, in order, and always reports success.
class RecordingPolicy final : public ActivationPolicyApplying {
public:
    bool setActivationPolicy(ActivationPolicy policy) override
    {
        calls.append(policy);
        return true;
    }
    QList<ActivationPolicy> calls;
};

// Counts starts and closes, so a test can tell a needless start or close from a real change.
class CountingCrashClient final : public CrashReportingClient {
public:
    void start(const CrashReportingOptions&) override { ++starts; }
    void close() override { ++closes; }
    int starts = 0;
    int closes = 0;
};

// ---- Fixture ----

struct Harness {
    // Holds this harness's defaults, logs, configuration and lock, so no two harnesses share
    // files.
    QTemporaryDir folder;
    // Kept by the harness because the platform is given only its raw pointer.
    std::unique_ptr<QSettings> defaults;
    // The doubles are shared with the platform's factories, so a test changing them after
    // construction changes what the delegate sees.
    std::shared_ptr<FakeInventory> inventory = std::make_shared<FakeInventory>();
    std::shared_ptr<test::ManualNotificationSource> activeSpace = std::make_shared<test::ManualNotificationSource>();
    std::shared_ptr<test::ManualNotificationSource> screens = std::make_shared<test::ManualNotificationSource>();
    std::shared_ptr<test::ManualNotificationSource> layout = std::make_shared<test::ManualNotificationSource>();
    std::shared_ptr<StatusItemState> item = std::make_shared<StatusItemState>();
    std::shared_ptr<RecordingPolicy> policy = std::make_shared<RecordingPolicy>();
    std::shared_ptr<test::FakeInformationPropertyList> information = std::make_shared<test::FakeInformationPropertyList>();
    std::shared_ptr<CountingCrashClient> crashClient = std::make_shared<CountingCrashClient>();
    std::shared_ptr<test::RecordingUrlOpener> opener = std::make_shared<test::RecordingUrlOpener>();
    // Refuses notices unless a test allows them.
    std::shared_ptr<test::FakeNotificationCenter> notices = [] {
        auto center = std::make_shared<test::FakeNotificationCenter>();
        center->status = UserNotificationAuthorizationStatus::denied;
        return center;
    }();
    // Child processes the delegate sees as still alive.
    int liveChildren = 0;
    // Declared last, so it is destroyed before the doubles and the QSettings it uses.
    std::unique_ptr<AppDelegate> delegate;

    // Writes the settings into the ini file before the delegate exists, so launch reads them as
    // stored. The short first retry delay keeps capture retries quick; adjust runs last, so it can
    // replace anything set here, such as the change lock.
    explicit Harness(UserSettings settings = completedSettings(),
                     std::chrono::milliseconds firstCaptureRetryDelay = std::chrono::milliseconds(20),
                     ToolPaths toolPaths = {},
                     const QString& defaultsFile = QStringLiteral("defaults.ini"),
                     const std::function<void(AppPlatform&)>& adjust = {})
    {
        // A nested defaultsFile such as preferences/defaults.ini needs its folder before QSettings
        // can write it.
        QDir().mkpath(QFileInfo(folder.filePath(defaultsFile)).path());
        defaults = std::make_unique<QSettings>(folder.filePath(defaultsFile), QSettings::IniFormat);
        UserDefaultsSettingsStore(defaults.get()).saveSettings(settings);
        information->identifier = QStringLiteral("app.varnulo.Tests");
        information->values.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("4.5.6"));
        // The change lock's file is in the harness folder, so harnesses do not contend for it; a
        // test needing a lock shared with another program replaces it through adjust.
        AppPlatform platform(
            std::make_shared<SimulatedSystemChangeLock>(folder.filePath(QStringLiteral("changes.lock")), QStringLiteral("Varnulo")));
        platform.activationPolicy = policy;
        // Each status item the platform makes shares the harness's state.
        platform.makeStatusItem = [state = item] { return std::make_unique<FakeStatusItem>(state); };
        platform.symbolImages = std::make_shared<NoSymbols>();
        platform.information = information;
        platform.crashReportingClient = crashClient;
        platform.urlOpener = opener;
        // Neither permission is granted: the onboarding window's checks answer at once.
        platform.permissionPlatform = test::FakePermissionPlatform::withoutPermissions();
        // The factories capture this, so they hand out the harness's current doubles when called.
        platform.makeInventoryService = [this] { return inventory; };
        platform.makeActiveSpaceNotifications = [this] { return activeSpace; };
        platform.makeScreenParameterNotifications = [this] { return screens; };
        platform.makeDesktopLayoutNotifications = [this] { return layout; };
        platform.makeNotificationCenter = [this] { return notices; };
        platform.toolPaths = std::move(toolPaths);
        // Asked each time the delegate wants it, so a test can change the count while termination
        // is settling.
        platform.liveChildCount = [this] { return liveChildren; };
        // Set after the given toolPaths, so it replaces whatever zsh path they held.
        platform.toolPaths.zsh = QStringLiteral("/bin/zsh");
        platform.configurationDirectory = folder.filePath(QStringLiteral("Application Support/Varnulo"));
        platform.logsDirectory = folder.filePath(QStringLiteral("Logs/Varnulo"));
        platform.userDefaults = defaults.get();
        platform.firstCaptureRetryDelay = firstCaptureRetryDelay;
        // At least 40 ms and never below the first delay, so a one-hour first delay keeps the
        // retry from firing during a test.
        platform.maximumCaptureRetryDelay = std::max(firstCaptureRetryDelay, std::chrono::milliseconds(40));
        if (adjust) {
            adjust(platform);
        }
        delegate = std::make_unique<AppDelegate>(std::move(platform));
    }

    // Runs even when an assertion ended the test early, so rule runs, children and pending work
    // end with the test; tests that terminated already pass through this again.
    ~Harness()
    {
        if (delegate) {
            delegate->applicationWillTerminate();
            delegate->settleAfterTermination(std::chrono::seconds(20));
        }
    }

    // Onboarding done, crash reporting off and no delay after a switch, so a rule run follows a
    // switch at once unless a test sets a delay.
    static UserSettings completedSettings()
    {
        UserSettings settings;
        settings.onboardingCompleted = true;
        settings.crashReportingEnabled = false;
        settings.postSwitchDelayMilliseconds = 0;
        return settings;
    }

    // Waits until the launch sequence says it finished; an ASSERT in this helper returns only from
    // the helper, so the calling test goes on after a timeout.
    void launch(QProcessEnvironment environment = QProcessEnvironment())
    {
        delegate->applicationDidFinishLaunching(environment);
        ASSERT_TRUE(waitUntil([this] { return delegate->launchSequence().launchSequenceFinished(); }));
    }

    // Reads back what the delegate saved, through the same kind of store the constructor wrote
    // with.
    UserSettings settings() const { return UserDefaultsSettingsStore(defaults.get()).loadSettings(); }

    // Entries in the order they were written (the day files, line by line).
    QList<DiagnosticEntry> entries() const { return logs().entries(); }

    // Only the messages of the entries, in the order they were written.
    QStringList messages() const { return logs().messages(); }

    // A fresh reader on each call, so every read sees what the delegate has written by then.
    test::LogFolderReader logs() const { return test::LogFolderReader(folder.filePath(QStringLiteral("Logs/Varnulo"))); }

    // The first entry whose message matches exactly, or none.
    std::optional<DiagnosticEntry> entry(const QString& message) const
    {
        for (const DiagnosticEntry& candidate : entries()) {
            if (candidate.message == message) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    // Rereads the log folder on each poll until the message appears or the timeout passes.
    bool waitForMessage(const QString& message, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        return waitUntil([&] { return messages().contains(message); }, timeout);
    }

    // Dereferences without a check, so only for a harness whose launch built the menu.
    StatusMenuController& menu() const { return *delegate->monitorLoop().statusMenuController(); }

    // Where the delegate keeps the settings a demo changed until they are back.
    OnboardingSpaceDemoStateFile demoStateFile() const
    {
        return OnboardingSpaceDemoStateFile(folder.filePath(QStringLiteral("Logs/OnboardingSpaceDemoState.json")));
    }
};

// The demo's settings as the stand-ins keep them in the simulated preferences, where the
// built-in table says.
OnboardingSpaceDemoSystemState storedSettings(const QString& preferencesFile)
{
    const SimulatedPreferencesStore store(preferencesFile);
    OnboardingSpaceDemoSystemState state;
    for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
        const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(type);
        const std::optional<QJsonValue> value = store.value(behaviour.defaultsDomain, behaviour.defaultsKey);
        state.setValue(type, behaviour.trueText.isEmpty() ? value && value->toBool()
                                                          : value && value->toString() == behaviour.trueText);
    }
    return state;
}

// The reverse of storedSettings: boolean settings are stored as they are, text settings are
// written as trueText when on and removed when off, so a round trip gives the state back with
// unset behaviours read as false.
void storeSettings(const QString& preferencesFile, const OnboardingSpaceDemoSystemState& state)
{
    SimulatedPreferencesStore store(preferencesFile);
    for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
        const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(type);
        const bool value = state.value(type).value_or(false);
        if (behaviour.trueText.isEmpty()) {
            store.setValue(behaviour.defaultsDomain, behaviour.defaultsKey, value);
        } else if (value) {
            store.setValue(behaviour.defaultsDomain, behaviour.defaultsKey, behaviour.trueText);
        } else {
            store.removeValue(behaviour.defaultsDomain, behaviour.defaultsKey);
        }
    }
}

// ---- Tests ----

TEST(AppDelegateTests, PreviewsEnvironmentIsExactlyOne)
{
    struct Case {
        const char* key;
        const char* value;
        bool previews;
    };
    // Only the value "1" counts, under either of the two variables; "true", "0" and any other
    // variable do not.
    const std::vector<Case> cases{{"XCODE_RUNNING_FOR_PREVIEWS", "1", true},
                                  {"XCODE_RUNNING_FOR_PLAYGROUNDS", "1", true},
                                  {"XCODE_RUNNING_FOR_PREVIEWS", "true", false},
                                  {"XCODE_RUNNING_FOR_PREVIEWS", "0", false},
                                  {"OTHER", "1", false}};
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        environment.insert(QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        EXPECT_EQ(LaunchSequence::isRunningForPreviews(environment), c.previews) << c.key << "=" << c.value;
    }
}

TEST(AppDelegateTests, PreviewsLaunchBuildsNothingAndTerminationStillLogs)
{
    // A previews launch builds no menu, coordinator or status item and asks for no policy or
    // capture, yet termination still writes its one entry.
    Harness h;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XCODE_RUNNING_FOR_PREVIEWS"), QStringLiteral("1"));
    h.delegate->applicationDidFinishLaunching(environment);
    // Lets anything the launch queued run before the checks, so nothing built later goes unseen.
    ASSERT_TRUE(test::drainEvents());
    EXPECT_FALSE(h.delegate->monitorLoop().statusMenuController());
    EXPECT_FALSE(h.delegate->automation().spaceInventoryCoordinator());
    EXPECT_EQ(h.item->created, 0);
    EXPECT_TRUE(h.policy->calls.isEmpty());
    EXPECT_TRUE(h.inventory->reasons.isEmpty());
    h.delegate->applicationWillTerminate();
    EXPECT_TRUE(h.delegate->settleAfterTermination(std::chrono::seconds(20)));
    // The termination entry is the only line in the log.
    EXPECT_EQ(h.messages(), QStringList{QStringLiteral("Varnulo terminated.")});
}

TEST(AppDelegateTests, LaunchStartsLoopAndMonitorAndASpaceChangeReachesTheScheduler)
{
    Harness h;
    h.launch();
    // A normal launch asks for the accessory policy once and nothing else.
    EXPECT_EQ(h.policy->calls, QList<ActivationPolicy>{ActivationPolicy::accessory});
    EXPECT_TRUE(h.delegate->monitorLoop().monitorStarted());
    EXPECT_TRUE(h.delegate->monitorLoop().isMonitorEventLoopRunning());
    EXPECT_TRUE(h.delegate->automation().spaceMonitor()->isStarted());
    EXPECT_TRUE(h.activeSpace->observed());
    EXPECT_TRUE(h.delegate->automation().spaceInventoryCoordinator()->isPeriodicRefreshRunning());
    // The requested and the awaited launch captures.
    EXPECT_TRUE(waitUntil([&] { return h.inventory->count(InventoryRefreshReason::appLaunch) == 2; }));
    // The launch entry carries the version from the information list the harness filled in.
    const auto launched = h.entry(QStringLiteral("Varnulo launched."));
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->context, (QMap<QString, QString>{{QStringLiteral("version"), QStringLiteral("4.5.6")}}));
    // The tooltip names the desktop the snapshot marks current.
    EXPECT_EQ(h.item->toolTip, QStringLiteral("Varnulo, Desktop 1"));
    EXPECT_TRUE(h.menu().applyCurrentDesktopItem()->isEnabled());
    EXPECT_FALSE(h.menu().degradedStateItem()->isVisible());

    // Moving to desktop 2 before firing makes the monitor's capture see a real change.
    h.inventory->current = 2;
    h.activeSpace->fire();
    // Desktop 2 is configured to do nothing, so this message marks the end of the run.
    ASSERT_TRUE(h.waitForMessage(QStringLiteral("Rule run skipped because Desktop is configured to do nothing.")));
    const QStringList messages = h.messages();
    // Positions in the log, to check that resolving the target, scheduling and starting the delay
    // happen in that order.
    const auto position = [&](const char* message) { return messages.indexOf(QString::fromUtf8(message)); };
    EXPECT_LT(position("Desktop switch target resolved."), position("Automatic rule run scheduled."));
    EXPECT_LT(position("Automatic rule run scheduled."), position("Automatic rule run delay started."));
    // The status item follows the switch to desktop 2.
    EXPECT_TRUE(waitUntil([&] { return h.item->toolTip == QStringLiteral("Varnulo, Desktop 2"); }));
}

// The pieces that keep a run on the desktop that shows, put together: a switch the monitor could
// not read supersedes the pending run at once, and a rename the window manager announces voids the
// switch's snapshot when the check after the delay fails. With nothing changed, that snapshot
// still stands in for the failed check.
TEST(AppDelegateTests, ADesktopChangeDuringTheDelayKeepsTheRunOffTheDesktopThatNoLongerShows)
{
    enum class Change { unreadSwitch, rename, none };
    struct Case {
        const char* name;
        Change change;
        std::chrono::milliseconds delay;
        const char* ending;
        bool runs;
    };
    // The switch case waits 30 s, so ending well before 15 s proves the run was superseded when
    // the switch came; the others wait 400 ms so the check after the delay comes soon.
    const std::vector<Case> cases = {
        {"a switch whose capture fails", Change::unreadSwitch, std::chrono::seconds(30),
         "Automatic rule run cancelled before execution.", false},
        {"a rename, then a failed check", Change::rename, std::chrono::milliseconds(400),
         "Automatic rule run skipped because the desktops changed and could not be read again.", false},
        {"nothing, then a failed check", Change::none, std::chrono::milliseconds(400), "Rule run finished.", true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        UserSettings settings = Harness::completedSettings();
        settings.postSwitchDelayMilliseconds = static_cast<int>(entry.delay.count());
        Harness h(settings);
        h.launch();
        // The file the marker action touches; whether it exists tells whether desktop 2's rules
        // ran.
        const QString marker = h.folder.filePath(QStringLiteral("ran"));
        // Only the desktop on SPACE-2 gets the marker action, so a run for any other desktop
        // leaves no file.
        runTask(h.delegate->configurationStore()->updateConfiguration([marker](AppConfiguration& configuration) {
            for (DesktopConfiguration& desktop : configuration.desktops) {
                if (desktop.spaceUUID == SpaceUUID{QStringLiteral("SPACE-2")}) {
                    CustomActionConfiguration action;
                    action.id = QUuid::createUuid();
                    action.name = QStringLiteral("Marker");
                    action.isEnabled = true;
                    action.command = QStringLiteral("touch '%1'").arg(marker);
                    desktop.mode = DesktopMode::applySettings;
                    desktop.customActions = {action};
                }
            }
        }));
        // Started before the first switch, so it measures how long the superseded run lived.
        QElapsedTimer elapsed;
        elapsed.start();
        h.inventory->current = 2;
        h.activeSpace->fire();
        ASSERT_TRUE(h.waitForMessage(QStringLiteral("Automatic rule run delay started.")));
        switch (entry.change) {
        // A second switch whose capture fails: the run pending for desktop 2 must go at once.
        case Change::unreadSwitch:
            h.inventory->current = 3;
            h.inventory->failing = true;
            h.activeSpace->fire();
            break;
        case Change::rename:
            // The capture of the rename fails as well: what shows cannot be told at all.
            h.inventory->renamed.insert(2, QStringLiteral("SPACE-2-RENAMED"));
            h.inventory->failing = true;
            h.layout->fire();
            break;
        // Nothing changes, but the check after the delay fails, so the switch's snapshot has to
        // stand in.
        case Change::none:
            h.inventory->failing = true;
            break;
        }
        ASSERT_TRUE(h.waitForMessage(QString::fromUtf8(entry.ending), std::chrono::seconds(20)))
            << h.messages().join(QLatin1Char('\n')).toStdString();
        // Only the superseded run is checked for timing and for its cancel reason.
        if (entry.change == Change::unreadSwitch) {
            EXPECT_LT(elapsed.elapsed(), entry.delay.count() / 2) << "superseded when the switch came, not after the delay";
            const std::optional<DiagnosticEntry> cancelled = h.entry(QStringLiteral("Rule run cancelled."));
            ASSERT_TRUE(cancelled);
            EXPECT_EQ(cancelled->context.value(QStringLiteral("reason")), QStringLiteral("newerDesktopBecameActive"));
        }
        // The marker exists only in the case where the run went ahead.
        EXPECT_EQ(QFileInfo::exists(marker), entry.runs) << h.messages().join(QLatin1Char('\n')).toStdString();
        // The fallback to the switch snapshot is logged exactly in the case that runs, and never
        // when the desktops changed.
        EXPECT_EQ(h.messages().contains(QStringLiteral("Rule verification inventory failed; using switch snapshot.")),
                  entry.runs);
    }
}

// Through the real monitor, loop and scheduler: a layout change while the check after the delay
// is under way (both captures wait until it has been made) never loses the switch. When the same
// desktop still shows, its rules run once; when a reorder puts another desktop at the current
// index, that desktop's rules run once and the switched-to one's never.
TEST(AppDelegateTests, ALayoutChangeDuringTheCheckStillRunsTheDesktopThatShowsOnce)
{
    struct Case {
        const char* name;
        QHash<int, QString> renamed;
        QStringList ran;
    };
    // ran lists the uuids the marker action writes: with desktop 4 renamed, SPACE-2 still shows
    // and runs; with 2 and 3 swapped, SPACE-3 sits at the current index and only it runs.
    const std::vector<Case> cases = {
        {"another desktop renamed", {{4, QStringLiteral("SPACE-4-RENAMED")}}, {QStringLiteral("SPACE-2")}},
        {"desktops 2 and 3 swapped", {{2, QStringLiteral("SPACE-3")}, {3, QStringLiteral("SPACE-2")}}, {QStringLiteral("SPACE-3")}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        UserSettings settings = Harness::completedSettings();
        settings.postSwitchDelayMilliseconds = 200;
        Harness h(settings);
        h.launch();
        const QString marker = h.folder.filePath(QStringLiteral("ran"));
        // Every desktop appends its own Space uuid, so the marker file lists each run, in order.
        runTask(h.delegate->configurationStore()->updateConfiguration([marker](AppConfiguration& configuration) {
            for (DesktopConfiguration& desktop : configuration.desktops) {
                CustomActionConfiguration action;
                action.id = QUuid::createUuid();
                action.name = QStringLiteral("Marker");
                action.isEnabled = true;
                action.command = QStringLiteral("echo \"$VARNULO_SPACE_UUID\" >> '%1'").arg(marker);
                desktop.mode = DesktopMode::applySettings;
                desktop.customActions = {action};
            }
        }));
        // The switch's capture waits at this gate, so the second gate can be in place before any
        // later capture begins.
        const auto switchCapture = std::make_shared<test::Gate>();
        h.inventory->hold = switchCapture;
        h.inventory->current = 2;
        h.activeSpace->fire();
        // One count means the switch's capture has begun and is waiting at the gate.
        ASSERT_TRUE(waitUntil([&] { return h.inventory->count(InventoryRefreshReason::activeSpaceChanged) == 1; }));
        // Every capture from here on (the check after the delay first) waits until the change is made.
        h.inventory->hold = std::make_shared<test::Gate>();
        // Opening the first gate lets the switch through; the second activeSpaceChanged capture is
        // the check after the 200 ms delay, now held at the second gate.
        switchCapture->open();
        ASSERT_TRUE(waitUntil([&] { return h.inventory->count(InventoryRefreshReason::activeSpaceChanged) == 2; },
                              std::chrono::seconds(20))) << h.messages().join(QLatin1Char('\n')).toStdString();
        // The layout changes while the check waits; captures resumed after this build their
        // snapshots from the new names.
        h.inventory->renamed = entry.renamed;
        h.layout->fire();
        // Clearing hold before opening keeps later captures from waiting; the gate exchange
        // returns is the one the held captures wait on.
        std::exchange(h.inventory->hold, nullptr)->open();
        const std::shared_ptr<RuleScheduler> scheduler = h.delegate->automation().ruleScheduler();
        // Waits until a run finished and nothing is running, pending or queued in the monitor, so
        // no second run could still come.
        ASSERT_TRUE(waitUntil([&] {
            return h.messages().contains(QStringLiteral("Rule run finished.")) && scheduler->runsInProgress() == 0
                && !scheduler->hasPendingRun() && h.delegate->automation().spaceMonitor()->events().pendingCount() == 0;
        }, std::chrono::seconds(30))) << h.messages().join(QLatin1Char('\n')).toStdString();
        QFile ran(marker);
        ASSERT_TRUE(ran.open(QIODevice::ReadOnly)) << h.messages().join(QLatin1Char('\n')).toStdString();
        // SkipEmptyParts drops the empty part after the last line; a one-entry list proves exactly
        // one run, of the right desktop.
        EXPECT_EQ(QString::fromUtf8(ran.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), entry.ran)
            << h.messages().join(QLatin1Char('\n')).toStdString();
        // The layout change must be read as a desktop change, not skipped.
        EXPECT_FALSE(h.messages().contains(QStringLiteral("Space monitor skipped: no Desktop change detected")));
    }
}

TEST(AppDelegateTests, UnusableConfigurationFilesAreSetAsideAndReportedAtLaunch)
{
    Harness h;
    const QString folder = h.folder.filePath(QStringLiteral("Application Support/Varnulo"));
    QDir().mkpath(folder);
    // Both files hold the same broken text; each must be set aside, logged at error level with its
    // path, and still hold the text byte for byte where it went.
    for (const char* name : {"configuration.json", "configuration.backup.json"}) {
        QFile file(folder + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
    }
    h.launch();
    QStringList reported;
    for (const DiagnosticEntry& entry : h.entries()) {
        if (entry.message == QStringLiteral("Unreadable configuration file set aside.")) {
            EXPECT_EQ(entry.level, DiagnosticLevel::error);
            reported.append(entry.context.value(QStringLiteral("path")));
        }
    }
    ASSERT_EQ(reported.size(), 2);
    for (const QString& path : reported) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(file.readAll(), QByteArray("{ not json"));
    }
}

TEST(AppDelegateTests, SkippedEventIsLoggedWithItsCaseName)
{
    Harness h;
    h.launch();
    // Firing without moving to another desktop gives a skip, logged with the skip's case name.
    h.activeSpace->fire();
    ASSERT_TRUE(h.waitForMessage(QStringLiteral("Space monitor skipped.")));
    EXPECT_EQ(h.entry(QStringLiteral("Space monitor skipped."))->context.value(QStringLiteral("skip")),
              QStringLiteral("noChangeDetected"));
    // A skip that carries a message shows it quoted inside the case name.
    EXPECT_EQ(DesktopMonitorLoop::skipText(SpaceMonitorSkip::inventoryFailed(QStringLiteral("noDisplays: none"))),
              QStringLiteral("inventoryFailed(\"noDisplays: none\")"));
    // A skip schedules no rule run.
    EXPECT_FALSE(h.messages().contains(QStringLiteral("Automatic rule run scheduled.")));
}

TEST(AppDelegateTests, FailedLaunchCaptureWaitsForAFirstGoodCaptureAndSaysWhy)
{
    Harness h;
    // With every capture failing, the monitor stays off, the retry runs, and the menu gives the
    // failure's kind and message.
    h.inventory->failing = true;
    h.launch();
    EXPECT_FALSE(h.delegate->monitorLoop().monitorStarted());
    EXPECT_FALSE(h.delegate->monitorLoop().isMonitorEventLoopRunning());
    EXPECT_TRUE(h.delegate->monitorLoop().isRetryingFirstCapture());
    ASSERT_TRUE(h.delegate->monitorLoop().latestInventoryFailureMessage());
    const QString expected = QStringLiteral("Automation is not running: underlying: The window manager announces no desktops.");
    EXPECT_TRUE(h.menu().degradedStateItem()->isVisible());
    EXPECT_EQ(h.menu().degradedStateItem()->text(), expected);
    EXPECT_FALSE(h.menu().applyCurrentDesktopItem()->isEnabled());
    EXPECT_EQ(h.menu().applyCurrentDesktopItemToolTip(), QStringLiteral("Desktop detection unavailable."));

    // The window manager comes up: the next capture starts the loop and the monitor.
    h.inventory->failing = false;
    // The 20 ms retry picks up the first good capture.
    ASSERT_TRUE(waitUntil([&] { return h.delegate->monitorLoop().monitorStarted(); }));
    EXPECT_TRUE(h.delegate->monitorLoop().isMonitorEventLoopRunning());
    EXPECT_TRUE(waitUntil([&] { return !h.menu().degradedStateItem()->isVisible(); }));
    EXPECT_TRUE(h.menu().applyCurrentDesktopItem()->isEnabled());
    EXPECT_FALSE(h.delegate->monitorLoop().isRetryingFirstCapture());

    // After the late start, a switch schedules rules as usual.
    h.inventory->current = 3;
    h.activeSpace->fire();
    EXPECT_TRUE(h.waitForMessage(QStringLiteral("Automatic rule run scheduled.")));
}

TEST(AppDelegateTests, MenuOpenCaptureAlsoStartsTheLoopAfterAFailedLaunch)
{
    // The retry waits far longer than the test runs, so only the menu's capture can start the loop.
    Harness fresh(Harness::completedSettings(), std::chrono::hours(1));
    fresh.inventory->failing = true;
    fresh.launch();
    ASSERT_FALSE(fresh.delegate->monitorLoop().monitorStarted());
    ASSERT_TRUE(fresh.delegate->monitorLoop().isRetryingFirstCapture());
    fresh.inventory->failing = false;
    // Runs the menu-open refresh to the end, so the monitor must be started by the time it
    // returns.
    runTask(fresh.delegate->menuCommands().refreshStatusOnMenuOpen());
    EXPECT_TRUE(fresh.delegate->monitorLoop().monitorStarted());
    EXPECT_FALSE(fresh.delegate->monitorLoop().latestInventoryFailureMessage());
}

TEST(AppDelegateTests, OnboardingIncompleteShowsOnboardingAndRunsNothingAutomatically)
{
    UserSettings settings = Harness::completedSettings();
    settings.onboardingCompleted = false;
    // Launch without onboarding shows the window, which turns the policy regular, and starts no
    // monitor and observes no switches.
    Harness h(settings);
    h.launch();
    ASSERT_TRUE(h.delegate->windows().onboardingWindow());
    EXPECT_TRUE(h.delegate->windows().onboardingWindow()->isVisible());
    EXPECT_EQ(h.delegate->windows().onboardingWindow()->windowTitle(), QStringLiteral("Welcome to Varnulo"));
    EXPECT_EQ(h.policy->calls, (QList<ActivationPolicy>{ActivationPolicy::accessory, ActivationPolicy::regular}));
    EXPECT_FALSE(h.delegate->monitorLoop().monitorStarted());
    EXPECT_FALSE(h.activeSpace->observed());
    EXPECT_FALSE(h.menu().applyCurrentDesktopItem()->isEnabled());
    EXPECT_EQ(h.menu().applyCurrentDesktopItemToolTip(), QStringLiteral("Finish onboarding first."));
    // No snapshot yet when the menu was last built: the degraded text leads the status line.
    EXPECT_EQ(h.menu().degradedStateItem()->text(), QStringLiteral("Desktop detection unavailable."));
    // The launch's requested refresh and the onboarding window's load.
    EXPECT_TRUE(waitUntil([&] { return h.inventory->count(InventoryRefreshReason::appLaunch) == 2; }));
    // Draining first shows that no third launch capture comes later.
    ASSERT_TRUE(test::drainEvents());
    EXPECT_EQ(h.inventory->count(InventoryRefreshReason::appLaunch), 2);

    // Closing the only window goes back to the accessory policy.
    h.delegate->windows().onboardingWindow()->close();
    EXPECT_EQ(h.policy->calls.last(), ActivationPolicy::accessory);
}

TEST(AppDelegateTests, CompletingOnboardingStartsTheLoopAndOpensSettingsOnSpaces)
{
    UserSettings settings = Harness::completedSettings();
    settings.onboardingCompleted = false;
    Harness h(settings);
    h.launch();
    // Saves the setting, starts the loop and opens settings on the spaces pane, all before it
    // returns.
    runTask(h.delegate->windows().completeOnboarding());
    EXPECT_TRUE(h.settings().onboardingCompleted);
    EXPECT_TRUE(h.delegate->monitorLoop().monitorStarted());
    // The awaited capture and the one the settings window requests when it shows.
    EXPECT_TRUE(waitUntil([&] { return h.inventory->count(InventoryRefreshReason::settingsOpened) == 2; }));
    ASSERT_TRUE(h.delegate->windows().settingsWindow());
    EXPECT_TRUE(h.delegate->windows().settingsWindow()->isVisible());
    EXPECT_EQ(h.delegate->windows().settingsWindow()->windowTitle(), QStringLiteral("Varnulo Settings"));
    EXPECT_EQ(h.delegate->windows().selectedSettingsPane(), SettingsPane::spaces);
    EXPECT_FALSE(h.delegate->windows().onboardingWindow()->isVisible());
    // Settings opened before onboarding closed: regular all along.
    EXPECT_EQ(h.policy->calls, (QList<ActivationPolicy>{ActivationPolicy::accessory, ActivationPolicy::regular}));
    EXPECT_TRUE(h.menu().applyCurrentDesktopItem()->isEnabled());
}

TEST(AppDelegateTests, TheOnboardingWindowIsBuiltOnceAndItsButtonHandsOverToSettings)
{
    UserSettings settings = Harness::completedSettings();
    settings.onboardingCompleted = false;
    Harness h(settings);
    h.launch();
    AppWindow* window = h.delegate->windows().onboardingWindow();
    ASSERT_TRUE(window);
    // The onboarding window's fixed size.
    EXPECT_EQ(window->size(), QSize(860, 700));
    // A second show reuses the window instead of building another.
    h.delegate->windows().showOnboardingWindow();
    EXPECT_EQ(h.delegate->windows().onboardingWindow(), window);
    ASSERT_TRUE(h.delegate->windows().onboardingViewModel());
    // The demo is built with the window but does not run until asked.
    EXPECT_FALSE(h.delegate->onboardingDemo().builtDemo()->isRunning());

    // The view model's button goes through the same completion as the router's.
    runTask(h.delegate->windows().onboardingViewModel()->completeOnboarding());
    EXPECT_TRUE(h.settings().onboardingCompleted);
    ASSERT_TRUE(h.delegate->windows().settingsWindow());
    EXPECT_TRUE(h.delegate->windows().settingsWindow()->isVisible());
    EXPECT_EQ(h.delegate->windows().selectedSettingsPane(), SettingsPane::spaces);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(h.delegate->windows().onboardingViewModel()->errorMessage(), std::nullopt);
}

TEST(AppDelegateTests, PauseIsRestoredAtLaunchAndToggled)
{
    UserSettings settings = Harness::completedSettings();
    settings.automationPaused = true;
    Harness h(settings);
    h.launch();
    // The paused setting reaches the scheduler and the menu at launch.
    EXPECT_TRUE(h.delegate->automation().ruleScheduler()->isPaused());
    EXPECT_EQ(h.menu().pauseAutomationItem()->text(), QStringLiteral("Resume Automation"));
    EXPECT_TRUE(h.menu().pauseAutomationItem()->isChecked());
    // The tooltip adds the paused state after the desktop name.
    EXPECT_EQ(h.item->toolTip, QStringLiteral("Varnulo, Desktop 1, automation paused"));

    h.inventory->current = 2;
    h.activeSpace->fire();
    // A switch while paused reaches the scheduler but runs nothing.
    EXPECT_TRUE(h.waitForMessage(QStringLiteral("Automatic rule run skipped because automation is paused.")));

    // Triggering the checked item resumes, saves the setting and logs it.
    h.menu().pauseAutomationItem()->trigger();
    ASSERT_TRUE(h.waitForMessage(QStringLiteral("Automation resumed.")));
    EXPECT_FALSE(h.settings().automationPaused);
    EXPECT_FALSE(h.delegate->automation().ruleScheduler()->isPaused());
    EXPECT_EQ(h.menu().pauseAutomationItem()->text(), QStringLiteral("Pause Automation"));

    // The menu command toggles back to paused and saves that too.
    runTask(h.delegate->menuCommands().toggleAutomationPaused());
    EXPECT_TRUE(h.settings().automationPaused);
    EXPECT_TRUE(h.delegate->automation().ruleScheduler()->isPaused());
    EXPECT_TRUE(h.messages().contains(QStringLiteral("Automation paused.")));
}

TEST(AppDelegateTests, ManualApplyFromTheMenuRunsTheCurrentDesktop)
{
    Harness h;
    h.launch();
    h.menu().applyCurrentDesktopItem()->trigger();
    ASSERT_TRUE(h.waitForMessage(QStringLiteral("Rule run skipped because Desktop is configured to do nothing.")));
    EXPECT_TRUE(h.messages().contains(QStringLiteral("Manual apply target resolved.")));
    // One manualApply capture per trigger.
    EXPECT_EQ(h.inventory->count(InventoryRefreshReason::manualApply), 1);
}

TEST(AppDelegateTests, SettingsRoutingBuildsTheWindowOnceAndFollowsOpenWindows)
{
    Harness h;
    h.launch();
    runTask(h.delegate->menuCommands().routeSettingsRequest());
    AppWindow* window = h.delegate->windows().settingsWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // Built with a 900 x 620 content rectangle; the root view's minimum of 960 x 640 wins, and
    // the toolbar above the content does not count.
    EXPECT_EQ(window->size(), QSize(960, 640));
    EXPECT_EQ(h.policy->calls.last(), ActivationPolicy::regular);
    EXPECT_TRUE(waitUntil([&] { return h.inventory->count(InventoryRefreshReason::settingsOpened) == 1; }));

    // A pane given once stays selected when a later show gives none, and the window is not
    // rebuilt.
    h.delegate->windows().showSettingsWindow(SettingsPane::spaces);
    h.delegate->windows().showSettingsWindow(std::nullopt);
    EXPECT_EQ(h.delegate->windows().settingsWindow(), window);
    EXPECT_EQ(h.delegate->windows().selectedSettingsPane(), SettingsPane::spaces);
    // Closing settings goes back to the accessory policy.
    window->close();
    EXPECT_EQ(h.policy->calls.last(), ActivationPolicy::accessory);
}

// A settings change that cannot be written is logged and shown once in the settings window's error
// alert; the window keeps the value the user chose for this run.
TEST(AppDelegateTests, UnsavableUserSettingsAreLoggedAndShownOnceInTheSettingsWindow)
{
    // The defaults live in a subfolder, so the subfolder can be replaced by a file below.
    Harness h(Harness::completedSettings(), std::chrono::milliseconds(20), {}, QStringLiteral("preferences/defaults.ini"));
    h.launch();
    runTask(h.delegate->menuCommands().routeSettingsRequest());
    SettingsViewModel* model = h.delegate->windows().settingsViewModel();
    ASSERT_TRUE(model);
    ASSERT_FALSE(model->errorMessage());
    // The folder is taken away and a file put in its place: nothing can be written there, not even by root.
    ASSERT_TRUE(QDir().rename(h.folder.filePath(QStringLiteral("preferences")), h.folder.filePath(QStringLiteral("moved"))));
    QFile blocker(h.folder.filePath(QStringLiteral("preferences")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The failed save shows an error, but the model keeps 100 for this run.
    model->setPostSwitchDelayMilliseconds(100);
    ASSERT_TRUE(waitUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_TRUE(model->errorMessage()->contains(QStringLiteral("could not be saved"))) << model->errorMessage()->toStdString();
    EXPECT_TRUE(waitUntil([&] { return model->userSettings().postSwitchDelayMilliseconds == 100; }));
    // With the alert dismissed, a second failed save shows it no more and adds no second log
    // entry.
    model->setErrorMessage(std::nullopt);
    model->setPostSwitchDelayMilliseconds(200);
    EXPECT_TRUE(waitUntil([&] { return model->userSettings().postSwitchDelayMilliseconds == 200; }));
    EXPECT_FALSE(model->errorMessage());
    EXPECT_TRUE(h.waitForMessage(QStringLiteral("User settings cannot be saved.")));
    // One log entry for both failed saves.
    EXPECT_EQ(h.messages().count(QStringLiteral("User settings cannot be saved.")), 1);
}

TEST(AppDelegateTests, UnreadableConfigurationAtLaunchNamesTheProblemAndKeepsOnboardingState)
{
    struct Case {
        bool onboardingCompleted;
        bool expectSettingsWindow;
    };
    // A completed onboarding gets the settings window when settings are asked for, an incomplete
    // one the onboarding window.
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.onboardingCompleted);
        UserSettings settings = Harness::completedSettings();
        settings.onboardingCompleted = c.onboardingCompleted;
        // A configuration that cannot be loaded: the store's folder is a file.
        Harness broken(settings);
        // A file named like the configuration's parent folder keeps the folder from being made.
        QFile blocker(broken.folder.filePath(QStringLiteral("Application Support")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        broken.launch();
        EXPECT_TRUE(broken.messages().contains(QStringLiteral("Failed to load configuration.")));

        QAction* status = broken.menu().degradedStateItem();
        EXPECT_TRUE(status->isVisible());
        EXPECT_TRUE(status->text().startsWith(QStringLiteral("Configuration could not be loaded: ")))
            << status->text().toStdString();
        EXPECT_NE(status->text(), QStringLiteral("Finish onboarding first."));
        // The onboarding state comes from the user settings, not the configuration that failed.
        EXPECT_EQ(broken.menu().currentSnapshot.onboardingCompleted, c.onboardingCompleted);
        EXPECT_FALSE(broken.menu().applyCurrentDesktopItem()->isEnabled());
        // Inventory refresh still runs with no configuration loaded.
        EXPECT_TRUE(broken.delegate->automation().spaceInventoryCoordinator()->isPeriodicRefreshRunning());
        // Launch shows no onboarding on its own.
        EXPECT_FALSE(broken.delegate->windows().onboardingWindow());

        // Routing settings fails to load and logs it, but still opens the window that matches the
        // onboarding state.
        runTask(broken.delegate->menuCommands().routeSettingsRequest());
        EXPECT_TRUE(broken.messages().contains(QStringLiteral("Failed to route settings request.")));
        EXPECT_EQ(broken.delegate->windows().settingsWindow() != nullptr, c.expectSettingsWindow);
        EXPECT_EQ(broken.delegate->windows().onboardingWindow() != nullptr, !c.expectSettingsWindow);
    }
}

TEST(AppDelegateTests, MenuOpenCapturesOnlyAStaleSnapshot)
{
    Harness h;
    h.launch();
    // Right after launch the snapshot is fresh, so opening the menu captures nothing.
    runTask(h.delegate->menuCommands().refreshStatusOnMenuOpen());
    EXPECT_EQ(h.inventory->count(InventoryRefreshReason::manualRefresh), 0);

    // The next snapshot claims to be 61 s old; the periodic refresh stores it, and showing the
    // menu must then capture.
    h.inventory->ageMilliseconds = 61000;
    runTask(h.delegate->automation().spaceInventoryCoordinator()->refresh(InventoryRefreshReason::periodicRefresh));
    Q_EMIT h.menu().menu()->aboutToShow();
    EXPECT_TRUE(waitUntil([&] { return h.inventory->count(InventoryRefreshReason::manualRefresh) == 1; }));
}

TEST(AppDelegateTests, TerminationStopsTheMachineryAndLogs)
{
    Harness h;
    h.launch();
    h.delegate->applicationWillTerminate();
    EXPECT_FALSE(h.delegate->monitorLoop().monitorStarted());
    EXPECT_FALSE(h.delegate->monitorLoop().isMonitorEventLoopRunning());
    EXPECT_FALSE(h.delegate->automation().spaceMonitor()->isStarted());
    EXPECT_FALSE(h.activeSpace->observed());
    EXPECT_FALSE(h.delegate->automation().spaceInventoryCoordinator()->isPeriodicRefreshRunning());
    EXPECT_TRUE(h.delegate->settleAfterTermination(std::chrono::seconds(20)));
    EXPECT_TRUE(h.messages().contains(QStringLiteral("Varnulo terminated.")));
    // A switch after termination schedules nothing.
    h.inventory->current = 2;
    h.activeSpace->fire();
    ASSERT_TRUE(test::drainEvents());
    EXPECT_FALSE(h.messages().contains(QStringLiteral("Automatic rule run scheduled.")));
}

// Quitting while the launch capture is under way: the capture's own entries still come, but the
// launch goes no further (no monitor, no event loop, no capture after it), and "Varnulo
// terminated." is the last line.
TEST(AppDelegateTests, ATerminationDuringTheLaunchCaptureStopsTheLaunch)
{
    Harness h;
    h.inventory->hold = std::make_shared<test::Gate>();
    h.delegate->applicationDidFinishLaunching(QProcessEnvironment());
    // Both launch captures have begun and one is held at the gate when termination comes.
    ASSERT_TRUE(waitUntil([&] { return h.inventory->count(InventoryRefreshReason::appLaunch) == 2; }));
    ASSERT_TRUE(h.inventory->hold->hasWaiters());
    h.delegate->applicationWillTerminate();
    // The gate opens 100 ms after terminating, while settling waits, so the held capture finishes
    // during settling.
    QTimer::singleShot(100, [&h] { h.inventory->hold->open(); });
    EXPECT_TRUE(h.delegate->settleAfterTermination(std::chrono::seconds(20)));
    EXPECT_FALSE(h.delegate->monitorLoop().monitorStarted());
    EXPECT_FALSE(h.delegate->automation().spaceMonitor()->isStarted());
    EXPECT_FALSE(h.delegate->monitorLoop().isMonitorEventLoopRunning());
    // Lets every timer due in the next 200 ms fire, so a retry or capture left after the launch
    // would show up.
    ASSERT_TRUE(test::passTimersDueWithin(std::chrono::milliseconds(200)));
    // Still only the two launch captures.
    EXPECT_EQ(h.inventory->reasons.size(), 2);
    const QStringList logged = h.messages();
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_EQ(logged.last(), QStringLiteral("Varnulo terminated."));
    // Both launch captures still log their completion.
    EXPECT_EQ(logged.count(QStringLiteral("Inventory refresh completed.")), 2);
}

TEST(AppDelegateTests, TerminationWaitsForLiveChildProcesses)
{
    Harness h;
    h.launch();
    h.liveChildren = 1;
    h.delegate->applicationWillTerminate();
    // The child ends well after the termination entry is written.
    QTimer::singleShot(300, [&h] { h.liveChildren = 0; });
    // Settling waits out the child, which ends after 300 ms.
    ASSERT_TRUE(h.delegate->settleAfterTermination(std::chrono::seconds(20)));
    EXPECT_EQ(h.liveChildren, 0);
    EXPECT_TRUE(h.messages().contains(QStringLiteral("Varnulo terminated.")));

    // A child that never ends holds the process only as long as the bound.
    h.liveChildren = 1;
    // With a child that never ends, a 100 ms bound makes settling return false.
    EXPECT_FALSE(h.delegate->settleAfterTermination(std::chrono::milliseconds(100)));
    // Cleared so the destructor's settling does not wait out its bound.
    h.liveChildren = 0;
}

// A demo's settings left changed by a crash, a kill or a failed restore go back at the next
// launch, whether onboarding is complete or not; the record goes only once they are back.
TEST(AppDelegateTests, EveryLaunchPutsBackWhatAnEarlierDemoLeftChanged)
{
    const OnboardingSpaceDemoSystemState previous{{B::dockVisibility, true},
                                                  {B::menuBarVisibility, false},
                                                  {B::darkMode, true},
                                                  {B::stageManager, false}};
    const OnboardingSpaceDemoSystemState demoLeft{{B::dockVisibility, false},
                                                  {B::menuBarVisibility, true},
                                                  {B::darkMode, false},
                                                  {B::stageManager, true}};
    for (const bool onboardingCompleted : {true, false}) {
        for (const bool toolsWork : {true, false}) {
            SCOPED_TRACE(testing::Message() << "onboarding completed " << onboardingCompleted << ", tools work "
                                            << toolsWork);
            test::StandInSandbox sandbox;
            ASSERT_TRUE(sandbox.isValid());
            storeSettings(sandbox.preferencesFile(), demoLeft);
            ToolPaths tools = sandbox.paths();
            // Points the tools at files that do not exist, so the restore cannot run.
            if (!toolsWork) {
                tools.osascript = sandbox.directory() + QStringLiteral("/missing-osascript");
                tools.defaults = sandbox.directory() + QStringLiteral("/missing-defaults");
            }
            UserSettings settings = Harness::completedSettings();
            settings.onboardingCompleted = onboardingCompleted;
            Harness h(settings, std::chrono::milliseconds(20), tools);
            // Notices are allowed so the failure's notice can be seen.
            h.notices->status = UserNotificationAuthorizationStatus::authorized;
            // Saved before launch, as a crash would leave it.
            h.demoStateFile().save(previous);
            h.launch();

            if (toolsWork) {
                // A working restore puts back every setting, removes the record and tells the user
                // nothing.
                EXPECT_EQ(storedSettings(sandbox.preferencesFile()), previous);
                EXPECT_FALSE(QFileInfo::exists(h.demoStateFile().path()));
                EXPECT_TRUE(h.waitForMessage(QStringLiteral("Onboarding Spaces demo restored previous system settings.")));
                EXPECT_TRUE(h.notices->added.isEmpty());
                continue;
            }
            // A failed restore leaves the settings and the record as they were.
            EXPECT_EQ(storedSettings(sandbox.preferencesFile()), demoLeft);
            EXPECT_EQ(h.demoStateFile().load(), previous) << "kept for the next launch";
            const QString failed = QStringLiteral("Onboarding Spaces demo could not restore previous system settings.");
            ASSERT_TRUE(h.waitForMessage(failed));
            // The owed settings, as both the log entry and the notice must spell them out.
            const QString owed = QStringLiteral("Dock: hidden, Menu bar: shown, Dark Mode: on, Stage Manager: off");
            EXPECT_EQ(h.entry(failed)->context.value(QStringLiteral("settingsToRestore")), owed);
            ASSERT_TRUE(waitUntil([&] { return !h.notices->added.isEmpty(); }));
            EXPECT_TRUE(h.notices->added.first().body.contains(owed)) << h.notices->added.first().body.toStdString();
        }
    }
}

// One changer at a time: the launch puts back what a demo left owed only as the one changer of
// the simulated system. While another program (a discovery probe) holds the lock past the launch's
// patience, nothing is set, the record stays, and the user is told which settings and values, and
// why; the next launch puts them back.
TEST(AppDelegateTests, TheLaunchPutsBackWhatADemoOwesOnlyAsTheOneChanger)
{
    const OnboardingSpaceDemoSystemState previous{{B::dockVisibility, true},
                                                  {B::menuBarVisibility, false},
                                                  {B::darkMode, true},
                                                  {B::stageManager, false}};
    const OnboardingSpaceDemoSystemState demoLeft{{B::dockVisibility, false},
                                                  {B::menuBarVisibility, true},
                                                  {B::darkMode, false},
                                                  {B::stageManager, true}};
    test::StandInSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    storeSettings(sandbox.preferencesFile(), demoLeft);
    // The probe and the harness use the same lock file, so the probe's hold blocks the launch's
    // restore.
    const QString lockPath = sandbox.directory() + QStringLiteral("/state/SimulatedSystemChanges.lock");
    SimulatedSystemChangeLock probe(lockPath, QStringLiteral("the discovery probe"));
    SystemSettingsChangeLocking::Attempt probeHold = probe.tryHold();
    ASSERT_TRUE(probeHold.hold);
    // Replaces the harness's own change lock with one on the shared file.
    const auto withLock = [&](AppPlatform& platform) {
        platform.changeLock = std::make_shared<SimulatedSystemChangeLock>(lockPath, QStringLiteral("Varnulo"));
    };
    {
        Harness h(Harness::completedSettings(), std::chrono::milliseconds(20), sandbox.paths(), QStringLiteral("defaults.ini"),
                  withLock);
        h.notices->status = UserNotificationAuthorizationStatus::authorized;
        h.demoStateFile().save(previous);
        h.launch();
        const QString failed = QStringLiteral("Onboarding Spaces demo could not restore previous system settings.");
        ASSERT_TRUE(h.waitForMessage(failed));
        // Nothing was set while the probe held the lock.
        EXPECT_EQ(storedSettings(sandbox.preferencesFile()), demoLeft) << "set without being the one changer";
        EXPECT_EQ(h.demoStateFile().load(), previous) << "kept for the next launch";
        // The reason names the probe as the holder.
        EXPECT_TRUE(h.entry(failed)->context.value(QStringLiteral("reason")).startsWith(QStringLiteral("the discovery probe (process")));
        ASSERT_TRUE(waitUntil([&] { return !h.notices->added.isEmpty(); }));
        const QString body = h.notices->added.first().body;
        EXPECT_TRUE(body.contains(QStringLiteral("Dock: hidden, Menu bar: shown, Dark Mode: on, Stage Manager: off"))) << body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("the discovery probe (process"))) << body.toStdString();
    }
    // Replacing the attempt releases the probe's hold before the next launch.
    probeHold = {};
    // The next launch (each harness keeps its files in a folder of its own: the record again).
    Harness h(Harness::completedSettings(), std::chrono::milliseconds(20), sandbox.paths(), QStringLiteral("defaults.ini"),
              withLock);
    // A new harness has its own folder, so the record is saved again.
    h.demoStateFile().save(previous);
    h.launch();
    EXPECT_TRUE(h.waitForMessage(QStringLiteral("Onboarding Spaces demo restored previous system settings.")));
    EXPECT_EQ(storedSettings(sandbox.preferencesFile()), previous);
    EXPECT_FALSE(QFileInfo::exists(h.demoStateFile().path()));
}

// Stand-in tools that cannot reach the application's own simulated system are never used
// silently: the launch logs why and tells the user.
TEST(AppDelegateTests, UnavailableToolsAreLoggedAndShownAtLaunch)
{
    // Given to the platform, and expected word for word in the log and as the notice body.
    const QString reason = QStringLiteral("Could not link \u201C/x/Tools/varnulo-osascript\u201D: No space left on device.");
    // The adjust step sets the reason after the harness's own platform setup.
    Harness h(Harness::completedSettings(), std::chrono::milliseconds(20), {}, QStringLiteral("defaults.ini"),
              [&](AppPlatform& platform) { platform.toolsUnavailableReason = reason; });
    h.notices->status = UserNotificationAuthorizationStatus::authorized;
    h.launch();
    ASSERT_TRUE(h.waitForMessage(QStringLiteral("Stand-in tools are unavailable.")));
    EXPECT_EQ(h.entry(QStringLiteral("Stand-in tools are unavailable."))->context.value(QStringLiteral("error")), reason);
    EXPECT_EQ(h.entry(QStringLiteral("Stand-in tools are unavailable."))->level, DiagnosticLevel::error);
    ASSERT_TRUE(waitUntil([&] { return !h.notices->added.isEmpty(); }));
    EXPECT_EQ(h.notices->added.first().body, reason);
}

// The settings window's test runs end at termination like rule runs: the shell and a member of its
// group that ignores SIGTERM are gone once the delegate has settled.
TEST(AppDelegateTests, TerminationEndsTestRunsAndEveryMemberOfTheirGroups)
{
    struct Case {
        const char* name;
        bool wholeDesktop;
    };
    for (const Case& entry : {Case{"one custom action", false}, Case{"a whole desktop", true}}) {
        SCOPED_TRACE(entry.name);
        Harness h;
        h.launch();
        const QString markers = h.folder.filePath(QStringLiteral("markers"));
        ASSERT_TRUE(QDir().mkpath(markers));
        CustomActionConfiguration action;
        action.id = QUuid::createUuid();
        action.name = QStringLiteral("Long");
        action.isEnabled = true;
        // The grandchild names itself only once it ignores SIGTERM.
        action.command = QStringLiteral("bash -c \"trap '' TERM; echo \\$\\$ > '%1/child'; exec sleep 300\" & "
                                        "echo $$ > '%1/shell'; sleep 300")
                             .arg(markers);
        DesktopConfiguration desktop;
        desktop.id = DesktopConfigurationID{QUuid::createUuid()};
        desktop.name = QStringLiteral("Writing");
        desktop.mode = DesktopMode::applySettings;
        desktop.customActions = {action};
        bool finished = false;
        // The preview runs detached, and a flag set after it returns shows that its await ended
        // once termination stopped the run.
        detach([](WindowRouter* windows, DesktopConfiguration desktop, CustomActionConfiguration action, bool wholeDesktop,
                  bool* finished) -> QCoro::Task<> {
            if (wholeDesktop) {
                co_await windows->runDesktopPreview(std::move(desktop));
            } else {
                co_await windows->runCustomActionPreview(std::move(desktop), std::move(action));
            }
            *finished = true;
        }(&h.delegate->windows(), desktop, action, entry.wholeDesktop, &finished));
        // Reads a pid file, giving 0 when it is absent or empty.
        const auto readPid = [&](const char* name) {
            QFile file(markers + QLatin1Char('/') + QString::fromUtf8(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        };
        // Both pids written means the grandchild already ignores SIGTERM.
        ASSERT_TRUE(waitUntil([&] { return readPid("child") > 0 && readPid("shell") > 0; }));
        const qint64 child = readPid("child");
        const qint64 shell = readPid("shell");
        ASSERT_TRUE(test::processRunning(child));

        h.delegate->applicationWillTerminate();
        EXPECT_TRUE(h.delegate->settleAfterTermination(std::chrono::seconds(20)));
        EXPECT_TRUE(finished);
        EXPECT_FALSE(test::processRunning(shell));
        EXPECT_FALSE(test::processRunning(child));
        // Kills a child that survived so it does not outlive the test.
        if (test::processRunning(child)) {
            ::kill(static_cast<pid_t>(child), SIGKILL);
        }
    }
}

// The sandbox's tools, with every System Events run taking its time.
ToolPaths slowSystemEvents(const test::StandInSandbox& sandbox)
{
    // A script in the sandbox sleeps 0.3 s, then runs the sandbox's own osascript with the same
    // arguments; it is made executable for its owner.
    ToolPaths tools = sandbox.paths();
    tools.osascript = sandbox.directory() + QStringLiteral("/slow-osascript");
    QFile slow(tools.osascript);
    EXPECT_TRUE(slow.open(QIODevice::WriteOnly));
    slow.write("#!/bin/sh\nsleep 0.3\nexec \"" + QFile::encodeName(sandbox.paths().osascript) + "\" \"$@\"\n");
    slow.close();
    EXPECT_TRUE(slow.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    return tools;
}

// Quitting while the settings are being put back waits for them, past the usual bound.
TEST(AppDelegateTests, TerminationWaitsForARunningRestoreOfTheDemosSettings)
{
    test::StandInSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    const OnboardingSpaceDemoSystemState previous{{B::dockVisibility, true},
                                                  {B::menuBarVisibility, true},
                                                  {B::darkMode, true},
                                                  {B::stageManager, false}};
    // The preferences start with each value opposite to previous, so a finished restore changes
    // every one.
    storeSettings(sandbox.preferencesFile(), OnboardingSpaceDemoSystemState{
        {B::dockVisibility, false},
        {B::menuBarVisibility, false},
        {B::darkMode, false},
        {B::stageManager, true}});
    const ToolPaths tools = slowSystemEvents(sandbox);

    Harness h(Harness::completedSettings(), std::chrono::milliseconds(20), tools);
    h.demoStateFile().save(previous);
    h.delegate->applicationDidFinishLaunching(QProcessEnvironment());
    // Waits until the restore, slowed by the script, is under way.
    ASSERT_TRUE(waitUntil([&] { return h.delegate->onboardingDemo().isRestoringDemoSettings(); }));
    h.delegate->applicationWillTerminate();
    // Settling returns true though its bound is only 100 ms, and the restore is complete once it
    // returns.
    EXPECT_TRUE(h.delegate->settleAfterTermination(std::chrono::milliseconds(100)));
    EXPECT_FALSE(h.delegate->onboardingDemo().isRestoringDemoSettings());
    EXPECT_EQ(storedSettings(sandbox.preferencesFile()), previous);
    EXPECT_FALSE(QFileInfo::exists(h.demoStateFile().path()));
}

// A desktop numbers file that had to be set aside stops every desktop's rules: besides the log,
// the user gets the desktop notice, naming the file, where it went, and that rules wait for it.
TEST(AppDelegateTests, ASetAsideDesktopNumbersFileRaisesTheDesktopNotice)
{
    // setAsidePath is empty when the file could not be moved.
    const struct {
        const char* name;
        QString setAsidePath;
        const char* logged;
    } cases[] = {
        {"moved aside", QStringLiteral("/state/DesktopNumbers.json.unreadable-20260131-120000"),
         "Unreadable desktop numbers file set aside."},
        {"could not be moved", QString(), "Unreadable desktop numbers file could not be set aside."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Harness h;
        h.notices->status = UserNotificationAuthorizationStatus::authorized;
        h.launch();
        const QString path = QStringLiteral("/state/DesktopNumbers.json");
        // Called directly; the notice must name the file, where it went and that rules wait for
        // it.
        h.delegate->reportDesktopNumbersFileSetAside(path, entry.setAsidePath, QStringLiteral("The file is not JSON."));
        ASSERT_TRUE(waitUntil([&] { return !h.notices->added.isEmpty(); }));
        ASSERT_EQ(h.notices->added.size(), 1);
        const UserNotificationRequest& notice = h.notices->added.first();
        EXPECT_EQ(notice.identifier, QStringLiteral("varnulo-desktop-numbers"));
        EXPECT_TRUE(notice.body.contains(path)) << notice.body.toStdString();
        EXPECT_TRUE(notice.body.contains(entry.setAsidePath)) << notice.body.toStdString();
        EXPECT_TRUE(notice.body.contains(QStringLiteral("rules will not run until"))) << notice.body.toStdString();
        ASSERT_TRUE(h.waitForMessage(QString::fromUtf8(entry.logged)));
        // The log entry names the original file.
        EXPECT_EQ(h.entry(QString::fromUtf8(entry.logged))->context.value(QStringLiteral("file")), path);
    }
}

// A configuration file set aside, at the launch or while running, and a copy kept of an outside
// edit that a change wrote over: what the user wrote now lies in another file, so besides the log
// the user gets a desktop notice naming the file, where it went and the key path.
TEST(AppDelegateTests, ConfigurationFilesSetAsideOrCopiedRaiseADesktopNotice)
{
    struct Case {
        const char* name;
        // Before the launch, and after it, with the configuration as saved and its file.
        std::function<void(const QString& primary, const QString& backup, const QByteArray& valid)> before;
        std::function<void(Harness& h, const QString& primary)> after;
        QStringList identifiers;
        const char* namedInBody;
        const char* logged;
    };
    AppConfiguration configuration;
    DesktopConfiguration desktop;
    desktop.id = DesktopConfigurationID::generate();
    desktop.name = QStringLiteral("Mail");
    configuration.desktops = {desktop};
    // valid is the store's own encoding of one desktop named Mail.
    const QByteArray valid = ConfigurationStore::encodeConfiguration(configuration);
    // Puts an unknown key "nmae" before each "name", which these cases expect the store to treat
    // as unreadable.
    const auto withTypo = [](QByteArray text) { return text.replace("\"name\":", "\"nmae\": \"x\", \"name\":"); };
    // Makes the folder first and asserts a full write, so a case never starts from a half-written
    // file.
    const auto write = [](const QString& path, const QByteArray& data) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(data), data.size());
    };
    // Each case gives the files before launch, an optional step after it, the notice identifiers
    // expected in order, text the first notice must name, and the log message whose path is the
    // kept file.
    const Case cases[] = {
        {"a typo found at the launch, the backup used",
         [&](const QString& primary, const QString& backup, const QByteArray& text) {
             write(primary, withTypo(text));
             write(backup, text);
         },
         {}, {QStringLiteral("varnulo-configuration-configuration.json")}, "nmae",
         "Unreadable configuration file set aside."},
        {"both files unusable at the launch",
         [&](const QString& primary, const QString& backup, const QByteArray& text) {
             write(primary, withTypo(text));
             write(backup, "{");
         },
         {}, {QStringLiteral("varnulo-configuration-configuration.json"), QStringLiteral("varnulo-configuration-configuration.backup.json")},
         "nmae", "Unreadable configuration file set aside."},
        {"a typo made while running",
         [&](const QString& primary, const QString& backup, const QByteArray& text) {
             write(primary, text);
             write(backup, text);
         },
         [&](Harness& h, const QString& primary) {
             // Reads the saved file, writes it back with the typo and reloads, as an edit while
             // running would.
             QFile file(primary);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             write(primary, withTypo(file.readAll()));
             runTask(h.delegate->configurationStore()->loadConfiguration());
         },
         {QStringLiteral("varnulo-configuration-configuration.json")}, "nmae", "Unreadable configuration file set aside."},
        {"an edit made while running, written over by a change",
         [&](const QString& primary, const QString& backup, const QByteArray& text) {
             write(primary, text);
             write(backup, text);
         },
         [&](Harness& h, const QString& primary) {
             // Changes Mail's name on disk, then a change from the application writes over the
             // file; the edit must be kept as a copy and the notice names a key path ending in
             // ].name.
             QFile file(primary);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             write(primary, file.readAll().replace("\"Mail\"", "\"HANDEDIT\""));
             runTask(h.delegate->configurationStore()->updateConfiguration([&](AppConfiguration& c) {
                 for (DesktopConfiguration& each : c.desktops) {
                     if (each.id == desktop.id) {
                         each.name = QStringLiteral("Typed");
                     }
                 }
             }));
         },
         {QStringLiteral("varnulo-configuration-copy")}, "].name",
         "Configuration file edited outside Varnulo kept as a copy."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Harness h;
        h.notices->status = UserNotificationAuthorizationStatus::authorized;
        // Paths taken from the store before launch, so the files written here are the ones it
        // loads.
        const QString primary = h.delegate->configurationStore()->configurationPath();
        test.before(primary, h.delegate->configurationStore()->backupPath(), valid);
        h.launch();
        if (test.after) {
            test.after(h, primary);
        }
        // Waits for at least as many notices as the case expects; the check below then requires
        // exactly these, in order.
        ASSERT_TRUE(waitUntil([&] { return h.notices->added.size() >= test.identifiers.size(); }));
        QStringList identifiers;
        for (const UserNotificationRequest& notice : std::as_const(h.notices->added)) {
            identifiers.append(notice.identifier);
        }
        EXPECT_EQ(identifiers, test.identifiers);
        const UserNotificationRequest& first = h.notices->added.first();
        EXPECT_TRUE(first.body.contains(QString::fromUtf8(test.namedInBody))) << first.body.toStdString();
        EXPECT_TRUE(first.body.contains(primary)) << first.body.toStdString();
        ASSERT_TRUE(h.waitForMessage(QString::fromUtf8(test.logged)));
        const std::optional<DiagnosticEntry> entry = h.entry(QString::fromUtf8(test.logged));
        // The kept file's path comes from the log; the notice must name it and the file must
        // exist.
        const QString kept = entry->context.value(QStringLiteral("path"));
        EXPECT_TRUE(first.body.contains(kept)) << first.body.toStdString() << " " << kept.toStdString();
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    }
}

TEST(AppDelegateTests, CrashReportingFollowsTheSettings)
{
    UserSettings settings = Harness::completedSettings();
    settings.crashReportingEnabled = true;
    Harness h(settings);
    // Gives crash reporting an endpoint, so launch starts the client.
    h.information->values.insert(CrashReporting::endpointKey, QStringLiteral("http://127.0.0.1:9/"));
    h.launch();
    EXPECT_EQ(h.crashClient->starts, 1);
    // Only a change of the setting starts or closes the client: the same setting twice leaves the
    // counts alone.
    settings.crashReportingEnabled = false;
    h.delegate->windows().handleUserSettingsChange(settings);
    EXPECT_EQ(h.crashClient->closes, 1);
    h.delegate->windows().handleUserSettingsChange(settings);
    EXPECT_EQ(h.crashClient->closes, 1);
    settings.crashReportingEnabled = true;
    h.delegate->windows().handleUserSettingsChange(settings);
    h.delegate->windows().handleUserSettingsChange(settings);
    EXPECT_EQ(h.crashClient->starts, 2);
}

TEST(AppDelegateTests, DiagnosticsWindowIsBuiltOnceAndOpensNoPolicyRequest)
{
    Harness h;
    h.launch();
    h.menu().openDiagnostics();
    AppWindow* window = h.delegate->windows().diagnosticsWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Varnulo Diagnostics"));
    h.delegate->windows().showDiagnosticsWindow();
    EXPECT_EQ(h.delegate->windows().diagnosticsWindow(), window);
    // Opening diagnostics asks for no regular policy.
    EXPECT_EQ(h.policy->calls, QList<ActivationPolicy>{ActivationPolicy::accessory});
    auto* controller = dynamic_cast<DiagnosticsWindowController*>(window);
    ASSERT_TRUE(controller);
    // contactSupport opens one https URL through the opener.
    controller->contactSupport();
    ASSERT_EQ(h.opener->opened.size(), 1);
    EXPECT_EQ(h.opener->opened.first().scheme(), QStringLiteral("https"));
}

TEST(AppDelegateTests, EveryWindowShowsTheApplicationIcon)
{
    UserSettings settings = Harness::completedSettings();
    settings.onboardingCompleted = false;
    Harness h(settings);
    h.launch();
    runTask(h.delegate->windows().completeOnboarding());
    h.menu().openDiagnostics();
    // The application icon comes from the NoSymbols asset; each window must show that same icon.
    ASSERT_FALSE(QGuiApplication::windowIcon().isNull());
    const qint64 applicationIcon = QGuiApplication::windowIcon().cacheKey();
    for (const QString& title : {QStringLiteral("Welcome to Varnulo"), QStringLiteral("Varnulo Settings"),
                                QStringLiteral("Varnulo Diagnostics")}) {
        SCOPED_TRACE(title.toStdString());
        QWidget* window = nullptr;
        // Keeps the last top-level widget with the title that has a native window.
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (candidate->windowTitle() == title && candidate->windowHandle()) {
                window = candidate;
            }
        }
        ASSERT_TRUE(window);
        EXPECT_FALSE(window->windowIcon().isNull());
        EXPECT_EQ(window->windowIcon().cacheKey(), applicationIcon);
        ASSERT_TRUE(window->windowHandle());
        EXPECT_FALSE(window->windowHandle()->icon().isNull());
    }
    // Closed so no window outlives the test.
    h.delegate->windows().onboardingWindow()->close();
    h.delegate->windows().settingsWindow()->close();
    h.delegate->windows().diagnosticsWindow()->close();
}

TEST(AppDelegateTests, SettingsHandlersWithoutTheirRunners)
{
    Harness h;  // not launched: no preview runners
    CustomActionConfiguration action;
    action.id = QUuid::createUuid();
    action.name = QStringLiteral("Sync");
    // Without runners a custom action preview returns an unavailable result at once: custom type,
    // the action's id, no exit code, equal start and finish times.
    const ActionResult result = runTask(h.delegate->windows().runCustomActionPreview(DesktopConfiguration{}, action));
    EXPECT_EQ(result.status, ActionStatus::unavailable);
    EXPECT_EQ(result.actionType, ActionType::custom);
    EXPECT_EQ(result.actionID, uuidText(action.id));
    EXPECT_EQ(result.userMessage, QStringLiteral("Custom action preview is unavailable."));
    EXPECT_FALSE(result.exitCode);
    EXPECT_EQ(result.startedAt, result.finishedAt);
    // A whole-desktop preview returns no results.
    EXPECT_TRUE(runTask(h.delegate->windows().runDesktopPreview(DesktopConfiguration{})).isEmpty());
    // Before launch, showing windows builds none.
    h.delegate->windows().showSettingsWindow(SettingsPane::general);
    h.delegate->windows().showOnboardingWindow();
    EXPECT_FALSE(h.delegate->windows().settingsWindow());
    EXPECT_FALSE(h.delegate->windows().onboardingWindow());
}

TEST(AppDelegateTests, SettingsViewModelIsBuiltOnceOverTheShellsObjectsAndPreviewSpaceRunsTheCurrentDesktop)
{
    Harness h;
    h.launch();
    h.delegate->windows().showSettingsWindow(SettingsPane::spaces);
    SettingsViewModel* model = h.delegate->windows().settingsViewModel();
    ASSERT_TRUE(model);
    h.delegate->windows().showSettingsWindow(std::nullopt);
    // A second show reuses the view model.
    EXPECT_EQ(h.delegate->windows().settingsViewModel(), model);

    // load fills the model with the configuration the store loads.
    runTask(model->load());
    EXPECT_EQ(model->configuration(), runTask(h.delegate->configurationStore()->loadConfiguration()));
    // The reason is printed when the apply is refused.
    ASSERT_TRUE(model->canApplySelectedDesktop()) << model->manualApplyUnavailableReason().value_or(QString()).toStdString();
    runTask(model->applySelectedDesktop());
    EXPECT_FALSE(model->errorMessage());
    ASSERT_TRUE(h.waitForMessage(QStringLiteral("Rule run skipped because Desktop is configured to do nothing.")));
}

TEST(AppDelegateTests, PreviewSpaceForADesktopThatIsNoLongerCurrentRunsNothingAndSaysWhy)
{
    Harness h;
    h.launch();
    h.delegate->windows().showSettingsWindow(SettingsPane::spaces);
    SettingsViewModel* model = h.delegate->windows().settingsViewModel();
    runTask(model->load());
    ASSERT_TRUE(model->canApplySelectedDesktop());

    h.inventory->current = 2; // switched after the window last looked
    // The model's desktop is no longer current, so it refuses instead of applying.
    runTask(model->applySelectedDesktop());
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->startsWith(QStringLiteral("Space rules were not applied: ")));
    EXPECT_TRUE(model->errorMessage()->endsWith(QStringLiteral(" is no longer the current Space; switch to it to apply its rules.")));
    // The one manualApply capture is the check that found the switch; no apply follows it.
    EXPECT_EQ(h.inventory->count(InventoryRefreshReason::manualApply), 1) << "no manual apply was requested";
    EXPECT_FALSE(h.messages().contains(QStringLiteral("Manual apply target resolved.")));
}

TEST(AppDelegateTests, PreviewSpaceOnlyAppliesTheDesktopTheSchedulerRunsForASharedSpace)
{
    Harness h;
    h.launch();
    const AppConfiguration launched = runTask(h.delegate->configurationStore()->loadConfiguration());
    ASSERT_FALSE(launched.desktops.isEmpty());
    // earlier is copied as later with a new id and name, so both share earlier's Space.
    const DesktopConfiguration earlier = launched.desktops.first();
    DesktopConfiguration later = earlier;
    later.id = DesktopConfigurationID::generate();
    later.name = QStringLiteral("Later");
    runTask(h.delegate->configurationStore()->updateConfiguration(
        [later](AppConfiguration& configuration) { configuration.desktops.append(later); }));

    // The earlier desktop's apply would run the later one's rules: refused, naming the one that runs.
    const std::optional<QString> refused = runTask(h.delegate->windows().applyCurrentDesktopFromSettings(earlier.id));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral(" shares its Space with ")) && refused->endsWith(QStringLiteral(" - Later, whose rules apply there.")))
        << refused->toStdString();
    EXPECT_FALSE(h.messages().contains(QStringLiteral("Manual apply target resolved.")));

    // The desktop whose rules run there is applied, with no refusal.
    EXPECT_EQ(runTask(h.delegate->windows().applyCurrentDesktopFromSettings(later.id)), std::nullopt);
    EXPECT_TRUE(h.waitForMessage(QStringLiteral("Manual apply target resolved.")));
}

TEST(AppDelegateTests, PreviewSpaceBeforeAutomationRunsSaysSoInsteadOfQueueing)
{
    UserSettings settings = Harness::completedSettings();
    settings.onboardingCompleted = false;
    Harness h(settings);
    h.launch();
    const QString notRunning = QStringLiteral("Automation is not running yet, so no rules can be applied now.");
    // The reason is given at once, and asked for again by the apply, which captures nothing.
    EXPECT_EQ(h.delegate->windows().automationUnavailableReason(), notRunning);
    EXPECT_EQ(runTask(h.delegate->windows().applyCurrentDesktopFromSettings(DesktopConfigurationID::generate())), notRunning);
    EXPECT_EQ(h.inventory->count(InventoryRefreshReason::manualApply), 0);
}

} // namespace
} // namespace varnulo

namespace varnulo {
namespace {

TEST(AppDelegateFlowTests, TerminationEntryComesAfterTheCancelledRunEntry)
{
    UserSettings settings = Harness::completedSettings();
    // A 10 s delay keeps the run pending when termination comes.
    settings.postSwitchDelayMilliseconds = 10000;
    Harness h(settings);
    h.launch();
    h.inventory->current = 2;
    h.activeSpace->fire();
    ASSERT_TRUE(h.waitForMessage(QStringLiteral("Automatic rule run delay started.")));

    h.delegate->applicationWillTerminate();
    ASSERT_TRUE(h.delegate->settleAfterTermination(std::chrono::seconds(2)));
    const QList<DiagnosticEntry> entries = h.entries();
    qsizetype cancelled = -1;
    qsizetype terminated = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Records the first cancel and checks it names termination; the terminated entry must come
        // after it.
        if (cancelled < 0 && entries[i].message == QStringLiteral("Rule run cancelled.")) {
            cancelled = i;
            EXPECT_EQ(entries[i].context.value(QStringLiteral("reason")), QStringLiteral("appTerminating"));
        }
        if (terminated < 0 && entries[i].message == QStringLiteral("Varnulo terminated.")) {
            terminated = i;
        }
    }
    ASSERT_GE(cancelled, 0);
    ASSERT_GE(terminated, 0);
    EXPECT_LT(cancelled, terminated) << h.messages().join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace varnulo

namespace varnulo {
namespace {

using B = BuiltInActionType;

TEST(WindowShortcutsTests, ControlCommaOpensSettingsAndControlQQuitsFromAWindow)
{
    int settings = 0;
    int quits = 0;
    WindowShortcuts shortcuts([&] { ++settings; }, [&] { ++quits; });
    QWidget window;
    auto* field = new QWidget(&window);
    // Filters every object's events, so the window and its child both pass through it.
    QCoreApplication::instance()->installEventFilter(&shortcuts);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int settings;
        int quits;
    };
    // Counts add up: only Control with comma or Q act, and plain keys change nothing.
    const Case cases[] = {
        {Qt::Key_Comma, Qt::ControlModifier, 1, 0},
        {Qt::Key_Q, Qt::ControlModifier, 1, 1},
        {Qt::Key_Q, Qt::NoModifier, 1, 1},
        {Qt::Key_Comma, Qt::NoModifier, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(varnulo::test::rowOf(cases, c));
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QCoreApplication::sendEvent(&window, &press);
        EXPECT_EQ(settings, c.settings);
        EXPECT_EQ(quits, c.quits);
    }
    // A press in a child reaches the window's shortcut once.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
    // Sent to the child, it still counts once, not once per widget it passes.
    QCoreApplication::sendEvent(field, &press);
    EXPECT_EQ(settings, 2);
    // Removed so later tests do not get this filter.
    QCoreApplication::instance()->removeEventFilter(&shortcuts);
}

// A damaged record of what a demo owes is set aside and logged at launch, not dropped unseen;
// when the display goes away, what a record owes goes back by blocking runs before the process
// ends, also while the launch's own restore of it is still running.
TEST(AppDelegateTests, DemoRecordsAreSetAsideWhenUnreadableAndPutBackWithoutTheEventLoop)
{
    {
        Harness h;
        QDir().mkpath(QFileInfo(h.demoStateFile().path()).absolutePath());
        QFile damaged(h.demoStateFile().path());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // Truncated JSON, which the launch must set aside.
        damaged.write("{\"dockAutohide\": ");
        damaged.close();
        h.launch();
        const QString setAside = QStringLiteral("Unreadable onboarding demo state file set aside.");
        ASSERT_TRUE(h.waitForMessage(setAside)) << h.messages().join(u'\n').toStdString();
        EXPECT_EQ(h.entry(setAside)->level, DiagnosticLevel::error);
        // The set-aside file exists where the entry says, and the record's own path is empty.
        EXPECT_TRUE(QFileInfo::exists(h.entry(setAside)->context.value(QStringLiteral("path"))));
        EXPECT_FALSE(QFileInfo::exists(h.demoStateFile().path()));
    }

    test::StandInSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    const OnboardingSpaceDemoSystemState previous{{B::dockVisibility, true},
                                                  {B::menuBarVisibility, false},
                                                  {B::darkMode, true},
                                                  {B::stageManager, false}};
    storeSettings(sandbox.preferencesFile(), OnboardingSpaceDemoSystemState{
        {B::dockVisibility, false},
        {B::menuBarVisibility, true},
        {B::darkMode, false},
        {B::stageManager, true}});
    const ToolPaths tools = slowSystemEvents(sandbox);
    Harness h(Harness::completedSettings(), std::chrono::milliseconds(20), tools);
    h.demoStateFile().save(previous);
    h.delegate->applicationDidFinishLaunching(QProcessEnvironment());
    ASSERT_TRUE(waitUntil([&] { return h.delegate->onboardingDemo().isRestoringDemoSettings(); }));
    // Called while the launch's restore is still running; once it returns, the settings are back
    // and the record is gone.
    h.delegate->onboardingDemo().restoreDemoSettingsWithoutEventLoop();
    EXPECT_EQ(storedSettings(sandbox.preferencesFile()), previous);
    EXPECT_FALSE(QFileInfo::exists(h.demoStateFile().path()));
}

} // namespace
} // namespace varnulo

namespace varnulo {
namespace {

// Termination ends the monitor loop for good: whatever came before it and whatever is asked of the
// loop after it, the loop, the monitor and the first-capture retry never start again. Random
// steps on the loop's own interface, each compared with a plain model of what must hold.
TEST(DesktopMonitorLoopTests, NothingStartsAgainAfterTermination)
{
    const std::uint32_t seed = test::testSeed();
    SCOPED_TRACE(test::seedTrace(seed));
    std::mt19937 random(seed);
    // 12 sequences of 14 random steps, each on a fresh harness.
    for (int sequence = 0; sequence < 12; ++sequence) {
        UserSettings settings = Harness::completedSettings();
        settings.onboardingCompleted = false; // the launch starts nothing of the loop itself
        // The retry never fires on its own in this test: only the steps below move the loop.
        Harness h(settings, std::chrono::hours(1));
        h.launch();
        DesktopMonitorLoop& loop = h.delegate->monitorLoop();
        const AutomationMachinery& automation = h.delegate->automation();
        // The monitor then starts over this snapshot and captures nothing of its own.
        ASSERT_TRUE(waitUntil([&] { return automation.spaceInventoryCoordinator()->latestInventorySnapshot().has_value(); }));
        // One good and one failed capture result, reused by every step.
        const SpaceInventoryCaptureResult success = SpaceInventoryCaptureResult::success(h.inventory->snapshot());
        SpaceInventoryFailure unreadable;
        unreadable.kind = SpaceInventoryFailureKind::underlying;
        unreadable.message = QStringLiteral("No desktops.");
        const SpaceInventoryCaptureResult failure = SpaceInventoryCaptureResult::failure(unreadable);

        // What must hold: started only by a start with a snapshot before any termination; retrying
        // only while neither started nor stopped; failureRecorded follows the last recorded
        // result; stopped is final.
        struct Model {
            bool started = false;
            bool retrying = false;
            bool failureRecorded = false;
            bool stopped = false;
        } model;
        QStringList steps;
        for (int step = 0; step < 14; ++step) {
            switch (random() % 6) {
            case 0:
                steps << QStringLiteral("record success");
                // Recording a success clears the failure but starts nothing by itself.
                loop.recordInventoryCaptureResult(success);
                model.failureRecorded = false;
                break;
            case 1:
                steps << QStringLiteral("record failure");
                loop.recordInventoryCaptureResult(failure);
                model.failureRecorded = true;
                break;
            case 2:
                steps << QStringLiteral("start with a snapshot");
                // A start with a snapshot starts only the first time and never after termination,
                // and it ends the retry.
                loop.startSpaceMonitorIfNeeded(automation.spaceMonitor(), automation.ruleScheduler(), success);
                if (!model.started && !model.stopped) {
                    model.started = true;
                    model.retrying = false;
                }
                break;
            case 3:
                steps << QStringLiteral("start without a snapshot");
                // A failed result starts nothing and changes nothing in the model.
                loop.startSpaceMonitorIfNeeded(automation.spaceMonitor(), automation.ruleScheduler(), failure);
                break;
            case 4:
                steps << QStringLiteral("start the retry");
                loop.startFirstCaptureRetry();
                // The retry starts only while nothing is started and before termination; once
                // retrying, it stays so.
                model.retrying = model.retrying || (!model.started && !model.stopped);
                break;
            case 5:
                steps << QStringLiteral("terminate");
                // Terminating again is allowed and leaves the same state.
                h.delegate->applicationWillTerminate();
                model.stopped = true;
                model.started = false;
                model.retrying = false;
                break;
            }
            // The steps so far, so a failure names the sequence that broke the model.
            SCOPED_TRACE(steps.join(QStringLiteral(", ")).toStdString());
            ASSERT_EQ(loop.monitorStarted(), model.started);
            ASSERT_EQ(loop.isMonitorEventLoopRunning(), model.started);
            ASSERT_EQ(automation.spaceMonitor()->isStarted(), model.started);
            ASSERT_EQ(h.activeSpace->observed(), model.started);
            ASSERT_EQ(loop.isRetryingFirstCapture(), model.retrying);
            // Terminating does not clear a recorded failure.
            ASSERT_EQ(loop.latestInventoryFailureMessage().has_value(), model.failureRecorded);
        }
        // Ends each sequence terminated, whatever the steps were.
        h.delegate->applicationWillTerminate();
        SCOPED_TRACE(steps.join(QStringLiteral(", ")).toStdString());
        ASSERT_TRUE(h.delegate->settleAfterTermination(std::chrono::seconds(20)));
        EXPECT_TRUE(loop.workEnded());
        EXPECT_FALSE(loop.isRetryingFirstCapture());
        EXPECT_EQ(h.messages().last(), QStringLiteral("Varnulo terminated."));
    }
}

// Quitting while onboarding completes and its capture fails: the completion goes on after
// termination, but no capture retry starts, so nothing is captured or saved afterwards.
TEST(AppDelegateTests, OnboardingCompletedDuringTerminationStartsNoCaptureRetry)
{
    UserSettings settings = Harness::completedSettings();
    settings.onboardingCompleted = false;
    Harness h(settings);
    h.launch();
    // Failing captures held at a gate, so the completion's capture stops midway.
    h.inventory->failing = true;
    h.inventory->hold = std::make_shared<test::Gate>();
    bool completed = false;
    detach([](WindowRouter* windows, bool* completed) -> QCoro::Task<> {
        co_await windows->completeOnboarding();
        *completed = true;
    }(&h.delegate->windows(), &completed));
    // The completion's capture has begun and waits at the gate.
    ASSERT_TRUE(waitUntil([&] { return h.inventory->hold->hasWaiters(); }));
    h.delegate->applicationWillTerminate();
    h.inventory->hold->open();
    // The completion still finishes after termination.
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_TRUE(h.delegate->settleAfterTermination(std::chrono::seconds(20)));
    EXPECT_FALSE(h.delegate->monitorLoop().isRetryingFirstCapture());
    // Counts the captures, then lets due timers fire: none may follow.
    const qsizetype captures = h.inventory->reasons.size();
    ASSERT_TRUE(test::passTimersDueWithin(std::chrono::milliseconds(200)));
    EXPECT_EQ(h.inventory->reasons.size(), captures) << "a capture began after termination";
    EXPECT_EQ(h.messages().last(), QStringLiteral("Varnulo terminated."));
}

} // namespace
} // namespace varnulo
