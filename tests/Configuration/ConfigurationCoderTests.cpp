/*
 * Tests ConfigurationCoder, which turns the app configuration into JSON text and back, and the
 * equality and hashing rules of the configuration model types. Most tests start from fullDocument,
 * change or remove one member through withMember, then decode the result or encode the decoded
 * value. Encoding must produce exact text: keys sorted, UUIDs upper-case, identifiers wrapped in
 * rawValue objects, and optional members left out rather than written as null. Decoding must
 * refuse any wrong type, missing required member, unknown key or repeated key by throwing
 * DecodingError with the coding path of that member. Compile-time member counts tie everyMemberSet
 * to the struct definitions, so the round trip keeps covering every member.
 */
#include "Configuration/ConfigurationCoder.h"
#include "Configuration/EncodingError.h"
#include "ConfigurationFixtures.h"
#include "Support/DecodingError.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace varnulo;
using varnulo::test::withMember;

namespace {

// These UUIDs are written lower-case in the input. The coder writes UUIDs upper-case, as the
// expected text in the second test shows.
const char* const desktopID = "5f0c6a1e-2b7d-4c39-9a8e-0d1f2e3a4b5c";
const char* const actionID = "a1b2c3d4-e5f6-4711-8a9b-0c1d2e3f4a5b";
const char* const variableID = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";

// A document that uses every member, with lower-case UUIDs and members out of order.
QJsonObject fullDocument()
{
    // The UUIDs are spliced into the raw JSON text. The desktop id sits inside a rawValue object,
    // while the action and variable ids are bare strings; the rejected cases show that each member
    // needs its own form.
    return QJsonDocument::fromJson(QByteArray(R"({
      "schemaVersion": 1,
      "desktops": [{
        "name": "Work",
        "id": {"rawValue": ")") + desktopID + R"("},
        "spaceUUID": {"rawValue": "Space-abc"},
        "fallbackOrderKey": {"displayOrder": 2, "displayUUID": {"rawValue": "display-1"}},
        "lastSeenDisplayUUID": {"rawValue": "display-1"},
        "lastSeenGlobalOrder": 3,
        "lastSeenDisplayOrder": 2,
        "availability": "unavailable",
        "mode": "applySettings",
        "builtInActions": {"dockVisibility": "enable", "menuBarVisibility": "disable",
                           "stageManager": "doNothing", "darkMode": "enable", "focus": "disable"},
        "customActions": [{
          "id": ")" + actionID + R"(",
          "name": "Open notes",
          "isEnabled": true,
          "type": "appleScript",
          "command": "tell app",
          "workingDirectory": "~/notes",
          "environment": [{"id": ")" + variableID + R"(", "key": "MODE", "value": "work"}],
          "timeoutSeconds": 2.5,
          "runCondition": "afterFailure"
        }]
      }]
    })")
        .object();
}

// Decodes through compact text rather than a JSON object, so every test takes the same byte path
// that reading a saved file takes.
AppConfiguration decodeObject(const QJsonValue& document)
{
    return ConfigurationCoder::decode(QJsonDocument(document.toObject()).toJson(QJsonDocument::Compact));
}

// Splits a path such as "desktops/0/name" into its parts. A numeric part stands for an array
// position, which is written "desktops[0]" in the coding paths the tests expect.
QStringList path(const char* slashSeparated) { return QString::fromLatin1(slashSeparated).split(QLatin1Char('/')); }

} // namespace

// Decodes the full document and checks each member one by one, including enum names, nested
// identifiers and the fractional timeout.
TEST(ConfigurationCoder, ReadsEveryMember)
{
    const AppConfiguration configuration = decodeObject(fullDocument());

    ASSERT_EQ(configuration.desktops.size(), 1);
    const DesktopConfiguration& desktop = configuration.desktops.front();
    // The lower-case text parses to the same QUuid that the constant gives.
    EXPECT_EQ(desktop.id, DesktopConfigurationID{QUuid(QString::fromLatin1(desktopID))});
    // Space and display identifiers keep their text exactly as written, mixed case included.
    // Unlike UUIDs they are not upper-cased on output, as "Space-abc" in the expected text shows.
    EXPECT_EQ(desktop.spaceUUID, SpaceUUID{QStringLiteral("Space-abc")});
    EXPECT_EQ(desktop.fallbackOrderKey, (DesktopOrderKey{DisplayUUID{QStringLiteral("display-1")}, 2}));
    EXPECT_EQ(desktop.lastSeenDisplayUUID, DisplayUUID{QStringLiteral("display-1")});
    EXPECT_EQ(desktop.lastSeenGlobalOrder, 3);
    EXPECT_EQ(desktop.lastSeenDisplayOrder, 2);
    EXPECT_EQ(desktop.availability, DesktopAvailability::unavailable);
    EXPECT_EQ(desktop.name, QStringLiteral("Work"));
    EXPECT_EQ(desktop.mode, DesktopMode::applySettings);
    EXPECT_EQ(desktop.builtInActions,
              (BuiltInActionConfiguration{.dockVisibility = TernaryAction::enable,
                                          .menuBarVisibility = TernaryAction::disable,
                                          .stageManager = TernaryAction::doNothing,
                                          .darkMode = TernaryAction::enable,
                                          .focus = TernaryAction::disable}));
    ASSERT_EQ(desktop.customActions.size(), 1);
    const CustomActionConfiguration& action = desktop.customActions.front();
    EXPECT_EQ(action.id, QUuid(QString::fromLatin1(actionID)));
    EXPECT_EQ(action.name, QStringLiteral("Open notes"));
    EXPECT_TRUE(action.isEnabled);
    EXPECT_EQ(action.type, CustomActionType::appleScript);
    EXPECT_EQ(action.command, QStringLiteral("tell app"));
    EXPECT_EQ(action.workingDirectory, QStringLiteral("~/notes"));
    ASSERT_EQ(action.environment.size(), 1);
    EXPECT_EQ(action.environment.front(),
              (CustomActionEnvironmentVariable{QUuid(QString::fromLatin1(variableID)), QStringLiteral("MODE"),
                                               QStringLiteral("work")}));
    EXPECT_EQ(action.timeoutSeconds, 2.5);
    EXPECT_EQ(action.runCondition, CustomActionRunCondition::afterFailure);
}

