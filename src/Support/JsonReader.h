#pragma once

#include "Support/DecodingError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace varnulo {

// Strict reading of one JSON object. Required members must be present, non-null and of the
// right type; optional members read null like an absent key. Every problem throws DecodingError
// naming the member's path. Unknown members are ignored.
class JsonReader {
public:
    explicit JsonReader(QJsonObject object, QString path = {});

    // Parses a whole document whose top level must be an object.
    static JsonReader parseDocument(const QByteArray& bytes);

    const QJsonObject& object() const { return m_object; }
    const QString& path() const { return m_path; }
    QString pathOf(const QString& key) const;
    bool has(const QString& key) const; // present and not null

    QString requireString(const QString& key) const;
    std::optional<QString> optionalString(const QString& key) const;
    bool requireBool(const QString& key) const;
    std::optional<bool> optionalBool(const QString& key) const;
    // Integers must be whole numbers within the signed (or unsigned) 64-bit range.
    qint64 requireInt64(const QString& key) const;
    std::optional<qint64> optionalInt64(const QString& key) const;
    quint64 requireUInt64(const QString& key) const;
    double requireDouble(const QString& key) const;
    std::optional<double> optionalDouble(const QString& key) const;
    // UUID text in the 36-character hyphenated form, either letter case.
    QUuid requireUuid(const QString& key) const;
    std::optional<QUuid> optionalUuid(const QString& key) const;
    JsonReader requireObject(const QString& key) const;
    std::optional<JsonReader> optionalObject(const QString& key) const;
    QJsonArray requireArray(const QString& key) const;
    std::optional<QJsonArray> optionalArray(const QString& key) const;

    // An enumeration written as its case name; `parse` returns none for an unknown name.
    template<typename Enum, typename Parse>
    Enum requireEnum(const QString& key, Parse parse) const
    {
        const QString raw = requireString(key);
        const std::optional<Enum> value = parse(raw);
        if (!value) {
            throw DecodingError(pathOf(key), QStringLiteral("cannot initialize from invalid value \u201C%1\u201D").arg(raw));
        }
        return *value;
    }

    template<typename Enum, typename Parse>
    std::optional<Enum> optionalEnum(const QString& key, Parse parse) const
    {
        if (!has(key)) {
            return std::nullopt;
        }
        return requireEnum<Enum>(key, parse);
    }

    // Element `index` of an array member, which must be an object.
    static JsonReader element(const QJsonArray& array, qsizetype index, const QString& arrayPath);

    // Value checks shared with readers of arrays and loose values.
    static std::optional<qint64> toInt64(const QJsonValue& value);
    static std::optional<quint64> toUInt64(const QJsonValue& value);
    static std::optional<QUuid> parseUuid(const QString& text);

private:
    QJsonValue require(const QString& key) const;
    [[noreturn]] void typeMismatch(const QString& key, const QString& expected) const;

    QJsonObject m_object;
    QString m_path;
};

} // namespace varnulo
