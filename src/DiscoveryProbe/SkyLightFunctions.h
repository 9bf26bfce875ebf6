#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace varnulo {

// What the window-server framework offered when it was opened; each call absent when its lookup
// failed. The payload comes as plain values (see PropertyListConverter); none stands for a nil return.
struct SkyLightFunctions {
    bool hasHandle = false;
    std::function<qint32()> defaultConnection;
    std::function<std::optional<QVariant>(qint32 connection)> copyManagedDisplaySpaces;
    std::function<std::optional<QString>(qint32 connection)> copyActiveMenuBarDisplayIdentifier;
    // None where the framework's call gives no Space at all.
    std::function<std::optional<quint64>(qint32 connection)> getActiveSpace;
    std::function<qint32(qint32 connection, quint64 space)> spaceGetType;
    std::function<std::optional<QString>(qint32 connection, quint64 space)> copyManagedDisplayForSpace;
};

} // namespace varnulo