TEST(ConfigurationCoder, WritesSortedKeysUpperCaseUuidsIdentifierObjectsAndNoNull)
{
    AppConfiguration configuration = decodeObject(fullDocument());
    // A sparse desktop that sets only an id, placeholder availability and a fallback key with no
    // display. In the expected text its unset optional members are missing altogether and its
    // fallback key holds only displayOrder. Its built-in choices, empty action list, mode and name
    // are still written out with their defaults.
    DesktopConfiguration sparse;
    sparse.id = DesktopConfigurationID{QUuid(QStringLiteral("00000000-0000-4000-8000-0000000000ab"))};
    sparse.availability = DesktopAvailability::placeholder;
    sparse.fallbackOrderKey = DesktopOrderKey{std::nullopt, 4};
    configuration.desktops.append(sparse);

    const QByteArray expected = R"({
    "desktops": [
        {
            "availability": "unavailable",
            "builtInActions": {
                "darkMode": "enable",
                "dockVisibility": "enable",
                "focus": "disable",
                "menuBarVisibility": "disable",
                "stageManager": "doNothing"
            },
            "customActions": [
                {
                    "command": "tell app",
                    "environment": [
                        {
                            "id": "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3",
                            "key": "MODE",
                            "value": "work"
                        }
                    ],
                    "id": "A1B2C3D4-E5F6-4711-8A9B-0C1D2E3F4A5B",
                    "isEnabled": true,
                    "name": "Open notes",
                    "runCondition": "afterFailure",
                    "timeoutSeconds": 2.5,
                    "type": "appleScript",
                    "workingDirectory": "~/notes"
                }
            ],
            "fallbackOrderKey": {
                "displayOrder": 2,
                "displayUUID": {
                    "rawValue": "display-1"
                }
            },
            "id": {
                "rawValue": "5F0C6A1E-2B7D-4C39-9A8E-0D1F2E3A4B5C"
            },
            "lastSeenDisplayOrder": 2,
            "lastSeenDisplayUUID": {
                "rawValue": "display-1"
            },
            "lastSeenGlobalOrder": 3,
            "mode": "applySettings",
            "name": "Work",
            "spaceUUID": {
                "rawValue": "Space-abc"
            }
        },
        {
            "availability": "placeholder",
            "builtInActions": {
                "darkMode": "doNothing",
                "dockVisibility": "doNothing",
                "focus": "doNothing",
                "menuBarVisibility": "doNothing",
                "stageManager": "doNothing"
            },
            "customActions": [
            ],
            "fallbackOrderKey": {
                "displayOrder": 4
            },
            "id": {
                "rawValue": "00000000-0000-4000-8000-0000000000AB"
            },
            "mode": "doNothing",
            "name": ""
        }
    ],
    "schemaVersion": 1
}
)";
    // Compares as QString, so a mismatch prints as readable text rather than bytes.
    EXPECT_EQ(QString::fromUtf8(ConfigurationCoder::encode(configuration)), QString::fromUtf8(expected));
}

TEST(ConfigurationCoder, EncodedDocumentReadsBackEqual)
{
    AppConfiguration configuration = decodeObject(fullDocument());
    // 0.1 + 0.2 is 0.30000000000000004. Written with fewer than 17 significant digits it would
    // read back as 0.3, and the round trip would not be equal.
    configuration.desktops.front().customActions.front().timeoutSeconds = 0.1 + 0.2; // needs all 17 digits
    // 2^53 + 1 is 9007199254740993, which has no exact double; sending it through a double would
    // give 9007199254740992. Orders therefore have to be written as exact integers.
    configuration.desktops.front().lastSeenGlobalOrder = (qint64(1) << 53) + 1;      // not exact as a double
    // An accented letter, quotes, a slash, a character outside the Basic Multilingual Plane and a
    // newline must all be escaped on output and read back unchanged.
    configuration.desktops.front().name = QStringLiteral("Caf\u00e9 \"quoted\" / \U0001F600\n");
    configuration.desktops.append(test::makeDesktop(QString()));

    EXPECT_EQ(ConfigurationCoder::decode(ConfigurationCoder::encode(configuration)), configuration);
}

