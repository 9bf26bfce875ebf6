// What the demo owes the user, over generated sequences of everything a user and the system can
// do to it, beside a second changer of the same settings (a discovery probe) and with sets that
// are slow: the value a setting had before the first change still owed is the one it goes back
// to; a record of it is on disk from before the change until the setting reads back at that
// value; nothing is reported restored that did not read back; nothing reads or writes a setting
// while a set of another run is still under way; and of the demo and the probe only one changes
// settings at a time, so that, with both records, the settings go back to the user's own.

#include "Fakes/FakeSnapshotSource.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Onboarding/OnboardingFakes.h"
#include "Onboarding/OnboardingSpaceDemoController.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"
#include "Support/CancellableSleep.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace varnulo {
namespace {

using State = OnboardingSpaceDemoSystemState;
using test::runTask;
using test::waitUntil;

const QString restoredEntry = QStringLiteral("Onboarding Spaces demo restored previous system settings.");

QString describe(const std::optional<State>& state)
{
    if (!state) {
        return QStringLiteral("none");
    }
    const QString text = OnboardingSpaceDemoRestoreOutcome::describe(*state);
    return text.isEmpty() ? QStringLiteral("nothing") : text;
}

// Applies a profile's built-in behaviours to the simulated system; with `setDelay`, each set is
// under way that long first, and a cancelled one ends unwritten (its process group ends with it).
// The run returns only once its sets have ended, as the real pipeline's runs do.
class SlowSystemPipeline final : public ActionPipelineRunning {
public:
    explicit SlowSystemPipeline(std::shared_ptr<test::FakeSystemSettings> system) : m_system(std::move(system)) {}

    QCoro::Task<QList<ActionResult>> runActions(DesktopConfiguration desktop, RuleRunContext, std::stop_token token) override
    {
        std::shared_ptr<test::FakeSystemSettings> system = m_system;
        std::shared_ptr<Process> process = m_process;
        QList<ActionResult> results;
        for (const BuiltInActionType type : State::behaviours()) {
            const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(type);
            const std::optional<bool> value = behaviour.systemValue(desktop.builtInActions.*behaviour.selection);
            if (!value) {
                continue;
            }
            const std::chrono::milliseconds delay = setDelay;
            if (delay.count() > 0 && !token.stop_requested() && !process->dead) {
                ++system->setsInFlight;
                ++process->inFlight;
                co_await sleepFor(delay, token);
                if (process->dead) {
                    continue; // ended with its process
                }
                --system->setsInFlight;
                --process->inFlight;
            }
            if (token.stop_requested() || process->dead) {
                results.append(test::builtInResult(type, ActionStatus::cancelled));
                continue;
            }
            results.append(system->set(type, *value));
        }
        ++finishedRuns;
        co_return results;
    }

    // The process is gone (killed, or every group ended without the event loop): its sets under
    // way end with it, unwritten.
    void endSetsInFlight()
    {
        m_system->setsInFlight -= m_process->inFlight;
        m_process->inFlight = 0;
        m_process->dead = true;
    }

    std::chrono::milliseconds setDelay{0};
    int finishedRuns = 0;

private:
    struct Process {
        int inFlight = 0;
        bool dead = false;
    };
    std::shared_ptr<test::FakeSystemSettings> m_system;
    std::shared_ptr<Process> m_process = std::make_shared<Process>();
};

// One run of the application: the demo's controller with its own monitor, pipeline and lock, over
// the simulated system, the state file and the lock that outlive it.
struct DemoProcess {
    std::shared_ptr<test::FakeSpaceMonitor> monitor = std::make_shared<test::FakeSpaceMonitor>();
    std::shared_ptr<SlowSystemPipeline> pipeline;
    std::shared_ptr<OnboardingSpaceDemoController> controller;
};

// The second changer, as the discovery probe behaves: it takes the lock and changes nothing while
// the demo's record owes anything; it notes a setting's value before it flips it and drops the note
// once the setting reads back at it; a restart puts back what a run cut short left.
class ProbeActor {
public:
    ProbeActor(std::shared_ptr<test::FakeChangeLockState> lock, std::shared_ptr<test::FakeSystemSettings> system)
        : m_lockState(std::move(lock)), m_system(std::move(system))
    {
    }

