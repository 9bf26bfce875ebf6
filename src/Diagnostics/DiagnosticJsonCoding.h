#pragma once

#include "Diagnostics/DiagnosticEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <optional>

// The line form shared by events and entries.
namespace varnulo::diagnosticjson {

// One compact object with sorted keys; `id` (entries only) goes between "context" and "level".
QByteArray encode(const DiagnosticEvent& fields, const QUuid* id);

// Reads the five members shared by events and entries; none when one is missing or malformed.
std::optional<DiagnosticEvent> decodeFields(const QJsonObject& object);

// Parses a line into an object; none when it is not a JSON object. Invalid UTF-8 reads as U+FFFD.
std::optional<QJsonObject> parseObject(const QByteArray& json);

// A UUID in the 36-character hyphenated form, either letter case.
std::optional<QUuid> parseUuid(const QString& text);

// Keys of the map in ascending Unicode code-point order.
QStringList sortedKeys(const QMap<QString, QString>& context);

// "2026-01-31T08:05:09Z": UTC, whole seconds (the fraction is dropped).
QByteArray formatTimestamp(const QDateTime& timestamp);

// An internet date-time without a fraction of the second ("Z" or a "+hh:mm" offset).
std::optional<QDateTime> parseTimestamp(QStringView text);

} // namespace varnulo::diagnosticjson