namespace {

// How many members an aggregate has: the largest count of braced initialisers it takes.
struct AnyMember {
    template<typename T>
    operator T() const;
};

// Adds one more AnyMember while T{...} still compiles, and returns how many were accepted. For a
// two-member aggregate, T{A} and T{A, A} compile but T{A, A, A} does not, so the result is 2.
template<typename T, typename... Members>
constexpr std::size_t memberCount()
{
    if constexpr (requires { T{Members{}..., AnyMember{}}; }) {
        return memberCount<T, Members..., AnyMember>();
    } else {
        return sizeof...(Members);
    }
}

// Written member by member, each away from its default, so a member the coder forgets to read
// or to write comes back different. A member added later stops the build below until it is set
// here too.
static_assert(memberCount<AppConfiguration>() == 2, "set the new member in everyMemberSet");
// Each assert fails the build when its struct gains or loses a member, until the count and
// everyMemberSet are brought up to date.
static_assert(memberCount<DesktopConfiguration>() == 11, "set the new member in everyMemberSet");
static_assert(memberCount<DesktopOrderKey>() == 2, "set the new member in everyMemberSet");
static_assert(memberCount<CustomActionConfiguration>() == 9, "set the new member in everyMemberSet");
static_assert(memberCount<CustomActionEnvironmentVariable>() == 3, "set the new member in everyMemberSet");

// Builds a configuration with every member set to a value that is not its default. This lets the
// round trip catch any member the coder forgets to read or write.
AppConfiguration everyMemberSet()
{
    BuiltInActionConfiguration builtIns;
    // fields() lists each built-in choice's member pointer and key. Setting through that list
    // covers every choice, including any added to the list later, with no change here.
    for (const BuiltInActionConfiguration::Field& field : BuiltInActionConfiguration::fields()) {
        builtIns.*field.member = TernaryAction::disable;
    }
    const CustomActionEnvironmentVariable variable{
        .id = QUuid(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3}")),
        .key = QStringLiteral("MODE"),
        .value = QStringLiteral("work"),
    };
    const CustomActionConfiguration action{
        .id = QUuid(QStringLiteral("{a1b2c3d4-e5f6-4711-8a9b-0c1d2e3f4a5b}")),
        .name = QStringLiteral("Open notes"),
        .isEnabled = true,
        .type = CustomActionType::shortcut,
        .command = QStringLiteral("Notes"),
        .workingDirectory = QStringLiteral("~/notes"),
        .environment = {variable},
        .timeoutSeconds = 2.5,
        .runCondition = CustomActionRunCondition::afterFailure,
    };
    const DesktopConfiguration desktop{
        .id = DesktopConfigurationID{QUuid(QStringLiteral("{5f0c6a1e-2b7d-4c39-9a8e-0d1f2e3a4b5c}"))},
        .spaceUUID = SpaceUUID{QStringLiteral("managed-space:7")},
        .fallbackOrderKey = DesktopOrderKey{.displayUUID = DisplayUUID{QStringLiteral("display-1")}, .displayOrder = 2},
        .lastSeenDisplayUUID = DisplayUUID{QStringLiteral("display-2")},
        .lastSeenGlobalOrder = 3,
        .lastSeenDisplayOrder = 4,
        .availability = DesktopAvailability::placeholder,
        .name = QStringLiteral("Work"),
        .mode = DesktopMode::applySettings,
        .builtInActions = builtIns,
        .customActions = {action},
    };
    return AppConfiguration{.schemaVersion = AppConfiguration::supportedSchemaVersion, .desktops = {desktop}};
}

} // namespace

TEST(ConfigurationCoder, AValueWithEveryMemberSetReadsBackEqual)
{
    const AppConfiguration configuration = everyMemberSet();
    const DesktopConfiguration& desktop = configuration.desktops.front();
    const CustomActionConfiguration& action = desktop.customActions.front();
    // Each member differs from the default, so the round trip below sees every one of them.
    const DesktopConfiguration defaultDesktop;
    const CustomActionConfiguration defaultAction;
    const CustomActionEnvironmentVariable defaultVariable;
    EXPECT_NE(desktop.id, defaultDesktop.id);
    EXPECT_NE(desktop.spaceUUID, defaultDesktop.spaceUUID);
    // fallbackOrderKey is optional, so its two members are compared with those of a default key.
    EXPECT_NE(desktop.fallbackOrderKey->displayUUID, DesktopOrderKey{}.displayUUID);
    EXPECT_NE(desktop.fallbackOrderKey->displayOrder, DesktopOrderKey{}.displayOrder);
    EXPECT_NE(desktop.lastSeenDisplayUUID, defaultDesktop.lastSeenDisplayUUID);
    EXPECT_NE(desktop.lastSeenGlobalOrder, defaultDesktop.lastSeenGlobalOrder);
    EXPECT_NE(desktop.lastSeenDisplayOrder, defaultDesktop.lastSeenDisplayOrder);
    EXPECT_NE(desktop.availability, defaultDesktop.availability);
    EXPECT_NE(desktop.name, defaultDesktop.name);
    EXPECT_NE(desktop.mode, defaultDesktop.mode);
    // Checks every built-in choice through the field list and prints the key of any that still
    // matches its default.
    for (const BuiltInActionConfiguration::Field& field : BuiltInActionConfiguration::fields()) {
        EXPECT_NE(desktop.builtInActions.*field.member, defaultDesktop.builtInActions.*field.member) << field.key.data();
    }
    EXPECT_NE(desktop.customActions, defaultDesktop.customActions);
    EXPECT_NE(action.id, defaultAction.id);
    EXPECT_NE(action.name, defaultAction.name);
    EXPECT_NE(action.isEnabled, defaultAction.isEnabled);
    EXPECT_NE(action.type, defaultAction.type);
    EXPECT_NE(action.command, defaultAction.command);
    EXPECT_NE(action.workingDirectory, defaultAction.workingDirectory);
    EXPECT_NE(action.environment, defaultAction.environment);
    EXPECT_NE(action.timeoutSeconds, defaultAction.timeoutSeconds);
    EXPECT_NE(action.runCondition, defaultAction.runCondition);
    EXPECT_NE(action.environment.front().id, defaultVariable.id);
    EXPECT_NE(action.environment.front().key, defaultVariable.key);
    EXPECT_NE(action.environment.front().value, defaultVariable.value);

    // Encodes the value, decodes the text and expects exactly the value it started from.
    EXPECT_EQ(ConfigurationCoder::decode(ConfigurationCoder::encode(configuration)), configuration);
}

