/*
 * Converts the configuration document between JSON bytes and AppConfiguration. decode parses the
 * bytes, refuses repeated keys, then walks the tree from the top through readDesktop,
 * readCustomAction and the smaller readers. Each reader first refuses any member it does not list,
 * then reads its required and optional members through JsonReader, whose errors name the path.
 * toJson builds the mirror image with the object helpers, writing an optional member only when it
 * holds a value, and encode writes that as indented text. Most identifiers appear as objects with
 * a single rawValue member; custom-action and environment-variable IDs are plain UUID text.
 */
#include "Configuration/ConfigurationCoder.h"

#include "Configuration/EncodingError.h"
#include "Support/JsonReader.h"
#include "Support/JsonRepeatedKeys.h"
#include "Support/JsonTextWriter.h"
#include "Support/UuidText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace varnulo {
namespace {

// Example: indexedPath("desktops", 2) gives "desktops[2]", the path that an encoding error names.
QString indexedPath(const QString& arrayPath, qsizetype index) { return QStringLiteral("%1[%2]").arg(arrayPath).arg(index); }

// Identifier records are objects with the single member "rawValue".
QJsonObject identifierObject(const QJsonValue& rawValue) { return QJsonObject{{QStringLiteral("rawValue"), rawValue}}; }

// A member nobody reads would be dropped at the next save, and a misspelt one would leave its
// value unused without a word: a document holding one is refused, like one with a wrong value.
[[noreturn]] void unknownKey(const JsonReader& reader, const QString& key)
{
    // The path names the offending member, for example a misspelt key inside a desktop's
    // builtInActions.
    throw DecodingError(reader.pathOf(key), QStringLiteral("a key Varnulo does not know"));
}

// Checks every member of the reader's object against `known`. The first unknown one, in
// QJsonObject's key order, throws.
void requireKnownKeys(const JsonReader& reader, std::initializer_list<QLatin1StringView> known)
{
    const QJsonObject& object = reader.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key();
        if (std::none_of(known.begin(), known.end(), [&key](QLatin1StringView candidate) { return key == candidate; })) {
            unknownKey(reader, key);
        }
    }
}

// Reads an identifier record: rawValue is its only allowed member, and it must be a string.
QString readTextIdentifier(const JsonReader& reader)
{
    requireKnownKeys(reader, {QLatin1StringView("rawValue")});
    return reader.requireString(QStringLiteral("rawValue"));
}

// A thin wrapper, so each enum read names its type and parser in one place.
template<typename Enum, typename Parse>
Enum readEnum(const JsonReader& reader, const QString& key, Parse parse)
{
    return reader.requireEnum<Enum>(key, parse);
}

// An order key may lack its display, but displayOrder is always required.
DesktopOrderKey readOrderKey(const JsonReader& reader)
{
    requireKnownKeys(reader, {QLatin1StringView("displayUUID"), QLatin1StringView("displayOrder")});
    DesktopOrderKey key;
    if (const auto display = reader.optionalObject(QStringLiteral("displayUUID"))) {
        key.displayUUID = DisplayUUID{readTextIdentifier(*display)};
    }
    key.displayOrder = reader.requireInt64(QStringLiteral("displayOrder"));
    return key;
}

// Unknown keys are checked against the field table instead of a fixed list. This object therefore
// accepts exactly the table's keys, and the loop below then requires every one of them.
BuiltInActionConfiguration readBuiltInActions(const JsonReader& reader)
{
    for (auto it = reader.object().constBegin(); it != reader.object().constEnd(); ++it) {
        if (!BuiltInActionConfiguration::field(it.key())) {
            unknownKey(reader, it.key());
        }
    }
    BuiltInActionConfiguration actions;
    for (const BuiltInActionConfiguration::Field& field : BuiltInActionConfiguration::fields()) {
        // QString(field.key) converts the Latin-1 table key, so the key required here and the key
        // written by builtInActionsObject are the same text.
        actions.*field.member = readEnum<TernaryAction>(reader, QString(field.key), ternaryActionFromRawValue);
    }
    return actions;
}

