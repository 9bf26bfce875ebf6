#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace varnulo {

// Declaration order is the order in which a rule run applies the built-in behaviours.
struct BuiltInActionTypeCases {
    Q_GADGET

public:
    enum class BuiltInActionType { dockVisibility, menuBarVisibility, darkMode, stageManager, focus };
    Q_ENUM(BuiltInActionType)
};
using BuiltInActionType = BuiltInActionTypeCases::BuiltInActionType;

QString rawValue(BuiltInActionType type);
std::optional<BuiltInActionType> builtInActionTypeFromRawValue(const QString& text);
// Every case in declaration order, which is the run order.
QList<BuiltInActionType> allBuiltInActionTypes();

size_t qHash(BuiltInActionType type, size_t seed = 0) noexcept;

} // namespace varnulo
