#include "Automation/BuiltInActionType.h"

#include <QHashFunctions>

namespace varnulo {

QString rawValue(BuiltInActionType type)
{
    switch (type) {
    case BuiltInActionType::dockVisibility: return QStringLiteral("dockVisibility");
    case BuiltInActionType::menuBarVisibility: return QStringLiteral("menuBarVisibility");
    case BuiltInActionType::darkMode: return QStringLiteral("darkMode");
    case BuiltInActionType::stageManager: return QStringLiteral("stageManager");
    case BuiltInActionType::focus: return QStringLiteral("focus");
    }
    return {};
}

QList<BuiltInActionType> allBuiltInActionTypes()
{
    return {BuiltInActionType::dockVisibility, BuiltInActionType::menuBarVisibility, BuiltInActionType::darkMode,
            BuiltInActionType::stageManager, BuiltInActionType::focus};
}

std::optional<BuiltInActionType> builtInActionTypeFromRawValue(const QString& text)
{
    for (auto type : allBuiltInActionTypes()) {
        if (rawValue(type) == text) {
            return type;
        }
    }
    return std::nullopt;
}

size_t qHash(BuiltInActionType type, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(type), seed);
}

} // namespace varnulo
