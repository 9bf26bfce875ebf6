/*
 * Drives the discovery probe. Commands from the debug menu or by name start Space and
 * screen-change observers, run read-only probes, or, after a confirm inside a time window, flip
 * system toggles through osascript and put them back. Every command runs through runAndLog, which
 * logs its result, and all output goes to the DiscoveryLog. Work that outlives a call is counted
 * by beginWork and endWork, and idle is emitted when the count returns to zero. Flips need the
 * system-change hold and are written to a pending-restore record first, so a run cut short leaves
 * a way back. After each await, a coroutine that finds the runner gone returns.
 */
#include "DiscoveryProbe/DiscoveryRunner.h"

#include "DiscoveryProbe/ProbeToggle.h"
#include "DiscoveryProbe/ProbeValueReader.h"
#include "DiscoveryProbe/ScreenGeometry.h"
#include "DiscoveryProbe/ShellWord.h"
#include "Support/Detach.h"
#include "Support/RegularFileReader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>

#include <array>
#include <cerrno>

#include <sys/stat.h>

namespace varnulo {
namespace {

using R = ProbeValueReader;

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString banner(const QString& title)
{
    return QStringLiteral("========== ") + title + QStringLiteral(" ==========");
}

// Pairs each command with its menu selector name and its short name. parseCommand accepts either
// name; commandList prints both.
struct CommandName {
    DiscoveryRunner::Command command;
    const char* selector;
    const char* shortName;
};

// Table order is the order commandList prints.
constexpr std::array<CommandName, 6> commandNames{{
    {DiscoveryRunner::Command::startDiscovery, "startDiscoveryFromMenu", "start"},
    {DiscoveryRunner::Command::runSafeProbes, "runSafeProbesFromMenu", "safe"},
    {DiscoveryRunner::Command::runInternalDiagnostics, "runInternalDiagnosticsFromMenu", "internal"},
    {DiscoveryRunner::Command::runMutatingProbes, "runMutatingProbesFromMenu", "mutating"},
    {DiscoveryRunner::Command::promptForAccessibility, "promptForAccessibilityFromMenu", "accessibility"},
    {DiscoveryRunner::Command::requestNotifications, "requestNotificationsFromMenu", "notifications"},
}};

// Names focus authorization codes 0 to 3; any other code prints as unknown(n), so 7 gives
// unknown(7).
QString focusAuthorizationName(int value)
{
    switch (value) {
    case 0:
        return QStringLiteral("notDetermined");
    case 1:
        return QStringLiteral("restricted");
    case 2:
        return QStringLiteral("denied");
    case 3:
        return QStringLiteral("authorized");
    default:
        return QStringLiteral("unknown(") + QString::number(value) + QLatin1Char(')');
    }
}

} // namespace

// The sampler is built from the platform's SkyLight functions, Spaces-preferences sources and
// separate-spaces query.
DiscoveryRunner::DiscoveryRunner(DiscoveryLog output, DiscoveryPlatform platform, SpaceIdentityJournal journal,
                                 DiscoveryCommandRunner commandRunner, QObject* parent)
    : QObject(parent), m_log(std::move(output)), m_platform(std::move(platform)), m_journal(std::move(journal)),
      m_commandRunner(std::move(commandRunner)),
      m_sampler(SkyLightSpaceProbe(m_platform.skyLight), SpacesPreferencesProbe(m_platform.spacesPreferences),
                m_platform.screensHaveSeparateSpaces)
{
    // When the single-shot timer fires, the arm is dropped. A later confirm click therefore arms
    // again instead of running.
    m_mutatingConfirmationReset.setSingleShot(true);
    connect(&m_mutatingConfirmationReset, &QTimer::timeout, this, [this] {
        resetMutatingArm();
        log(QStringLiteral("Mutating probe confirmation expired."));
    });
}

DiscoveryRunner::~DiscoveryRunner() = default;

// Surrounding whitespace is trimmed, but matching is exact and case-sensitive: " safe " gives
// runSafeProbes, while "Safe" gives nullopt.
std::optional<DiscoveryRunner::Command> DiscoveryRunner::parseCommand(const QString& text)
{
    const QString word = text.trimmed();
    for (const CommandName& name : commandNames) {
        if (word == QLatin1String(name.selector) || word == QLatin1String(name.shortName)) {
            return name.command;
        }
    }
    return std::nullopt;
}

QString DiscoveryRunner::commandList()
{
    QStringList names;
    for (const CommandName& name : commandNames) {
        names.append(QLatin1String(name.shortName) + QStringLiteral(" (") + QLatin1String(name.selector) + QLatin1Char(')'));
    }
    return names.join(QStringLiteral(", "));
}

void DiscoveryRunner::perform(Command command)
{
    switch (command) {
    case Command::startDiscovery:
        start();
        break;
    case Command::runSafeProbes:
        runSafeProbesFromMenu();
        break;
    case Command::runInternalDiagnostics:
        runInternalDiagnosticsFromMenu();
        break;
    case Command::runMutatingProbes:
        runMutatingProbesFromMenu();
        break;
    case Command::promptForAccessibility:
        promptForAccessibilityFromMenu();
        break;
    case Command::requestNotifications:
        requestNotificationsFromMenu();
        break;
    }
}

void DiscoveryRunner::beginWork()
{
    // Counts work still in flight: a probe sequence, a pending restore, or an outstanding platform
    // callback.
    ++m_runningWork;
}

void DiscoveryRunner::endWork()
{
    // idle is emitted only on the step back to zero, so overlapping work yields one signal when
    // the last piece ends.
    if (--m_runningWork == 0) {
        emit idle();
    }
}

// MARK: start and triggers

void DiscoveryRunner::start()
{
    // A second start only logs; observers and the START banner happen once.
    if (m_isRunning) {
        log(QStringLiteral("Discovery prototype already running."));
        return;
    }
    m_isRunning = true;
    installObservers();
    log(banner(QStringLiteral("START")));
    log(QStringLiteral("Discovery prototype started from the debug menu. Safe probes and mutating probes remain debug-only."));
}

void DiscoveryRunner::installObservers()
{
    // The platform keeps each handler for the life of the process, so handlers are registered at
    // most once per runner.
    if (m_observersInstalled) {
        return;
    }
    m_observersInstalled = true;
    // Through the QPointer, a change that arrives after the runner is destroyed does nothing.
    const QPointer<DiscoveryRunner> self(this);
    if (m_platform.observeActiveSpaceChanges) {
        m_platform.observeActiveSpaceChanges([self] {
            if (self) {
                self->handleActiveSpaceChange();
            }
        });
    }
    if (m_platform.observeScreenParameterChanges) {
        m_platform.observeScreenParameterChanges([self] {
            if (self) {
                self->handleScreenParametersChange();
            }
        });
    }
}

void DiscoveryRunner::handleActiveSpaceChange()
{
    // The frontmost app is logged before the snapshot, so the proxy line sits next to the Space
    // signals of the same change.
    log(QStringLiteral("========== NSWorkspace.activeSpaceDidChangeNotification =========="));
    log(QStringLiteral("Public trigger fired. Sampling all candidate identity sources now."));
    logFrontmostApplicationProxy();
    sampleIdentitySources(QStringLiteral("active space changed"));
}

void DiscoveryRunner::handleScreenParametersChange()
{
    log(banner(QStringLiteral("DISPLAY PARAMETERS CHANGED")));
    logScreenInventory();
    sampleIdentitySources(QStringLiteral("screen parameters changed"));
}

void DiscoveryRunner::logScreenInventory()
{
    log(banner(QStringLiteral("SCREEN INVENTORY")));
    // A missing platform function counts as false here, and a missing screens function as no
    // screens.
    const bool separate = m_platform.screensHaveSeparateSpaces && m_platform.screensHaveSeparateSpaces();
    log(QStringLiteral("NSScreen.screensHaveSeparateSpaces=") + flag(separate));
    const QList<ProbeScreen> screens = m_platform.screens ? m_platform.screens() : QList<ProbeScreen>{};
    for (qsizetype index = 0; index < screens.size(); ++index) {
        const ProbeScreen& screen = screens.at(index);
        // The UUID is shown only alongside a display number; without one it prints as nil even if
        // a UUID was reported.
        const std::optional<QString> uuid = screen.displayNumber ? screen.displayUUID : std::nullopt;
        log(QStringLiteral("screen[") + QString::number(index) + QStringLiteral("] localizedName=") + screen.localizedName
            + QStringLiteral(" displayID=") + R::numberOrNil(screen.displayNumber) + QStringLiteral(" uuid=") + R::orNil(uuid)
            + QStringLiteral(" frame=") + ScreenGeometry::describeRect(screen.frame) + QStringLiteral(" visibleFrame=")
            + ScreenGeometry::describeRect(screen.visibleFrame) + QStringLiteral(" isMain=") + flag(screen.isMain));
    }
}

void DiscoveryRunner::logFrontmostApplicationProxy()
{
    // A missing function or no frontmost app gives a report with every field nil.
    const auto application = m_platform.frontmostApplication ? m_platform.frontmostApplication() : std::nullopt;
    const FrontmostApplication values = application.value_or(FrontmostApplication{});
    log(QStringLiteral("Focus/window proxy: frontmostApp pid=") + R::numberOrNil(values.processID) + QStringLiteral(" bundleID=")
        + R::orNil(values.bundleIdentifier) + QStringLiteral(" name=") + R::orNil(values.localizedName)
        + QStringLiteral(". This is only a proxy and can change independently of Spaces."));
}

void DiscoveryRunner::sampleIdentitySources(const QString& reason)
{
    // The new snapshot replaces the stored one whatever the reason, so the next transition summary
    // compares against whichever trigger sampled last.
    SpaceSignalSnapshot snapshot = m_sampler.capture(reason);
    const std::optional<SpaceSignalSnapshot> previous = std::exchange(m_lastSpaceSnapshot, snapshot);

    log(QStringLiteral("========== SPACE SIGNAL SNAPSHOT: ") + reason + QStringLiteral(" =========="));
    log(QStringLiteral("screensHaveSeparateSpaces=") + flag(snapshot.screensHaveSeparateSpaces));
    log(QStringLiteral("SkyLight available=") + flag(snapshot.skyLightAvailable) + QStringLiteral(" activeSpace=")
        + R::numberOrNil(snapshot.skyLightActiveSpace) + QStringLiteral(" activeMenuBarDisplay=")
        + R::orNil(snapshot.activeMenuBarDisplay));
    // The first sample of a runner has no predecessor and logs no transition line.
    if (previous) {
        log(QStringLiteral("Transition summary: activeSpace ") + R::numberOrNil(previous->skyLightActiveSpace)
            + QStringLiteral(" -> ") + R::numberOrNil(snapshot.skyLightActiveSpace) + QStringLiteral("; activeMenuBarDisplay ")
            + R::orNil(previous->activeMenuBarDisplay) + QStringLiteral(" -> ") + R::orNil(snapshot.activeMenuBarDisplay));
    }
    for (const QString& line : std::as_const(snapshot.currentDesktopLines)) {
        log(line);
    }
    // A read that found no desktop at all failed: it must not replace what was stored.
    const bool readSucceeded = !snapshot.spaceIdentityRecords.isEmpty();
    for (const QString& line : m_journal.diff(snapshot.spaceIdentityRecords, reason, readSucceeded)) {
        log(line);
    }
    // The remaining line groups are logged in a fixed order: SkyLight, user defaults, then window
    // inference.
    for (const QStringList* lines : {&snapshot.skyLightLines, &snapshot.userDefaultsLines, &snapshot.windowInferenceLines}) {
        for (const QString& line : *lines) {
            log(line);
        }
    }
}

// MARK: permissions

void DiscoveryRunner::promptForAccessibilityFromMenu()
{
    // Passes true for prompt, unlike logPermissions, which only asks. A missing function logs
    // trustedNow=false.
    const bool trusted = m_platform.accessibilityTrusted && m_platform.accessibilityTrusted(true);
    log(QStringLiteral("Accessibility prompt requested. trustedNow=") + flag(trusted));
}

void DiscoveryRunner::requestNotificationsFromMenu()
{
    // Without the platform function, a not-granted result is logged anyway, so every request
    // leaves a line.
    if (!m_platform.requestNotificationAuthorization) {
        log(QStringLiteral("Notification authorization result: granted=false error=nil"));
        return;
    }
    // endWork runs only inside the callback, so idle waits for the platform's answer.
    beginWork();
    const QPointer<DiscoveryRunner> self(this);
    m_platform.requestNotificationAuthorization([self](NotificationAuthorizationReport report) {
        if (!self) {
            return;
        }
        self->log(QStringLiteral("Notification authorization result: granted=") + flag(report.granted)
                  + QStringLiteral(" error=") + R::orNil(report.errorDescription));
        self->endWork();
    });
}

void DiscoveryRunner::logPermissions()
{
    log(banner(QStringLiteral("PERMISSIONS")));
    const bool trusted = m_platform.accessibilityTrusted && m_platform.accessibilityTrusted(false);
    log(QStringLiteral("Accessibility trusted=") + flag(trusted));
    if (m_platform.notificationSettings) {
        // As with the authorization request, the settings answer is counted as work until its
        // callback logs it.
        beginWork();
        const QPointer<DiscoveryRunner> self(this);
        m_platform.notificationSettings([self](NotificationSettingsReport report) {
            if (!self) {
                return;
            }
            self->log(QStringLiteral("Notifications authorizationStatus=") + QString::number(report.authorizationStatus)
                      + QStringLiteral(" alertSetting=") + QString::number(report.alertSetting)
                      + QStringLiteral(" soundSetting=") + QString::number(report.soundSetting));
            self->endWork();
        });
    }
    // A missing focusStatus gives the default report, which prints as notDetermined with isFocused
    // nil.
    const FocusStatusReport focus = m_platform.focusStatus ? m_platform.focusStatus() : FocusStatusReport{};
    log(QStringLiteral("Focus status authorization=") + focusAuthorizationName(focus.authorization)
        + QStringLiteral(" focusStatus.isFocused=") + (focus.isFocused ? flag(*focus.isFocused) : QStringLiteral("nil")));
}

// MARK: safe probes

void DiscoveryRunner::runSafeProbesFromMenu()
{
    // Both menu entries run the same probe sequence; only the reason text in the banner and
    // snapshot differs.
    detach(runSafeProbes(QStringLiteral("menu")));
}

void DiscoveryRunner::runInternalDiagnosticsFromMenu()
{
    detach(runSafeProbes(QStringLiteral("hidden internal diagnostics")));
}

// Records the running command for runningWorkDescription. Once the result is in, and only if the
// runner still exists, it clears that record and logs the result line. The result is returned
// either way.
QCoro::Task<CommandResult> DiscoveryRunner::runAndLog(QString label, QString executable, QStringList arguments,
                                                      double timeoutSeconds)
{
    const QPointer<DiscoveryRunner> self(this);
    // The time-out prints in arg's default number format: label x with 3 seconds gives "x" (at
    // most 3 s), and 1.5 gives 1.5 s.
    m_runningCommand = QStringLiteral("\"%1\" (at most %2 s)").arg(label).arg(timeoutSeconds);
    CommandResult result = co_await m_commandRunner.run(label, executable, arguments, timeoutSeconds);
    if (self) {
        m_runningCommand.clear();
        log(result.logDescription());
    }
    co_return result;
}

// Joins the owed restore and the running command with ", after ". Example: N to be restored to
// true, after the running command "N set false" (at most 3 s). With neither, a generic wait text
// is given.
QString DiscoveryRunner::runningWorkDescription() const
{
    QStringList parts;
    if (!m_owedRestore.isEmpty()) {
        parts.append(m_owedRestore);
    }
    if (!m_runningCommand.isEmpty()) {
        parts.append(QStringLiteral("the running command ") + m_runningCommand);
    }
    if (parts.isEmpty()) {
        return QStringLiteral("the running probe to finish");
    }
    return parts.join(QStringLiteral(", after "));
}

// Builds a warning with a shell-ready osascript command, the set script quoted as one shell word.
// A name that is not a known toggle gives an empty command.
QString DiscoveryRunner::suggestedRestore(const PendingRestoreRecord& record, const QString& name, bool value)
{
    const ProbeToggle* toggle = ProbeToggle::named(name);
    const QString command =
        toggle ? QStringLiteral("osascript -e ") + ShellWord::quoted(toggle->setScript(value)) : QString();
    return QStringLiteral("WARNING: ") + name + QStringLiteral(" is still not restored. Put it back with: ") + command
        + QStringLiteral(" (pending record: ") + record.path() + QStringLiteral(").");
}

// Sets the toggle, then reads it back. Both runs use the read time-out. Returns false if the
// runner was destroyed in between.
QCoro::Task<bool> DiscoveryRunner::putBack(ProbeToggle toggle, bool value, QString label)
{
    const QPointer<DiscoveryRunner> self(this);
    const QString osascript = m_platform.tools.osascript;
    const QStringList setArguments{QStringLiteral("-e"), toggle.setScript(value)};
    const QStringList readArguments{QStringLiteral("-e"), toggle.readScript};
    co_await runAndLog(toggle.name + QLatin1Char(' ') + label + QLatin1Char(' ') + flag(value), osascript, setArguments,
                       readTimeoutSeconds);
    if (!self) {
        co_return false;
    }
    const CommandResult readBack =
        co_await runAndLog(toggle.name + QStringLiteral(" read after ") + label, osascript, readArguments, readTimeoutSeconds);
    if (!self) {
        co_return false;
    }
    // Only a read-back at the recorded value clears the entry.
    const bool restored = readBack.exitCode == 0 && !readBack.timedOut && probeBooleanValue(readBack.stdout) == value;
    if (restored && m_pendingRestore) {
        m_pendingRestore->remove(toggle.name, value);
    }
    co_return restored;
}

// Until a lock is set, takeChangeHold returns no refusal without holding anything, so runs proceed
// with no exclusion.
void DiscoveryRunner::setChangeExclusion(std::shared_ptr<SimulatedSystemChangeLock> lock, QString demoRecordPath)
{
    m_changeLock = std::move(lock);
    m_demoRecordPath = std::move(demoRecordPath);
}

// stat follows a link, so only ENOENT at the path (or an empty path) means nothing is owed. Any
// other state refuses, including a file that cannot be read or parsed. Each key is listed with its
// boolean or ?, so {"a": true, "b": 3} gives "a true, b ?". A non-object document gives a generic
// phrase.
std::optional<QString> DiscoveryRunner::demoRecordRefusal(const QString& path)
{
    struct stat status {};
    // Through a link at its place, as the demo writes it; a link left with nothing behind it owes nothing.
    if (path.isEmpty() || (::stat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT)) {
        return std::nullopt;
    }
    QStringList owed;
    // A failed or oversized read gives an empty document, which is not an object.
    const std::optional<QByteArray> bytes = RegularFileReader::read(path, maximumDemoRecordSize);
    const QJsonDocument document = bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        owed.append(it.key() + QLatin1Char(' ') + (it.value().isBool() ? flag(it.value().toBool()) : QStringLiteral("?")));
    }
    return QStringLiteral("Varnulo's onboarding demo still owes ")
        + (document.isObject() ? owed.join(QStringLiteral(", ")) : QStringLiteral("settings it cannot name"))
        + QStringLiteral(" (record ") + path + QStringLiteral("); start Varnulo, which puts them back first");
}

