#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace varnulo {

// The text of JSON numbers where they stand. Qt's reader keeps a number only as a double or a
// signed 64-bit integer, so a whole number beyond 2^63 (or 1e2, or 9007199254740993.0) comes back
// rounded or retyped; a reader that must not round takes the number's own text from here.
class JsonNumberLiterals {
public:
    // The literal of each number that stands at one of `pointers` (JSON pointers such as
    // "/desktops/0/number") in `json`, a document Qt's reader has accepted. Where a key repeats,
    // the last one counts, as with Qt's reader. A pointer where no number stands is left out, and
    // so is everything when `json` is not valid JSON.
    static QHash<QString, QByteArray> find(const QByteArray& json, const QSet<QString>& pointers);

    // A literal's value when it is a whole number from 0 to 2^64-1, exactly ("100", "1e2",
    // "100.0", "100." and ".1e3" alike, as Qt's reader reads them); none for a fraction, a
    // negative number, one out of range or no number.
    static std::optional<quint64> exactUnsigned(QByteArrayView literal);

    // The pointer segment for an object key ("~" and "/" escaped).
    static QString pointerKey(const QString& key);
};

} // namespace varnulo
