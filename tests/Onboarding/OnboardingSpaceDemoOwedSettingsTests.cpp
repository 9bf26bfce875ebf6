// What the demo owes the user, over generated sequences of everything a user and the system can
// do to it: the value a setting had before the first change still owed is the one it goes back
// to; a record of it is on disk from before the change until the setting reads back at that
// value; nothing is reported restored that did not read back.

#include "Fakes/FakeSnapshotSource.h"
#include "Fakes/RecordingDiagnosticsLogger.h"
#include "Onboarding/OnboardingFakes.h"
#include "Onboarding/OnboardingSpaceDemoController.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// One run of the application: the demo's controller with its own monitor and pipeline, over the
// simulated system and the state file that outlive it.
struct DemoProcess {
    std::shared_ptr<test::FakeSpaceMonitor> monitor = std::make_shared<test::FakeSpaceMonitor>();
    std::shared_ptr<test::FakeSystemPipeline> pipeline;
    std::shared_ptr<OnboardingSpaceDemoController> controller;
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
    OnboardingSpaceDemoStateFile file() const { return OnboardingSpaceDemoStateFile(m_folder.filePath(QStringLiteral("Varnulo/DemoState.json"))); }
    bool hasProcess() const { return m_process.controller != nullptr; }

    // One generated step.
    void step()
    {
        if (!hasProcess()) {
            relaunch();
            return;
        }
        switch (std::uniform_int_distribution<int>(0, 11)(m_random)) {
        case 0: case 1: case 2:
            start();
            break;
        case 3: case 4: case 5:
            switchDesktop();
            break;
        case 6: case 7: case 8:
            stop();
            break;
        case 9:
            note(QStringLiteral("kill"));
            m_process = {};
            break;
        case 10:
            relaunch();
            break;
        default:
            displayLost();
            break;
        }
    }

    // Nothing failing any more: the user's values are back and nothing is owed.
    void finishCleanly()
    {
        m_system->failingSets.clear();
        if (!hasProcess()) {
            relaunch();
        }
        m_source->immediateResults.push_back(SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
        note(QStringLiteral("final start"));
        EXPECT_EQ(runTask(m_process.controller->start(test::grantedPermissions())), std::nullopt) << m_history.toStdString();
        note(QStringLiteral("final stop"));
        runTask(m_process.controller->stop());
    }

    // The promise, after every step.
    void check() const
    {
        const OnboardingSpaceDemoStateFile::Contents recorded = file().read();
        EXPECT_EQ(recorded.unusableReason, std::nullopt);
        const std::optional<State> inHand = hasProcess() ? m_process.controller->restoreState() : std::nullopt;
        for (const BuiltInActionType type : State::behaviours()) {
            const QString name = rawValue(type);
            const std::optional<bool> user = m_initial.value(type);
            const std::optional<bool> recordedValue = recorded.owed.value(type);
            const std::optional<bool> heldValue = inHand ? inHand->value(type) : std::nullopt;
            const bool changed = m_system->values.value(type) != user;
            EXPECT_TRUE(!changed || recordedValue) << name.toStdString() << " is changed with no record of its value";
            EXPECT_TRUE(!recordedValue || recordedValue == user)
                << name.toStdString() << " is recorded with another value than the user's";
            EXPECT_TRUE(!heldValue || heldValue == user) << name.toStdString() << " is held with another value than the user's";
        }
    }

private:
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(m_random) == 1; }

    void note(const QString& step)
    {
        m_history += QStringLiteral("\n  ") + step + QStringLiteral(" -> system ") + describe(m_system->values)
            + QStringLiteral(", file ") + describe(file().load())
            + (hasProcess() ? QStringLiteral(", held ") + describe(m_process.controller->restoreState()) : QString());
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

    void newProcess()
    {
        m_process = {};
        m_process.pipeline = std::make_shared<test::FakeSystemPipeline>(m_system);
        m_process.controller = std::make_shared<OnboardingSpaceDemoController>(m_source, m_process.monitor, m_process.pipeline,
                                                                               m_manager, m_logger, file());
    }

    // A launch puts back what the file owes before any window, as the shell does.
    void relaunch()
    {
        m_process = {};
        const QString failures = chooseFailures();
        const State owed = file().loadOrSetAside(m_logger);
        if (owed.isEmpty()) {
            file().remove();
        } else {
            runTask(OnboardingSpaceDemoRestoreOutcome::restore(m_manager, owed, file(), m_logger));
        }
        m_system->failingSets.clear();
        newProcess();
        note(QStringLiteral("relaunch, ") + failures);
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
        const std::optional<QString> warning = runTask(m_process.controller->start(test::grantedPermissions()));
        if (blocked) {
            EXPECT_TRUE(warning && warning->contains(QStringLiteral("could not keep a record"))) << m_history.toStdString();
            EXPECT_FALSE(m_process.controller->isRunning());
            // A switch now must change nothing either.
            m_process.monitor->switchTo(4, 2);
            EXPECT_TRUE(test::drainEvents());
            EXPECT_EQ(m_system->values, before) << "changed without a record";
            EXPECT_TRUE(QDir(file().path()).removeRecursively());
        }
        note(blocked ? QStringLiteral("start without a record") : QStringLiteral("start"));
    }

    void switchDesktop()
    {
        const QString failures = chooseFailures();
        const int desktop = std::uniform_int_distribution<int>(1, 3)(m_random);
        const bool running = m_process.controller->isRunning();
        const int before = m_process.pipeline->finishedRuns;
        m_process.monitor->switchTo(4, desktop);
        if (running) {
            EXPECT_TRUE(waitUntil([&] { return m_process.pipeline->finishedRuns > before; }));
        }
        m_system->failingSets.clear();
        note(QStringLiteral("switch to %1, %2").arg(desktop).arg(failures));
    }

    void stop()
    {
        const QString failures = chooseFailures();
        const qsizetype reportedBefore = m_logger->count(restoredEntry);
        runTask(m_process.controller->stop());
        m_system->failingSets.clear();
        note(QStringLiteral("stop, ") + failures);
        if (m_logger->count(restoredEntry) > reportedBefore) {
            EXPECT_EQ(m_system->values, m_initial) << "reported restored, but not back" << m_history.toStdString();
        }
    }

    // The X server goes away: blocking runs put back what is owed, then the process ends.
    void displayLost()
    {
        const QString failures = chooseFailures();
        const qsizetype reportedBefore = m_logger->count(restoredEntry);
        m_process.controller->restoreWithoutEventLoop();
        m_system->failingSets.clear();
        note(QStringLiteral("display lost, ") + failures);
        m_process = {};
        if (m_logger->count(restoredEntry) > reportedBefore) {
            EXPECT_EQ(m_system->values, m_initial) << "reported restored, but not back" << m_history.toStdString();
        }
    }

    std::mt19937 m_random;
    QTemporaryDir m_folder;
    std::shared_ptr<test::FakeSystemSettings> m_system = std::make_shared<test::FakeSystemSettings>();
    std::shared_ptr<test::FakeSystemStateManager> m_manager = std::make_shared<test::FakeSystemStateManager>(m_system);
    std::shared_ptr<test::FakeSnapshotSource> m_source = std::make_shared<test::FakeSnapshotSource>(
        SpaceInventoryCaptureResult::success(test::singleDisplaySnapshot(4, 1)));
    std::shared_ptr<test::RecordingDiagnosticsLogger> m_logger = std::make_shared<test::RecordingDiagnosticsLogger>();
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
        }
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "seed " << seed << ", steps:" << sequence.history().toStdString();
            return;
        }
    }
}

} // namespace
} // namespace varnulo
