/*
 * Checks the BuiltInBehaviours table against BuiltInActionType and BuiltInActionConfiguration.
 * Each case needs one row in run order, each row its own configuration field, and selections must
 * survive mapping to a system value and back. The settings list must match the available
 * behaviours. A parameterised suite then writes every writable behaviour through its real executor
 * into a StandInSandbox, in both directions. It reads the value back with the behaviour's own read
 * request and compares it, and the preferences file, against locations written out literally in
 * literalPlace.
 */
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

// Rows must appear in allBuiltInActionTypes order, each found again by BuiltInBehaviours::of at
// the same address. Each row must point at a distinct configuration field, and together the rows
// must cover every field.
TEST(BuiltInBehavioursTable, HasOneRowPerBehaviourInRunOrder)
{
    QList<BuiltInActionType> types;
    // Starts with every field at doNothing, which the check below asserts per row; each row then
    // marks its own field `enable`.
    BuiltInActionConfiguration everyField;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        SCOPED_TRACE(rawValue(behaviour.type).toStdString());
        types.append(behaviour.type);
        EXPECT_EQ(&BuiltInBehaviours::of(behaviour.type), &behaviour);
        ASSERT_NE(behaviour.selection, nullptr);
        // Still `enable` here means an earlier row already claimed this member pointer.
        EXPECT_EQ(everyField.*behaviour.selection, TernaryAction::doNothing) << "a field shared with an earlier row";
        everyField.*behaviour.selection = TernaryAction::enable;
        EXPECT_FALSE(behaviour.actionName.isEmpty());
    }
    EXPECT_EQ(types, allBuiltInActionTypes());
    // Any field still at doNothing after the loop is one no row points at.
    for (const BuiltInActionConfiguration::Field& field : BuiltInActionConfiguration::fields()) {
        EXPECT_EQ(everyField.*field.member, TernaryAction::enable)
            << "the field \"" << field.key.data() << "\" belongs to no behaviour";
    }
}

// What a new behaviour needs beside its row: a case, and a configuration field stored under the
// case's name. Each missing piece is named.
TEST(BuiltInBehavioursTable, EveryCaseHasItsRowAndItsConfigurationField)
{
    // Runs from both sides: each enum case needs a row and a field keyed by its raw value, and
    // each field key must parse back to a case.
    const QList<BuiltInBehaviour>& table = BuiltInBehaviours::all();
    for (const BuiltInActionType type : allBuiltInActionTypes()) {
        const QString name = rawValue(type);
        const auto row = std::find_if(table.cbegin(), table.cend(),
                                      [type](const BuiltInBehaviour& behaviour) { return behaviour.type == type; });
        EXPECT_NE(row, table.cend()) << "no row in BuiltInBehaviours for " << name.toStdString();
        const BuiltInActionConfiguration::Field* field = BuiltInActionConfiguration::field(name);
        ASSERT_NE(field, nullptr) << "no BuiltInActionConfiguration field \"" << name.toStdString() << "\"";
        if (row != table.cend()) {
            // The row and the field found by name must refer to the same configuration member.
            EXPECT_EQ(row->selection, field->member) << name.toStdString();
        }
    }
    for (const BuiltInActionConfiguration::Field& field : BuiltInActionConfiguration::fields()) {
        EXPECT_TRUE(builtInActionTypeFromRawValue(QString(field.key)).has_value())
            << "the field \"" << field.key.data() << "\" has no BuiltInActionType case of its name";
    }
}

// doNothing maps to no system value and back. Enable and disable must map to different values, and
// each value must restore the selection that produced it.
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
    // Settings entries exist exactly for available behaviours, and inSettings lists them in table
    // order.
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
    // Lets googletest print each parameter as "type selection" in failure output.
    friend void PrintTo(const RoundTrip& value, std::ostream* out)
    {
        *out << rawValue(value.type).toStdString() << ' ' << rawValue(value.selection).toStdString();
    }
};

// Two parameters, enable and disable, for each available behaviour, in table order. Focus
// contributes none when it is unavailable.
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

// Where the system keeps each writable behaviour and how it is read, written out rather than taken
// from the table, so that a wrong row cannot agree with itself.
struct SystemPlace {
    QStringList readArguments;
    QString domain;
    QString key;
    // Stored for true, the key removed for false; none for a Boolean.
    std::optional<QString> trueText;
    // The system value `enable` asks for.
    bool valueForEnable;
};

