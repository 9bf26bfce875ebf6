// The demo's state by behaviour: which behaviours it holds, how states merge, and how the state
// file writes and reads them, over every combination of values the table's behaviours allow.

#include "Automation/BuiltInBehaviours.h"
#include "Onboarding/OnboardingFakes.h"
#include "Onboarding/OnboardingSpaceDemoStateFile.h"
#include "Onboarding/OnboardingSpaceDemoSystemState.h"
#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

using State = OnboardingSpaceDemoSystemState;
using B = BuiltInActionType;

// Each behaviour of the state absent, true or false: every combination, built from the table.
QList<State> everyState()
{
    QList<State> states{State{}};
    for (const BuiltInActionType type : State::behaviours()) {
        QList<State> extended;
        for (const State& state : states) {
            for (const std::optional<bool> value : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
                State next = state;
                next.setValue(type, value);
                extended.append(next);
            }
        }
        states = extended;
    }
    return states;
}

QString describe(const State& state)
{
    const QString text = OnboardingSpaceDemoRestoreOutcome::describe(state);
    return text.isEmpty() ? u"nothing"_s : text;
}

// What the demo captures and puts back is what the table can read and write: Focus, which has no
// write path, is never held, so no profile could change it without a way back.
TEST(DemoSystemState, HoldsExactlyTheBehavioursWithAReadAndAWritePath)
{
    QList<BuiltInActionType> expected;
    QSet<QString> keys;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        SCOPED_TRACE(rawValue(behaviour.type).toStdString());
        EXPECT_EQ(State::holds(behaviour.type), behaviour.isAvailable());
        State state;
        state.setValue(behaviour.type, true);
        EXPECT_EQ(state.value(behaviour.type), behaviour.isAvailable() ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(state.isEmpty(), !behaviour.isAvailable());
        if (behaviour.isAvailable()) {
            expected.append(behaviour.type);
            EXPECT_FALSE(behaviour.restoreRecordKey.isEmpty()) << "a setting the state file cannot name";
            EXPECT_FALSE(keys.contains(behaviour.restoreRecordKey)) << "a key shared with an earlier row";
            keys.insert(behaviour.restoreRecordKey);
        }
    }
    EXPECT_EQ(State::behaviours(), expected);
    EXPECT_TRUE((State{{B::focus, true}}).isEmpty());
}

// `over` keeps each of its own values and takes the other's only where it has none.
TEST(DemoSystemState, MergesValueByValueOverEveryCombination)
{
    const QList<State> states = everyState();
    for (const State& mine : states) {
        for (const State& other : states) {
            const State merged = mine.over(other);
            for (const BuiltInActionType type : State::behaviours()) {
                const std::optional<bool> expected = mine.value(type) ? mine.value(type) : other.value(type);
                ASSERT_EQ(merged.value(type), expected)
                    << rawValue(type).toStdString() << " of " << describe(mine).toStdString() << " over "
                    << describe(other).toStdString();
            }
            ASSERT_EQ(merged.isEmpty(), mine.isEmpty() && other.isEmpty());
        }
    }
}

// Every state, whichever behaviours it has values for, is written under the table's keys and
// read back equal.
TEST(DemoSystemState, RoundTripsThroughTheStateFileOverEveryCombination)
{
    for (const State& state : everyState()) {
        SCOPED_TRACE(describe(state).toStdString());
        const QByteArray written = OnboardingSpaceDemoStateFile::encode(state);
        EXPECT_LE(written.size(), OnboardingSpaceDemoStateFile::maximumSize);
        const QJsonObject object = QJsonDocument::fromJson(written).object();
        QStringList expectedKeys;
        for (const BuiltInActionType type : State::behaviours()) {
            const QString key = BuiltInBehaviours::of(type).restoreRecordKey;
            EXPECT_EQ(object.contains(key), state.value(type).has_value()) << key.toStdString();
            if (state.value(type)) {
                expectedKeys.append(key);
                EXPECT_EQ(object.value(key), QJsonValue(*state.value(type))) << key.toStdString();
            }
        }
        expectedKeys.sort();
        EXPECT_EQ(object.keys(), expectedKeys) << "nothing else is written";
        EXPECT_EQ(OnboardingSpaceDemoStateFile::decode(written), state);
    }

    const State every = test::everySetting(true);
    for (const BuiltInActionType type : State::behaviours()) {
        EXPECT_EQ(every.value(type), true) << rawValue(type).toStdString() << " has no slot of its own";
    }
}

// Files written before the state was kept by behaviour still read, and a state is written as
// they were.
TEST(DemoSystemState, ReadsAndWritesTheStateFileAsEarlierVersionsDid)
{
    const State state{{B::dockVisibility, true}, {B::menuBarVisibility, false}, {B::darkMode, false}, {B::stageManager, true}};
    const QByteArray earlier =
        R"({"darkModeEnabled":false,"dockAutohide":true,"menuBarAutohide":false,"stageManagerEnabled":true})";
    EXPECT_EQ(OnboardingSpaceDemoStateFile::decode(earlier), state);
    EXPECT_EQ(OnboardingSpaceDemoStateFile::encode(state), earlier);

    const State partial{{B::menuBarVisibility, true}};
    EXPECT_EQ(OnboardingSpaceDemoStateFile::decode(R"({"menuBarAutohide": true})"), partial);
    EXPECT_EQ(OnboardingSpaceDemoStateFile::encode(partial), R"({"menuBarAutohide":true})");
    EXPECT_EQ(OnboardingSpaceDemoStateFile::encode({}), "{}");
    EXPECT_EQ(OnboardingSpaceDemoStateFile::decode(R"({"focus": true, "stageManagerEnabled": "yes"})"), std::nullopt);
    EXPECT_EQ(OnboardingSpaceDemoStateFile::decode(R"({"focus": true})"), State{}) << "no key of a setting";
}

} // namespace
} // namespace varnulo