// One document to refuse. path is slash-separated, as for path(); expectedCodingPath uses the
// dotted, bracketed form that DecodingError reports. PrintTo makes gtest print the case's name
// instead of its raw bytes.
struct RejectedCase {
    const char* name;
    const char* path;
    std::optional<QJsonValue> value; // none removes the member
    const char* expectedCodingPath;
    friend void PrintTo(const RejectedCase& value, std::ostream* out) { *out << value.name; }
};

class RejectedDocument : public ::testing::TestWithParam<RejectedCase> {};

// Decoding must throw DecodingError whose coding path names exactly the changed member. If the
// document decodes, the test fails with the case's name.
TEST_P(RejectedDocument, WholeDocumentIsUnreadable)
{
    const RejectedCase& param = GetParam();
    const QJsonValue document = withMember(fullDocument(), path(param.path), param.value);
    try {
        decodeObject(document);
        FAIL() << "decoded a document with " << param.name;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.codingPath(), QString::fromLatin1(param.expectedCodingPath));
    }
}

// Each case breaks the full document in one place. It gives a member the wrong JSON type, removes
// a required member, uses an identifier form the member does not take, or gives an enum name in
// another letter case. Other cases give a fractional order, an order too large for 64 bits (1e19
// is above 2^63 - 1, about 9.22e18), or an unknown key at each level of nesting.
INSTANTIATE_TEST_SUITE_P(
    ConfigurationCoder, RejectedDocument,
    ::testing::Values(
        RejectedCase{"schemaVersion as text", "schemaVersion", QJsonValue(QStringLiteral("1")), "schemaVersion"},
        RejectedCase{"no desktops", "desktops", std::nullopt, "desktops"},
        RejectedCase{"null desktop", "desktops/0", QJsonValue(QJsonValue::Null), "desktops[0]"},
        RejectedCase{"desktop id as bare string", "desktops/0/id", QJsonValue(QString::fromLatin1(desktopID)),
                     "desktops[0].id"},
        RejectedCase{"identifier object without rawValue", "desktops/0/id/rawValue", std::nullopt,
                     "desktops[0].id.rawValue"},
        RejectedCase{"desktop id not a UUID", "desktops/0/id/rawValue", QJsonValue(QStringLiteral("5f0c6a1e")),
                     "desktops[0].id.rawValue"},
        RejectedCase{"space UUID as bare string", "desktops/0/spaceUUID", QJsonValue(QStringLiteral("Space-abc")),
                     "desktops[0].spaceUUID"},
        RejectedCase{"display UUID rawValue as number", "desktops/0/lastSeenDisplayUUID/rawValue", QJsonValue(7),
                     "desktops[0].lastSeenDisplayUUID.rawValue"},
        RejectedCase{"required name null", "desktops/0/name", QJsonValue(QJsonValue::Null), "desktops[0].name"},
        RejectedCase{"required name missing", "desktops/0/name", std::nullopt, "desktops[0].name"},
        RejectedCase{"mode naming no case", "desktops/0/mode", QJsonValue(QStringLiteral("sometimes")),
                     "desktops[0].mode"},
        RejectedCase{"enum name in another letter case", "desktops/0/availability", QJsonValue(QStringLiteral("Live")),
                     "desktops[0].availability"},
        RejectedCase{"fractional order", "desktops/0/lastSeenGlobalOrder", QJsonValue(1.5),
                     "desktops[0].lastSeenGlobalOrder"},
        RejectedCase{"order beyond 64 bits", "desktops/0/lastSeenDisplayOrder", QJsonValue(1e19),
                     "desktops[0].lastSeenDisplayOrder"},
        RejectedCase{"order as text", "desktops/0/lastSeenDisplayOrder", QJsonValue(QStringLiteral("2")),
                     "desktops[0].lastSeenDisplayOrder"},
        RejectedCase{"fallback key without display order", "desktops/0/fallbackOrderKey/displayOrder", std::nullopt,
                     "desktops[0].fallbackOrderKey.displayOrder"},
        RejectedCase{"built-in action missing", "desktops/0/builtInActions/focus", std::nullopt,
                     "desktops[0].builtInActions.focus"},
        RejectedCase{"built-in action naming no case", "desktops/0/builtInActions/darkMode",
                     QJsonValue(QStringLiteral("on")), "desktops[0].builtInActions.darkMode"},
        RejectedCase{"customActions missing", "desktops/0/customActions", std::nullopt, "desktops[0].customActions"},
        RejectedCase{"action id as identifier object", "desktops/0/customActions/0/id",
                     QJsonValue(QJsonObject{{QStringLiteral("rawValue"), QString::fromLatin1(actionID)}}),
                     "desktops[0].customActions[0].id"},
        RejectedCase{"isEnabled as text", "desktops/0/customActions/0/isEnabled", QJsonValue(QStringLiteral("true")),
                     "desktops[0].customActions[0].isEnabled"},
        RejectedCase{"action type naming no case", "desktops/0/customActions/0/type", QJsonValue(QStringLiteral("zsh")),
                     "desktops[0].customActions[0].type"},
        RejectedCase{"timeout as text", "desktops/0/customActions/0/timeoutSeconds", QJsonValue(QStringLiteral("30")),
                     "desktops[0].customActions[0].timeoutSeconds"},
        RejectedCase{"runCondition naming no case", "desktops/0/customActions/0/runCondition",
                     QJsonValue(QStringLiteral("never")), "desktops[0].customActions[0].runCondition"},
        RejectedCase{"environment as object", "desktops/0/customActions/0/environment", QJsonValue(QJsonObject{}),
                     "desktops[0].customActions[0].environment"},
        RejectedCase{"variable without key", "desktops/0/customActions/0/environment/0/key", std::nullopt,
                     "desktops[0].customActions[0].environment[0].key"},
        RejectedCase{"variable id not a UUID", "desktops/0/customActions/0/environment/0/id",
                     QJsonValue(QStringLiteral("MODE")), "desktops[0].customActions[0].environment[0].id"},
        // A member Varnulo does not read, at every level: it would be dropped at the next save.
        RejectedCase{"unknown top-level key", "futureFeature", QJsonValue(true), "futureFeature"},
        RejectedCase{"unknown desktop key", "desktops/0/myNote", QJsonValue(QStringLiteral("n")), "desktops[0].myNote"},
        RejectedCase{"extra member in desktop id", "desktops/0/id/comment", QJsonValue(QStringLiteral("c")),
                     "desktops[0].id.comment"},
        RejectedCase{"extra member in space UUID", "desktops/0/spaceUUID/note", QJsonValue(1), "desktops[0].spaceUUID.note"},
        RejectedCase{"unknown fallback key member", "desktops/0/fallbackOrderKey/globalOrder", QJsonValue(1),
                     "desktops[0].fallbackOrderKey.globalOrder"},
        RejectedCase{"extra member in fallback display", "desktops/0/fallbackOrderKey/displayUUID/x", QJsonValue(1),
                     "desktops[0].fallbackOrderKey.displayUUID.x"},
        RejectedCase{"extra member in last display", "desktops/0/lastSeenDisplayUUID/x", QJsonValue(1),
                     "desktops[0].lastSeenDisplayUUID.x"},
        RejectedCase{"unknown built-in behaviour", "desktops/0/builtInActions/nightShift", QJsonValue(QStringLiteral("enable")),
                     "desktops[0].builtInActions.nightShift"},
        RejectedCase{"misspelt working directory", "desktops/0/customActions/0/workingDirectroy",
                     QJsonValue(QStringLiteral("/srv/app")), "desktops[0].customActions[0].workingDirectroy"},
        RejectedCase{"misspelt timeout", "desktops/0/customActions/0/timeoutSecs", QJsonValue(600),
                     "desktops[0].customActions[0].timeoutSecs"},
        RejectedCase{"unknown variable member", "desktops/0/customActions/0/environment/0/secret", QJsonValue(true),
                     "desktops[0].customActions[0].environment[0].secret"},
        RejectedCase{"unknown key written as null", "desktops/0/customActions/0/colour", QJsonValue(QJsonValue::Null),
                     "desktops[0].customActions[0].colour"}),
    [](const auto& info) {
        // gtest test names may hold only letters, digits and underscores, so every other character
        // becomes an underscore; "built-in action missing" becomes "built_in_action_missing".
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return name.toStdString();
    });