CustomActionEnvironmentVariable readEnvironmentVariable(const JsonReader& reader)
{
    requireKnownKeys(reader, {QLatin1StringView("id"), QLatin1StringView("key"), QLatin1StringView("value")});
    CustomActionEnvironmentVariable variable;
    // A variable without an identity gets a new one; it becomes permanent when next written.
    variable.id = reader.optionalUuid(QStringLiteral("id")).value_or(QUuid::createUuid());
    variable.key = reader.requireString(QStringLiteral("key"));
    variable.value = reader.requireString(QStringLiteral("value"));
    return variable;
}

CustomActionConfiguration readCustomAction(const JsonReader& reader)
{
    requireKnownKeys(reader, {QLatin1StringView("id"), QLatin1StringView("name"), QLatin1StringView("isEnabled"),
                              QLatin1StringView("type"), QLatin1StringView("command"),
                              QLatin1StringView("workingDirectory"), QLatin1StringView("environment"),
                              QLatin1StringView("timeoutSeconds"), QLatin1StringView("runCondition")});
    CustomActionConfiguration action;
    // Unlike a desktop's id, a custom action's id is bare UUID text, not a rawValue object.
    action.id = reader.requireUuid(QStringLiteral("id"));
    action.name = reader.requireString(QStringLiteral("name"));
    // isEnabled has no default and must be present.
    action.isEnabled = reader.requireBool(QStringLiteral("isEnabled"));
    action.type = readEnum<CustomActionType>(reader, QStringLiteral("type"), customActionTypeFromRawValue);
    action.command = reader.requireString(QStringLiteral("command"));
    action.workingDirectory = reader.optionalString(QStringLiteral("workingDirectory"));
    // environment is optional on read but always written, as an empty array when there are no
    // variables.
    if (const auto environment = reader.optionalArray(QStringLiteral("environment"))) {
        const QString path = reader.pathOf(QStringLiteral("environment"));
        action.environment.reserve(environment->size());
        for (qsizetype i = 0; i < environment->size(); ++i) {
            action.environment.append(readEnvironmentVariable(JsonReader::element(*environment, i, path)));
        }
    }
    action.timeoutSeconds = reader.optionalDouble(QStringLiteral("timeoutSeconds"));
    // A missing runCondition reads as always.
    action.runCondition = reader.optionalEnum<CustomActionRunCondition>(QStringLiteral("runCondition"),
                                                                        customActionRunConditionFromRawValue)
                              .value_or(CustomActionRunCondition::always);
    return action;
}