    bool isMidRun() const { return m_midRun.has_value(); }
    const std::map<BuiltInActionType, bool>& owed() const { return m_owed; }

    // Takes the lock; refused while another changer holds it (a probe mid-run included: a probe
    // started meanwhile is another process) or the demo's record owes anything.
    bool hold(const OnboardingSpaceDemoStateFile& demoRecord)
    {
        auto lock = std::make_shared<test::FakeChangeLock>(m_lockState, QStringLiteral("the discovery probe"));
        std::shared_ptr<const void> hold = lock->tryHold().hold;
        if (!hold || QFileInfo::exists(demoRecord.path())) {
            return false;
        }
        m_lock = std::move(lock);
        m_hold = std::move(hold);
        return true;
    }

    // A run up to its flip of `type`: an owed value goes back first, then the value read is noted
    // (unless one is owed) and the setting flipped.
    QString startRun(const OnboardingSpaceDemoStateFile& demoRecord, BuiltInActionType type)
    {
        if (!hold(demoRecord)) {
            return QStringLiteral("probe run refused");
        }
        std::optional<bool> initial = m_system->read().value(type);
        if (const auto owed = m_owed.find(type); owed != m_owed.end() && owed->second != initial) {
            m_system->set(type, owed->second);
            if (m_system->read().value(type) != owed->second) {
                release();
                return QStringLiteral("probe run: owed restore did not take");
            }
            initial = owed->second;
        }
        m_owed.emplace(type, *initial);
        m_system->set(type, !*initial);
        m_midRun = std::make_pair(type, *initial);
        return QStringLiteral("probe flips ") + rawValue(type);
    }

    QString finishRun()
    {
        const auto [type, initial] = *m_midRun;
        m_system->set(type, initial);
        if (m_system->read().value(type) == initial && m_owed.count(type) && m_owed.at(type) == initial) {
            m_owed.erase(type);
        }
        release();
        return QStringLiteral("probe restores ") + rawValue(type);
    }

    // kill -9: the lock goes, the note and the flip stay.
    QString kill()
    {
        release();
        return QStringLiteral("probe killed");
    }

    QString restart(const OnboardingSpaceDemoStateFile& demoRecord)
    {
        if (m_owed.empty()) {
            return QStringLiteral("probe restart, nothing owed");
        }
        if (!hold(demoRecord)) {
            return QStringLiteral("probe restart refused");
        }
        for (auto it = m_owed.begin(); it != m_owed.end();) {
            m_system->set(it->first, it->second);
            it = m_system->read().value(it->first) == it->second ? m_owed.erase(it) : std::next(it);
        }
        release();
        return QStringLiteral("probe restart");
    }

private:
    void release()
    {
        m_midRun.reset();
        m_hold.reset();
        m_lock.reset();
    }

    std::shared_ptr<test::FakeChangeLockState> m_lockState;
    std::shared_ptr<test::FakeSystemSettings> m_system;
    std::shared_ptr<test::FakeChangeLock> m_lock;
    std::shared_ptr<const void> m_hold;
    std::map<BuiltInActionType, bool> m_owed;
    std::optional<std::pair<BuiltInActionType, bool>> m_midRun;
};

class OwedSettingsSequence {
public:
    explicit OwedSettingsSequence(unsigned seed) : m_random(seed)
    {
        for (const BuiltInActionType type : State::behaviours()) {
            m_system->values.setValue(type, coin());
        }
        m_initial = m_system->values;
    }

    bool isValid() const { return m_folder.isValid(); }
    const QString& history() const { return m_history; }
    const State& initial() const { return m_initial; }
    const State& system() const { return m_system->values; }
    const ProbeActor& probe() const { return m_probe; }
    OnboardingSpaceDemoStateFile file() const { return OnboardingSpaceDemoStateFile(m_folder.filePath(QStringLiteral("Varnulo/DemoState.json"))); }
    bool hasProcess() const { return m_process.controller != nullptr; }

