#include "Automation/BuiltInBehaviours.h"
#include "Automation/DefaultBuiltInExecutors.h"
#include "Automation/ProcessRunner.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Platform/Tools/StandInSandbox.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnulo {
namespace {

TEST(BuiltInBehavioursTable, HasOneRowPerBehaviourInRunOrder)
{
    QList<BuiltInActionType> types;
    BuiltInActionConfiguration everyField;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        SCOPED_TRACE(rawValue(behaviour.type).toStdString());
        types.append(behaviour.type);
        EXPECT_EQ(&BuiltInBehaviours::of(behaviour.type), &behaviour);
        EXPECT_EQ(everyField.*behaviour.selection, TernaryAction::doNothing) << "a field shared with an earlier row";
        everyField.*behaviour.selection = TernaryAction::enable;
        EXPECT_FALSE(behaviour.actionName.isEmpty());
    }
    EXPECT_EQ(types, allBuiltInActionTypes());
    const BuiltInActionConfiguration allEnabled{TernaryAction::enable, TernaryAction::enable, TernaryAction::enable,
                                                TernaryAction::enable, TernaryAction::enable};
    EXPECT_EQ(everyField, allEnabled);
}

TEST(BuiltInBehavioursTable, RestoringASelectionsValueGivesTheSelectionBack)
{
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        SCOPED_TRACE(rawValue(behaviour.type).toStdString());
        EXPECT_EQ(behaviour.systemValue(TernaryAction::doNothing), std::nullopt);
        EXPECT_EQ(behaviour.selectionRestoring(std::nullopt), TernaryAction::doNothing);
        EXPECT_NE(behaviour.systemValue(TernaryAction::enable), behaviour.systemValue(TernaryAction::disable));
        for (TernaryAction selection : {TernaryAction::enable, TernaryAction::disable}) {
            EXPECT_EQ(behaviour.selectionRestoring(behaviour.systemValue(selection)), selection)
                << rawValue(selection).toStdString();
        }
    }
}

// The settings window shows every behaviour that can be written, and only those.
TEST(BuiltInBehavioursTable, SettingsShowEveryWritableBehaviour)
{
    QList<BuiltInActionType> available;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        SCOPED_TRACE(rawValue(behaviour.type).toStdString());
        EXPECT_EQ(behaviour.settings.has_value(), behaviour.isAvailable());
        if (behaviour.isAvailable()) {
            available.append(behaviour.type);
        }
    }
    QList<BuiltInActionType> shown;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::inSettings()) {
        shown.append(behaviour.type);
    }
    EXPECT_EQ(shown, available);
}

struct RoundTrip {
    BuiltInActionType type;
    TernaryAction selection;
    friend void PrintTo(const RoundTrip& value, std::ostream* out)
    {
        *out << rawValue(value.type).toStdString() << ' ' << rawValue(value.selection).toStdString();
    }
};

std::vector<RoundTrip> writableRoundTrips()
{
    std::vector<RoundTrip> trips;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        if (behaviour.isAvailable()) {
            trips.push_back({behaviour.type, TernaryAction::enable});
            trips.push_back({behaviour.type, TernaryAction::disable});
        }
    }
    return trips;
}

// Every behaviour written by its executor and read back the way the onboarding captures it, through
// the real stand-in programs, against a private preferences store.
class BuiltInBehaviourRoundTrip : public ::testing::TestWithParam<RoundTrip> {
protected:
    test::StandInSandbox sandbox;
    std::shared_ptr<ProcessRunner> runner = std::make_shared<ProcessRunner>();
};

TEST_P(BuiltInBehaviourRoundTrip, WritesWhatItsReadGivesBack)
{
    ASSERT_TRUE(sandbox.isValid());
    const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(GetParam().type);
    const TernaryAction selection = GetParam().selection;
    const std::optional<bool> wanted = behaviour.systemValue(selection);
    ASSERT_TRUE(wanted.has_value());

    // Start from the other value, so the write has something to change.
    const TernaryAction opposite = selection == TernaryAction::enable ? TernaryAction::disable : TernaryAction::enable;
    const auto executors = defaultBuiltInExecutors(runner, sandbox.paths());
    const auto executor = std::find_if(executors.cbegin(), executors.cend(),
                                       [&](const auto& candidate) { return candidate->actionType() == behaviour.type; });
    ASSERT_NE(executor, executors.cend());
    for (TernaryAction step : {opposite, selection}) {
        const ActionResult result = test::runTask((*executor)->execute(step, ActionExecutionContext{}, {}));
        ASSERT_EQ(result.status, ActionStatus::success) << result.standardError.toStdString();
        EXPECT_EQ(result.userMessage,
                  *behaviour.systemValue(step) ? behaviour.messageWhenTrue : behaviour.messageWhenFalse);
    }

    const ProcessResult read = test::runTask(runner->run(behaviour.readRequest(sandbox.paths(), 20.0, 4096), {}));
    EXPECT_EQ(behaviour.readValue(read), wanted) << read.standardError.toStdString();
    EXPECT_EQ(behaviour.selectionRestoring(behaviour.readValue(read)), selection);

    // The value sits where the table says the system keeps it.
    const std::optional<QJsonValue> stored =
        SimulatedPreferencesStore(sandbox.preferencesFile()).value(behaviour.defaultsDomain, behaviour.defaultsKey);
    if (behaviour.trueText.isEmpty()) {
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->toBool(), *wanted);
    } else if (*wanted) {
        EXPECT_EQ(stored, std::optional<QJsonValue>(QJsonValue(behaviour.trueText)));
    } else {
        EXPECT_EQ(stored, std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWritableBehaviour, BuiltInBehaviourRoundTrip, ::testing::ValuesIn(writableRoundTrips()),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             return (rawValue(info.param.type) + QLatin1Char('_') + rawValue(info.param.selection))
                                 .toStdString();
                         });

} // namespace
} // namespace varnulo