DesktopConfiguration readDesktop(const JsonReader& reader)
{
    requireKnownKeys(reader, {QLatin1StringView("id"), QLatin1StringView("spaceUUID"), QLatin1StringView("fallbackOrderKey"),
                              QLatin1StringView("lastSeenDisplayUUID"), QLatin1StringView("lastSeenGlobalOrder"),
                              QLatin1StringView("lastSeenDisplayOrder"), QLatin1StringView("availability"),
                              QLatin1StringView("name"), QLatin1StringView("mode"), QLatin1StringView("builtInActions"),
                              QLatin1StringView("customActions")});
    DesktopConfiguration desktop;
    // The desktop id is a rawValue object holding a UUID, so it is read here and not through
    // readTextIdentifier, which reads plain text.
    const JsonReader id = reader.requireObject(QStringLiteral("id"));
    requireKnownKeys(id, {QLatin1StringView("rawValue")});
    desktop.id = DesktopConfigurationID{id.requireUuid(QStringLiteral("rawValue"))};
    if (const auto space = reader.optionalObject(QStringLiteral("spaceUUID"))) {
        desktop.spaceUUID = SpaceUUID{readTextIdentifier(*space)};
    }
    if (const auto key = reader.optionalObject(QStringLiteral("fallbackOrderKey"))) {
        desktop.fallbackOrderKey = readOrderKey(*key);
    }
    if (const auto display = reader.optionalObject(QStringLiteral("lastSeenDisplayUUID"))) {
        desktop.lastSeenDisplayUUID = DisplayUUID{readTextIdentifier(*display)};
    }
    desktop.lastSeenGlobalOrder = reader.optionalInt64(QStringLiteral("lastSeenGlobalOrder"));
    desktop.lastSeenDisplayOrder = reader.optionalInt64(QStringLiteral("lastSeenDisplayOrder"));
    // availability and mode have no defaults and must parse as their enums.
    desktop.availability = readEnum<DesktopAvailability>(reader, QStringLiteral("availability"), desktopAvailabilityFromRawValue);
    desktop.name = reader.requireString(QStringLiteral("name"));
    desktop.mode = readEnum<DesktopMode>(reader, QStringLiteral("mode"), desktopModeFromRawValue);
    desktop.builtInActions = readBuiltInActions(reader.requireObject(QStringLiteral("builtInActions")));
    // customActions is required even when empty, unlike a custom action's environment.
    const QJsonArray actions = reader.requireArray(QStringLiteral("customActions"));
    const QString path = reader.pathOf(QStringLiteral("customActions"));
    desktop.customActions.reserve(actions.size());
    for (qsizetype i = 0; i < actions.size(); ++i) {
        desktop.customActions.append(readCustomAction(JsonReader::element(actions, i, path)));
    }
    return desktop;
}

// Mirror of readOrderKey: displayUUID is written only when present.
QJsonObject orderKeyObject(const DesktopOrderKey& key)
{
    QJsonObject object;
    if (key.displayUUID) {
        object.insert(QStringLiteral("displayUUID"), identifierObject(key.displayUUID->rawValue));
    }
    object.insert(QStringLiteral("displayOrder"), key.displayOrder);
    return object;
}

QJsonObject builtInActionsObject(const BuiltInActionConfiguration& actions)
{
    QJsonObject object;
    for (const BuiltInActionConfiguration::Field& field : BuiltInActionConfiguration::fields()) {
        // Every field is written, doNothing included, because readBuiltInActions requires all of
        // them.
        object.insert(field.key, rawValue(actions.*field.member));
    }
    return object;
}

QJsonObject customActionObject(const CustomActionConfiguration& action, const QString& path)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), uuidText(action.id));
    object.insert(QStringLiteral("name"), action.name);
    object.insert(QStringLiteral("isEnabled"), action.isEnabled);
    object.insert(QStringLiteral("type"), rawValue(action.type));
    object.insert(QStringLiteral("command"), action.command);
    // An absent working directory is left out, so it reads back as absent and not as an empty
    // string.
    if (action.workingDirectory) {
        object.insert(QStringLiteral("workingDirectory"), *action.workingDirectory);
    }
    QJsonArray environment;
    for (const CustomActionEnvironmentVariable& variable : action.environment) {
        environment.append(QJsonObject{
            {QStringLiteral("id"), uuidText(variable.id)},
            {QStringLiteral("key"), variable.key},
            {QStringLiteral("value"), variable.value},
        });
    }
    object.insert(QStringLiteral("environment"), environment);
    if (action.timeoutSeconds) {
        // JSON has no text for NaN or infinity.
        if (!std::isfinite(*action.timeoutSeconds)) {
            // Example: a NaN timeout on the second action of the first desktop throws with the
            // path desktops[0].customActions[1].timeoutSeconds.
            throw EncodingError(path + QStringLiteral(".timeoutSeconds"),
                                QStringLiteral("a timeout that is not a finite number cannot be written"));
        }
        object.insert(QStringLiteral("timeoutSeconds"), *action.timeoutSeconds);
    }
    object.insert(QStringLiteral("runCondition"), rawValue(action.runCondition));
    return object;
}