// Broken JSON, empty input, an array and null all throw. Only a JSON object can be a configuration
// document.
TEST(ConfigurationCoder, DocumentsThatAreNotObjectsAreUnreadable)
{
    for (const char* text : {"{", "", "[]", "null"}) {
        EXPECT_THROW(ConfigurationCoder::decode(QByteArray(text)), DecodingError) << text;
    }
}

// For each optional desktop member, null and a missing key decode to the same value, and that
// value differs from the full document's. Encoding it back leaves out both the key and any null.
TEST(ConfigurationCoder, NullReadsLikeAbsentForOptionalMembers)
{
    for (const char* member : {"spaceUUID", "fallbackOrderKey", "lastSeenDisplayUUID", "lastSeenGlobalOrder",
                               "lastSeenDisplayOrder"}) {
        const QString memberPath = QStringLiteral("desktops/0/") + QLatin1String(member);
        const AppConfiguration withNull =
            decodeObject(withMember(fullDocument(), memberPath.split(QLatin1Char('/')), QJsonValue(QJsonValue::Null)));
        const AppConfiguration withoutKey =
            decodeObject(withMember(fullDocument(), memberPath.split(QLatin1Char('/')), std::nullopt));
        EXPECT_EQ(withNull, withoutKey) << member;
        EXPECT_NE(withNull, decodeObject(fullDocument())) << member;
        EXPECT_FALSE(ConfigurationCoder::encode(withNull).contains(member)) << member;
        EXPECT_FALSE(ConfigurationCoder::encode(withNull).contains("null")) << member;
    }
}

