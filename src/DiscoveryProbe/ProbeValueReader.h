#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace varnulo {

// Reads loosely typed values of the window-server payload and the Spaces preferences. A value of
// another type, a negative value where none may be, a fractional, non-finite or out-of-range
// number all read as absent: never a wrapped or truncated number.
class ProbeValueReader {
public:
    // Printed for a real number that is not finite.
    static constexpr auto nonFiniteToken = "non-finite";

    static std::optional<quint64> unsignedValue(const QVariant& value);
    static std::optional<qint64> integerValue(const QVariant& value);
    static std::optional<QString> textValue(const QVariant& value);
    static std::optional<QVariantMap> dictionaryValue(const QVariant& value);
    // The elements when `value` is a list whose every element is a dictionary.
    static std::optional<QList<QVariantMap>> listOfDictionaries(const QVariant& value);
    static bool isDictionary(const QVariant& value);
    static bool isList(const QVariant& value);
    // Number of entries of a list, else 0.
    static qsizetype listCount(const QVariant& value);

    // The value's plain textual form (texts as they are, numbers in decimal).
    static QString describeValue(const QVariant& value);
    static QString describeDictionaryValue(const QVariantMap& dictionary, const QString& key);
    static QString describeSelectedKeys(const QVariantMap& dictionary, const QStringList& keys);
    // The dictionary's keys in ascending order, joined by ",".
    static QString joinedKeys(const QVariantMap& dictionary);
    // The type name of a payload value ("Array", "Dictionary", "String", ...).
    static QString typeName(const QVariant& value);
    // "nil" for an absent value.
    static QString orNil(const std::optional<QString>& value);
    template<typename T>
    static QString numberOrNil(const std::optional<T>& value)
    {
        return value ? QString::number(*value) : QStringLiteral("nil");
    }
};

} // namespace varnulo
