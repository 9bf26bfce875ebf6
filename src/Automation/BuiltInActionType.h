#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace varnulo {

// Declaration order is the order in which a rule run applies the built-in behaviours.
enum class BuiltInActionType { dockVisibility, menuBarVisibility, darkMode, stageManager, focus };

QString rawValue(BuiltInActionType type);
std::optional<BuiltInActionType> builtInActionTypeFromRawValue(const QString& text);
// Every case in run order.
QList<BuiltInActionType> allBuiltInActionTypes();

size_t qHash(BuiltInActionType type, size_t seed = 0) noexcept;

} // namespace varnulo