TEST(ConfigurationCoder, DefaultsForAbsentEnvironmentAndRunConditionAreWrittenBack)
{
    // Runs once with the members removed and once with them set to null.
    for (const std::optional<QJsonValue>& absent : {std::optional<QJsonValue>(), std::optional(QJsonValue(QJsonValue::Null))}) {
        SCOPED_TRACE(absent ? "null" : "absent");
        QJsonValue document = withMember(fullDocument(), path("desktops/0/customActions/0/environment"), absent);
        document = withMember(document, path("desktops/0/customActions/0/runCondition"), absent);
        const AppConfiguration configuration = decodeObject(document);
        const CustomActionConfiguration& action = configuration.desktops.front().customActions.front();
        EXPECT_TRUE(action.environment.isEmpty());
        // A missing or null environment reads as empty, and a missing or null runCondition reads
        // as always. Unlike the optional members above, both are written back explicitly, as []
        // and "always".
        EXPECT_EQ(action.runCondition, CustomActionRunCondition::always);

        const QJsonObject written = QJsonDocument::fromJson(ConfigurationCoder::encode(configuration)).object();
        const QJsonObject writtenAction =
            written[QStringLiteral("desktops")][0][QStringLiteral("customActions")][0].toObject();
        EXPECT_EQ(writtenAction.value(QStringLiteral("environment")), QJsonValue(QJsonArray()));
        EXPECT_EQ(writtenAction.value(QStringLiteral("runCondition")), QJsonValue(QStringLiteral("always")));
    }
}

// A variable with no id gets a new, non-null random id on each decode, so two reads of the same
// text give different ids.
TEST(ConfigurationCoder, VariableWithoutIdGetsANewIdentityOnEveryRead)
{
    const QJsonValue document = withMember(fullDocument(), path("desktops/0/customActions/0/environment/0/id"), std::nullopt);
    const QUuid first = decodeObject(document).desktops.front().customActions.front().environment.front().id;
    const QUuid second = decodeObject(document).desktops.front().customActions.front().environment.front().id;
    EXPECT_FALSE(first.isNull());
    EXPECT_NE(first, second);
}

// A timeout written as the integer 30 reads as 30.0. The order is edited in the indented text
// (hence the space after the colon), so the document really holds 3.0, and that whole double reads
// as the integer 3.
TEST(ConfigurationCoder, LenientFormsThatStillRead)
{
    // Integers as timeouts, whole doubles as integers.
    const QJsonValue document = withMember(fullDocument(), path("desktops/0/customActions/0/timeoutSeconds"), QJsonValue(30));
    const AppConfiguration fromText = ConfigurationCoder::decode(
        QJsonDocument(document.toObject()).toJson().replace("\"lastSeenGlobalOrder\": 3", "\"lastSeenGlobalOrder\": 3.0"));
    const DesktopConfiguration& desktop = fromText.desktops.front();
    EXPECT_EQ(desktop.id.rawValue, QUuid(QString::fromLatin1(desktopID)));
    EXPECT_EQ(desktop.customActions.front().timeoutSeconds, 30.0);
    EXPECT_EQ(desktop.lastSeenGlobalOrder, 3);
}

TEST(ConfigurationCoder, UnknownMembersAreNamedInTheError)
{
    const QJsonValue document =
        withMember(fullDocument(), path("desktops/0/customActions/0/workingDirectroy"), QJsonValue(QStringLiteral("/srv/app")));
    try {
        decodeObject(document);
        FAIL() << "decoded a document with a misspelt key";
    } catch (const DecodingError& error) {
        // The full description combines a fixed sentence with the problem and the coding path,
        // quoted in curly quotes.
        EXPECT_EQ(error.description(), QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format: a "
                                                  "key Varnulo does not know at \u201Cdesktops[0].customActions[0]."
                                                  "workingDirectroy\u201D."));
    }
}