    // One generated step.
    void step()
    {
        if (!hasProcess()) {
            relaunch();
            return;
        }
        switch (std::uniform_int_distribution<int>(0, 16)(m_random)) {
        case 0: case 1: case 2:
            start();
            break;
        case 3: case 4:
            switchDesktop(false);
            break;
        case 5: case 6:
            switchDesktop(true);
            break;
        case 7: case 8:
            stop();
            break;
        case 9:
            kill();
            break;
        case 10:
            relaunch();
            break;
        case 11:
            displayLost();
            break;
        case 12: case 13:
            if (m_probe.isMidRun()) {
                note(m_probe.finishRun());
            } else {
                note(m_probe.startRun(file(), State::behaviours().at(std::uniform_int_distribution<int>(0, 3)(m_random))));
            }
            break;
        case 14:
            note(m_probe.isMidRun() ? m_probe.kill() : m_probe.restart(file()));
            break;
        default:
            note(m_probe.restart(file()));
            break;
        }
    }

    // Nothing failing any more: the user's values are back and nothing is owed.
    void finishCleanly()
    {
        m_system->failingSets.clear();
        if (m_probe.isMidRun()) {
            note(m_probe.finishRun());
        }
        if (!hasProcess()) {
            relaunch();
        }
        waitForSlowSets();
        m_source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
        note(QStringLiteral("final start"));
        EXPECT_EQ(runTask(m_process.controller->start(test::grantedPermissions())), std::nullopt) << m_history.toStdString();
        note(QStringLiteral("final stop"));
        runTask(m_process.controller->stop());
        note(m_probe.restart(file()));
    }

    // The promises, after every step.
    void check() const
    {
        const OnboardingSpaceDemoStateFile::Contents recorded = file().read();
        EXPECT_EQ(recorded.unusableReason, std::nullopt);
        EXPECT_EQ(m_system->besideASet, QStringList()) << "a setting was read or written beside a set still under way";
        const std::optional<State> inHand = hasProcess() ? m_process.controller->restoreState() : std::nullopt;
        EXPECT_FALSE(m_probe.isMidRun() && hasProcess() && m_process.controller->isRunning()) << "two changers at once";
        for (const BuiltInActionType type : State::behaviours()) {
            const QString name = rawValue(type);
            const std::optional<bool> recordedValue = recorded.owed.value(type);
            const std::optional<bool> heldValue = inHand ? inHand->value(type) : std::nullopt;
            EXPECT_TRUE(!recordedValue || !heldValue || recordedValue == heldValue)
                << name.toStdString() << " is held with another value than recorded";
            // Put back in turn, the demo's values and then the probe's (noted before the demo's
            // capture), give the user's own.
            const std::optional<bool> demoLeaves = recordedValue ? recordedValue : heldValue ? heldValue : m_system->values.value(type);
            const auto probeOwes = m_probe.owed().find(type);
            const std::optional<bool> finally = probeOwes != m_probe.owed().end() ? std::optional<bool>(probeOwes->second) : demoLeaves;
            EXPECT_EQ(finally, m_initial.value(type)) << name.toStdString() << " would not go back to the user's value";
        }
    }

private:
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(m_random) == 1; }

    void note(const QString& step)
    {
        QStringList owed;
        for (const auto& [type, value] : m_probe.owed()) {
            owed.append(rawValue(type) + (value ? QStringLiteral(" true") : QStringLiteral(" false")));
        }
        m_history += QStringLiteral("\n  ") + step + QStringLiteral(" -> system ") + describe(m_system->values)
            + QStringLiteral(", file ") + describe(file().load())
            + (hasProcess() ? QStringLiteral(", held ") + describe(m_process.controller->restoreState()) : QString())
            + QStringLiteral(", probe owes ") + owed.join(QStringLiteral(", "));
    }

    // Sets that fail during the next operation: none, some or all.
    QString chooseFailures()
    {
        m_system->failingSets.clear();
        const int mode = std::uniform_int_distribution<int>(0, 2)(m_random);
        for (const BuiltInActionType type : State::behaviours()) {
            if (mode == 2 || (mode == 1 && coin())) {
                m_system->failingSets.insert(type);
            }
        }
        QStringList names;
        for (const BuiltInActionType type : m_system->failingSets) {
            names.append(rawValue(type));
        }
        return names.isEmpty() ? QStringLiteral("nothing fails") : names.join(QLatin1Char(',')) + QStringLiteral(" fail");
    }