std::optional<QString> DiscoveryRunner::takeChangeHold()
{
    // No refusal is returned both when there is no lock and when this runner already holds it. The
    // caller goes ahead in either case.
    if (!m_changeLock || m_changeHold) {
        return std::nullopt;
    }
    SystemSettingsChangeLocking::Attempt attempt = m_changeLock->tryHold();
    if (!attempt.hold) {
        return attempt.refusal;
    }
    // Under the hold, so that no demo can start writing its record meanwhile.
    if (std::optional<QString> owed = demoRecordRefusal(m_demoRecordPath)) {
        return owed;
    }
    // The hold stays in m_changeHold until releaseChangeHold.
    m_changeHold = std::move(attempt.hold);
    return std::nullopt;
}

// Replays what an earlier mutating run left in the pending-restore record, under the change hold,
// one entry at a time.
QCoro::Task<> DiscoveryRunner::restorePendingSettings()
{
    if (!m_pendingRestore) {
        co_return;
    }
    const PendingRestoreRecord record = *m_pendingRestore;
    struct stat recordStatus {};
    // lstat does not follow a link, so only a missing record means nothing to do; a dangling link
    // is still handled below.
    if (::lstat(QFile::encodeName(record.path()).constData(), &recordStatus) != 0 && errno == ENOENT) {
        co_return;
    }
    // The record changes only under the changer's hold; refused, it is left as it is.
    if (const std::optional<QString> refusal = takeChangeHold()) {
        const std::optional<PendingRestoreRecord::Contents> owed = record.read();
        // Refused: each owed entry is only logged, and the record stays untouched for the next
        // start or mutating run.
        for (const PendingRestoreRecord::Entry& entry : owed ? owed->entries : QList<PendingRestoreRecord::Entry>{}) {
            log(QStringLiteral("WARNING: ") + entry.name + QStringLiteral(" is still owed its restore to ") + flag(entry.value)
                + QStringLiteral(", left for now because ") + *refusal
                + QStringLiteral(". The next probe start or mutating run puts it back (pending record: ") + record.path()
                + QStringLiteral(")."));
        }
        if (!owed) {
            log(QStringLiteral("WARNING: the pending-restore record ") + record.path()
                + QStringLiteral(" cannot be read and is left as it is for now because ") + *refusal + QLatin1Char('.'));
        }
        co_return;
    }
    const QPointer<DiscoveryRunner> holder(this);
    // Releases the hold on every exit from this point, including the early returns below, unless
    // the runner is gone.
    const auto released = qScopeGuard([holder] {
        if (holder) {
            holder->releaseChangeHold();
        }
    });
    const std::optional<PendingRestoreRecord::Contents> contents = record.read();
    if (!contents) {
        // An unreadable record is set aside where possible, so it no longer blocks later runs. Its
        // contents are unknown, and nothing is replayed.
        const std::optional<QString> aside = record.setAside();
        log(QStringLiteral("WARNING: the pending-restore record ") + record.path()
            + (aside ? QStringLiteral(" could not be read and was set aside as ") + *aside
                     : QStringLiteral(" could not be read, nor set aside; no mutating run flips anything until it is removed"))
            + QStringLiteral(". What it owed is not known."));
        co_return;
    }
    for (const QString& unreadable : contents->unreadable) {
        log(QStringLiteral("WARNING: the pending-restore record held an entry this probe does not write; it is dropped "
                           "without running anything: ")
            + unreadable);
    }
    if (!contents->unreadable.isEmpty()) {
        // Rewrites the record with only the readable entries, so the dropped ones are never
        // replayed later either.
        record.keepOnly(contents->entries);
    }
    if (contents->entries.isEmpty()) {
        co_return;
    }
    beginWork();
    const QPointer<DiscoveryRunner> self(this);
    for (const PendingRestoreRecord::Entry& entry : contents->entries) {
        // Dereferenced without a check, so every entry in entries must name a known toggle.
        const ProbeToggle toggle = *ProbeToggle::named(entry.name);
        log(QStringLiteral("An earlier mutating run did not restore ") + entry.name + QStringLiteral("; restoring it now."));
        // Entries run strictly one after another. A failed restore leaves its entry in the record
        // and logs the manual command.
        const bool restored = co_await putBack(toggle, entry.value, QStringLiteral("pending restore"));
        if (!self) {
            co_return;
        }
        if (!restored) {
            log(suggestedRestore(record, entry.name, entry.value));
        }
    }
    endWork();
}