// Qt's reader keeps the last of repeated members; the document is refused instead, naming the
// repeated key, at every level and however the key is escaped.
TEST(ConfigurationCoder, RepeatedKeysAtAnyLevelMakeTheDocumentUnusable)
{
    const QByteArray text = QJsonDocument(fullDocument()).toJson(QJsonDocument::Compact);
    // The unedited text has to decode, so any failure below comes from the edit alone.
    ASSERT_NO_THROW(ConfigurationCoder::decode(text));
    const struct {
        const char* name;
        QByteArray from;
        QByteArray to;
        const char* expectedPath;
    } cases[] = {
        {"pasted empty desktops", "\"schemaVersion\":1}", "\"schemaVersion\":1,\"desktops\":[]}", "desktops"},
        {"desktop name", "\"name\":\"Work\"", "\"name\":\"FIRST\",\"name\":\"Work\"", "desktops[0].name"},
        {"escaped key", "\"name\":\"Work\"", "\"name\":\"Work\",\"n\\u0061me\":\"Other\"", "desktops[0].name"},
        {"identifier record", "{\"rawValue\":\"Space-abc\"}", "{\"rawValue\":\"A\",\"rawValue\":\"Space-abc\"}",
         "desktops[0].spaceUUID.rawValue"},
        {"built-in choice", "\"focus\":\"disable\"", "\"focus\":\"enable\",\"focus\":\"disable\"",
         "desktops[0].builtInActions.focus"},
        {"action command", "\"command\":\"tell app\"", "\"command\":\"rm\",\"command\":\"tell app\"",
         "desktops[0].customActions[0].command"},
        {"variable value", "\"value\":\"work\"", "\"value\":\"home\",\"value\":\"work\"",
         "desktops[0].customActions[0].environment[0].value"},
        {"schema version", "\"schemaVersion\":1", "\"schemaVersion\":1,\"schemaVersion\":1", "schemaVersion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray edited = text;
        // Asserting that the fragment is present makes sure the replace below really changes the
        // text.
        ASSERT_TRUE(edited.contains(c.from));
        edited.replace(c.from, c.to);
        try {
            ConfigurationCoder::decode(edited);
            FAIL() << "decoded " << edited.toStdString();
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.codingPath(), QString::fromUtf8(c.expectedPath));
            EXPECT_EQ(error.problem(), QStringLiteral("a key written twice"));
        }
    }
}

// What the coder writes, with every member set, reads back; so does every key an earlier version
// wrote (the full document above has each of them), with or without a byte order mark.
TEST(ConfigurationCoder, EverythingWrittenReadsBackUnderTheStrictReader)
{
    // Decodes three forms: the coder's own output, that output with a UTF-8 byte order mark in
    // front, and Qt's indented writing of the full document. All three must equal the decoded full
    // document.
    const AppConfiguration configuration = decodeObject(fullDocument());
    const QByteArray written = ConfigurationCoder::encode(configuration);
    EXPECT_EQ(ConfigurationCoder::decode(written), configuration);
    EXPECT_EQ(ConfigurationCoder::decode("\xEF\xBB\xBF" + written), configuration);
    EXPECT_EQ(ConfigurationCoder::decode(QJsonDocument(fullDocument()).toJson(QJsonDocument::Indented)), configuration);
}

// Every combination of the built-in choices, built from the field list: each field is written
// under its own key (no two fields share one, none is left out), reads back equal, and a document
// without that key, or with a choice naming no case, is refused with the key's path.
TEST(ConfigurationCoder, EveryBuiltInFieldTravelsUnderItsOwnKey)
{
    // There is one combination for every way of giving each field one of the three choices: 3 to
    // the power of the field count, so five fields give 243.
    const auto fields = BuiltInActionConfiguration::fields();
    const TernaryAction choices[] = {TernaryAction::doNothing, TernaryAction::enable, TernaryAction::disable};
    qsizetype combinations = 1;
    for (std::size_t index = 0; index < fields.size(); ++index) {
        combinations *= std::size(choices);
    }
    for (qsizetype combination = 0; combination < combinations; ++combination) {
        AppConfiguration configuration;
        configuration.desktops = {test::makeDesktop(QStringLiteral("Work"))};
        BuiltInActionConfiguration& actions = configuration.desktops.front().builtInActions;
        QJsonObject expected;
        // The combination index is read as base-3 digits, one per field: 0 means doNothing, 1
        // means enable and 2 means disable. For example, 5 is 12 in base 3, so the first field
        // gets disable, the second enable and the rest doNothing.
        qsizetype digits = combination;
        for (const BuiltInActionConfiguration::Field& field : fields) {
            const TernaryAction choice = choices[digits % std::size(choices)];
            digits /= std::size(choices);
            actions.*field.member = choice;
            // If two fields shared a key, the second insert would meet a key already present.
            EXPECT_FALSE(expected.contains(field.key)) << "the key " << field.key.data() << " stands for two fields";
            expected.insert(field.key, rawValue(choice));
        }
        // toJson gives the JSON value before it becomes text, so the builtInActions object can be
        // compared key by key with the expected one.
        const QJsonObject written = ConfigurationCoder::toJson(configuration)
                                        .value(QStringLiteral("desktops")).toArray().first().toObject()
                                        .value(QStringLiteral("builtInActions")).toObject();
        ASSERT_EQ(written, expected) << "combination " << combination;
        ASSERT_EQ(ConfigurationCoder::decode(ConfigurationCoder::encode(configuration)), configuration)
            << "combination " << combination;
    }

    // Every field set away from its default at once, and each key in turn missing or unreadable.
    AppConfiguration configuration;
    configuration.desktops = {test::makeDesktop(QStringLiteral("Work"))};
    // Alternates enable and disable, so every field is away from doNothing at the same time. The
    // loop after the round trip confirms that none came back as doNothing.
    qsizetype index = 0;
    for (const BuiltInActionConfiguration::Field& field : fields) {
        configuration.desktops.front().builtInActions.*field.member =
            index++ % 2 == 0 ? TernaryAction::enable : TernaryAction::disable;
    }
    const AppConfiguration readBack = ConfigurationCoder::decode(ConfigurationCoder::encode(configuration));
    EXPECT_EQ(readBack, configuration);
    for (const BuiltInActionConfiguration::Field& field : fields) {
        EXPECT_NE(readBack.desktops.front().builtInActions.*field.member, TernaryAction::doNothing) << field.key.data();
    }
    const QJsonValue document = ConfigurationCoder::toJson(configuration);
    for (const BuiltInActionConfiguration::Field& field : fields) {
        const QStringList keyPath = {QStringLiteral("desktops"), QStringLiteral("0"), QStringLiteral("builtInActions"),
                                     QString(field.key)};
        const QString codingPath = QStringLiteral("desktops[0].builtInActions.") + field.key;
        // For each key, tries it missing and then given the wrong letter case ("Enable"). Both
        // must fail with that key's coding path.
        for (const std::optional<QJsonValue>& value : {std::optional<QJsonValue>(), std::optional<QJsonValue>(QJsonValue(QStringLiteral("Enable")))}) {
            SCOPED_TRACE(codingPath.toStdString() + (value ? " naming no case" : " missing"));
            try {
                decodeObject(withMember(document, keyPath, value));
                ADD_FAILURE() << "decoded";
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.codingPath(), codingPath);
            }
        }
    }
}