    // A slow apply left running ends before anything else changes the system (a step of another
    // changer comes only once this run's sets have ended, as it would take that long to type).
    void waitForSlowSets()
    {
        EXPECT_TRUE(waitUntil([&] { return m_system->setsInFlight == 0; }, std::chrono::seconds(10)));
    }

    void newProcess()
    {
        m_process = {};
        m_process.pipeline = std::make_shared<SlowSystemPipeline>(m_system);
        m_process.controller = std::make_shared<OnboardingSpaceDemoController>(
            m_source, m_process.monitor, m_process.pipeline, m_manager, m_logger, file(),
            OnboardingSpaceDemoController::Exclusion{
                .lock = std::make_shared<test::FakeChangeLock>(m_lock, QStringLiteral("Varnulo")), .otherChangesRunning = {}, .ownChangesRunning = {}});
    }

    void endProcess()
    {
        if (m_process.pipeline) {
            m_process.pipeline->endSetsInFlight();
        }
        m_process = {};
    }

    void kill()
    {
        endProcess();
        note(QStringLiteral("kill"));
    }

    // A launch puts back what the file owes before any window, as the shell does: as the one
    // changer only.
    void relaunch()
    {
        endProcess();
        const QString failures = chooseFailures();
        test::FakeChangeLock launchLock(m_lock, QStringLiteral("Varnulo"));
        const SystemSettingsChangeLocking::Attempt changer = launchLock.tryHold();
        QString outcome;
        if (!changer.hold) {
            outcome = QStringLiteral(", restore refused");
        } else {
            const State owed = file().loadOrSetAside(m_logger);
            if (owed.isEmpty()) {
                file().remove();
            } else {
                runTask(OnboardingSpaceDemoRestoreOutcome::restore(m_manager, owed, file(), m_logger));
            }
        }
        m_system->failingSets.clear();
        newProcess();
        note(QStringLiteral("relaunch, ") + failures + outcome);
    }

    void start()
    {
        m_system->failingSets.clear();
        // Now and then the record cannot be written (a folder in its place).
        const bool blocked = !m_process.controller->isRunning() && !QFileInfo::exists(file().path())
            && std::uniform_int_distribution<int>(0, 5)(m_random) == 0;
        if (blocked) {
            EXPECT_TRUE(QDir().mkpath(file().path()));
        }
        const State before = m_system->values;
        m_source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
        const bool probeChanging = m_probe.isMidRun() && !m_process.controller->isRunning();
        const std::optional<QString> warning = runTask(m_process.controller->start(test::grantedPermissions()));
        if (probeChanging) {
            EXPECT_TRUE(warning && warning->contains(QStringLiteral("the discovery probe is changing")))
                << warning.value_or(QStringLiteral("(none)")).toStdString() << m_history.toStdString();
        }
        if (blocked || probeChanging) {
            if (blocked && !probeChanging) {
                EXPECT_TRUE(warning && warning->contains(QStringLiteral("could not keep a record"))) << m_history.toStdString();
            }
            EXPECT_FALSE(m_process.controller->isRunning());
            // A switch now must change nothing either.
            m_process.monitor->switchTo(4, 2);
            EXPECT_TRUE(test::drainEvents());
            EXPECT_EQ(m_system->values, before) << "changed without being the one changer with a record";
        }
        if (blocked) {
            EXPECT_TRUE(QDir(file().path()).removeRecursively());
        }
        note(probeChanging ? QStringLiteral("start refused, the probe changes")
                           : blocked ? QStringLiteral("start without a record") : QStringLiteral("start"));
    }

    // A switch: with a slow apply, the next step may overtake it (a newer switch, a stop, a kill,
    // a lost display).
    void switchDesktop(bool slow)
    {
        const QString failures = chooseFailures();
        const int desktop = std::uniform_int_distribution<int>(1, 3)(m_random);
        const bool running = m_process.controller->isRunning();
        const int before = m_process.pipeline->finishedRuns;
        m_process.pipeline->setDelay = slow ? std::chrono::milliseconds(150) : std::chrono::milliseconds(0);
        m_process.monitor->switchTo(4, desktop);
        if (running && !slow) {
            EXPECT_TRUE(waitUntil([&] { return m_process.pipeline->finishedRuns > before; }));
        } else if (running) {
            // Under way, until one of its sets has begun.
            EXPECT_TRUE(waitUntil([&] { return m_system->setsInFlight > 0 || m_process.pipeline->finishedRuns > before; }));
        }
        m_system->failingSets.clear();
        note(QStringLiteral("%1 switch to %2, %3").arg(slow ? QStringLiteral("slow") : QStringLiteral("fast")).arg(desktop).arg(failures));
    }