QCoro::Task<> DiscoveryRunner::runSafeProbes(QString reason)
{
    // The synchronous sections log first. The three command sections follow in order, each
    // awaited, so at most one child runs at a time.
    beginWork();
    const QPointer<DiscoveryRunner> self(this);
    log(QStringLiteral("========== SAFE DISCOVERY PROBES (") + reason + QStringLiteral(") =========="));
    log(QStringLiteral("Hypotheses being checked: public switch notification timing, private SkyLight identity, "
                       "com.apple.spaces plist identity, CGWindowList window-to-space inference, display-to-space mapping, "
                       "permission gates, and read-only action state probes."));
    logScreenInventory();
    logPermissions();
    logFrontmostApplicationProxy();
    sampleIdentitySources(reason);
    co_await logReadOnlyActionState();
    if (!self) {
        co_return;
    }
    co_await logShortcutsInventory();
    if (!self) {
        co_return;
    }
    co_await logCancellationProbes();
    // If the runner is destroyed mid-sequence, the coroutine returns without endWork.
    if (self) {
        endWork();
    }
}

QCoro::Task<> DiscoveryRunner::logReadOnlyActionState()
{
    const QPointer<DiscoveryRunner> self(this);
    log(banner(QStringLiteral("READ-ONLY ACTION STATE PROBES")));
    std::optional<QRectF> frame;
    std::optional<QRectF> visibleFrame;
    // The first screen marked main supplies both frames. With none, both stay nullopt and the
    // heuristics get no geometry.
    for (const ProbeScreen& screen : m_platform.screens ? m_platform.screens() : QList<ProbeScreen>{}) {
        if (screen.isMain) {
            frame = screen.frame;
            visibleFrame = screen.visibleFrame;
            break;
        }
    }
    log(QStringLiteral("Dock heuristic: ") + ScreenGeometry::dockHeuristic(frame, visibleFrame));
    log(QStringLiteral("Menu bar heuristic: ") + ScreenGeometry::menuBarHeuristic(frame, visibleFrame));
    const auto appearance = m_platform.effectiveAppearanceName ? m_platform.effectiveAppearanceName() : std::nullopt;
    log(QStringLiteral("NSApp effectiveAppearance=") + R::orNil(appearance));

    const DiscoveryToolPaths tools = m_platform.tools;
    // at(0) to at(2) require at least three toggles, in the order these labels name: Dock, menu
    // bar, Dark Mode.
    const QList<ProbeToggle>& toggles = ProbeToggle::all();
    struct Read {
        QString label;
        QString executable;
        QStringList arguments;
    };
    const QList<Read> reads{
        {QStringLiteral("defaults com.apple.dock autohide"), tools.defaults,
         {QStringLiteral("read"), QStringLiteral("com.apple.dock"), QStringLiteral("autohide")}},
        {QStringLiteral("defaults NSGlobalDomain _HIHideMenuBar"), tools.defaults,
         {QStringLiteral("read"), QStringLiteral("NSGlobalDomain"), QStringLiteral("_HIHideMenuBar")}},
        {QStringLiteral("defaults com.apple.WindowManager GloballyEnabled"), tools.defaults,
         {QStringLiteral("read"), QStringLiteral("com.apple.WindowManager"), QStringLiteral("GloballyEnabled")}},
        {QStringLiteral("AppleScript read Dock autohide"), tools.osascript, {QStringLiteral("-e"), toggles.at(0).readScript}},
        {QStringLiteral("AppleScript read menu bar autohide"), tools.osascript, {QStringLiteral("-e"), toggles.at(1).readScript}},
        {QStringLiteral("AppleScript read Dark Mode"), tools.osascript, {QStringLiteral("-e"), toggles.at(2).readScript}},
    };
    // Each read is awaited before the next starts, and the loop stops if the runner is destroyed.
    for (const Read& read : reads) {
        co_await runAndLog(read.label, read.executable, read.arguments, readTimeoutSeconds);
        if (!self) {
            co_return;
        }
    }
}