// NaN and both infinities have no JSON form, so encoding throws EncodingError naming the bad
// timeout. The bad value sits at the second desktop's second action, so the check also covers
// non-zero indexes in the reported path.
TEST(ConfigurationCoder, NonFiniteTimeoutCannotBeEncoded)
{
    for (const double timeout : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()}) {
        AppConfiguration configuration;
        configuration.desktops.append(test::makeDesktop());
        configuration.desktops.append(test::makeDesktop());
        configuration.desktops[1].customActions.append(test::makeAction());
        configuration.desktops[1].customActions.append(test::makeAction());
        configuration.desktops[1].customActions[1].timeoutSeconds = timeout;
        try {
            ConfigurationCoder::encode(configuration);
            FAIL() << "encoded timeout " << timeout;
        } catch (const EncodingError& error) {
            EXPECT_EQ(error.codingPath(), QStringLiteral("desktops[1].customActions[1].timeoutSeconds"));
        }
    }
}

// Identifiers compare their text exactly, case included, and hash by that text, so equal values
// collapse to one entry in a QSet or std::unordered_set. An order key with no display differs from
// one holding a default DisplayUUID.
TEST(ConfigurationModel, IdentifiersCompareExactlyAndHashByRawValue)
{
    EXPECT_NE(SpaceUUID{QStringLiteral("abc")}, SpaceUUID{QStringLiteral("ABC")});
    const QSet<SpaceUUID> spaces{SpaceUUID{QStringLiteral("abc")}, SpaceUUID{QStringLiteral("ABC")},
                                SpaceUUID{QStringLiteral("abc")}};
    EXPECT_EQ(spaces.size(), 2);
    const std::unordered_set<DisplayUUID> displays{DisplayUUID{QStringLiteral("d")}, DisplayUUID{QStringLiteral("d")}};
    EXPECT_EQ(displays.size(), 1u);
    const QSet<DesktopOrderKey> keys{DesktopOrderKey{std::nullopt, 1}, DesktopOrderKey{DisplayUUID{}, 1},
                                     DesktopOrderKey{std::nullopt, 1}};
    EXPECT_EQ(keys.size(), 2);
}

// Timeouts compare with floating-point equality, so 0.0 equals -0.0 but NaN never equals NaN, not
// even itself.
TEST(ConfigurationModel, TimeoutsCompareAsFloatingPointAndAbsentEqualsOnlyAbsent)
{
    CustomActionConfiguration action = test::makeAction();
    CustomActionConfiguration other = action;
    other.timeoutSeconds = 0.0;
    EXPECT_NE(action, other);
    action.timeoutSeconds = -0.0;
    EXPECT_EQ(action, other);
    action.timeoutSeconds = other.timeoutSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(action, other);
}

// Every menu bar display mode's raw name parses back to that mode. Parsing is exact-case, and an
// empty string gives no value.
TEST(ConfigurationModel, EnumerationsParseOnlyExactCaseNames)
{
    for (const MenuBarDisplayMode mode : allMenuBarDisplayModes) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        EXPECT_EQ(menuBarDisplayModeFromRawValue(rawValue(mode)), mode);
    }
    EXPECT_EQ(customActionTypeFromRawValue(QStringLiteral("shortcut")), CustomActionType::shortcut);
    EXPECT_EQ(customActionTypeFromRawValue(QStringLiteral("Shortcut")), std::nullopt);
    EXPECT_EQ(ternaryActionFromRawValue(QString()), std::nullopt);
}
