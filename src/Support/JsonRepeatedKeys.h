#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnulo {

// Qt's JSON reader keeps the last of the members an object repeats and drops the others without
// a word; a reader that must not lose what a person wrote looks for them here first.
class JsonRepeatedKeys {
public:
    // The key path (as "desktops[0].name") of the first member, in text order, whose key an
    // earlier member of the same object already has; keys count as the same once their escapes
    // are read. None when no object repeats a key, and when `json` is not valid JSON.
    static std::optional<QString> first(const QByteArray& json);
};

} // namespace varnulo