QJsonObject desktopObject(const DesktopConfiguration& desktop, const QString& path)
{
    QJsonObject object;
    // The desktop id is written as UUID text inside a rawValue object, which is the form
    // readDesktop reads back.
    object.insert(QStringLiteral("id"), identifierObject(uuidText(desktop.id.rawValue)));
    if (desktop.spaceUUID) {
        object.insert(QStringLiteral("spaceUUID"), identifierObject(desktop.spaceUUID->rawValue));
    }
    if (desktop.fallbackOrderKey) {
        object.insert(QStringLiteral("fallbackOrderKey"), orderKeyObject(*desktop.fallbackOrderKey));
    }
    if (desktop.lastSeenDisplayUUID) {
        object.insert(QStringLiteral("lastSeenDisplayUUID"), identifierObject(desktop.lastSeenDisplayUUID->rawValue));
    }
    // Example: a lastSeenGlobalOrder of 0 is still written, since only an empty optional is left
    // out.
    if (desktop.lastSeenGlobalOrder) {
        object.insert(QStringLiteral("lastSeenGlobalOrder"), *desktop.lastSeenGlobalOrder);
    }
    if (desktop.lastSeenDisplayOrder) {
        object.insert(QStringLiteral("lastSeenDisplayOrder"), *desktop.lastSeenDisplayOrder);
    }
    object.insert(QStringLiteral("availability"), rawValue(desktop.availability));
    object.insert(QStringLiteral("name"), desktop.name);
    object.insert(QStringLiteral("mode"), rawValue(desktop.mode));
    object.insert(QStringLiteral("builtInActions"), builtInActionsObject(desktop.builtInActions));
    QJsonArray actions;
    // This path serves only error messages; the JSON itself holds no paths.
    const QString actionsPath = path + QStringLiteral(".customActions");
    for (qsizetype i = 0; i < desktop.customActions.size(); ++i) {
        actions.append(customActionObject(desktop.customActions.at(i), indexedPath(actionsPath, i)));
    }
    object.insert(QStringLiteral("customActions"), actions);
    return object;
}

} // namespace

AppConfiguration ConfigurationCoder::decode(const QByteArray& data)
{
    // Parsing comes before the repeated-key scan, so the parser reports malformed JSON first.
    const JsonReader reader = JsonReader::parseDocument(data);
    // Qt's reader keeps only the last of repeated members: the others would be lost unseen.
    if (const std::optional<QString> repeated = JsonRepeatedKeys::first(data)) {
        throw DecodingError(*repeated, QStringLiteral("a key written twice"));
    }
    requireKnownKeys(reader, {QLatin1StringView("schemaVersion"), QLatin1StringView("desktops")});
    AppConfiguration configuration;
    configuration.schemaVersion = reader.requireInt64(QStringLiteral("schemaVersion"));
    const QJsonArray desktops = reader.requireArray(QStringLiteral("desktops"));
    configuration.desktops.reserve(desktops.size());
    for (qsizetype i = 0; i < desktops.size(); ++i) {
        // Each desktop is read through a reader rooted at its own element, so a failure names that
        // element's path.
        configuration.desktops.append(readDesktop(JsonReader::element(desktops, i, QStringLiteral("desktops"))));
    }
    return configuration;
}

QJsonObject ConfigurationCoder::toJson(const AppConfiguration& configuration)
{
    QJsonArray desktops;
    for (qsizetype i = 0; i < configuration.desktops.size(); ++i) {
        desktops.append(desktopObject(configuration.desktops.at(i), indexedPath(QStringLiteral("desktops"), i)));
    }
    // Only two members at the top level, the same two that decode accepts.
    return QJsonObject{
        {QStringLiteral("desktops"), desktops},
        {QStringLiteral("schemaVersion"), configuration.schemaVersion},
    };
}

// toJson can throw EncodingError from customActionObject, so a document with a non-finite timeout
// produces no bytes at all.
QByteArray ConfigurationCoder::encode(const AppConfiguration& configuration)
{
    // QJsonObject keeps its members sorted by key, so the output is in ascending key order.
    return JsonTextWriter::write(toJson(configuration), QJsonDocument::Indented);
}

} // namespace varnulo