// Gives no place for Focus, so a behaviour without an entry fails the round trip with the message
// asking for one.
std::optional<SystemPlace> literalPlace(BuiltInActionType type)
{
    const QString systemEvents = QStringLiteral("tell application \"System Events\" to tell ");
    switch (type) {
    case BuiltInActionType::dockVisibility:
        return SystemPlace{{QStringLiteral("-e"), systemEvents + QStringLiteral("dock preferences to get autohide")},
                           QStringLiteral("com.apple.dock"), QStringLiteral("autohide"), std::nullopt, false};
    case BuiltInActionType::menuBarVisibility:
        return SystemPlace{{QStringLiteral("-e"), systemEvents + QStringLiteral("dock preferences to get autohide menu bar")},
                           QStringLiteral("NSGlobalDomain"), QStringLiteral("_HIHideMenuBar"), std::nullopt, false};
    case BuiltInActionType::darkMode:
        return SystemPlace{{QStringLiteral("-e"), systemEvents + QStringLiteral("appearance preferences to get dark mode")},
                           QStringLiteral("NSGlobalDomain"), QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"), true};
    case BuiltInActionType::stageManager:
        return SystemPlace{{QStringLiteral("read"), QStringLiteral("com.apple.WindowManager"), QStringLiteral("GloballyEnabled")},
                           QStringLiteral("com.apple.WindowManager"), QStringLiteral("GloballyEnabled"), std::nullopt, true};
    case BuiltInActionType::focus:
        break;
    }
    return std::nullopt;
}

// Every behaviour written by its executor and read back the way the onboarding captures it, through
// the real stand-in programs, against a private preferences store.
class BuiltInBehaviourRoundTrip : public ::testing::TestWithParam<RoundTrip> {
protected:
    test::StandInSandbox sandbox;
    // The real ProcessRunner, so scripts and reads actually run inside the sandbox.
    std::shared_ptr<ProcessRunner> runner = std::make_shared<ProcessRunner>();
};

TEST_P(BuiltInBehaviourRoundTrip, WritesWhatItsReadGivesBack)
{
    ASSERT_TRUE(sandbox.isValid());
    const BuiltInBehaviour& behaviour = BuiltInBehaviours::of(GetParam().type);
    const TernaryAction selection = GetParam().selection;
    const std::optional<SystemPlace> place = literalPlace(behaviour.type);
    ASSERT_TRUE(place.has_value()) << "write down where " << rawValue(behaviour.type).toStdString()
                                   << " is kept, how it is read and what enabling it means in literalPlace";
    // The value the selection must leave in the system, taken from the literal place, not from the
    // table.
    const std::optional<bool> wanted = selection == TernaryAction::enable ? place->valueForEnable : !place->valueForEnable;
    EXPECT_EQ(behaviour.systemValue(selection), wanted);

    // Start from the other value, so the write has something to change.
    const TernaryAction opposite = selection == TernaryAction::enable ? TernaryAction::disable : TernaryAction::enable;
    // Executors are built on the sandbox's tool paths, so writes reach the sandbox's preferences
    // file.
    const auto executors = defaultBuiltInExecutors(runner, sandbox.paths());
    const auto executor = std::find_if(executors.cbegin(), executors.cend(),
                                       [&](const auto& candidate) { return candidate->actionType() == behaviour.type; });
    ASSERT_NE(executor, executors.cend());
    // Two writes: first to the opposite value, then to the wanted one. Each must succeed with the
    // message for the value it set.
    for (TernaryAction step : {opposite, selection}) {
        const ActionResult result = test::runTask((*executor)->execute(step, ActionExecutionContext{}, {}));
        ASSERT_EQ(result.status, ActionStatus::success) << result.standardError.toStdString();
        EXPECT_EQ(result.userMessage,
                  *behaviour.systemValue(step) ? behaviour.messageWhenTrue : behaviour.messageWhenFalse);
    }

    // The read request is built the way onboarding captures the value; its arguments must match
    // the literal ones.
    const ProcessRequest readRequest = behaviour.readRequest(sandbox.paths(), 20.0, 4096);
    EXPECT_EQ(readRequest.arguments, place->readArguments);
    const ProcessResult read = test::runTask(runner->run(readRequest, {}));
    // The read must give the wanted value, and that value must restore the selection.
    EXPECT_EQ(behaviour.readValue(read), wanted) << read.standardError.toStdString();
    EXPECT_EQ(behaviour.selectionRestoring(behaviour.readValue(read)), selection);

    // Checks the stored form directly. Booleans are stored as JSON Booleans. A behaviour with
    // trueText, such as Dark Mode's "Dark", stores that text when true and has its key removed
    // when false.
    const std::optional<QJsonValue> stored =
        SimulatedPreferencesStore(sandbox.preferencesFile()).value(place->domain, place->key);
    if (!place->trueText) {
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored, std::optional<QJsonValue>(QJsonValue(*wanted)));
    } else if (*wanted) {
        EXPECT_EQ(stored, std::optional<QJsonValue>(QJsonValue(*place->trueText)));
    } else {
        EXPECT_EQ(stored, std::nullopt);
    }
}

// Test names join the type's raw value and the selection's raw value with an underscore, so each
// case is named after its behaviour and direction.
INSTANTIATE_TEST_SUITE_P(EveryWritableBehaviour, BuiltInBehaviourRoundTrip, ::testing::ValuesIn(writableRoundTrips()),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             return (rawValue(info.param.type) + QLatin1Char('_') + rawValue(info.param.selection))
                                 .toStdString();
                         });

} // namespace
} // namespace varnulo