    void stop()
    {
        const QString failures = chooseFailures();
        const qsizetype reportedBefore = m_logger->count(restoredEntry);
        runTask(m_process.controller->stop());
        m_system->failingSets.clear();
        note(QStringLiteral("stop, ") + failures);
        if (m_logger->count(restoredEntry) > reportedBefore) {
            expectBackToTheDemosCapture("stop");
        }
    }

    // The X server goes away: every group ends, blocking runs put back what is owed, then the
    // process ends.
    void displayLost()
    {
        const QString failures = chooseFailures();
        const qsizetype reportedBefore = m_logger->count(restoredEntry);
        m_process.pipeline->endSetsInFlight();
        m_process.controller->restoreWithoutEventLoop();
        m_system->failingSets.clear();
        note(QStringLiteral("display lost, ") + failures);
        endProcess();
        if (m_logger->count(restoredEntry) > reportedBefore) {
            expectBackToTheDemosCapture("display lost");
        }
    }

    // Reported restored: back at the user's values, but for what the probe still owes.
    void expectBackToTheDemosCapture(const char* way)
    {
        for (const BuiltInActionType type : State::behaviours()) {
            const auto probeOwes = m_probe.owed().find(type);
            const std::optional<bool> expected = probeOwes != m_probe.owed().end() ? m_system->values.value(type) : m_initial.value(type);
            EXPECT_EQ(m_system->values.value(type), expected)
                << way << ": reported restored, but " << rawValue(type).toStdString() << " is not back" << m_history.toStdString();
        }
    }

    std::mt19937 m_random;
    QTemporaryDir m_folder;
    std::shared_ptr<test::FakeSystemSettings> m_system = std::make_shared<test::FakeSystemSettings>();
    std::shared_ptr<test::FakeSystemStateManager> m_manager = std::make_shared<test::FakeSystemStateManager>(m_system);
    std::shared_ptr<test::FakeSnapshotSource> m_source = std::make_shared<test::FakeSnapshotSource>(
        SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
    std::shared_ptr<test::RecordingDiagnosticsLogger> m_logger = std::make_shared<test::RecordingDiagnosticsLogger>();
    std::shared_ptr<test::FakeChangeLockState> m_lock = std::make_shared<test::FakeChangeLockState>();
    ProbeActor m_probe{m_lock, m_system};
    State m_initial;
    DemoProcess m_process;
    QString m_history;
};

TEST(DemoOwedSettings, WhatIsOwedStaysRecordedUntilItReadsBackOverGeneratedSequences)
{
    constexpr unsigned seeds = 60;
    constexpr int steps = 30;
    const unsigned firstSeed = qEnvironmentVariableIsSet("VARNULO_TEST_SEED")
        ? static_cast<unsigned>(qEnvironmentVariableIntValue("VARNULO_TEST_SEED"))
        : 1;
    const unsigned lastSeed = qEnvironmentVariableIsSet("VARNULO_TEST_SEED") ? firstSeed : firstSeed + seeds - 1;
    for (unsigned seed = firstSeed; seed <= lastSeed; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " (VARNULO_TEST_SEED=" << seed << " runs it alone)");
        OwedSettingsSequence sequence(seed);
        ASSERT_TRUE(sequence.isValid());
        for (int step = 0; step < steps && !testing::Test::HasFailure(); ++step) {
            sequence.step();
            sequence.check();
        }
        if (!testing::Test::HasFailure()) {
            sequence.finishCleanly();
            EXPECT_EQ(sequence.system(), sequence.initial()) << "the user's values are back";
            EXPECT_FALSE(QFileInfo::exists(sequence.file().path())) << "and nothing is owed";
            EXPECT_TRUE(sequence.probe().owed().empty()) << "by either changer";
        }
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "seed " << seed << ", steps:" << sequence.history().toStdString();
            return;
        }
    }
}

} // namespace
} // namespace varnulo
