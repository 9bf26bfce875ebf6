#include "Automation/BuiltInActionType.h"

#include "Support/EnumText.h"

#include <QHashFunctions>

namespace varnulo {

QString rawValue(BuiltInActionType type)
{
    return EnumText::name(type);
}

QList<BuiltInActionType> allBuiltInActionTypes()
{
    return {BuiltInActionType::dockVisibility, BuiltInActionType::menuBarVisibility, BuiltInActionType::darkMode,
            BuiltInActionType::stageManager, BuiltInActionType::focus};
}

std::optional<BuiltInActionType> builtInActionTypeFromRawValue(const QString& text)
{
    return EnumText::value<BuiltInActionType>(text);
}

size_t qHash(BuiltInActionType type, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(type), seed);
}

} // namespace varnulo