bool DiscoveryRunner::isInterestingShortcutName(const QString& name)
{
    const QString lower = name.toLower();
    for (const char* word : {"varnulo", "stage", "appearance", "dark", "focus"}) {
        if (lower.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

QCoro::Task<> DiscoveryRunner::logShortcutsInventory()
{
    const QPointer<DiscoveryRunner> self(this);
    log(banner(QStringLiteral("SHORTCUTS PROBES")));
    const QString which = m_platform.tools.which;
    const QString shortcuts = m_platform.tools.shortcuts;
    const QStringList whichArguments{QStringLiteral("shortcuts")};
    const QStringList listArguments{QStringLiteral("list")};
    // The which result is only logged; the list runs whether or not it found the tool.
    co_await runAndLog(QStringLiteral("which shortcuts"), which, whichArguments, readTimeoutSeconds);
    if (!self) {
        co_return;
    }
    const CommandResult list =
        co_await runAndLog(QStringLiteral("shortcuts list"), shortcuts, listArguments, shortcutsListTimeoutSeconds);
    if (!self) {
        co_return;
    }
    QStringList interesting;
    // Each non-empty output line is taken as one shortcut name, so a failed list simply yields no
    // names.
    for (const QString& line : list.stdout.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (isInterestingShortcutName(line)) {
            interesting.append(line);
        }
    }
    if (!interesting.isEmpty()) {
        log(QStringLiteral("Shortcuts inventory interesting names=") + interesting.join(QStringLiteral(" | ")));
    } else {
        log(QStringLiteral("Shortcuts inventory: no names containing Varnulo, Stage, Appearance, Dark, or Focus. To test "
                           "Shortcuts write paths, create probe shortcuts and run this again."));
    }
}

QCoro::Task<> DiscoveryRunner::logCancellationProbes()
{
    const QPointer<DiscoveryRunner> self(this);
    log(banner(QStringLiteral("CUSTOM ACTION CANCELLATION PROBES")));
    const QString shell = m_platform.tools.shell;
    const QString osascript = m_platform.tools.osascript;
    // Both commands run 5 seconds; cancellationProbeTimeoutSeconds decides whether the runner's
    // time-out and group kill are exercised.
    const QStringList shellArguments{QStringLiteral("-c"), QStringLiteral("echo shell-start; sleep 5; echo shell-finished")};
    const QStringList osascriptArguments{QStringLiteral("-e"), QStringLiteral("delay 5\nreturn \"osascript-finished\"")};
    co_await runAndLog(QStringLiteral("shell cancellation sleep probe"), shell, shellArguments,
                       cancellationProbeTimeoutSeconds);
    if (!self) {
        co_return;
    }
    co_await runAndLog(QStringLiteral("osascript cancellation delay probe"), osascript, osascriptArguments,
                       cancellationProbeTimeoutSeconds);
}

// MARK: mutating probes

void DiscoveryRunner::runMutatingProbesFromMenu()
{
    // Refused while a run is active, so no second run can start flipping before the first has
    // restored.
    if (m_mutatingRunActive) {
        log(QStringLiteral("Mutating probes are still running; arming refused until the run has restored every setting."));
        return;
    }
    // A second click inside the window runs. The arm is reset first, so the timer cannot log an
    // expiry afterwards.
    if (m_mutatingProbeArmed) {
        resetMutatingArm();
        detach(runMutatingProbes());
        return;
    }
    m_mutatingProbeArmed = true;
    log(QStringLiteral("Mutating probes armed. Click `Confirm Run Mutating Probes` within 10 seconds to briefly toggle Dock, "
                       "menu bar, and Dark Mode, then restore them."));
    m_mutatingConfirmationReset.start(mutatingConfirmationWindow);
}

void DiscoveryRunner::resetMutatingArm()
{
    // Stopping the timer matters as much as the flag: a leftover timer would later log a false
    // expiry.
    m_mutatingProbeArmed = false;
    m_mutatingConfirmationReset.stop();
}

void DiscoveryRunner::abandonArming()
{
    resetMutatingArm();
}

std::optional<bool> DiscoveryRunner::probeBooleanValue(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true")) {
        return true;
    }
    if (word == QLatin1String("false")) {
        return false;
    }
    return std::nullopt;
}

QCoro::Task<> DiscoveryRunner::runMutatingProbes()
{
    // Work is counted and the active flag set before the first await, so a click arriving
    // meanwhile is refused.
    beginWork();
    m_mutatingRunActive = true;
    const QPointer<DiscoveryRunner> self(this);
    // One changer at a time: refused, the run says why and changes nothing.
    if (const std::optional<QString> refusal = takeChangeHold()) {
        log(QStringLiteral("Mutating probes refused: ") + *refusal + QStringLiteral("; nothing was changed."));
        m_mutatingRunActive = false;
        endWork();
        co_return;
    }
    // Releases the hold on every exit after this point, including the stop and destroyed-runner
    // returns.
    const auto released = qScopeGuard([self] {
        if (self) {
            self->releaseChangeHold();
        }
    });
    log(banner(QStringLiteral("MUTATING ACTION PROBES")));
    log(QStringLiteral("These probes use osascript child processes, not NSAppleScript, so results show what an external "
                       "custom-action runner sees."));
    // Checked only between steps, not during a toggle, which checks on its own. When true, it ends
    // the run's bookkeeping, and each caller returns right after.
    const auto stopped = [this] {
        if (m_stopRequested) {
            log(QStringLiteral("Mutating probes stopped by the interrupt; nothing further is started."));
            m_mutatingRunActive = false;
            endWork();
        }
        return m_stopRequested;
    };
    // Each toggle's whole read, flip and restore cycle finishes before the next toggle starts.
    for (const ProbeToggle& toggle : ProbeToggle::all()) {
        if (stopped()) {
            co_return;
        }
        co_await probeToggle(toggle);
        if (!self) {
            co_return;
        }
    }
    if (stopped()) {
        co_return;
    }
    log(banner(QStringLiteral("MUTATING SHORTCUTS PLACEHOLDERS")));
    const QString shortcuts = m_platform.tools.shortcuts;
    // Each placeholder is run by name; one that does not exist just fails, and its result is
    // logged.
    for (const char* name : {"Varnulo Probe - Stage Manager On", "Varnulo Probe - Stage Manager Off",
                             "Varnulo Probe - Dark Mode On", "Varnulo Probe - Dark Mode Off", "Varnulo Probe - Focus On",
                             "Varnulo Probe - Focus Off"}) {
        if (stopped()) {
            co_return;
        }
        const QString shortcut = QLatin1String(name);
        const QStringList runArguments{QStringLiteral("run"), shortcut};
        co_await runAndLog(QStringLiteral("shortcuts run ") + shortcut, shortcuts, runArguments, shortcutRunTimeoutSeconds);
        if (!self) {
            co_return;
        }
    }
    log(banner(QStringLiteral("DEFAULTS WRITE CANDIDATES")));
    // These candidates are only printed; no defaults write is ever run.
    log(QStringLiteral("Not executed automatically: Dock candidate `/usr/bin/defaults write com.apple.dock autohide -bool "
                       "true|false` followed by `killall Dock`."));
    log(QStringLiteral("Not executed automatically: menu bar candidate `/usr/bin/defaults write NSGlobalDomain "
                       "_HIHideMenuBar -bool true|false`; current macOS behavior needs validation before using this in "
                       "product code."));
    m_mutatingRunActive = false;
    endWork();
}

// Reads the initial value, settles any earlier owed restore, records the way back, then flips,
// reads, restores and reads the restored value.
QCoro::Task<> DiscoveryRunner::probeToggle(ProbeToggle toggle)
{
    const QPointer<DiscoveryRunner> self(this);
    const QString name = toggle.name;
    const QString osascript = m_platform.tools.osascript;
    const QString skipLine = name + QStringLiteral(" toggle skipped because initial value was not readable as boolean.");
    const QStringList readArguments{QStringLiteral("-e"), toggle.readScript};
    const CommandResult initial =
        co_await runAndLog(name + QStringLiteral(" read initial"), osascript, readArguments, readTimeoutSeconds);
    if (!self) {
        co_return;
    }
    // A failed read or text other than true or false skips the toggle before anything is recorded
    // or flipped.
    std::optional<bool> initialValue = initial.exitCode == 0 ? probeBooleanValue(initial.stdout) : std::optional<bool>();
    if (!initialValue) {
        log(skipLine);
        co_return;
    }
    if (m_stopRequested) {
        co_return; // nothing flipped yet
    }
    if (m_pendingRestore) {
        // What an earlier run still owes comes first: the value read now may be that run's flip,
        // and must not become the one this toggle puts back.
        const std::optional<PendingRestoreRecord::Entry> owed = m_pendingRestore->entry(name);
        // Example: the record owes true, but false is read now. true is put back first and becomes
        // the value this run restores. When the two agree, no extra restore runs.
        if (owed && owed->value != *initialValue) {
            log(name + QStringLiteral(" is still owed its restore to ") + flag(owed->value)
                + QStringLiteral(" from an earlier run; restoring it before the toggle."));
            const bool restored = co_await putBack(toggle, owed->value, QStringLiteral("owed restore"));
            if (!self) {
                co_return;
            }
            if (!restored) {
                log(name + QStringLiteral(" toggle skipped because the restore an earlier run owes did not take."));
                log(suggestedRestore(*m_pendingRestore, name, owed->value));
                co_return;
            }
            initialValue = owed->value;
        }
        // Noted before the flip, so that a run that never gets to its restore leaves a way back.
        if (!m_pendingRestore->add({name, *initialValue})) {
            log(name + QStringLiteral(" toggle skipped because the pending-restore record could not be written (")
                + m_pendingRestore->path() + QStringLiteral("); nothing is flipped without a way back."));
            co_return;
        }
    }
    const QString initialWord = flag(*initialValue);
    const QString oppositeWord = flag(!*initialValue);
    const QStringList setArguments{QStringLiteral("-e"), toggle.setScript(!*initialValue)};
    const QStringList restoreArguments{QStringLiteral("-e"), toggle.setScript(*initialValue)};
    // Shown by runningWorkDescription while the toggle is flipped, until its read-back is done.
    m_owedRestore = name + QStringLiteral(" to be restored to ") + initialWord;
    co_await runAndLog(name + QStringLiteral(" set ") + oppositeWord, osascript, setArguments, readTimeoutSeconds);
    if (!self) {
        co_return;
    }
    // Interrupted: the restore comes at once, without the read of the flipped value.
    if (!m_stopRequested) {
        co_await runAndLog(name + QStringLiteral(" read toggled"), osascript, readArguments, readTimeoutSeconds);
        if (!self) {
            co_return;
        }
    }
    // The restore runs even when the flip failed or timed out, since a late flip may still have
    // taken.
    co_await runAndLog(name + QStringLiteral(" restore ") + initialWord, osascript, restoreArguments, readTimeoutSeconds);
    if (!self) {
        co_return;
    }
    const CommandResult restored =
        co_await runAndLog(name + QStringLiteral(" read restored"), osascript, readArguments, readTimeoutSeconds);
    if (!self) {
        co_return;
    }
    // Cleared once the read-back is in, whatever it shows.
    m_owedRestore.clear();
    const std::optional<bool> restoredValue =
        restored.exitCode == 0 && !restored.timedOut ? probeBooleanValue(restored.stdout) : std::optional<bool>();
    // Only a confirmed restore removes the record's entry. Otherwise the entry stays for the next
    // restore.
    if (restoredValue == initialValue && m_pendingRestore) {
        m_pendingRestore->remove(name, *initialValue);
    }
    if (restoredValue != initialValue) {
        log(QStringLiteral("WARNING: ") + name + QStringLiteral(" was not restored: expected ") + initialWord
            + QStringLiteral(", read back ") + (restoredValue ? flag(*restoredValue) : QStringLiteral("an unreadable value"))
            + (m_pendingRestore ? QStringLiteral("; the next start tries again.") : QStringLiteral(".")));
    }
}

} // namespace varnulo
