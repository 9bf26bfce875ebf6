/*
 * Converts a CrashEvent to and from a compact JSON object. toJson writes the fixed fields every
 * time and each optional field only when it is set, and fromJson reads the same keys back. Nested
 * exceptions hold stack frames, and each becomes an object holding its frames under stacktrace.
 * Free-form sections go through QVariantMap or QVariantList, so their contents are whatever
 * QJsonObject and QJsonArray can express.
 */
#include "App/CrashEvent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace varnulo {

namespace {

// Copies each tag into a JSON string value under the same key; an empty map gives an empty object.
QJsonObject tagsObject(const QMap<QString, QString>& tags)
{
    QJsonObject object;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

} // namespace

QByteArray CrashEvent::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("event_id"), eventId);
    // The time is converted to UTC before formatting, so the text carries a Z suffix and fromJson
    // reads back the same instant whatever the local zone was.
    object.insert(QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("level"), level);
    object.insert(QStringLiteral("platform"), platform);
    object.insert(QStringLiteral("release"), release);
    object.insert(QStringLiteral("dist"), distribution);
    object.insert(QStringLiteral("environment"), environment);
    if (message) {
        // The message is nested as {"formatted": text} rather than stored as a plain string, and
        // fromJson reads it back from that same path.
        object.insert(QStringLiteral("message"), QJsonObject{{QStringLiteral("formatted"), *message}});
    }
    QJsonArray values;
    for (const CrashException& exception : exceptions) {
        QJsonArray frames;
        for (const CrashFrame& frame : exception.frames) {
            // This object belongs to the frame and hides the event's object inside the loop;
            // instruction_addr is always written, and the other three keys only when their
            // optionals hold a value.
            QJsonObject object{{QStringLiteral("instruction_addr"), frame.instructionAddress}};
            if (frame.module) {
                object.insert(QStringLiteral("package"), *frame.module);
            }
            if (frame.imageAddress) {
                object.insert(QStringLiteral("image_addr"), *frame.imageAddress);
            }
            if (frame.buildID) {
                object.insert(QStringLiteral("build_id"), *frame.buildID);
            }
            frames.append(object);
        }
        values.append(QJsonObject{{QStringLiteral("type"), exception.type},
                                  {QStringLiteral("value"), exception.value},
                                  {QStringLiteral("stacktrace"), QJsonObject{{QStringLiteral("frames"), frames}}}});
    }
    // With no exceptions, the exception key is left out entirely; fromJson then reads an empty
    // array and yields no exceptions.
    if (!values.isEmpty()) {
        object.insert(QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), values}});
    }
    if (user) {
        object.insert(QStringLiteral("user"), QJsonObject::fromVariantMap(*user));
    }
    if (request) {
        object.insert(QStringLiteral("request"), QJsonObject::fromVariantMap(*request));
    }
    if (extra) {
        object.insert(QStringLiteral("extra"), QJsonObject::fromVariantMap(*extra));
    }
    if (breadcrumbs) {
        object.insert(QStringLiteral("breadcrumbs"), QJsonArray::fromVariantList(*breadcrumbs));
    }
    if (serverName) {
        object.insert(QStringLiteral("server_name"), *serverName);
    }
    if (transaction) {
        object.insert(QStringLiteral("transaction"), *transaction);
    }
    if (tags) {
        object.insert(QStringLiteral("tags"), tagsObject(*tags));
    }
    if (contexts) {
        QJsonObject contextObject;
        for (auto it = contexts->cbegin(); it != contexts->cend(); ++it) {
            contextObject.insert(it.key(), QJsonObject::fromVariantMap(it.value()));
        }
        object.insert(QStringLiteral("contexts"), contextObject);
    }
    // Compact output has no indentation or newlines.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CrashEvent> CrashEvent::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Malformed JSON, or valid JSON whose root is an array or scalar, gives nullopt rather than a
    // partly filled event.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    CrashEvent event;
    // A missing or non-string key reads as an empty string here and in the lines below; it is not
    // an error.
    event.eventId = object.value(QStringLiteral("event_id")).toString();
    // If the timestamp is absent or not ISO text with milliseconds, the result is an invalid
    // QDateTime.
    event.timestamp = QDateTime::fromString(object.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
    event.level = object.value(QStringLiteral("level")).toString();
    event.platform = object.value(QStringLiteral("platform")).toString();
    event.release = object.value(QStringLiteral("release")).toString();
    event.distribution = object.value(QStringLiteral("dist")).toString();
    event.environment = object.value(QStringLiteral("environment")).toString();
    // Presence of the key alone sets the optional, so a message object without formatted gives an
    // empty string rather than no message.
    if (object.contains(QStringLiteral("message"))) {
        event.message = object.value(QStringLiteral("message")).toObject().value(QStringLiteral("formatted")).toString();
    }
    // A missing exception key reads as an empty array, so the loop runs zero times; exceptions and
    // frames keep their order in the JSON.
    for (const QJsonValue& value :
         object.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray()) {
        const QJsonObject exceptionObject = value.toObject();
        CrashException exception;
        exception.type = exceptionObject.value(QStringLiteral("type")).toString();
        exception.value = exceptionObject.value(QStringLiteral("value")).toString();
        for (const QJsonValue& frame :
             exceptionObject.value(QStringLiteral("stacktrace")).toObject().value(QStringLiteral("frames")).toArray()) {
            const QJsonObject object = frame.toObject();
            CrashFrame parsed;
            parsed.instructionAddress = object.value(QStringLiteral("instruction_addr")).toString();
            auto optionalText = [&](const char* key) -> std::optional<QString> {
                const QJsonValue value = object.value(QLatin1String(key));
                // Only a JSON string counts; a number or null under the key gives nullopt,
                // matching toJson, which writes these keys only as strings.
                return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
            };
            parsed.module = optionalText("package");
            parsed.imageAddress = optionalText("image_addr");
            parsed.buildID = optionalText("build_id");
            exception.frames.append(parsed);
        }
        event.exceptions.append(exception);
    }
    // As with message, each optional section below is set once its key exists; a value of the
    // wrong type gives an empty map, list or string.
    if (object.contains(QStringLiteral("user"))) {
        event.user = object.value(QStringLiteral("user")).toObject().toVariantMap();
    }
    if (object.contains(QStringLiteral("request"))) {
        event.request = object.value(QStringLiteral("request")).toObject().toVariantMap();
    }
    if (object.contains(QStringLiteral("extra"))) {
        event.extra = object.value(QStringLiteral("extra")).toObject().toVariantMap();
    }
    if (object.contains(QStringLiteral("breadcrumbs"))) {
        event.breadcrumbs = object.value(QStringLiteral("breadcrumbs")).toArray().toVariantList();
    }
    if (object.contains(QStringLiteral("server_name"))) {
        event.serverName = object.value(QStringLiteral("server_name")).toString();
    }
    if (object.contains(QStringLiteral("transaction"))) {
        event.transaction = object.value(QStringLiteral("transaction")).toString();
    }
    if (object.contains(QStringLiteral("tags"))) {
        QMap<QString, QString> tags;
        const QJsonObject tagObject = object.value(QStringLiteral("tags")).toObject();
        for (auto it = tagObject.begin(); it != tagObject.end(); ++it) {
            // A tag whose value is not a string is kept under its key with an empty string.
            tags.insert(it.key(), it.value().toString());
        }
        event.tags = tags;
    }
    if (object.contains(QStringLiteral("contexts"))) {
        QMap<QString, QVariantMap> contexts;
        const QJsonObject contextObject = object.value(QStringLiteral("contexts")).toObject();
        for (auto it = contextObject.begin(); it != contextObject.end(); ++it) {
            // Each context must be an object to keep its contents; any other value gives an empty
            // map under that name.
            contexts.insert(it.key(), it.value().toObject().toVariantMap());
        }
        event.contexts = contexts;
    }
    return event;
}

} // namespace varnulo
