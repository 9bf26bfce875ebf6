/*
 * Converts built-in behaviour cases to and from their enum key text through Qt's meta-enum data,
 * lists the cases, and hashes a case as its underlying int so that it can key a QHash.
 */
#include "Automation/BuiltInActionType.h"

#include "Support/EnumText.h"

#include <QHashFunctions>
#include <QMetaEnum>

namespace varnulo {

QString rawValue(BuiltInActionType type)
{
    return EnumText::name(type);
}

QList<BuiltInActionType> allBuiltInActionTypes()
{
    const QMetaEnum cases = QMetaEnum::fromType<BuiltInActionType>();
    QList<BuiltInActionType> types;
    // keyCount() and value(index) walk the keys in declaration order, so the list comes out in run
    // order.
    for (int index = 0; index < cases.keyCount(); ++index) {
        types.append(static_cast<BuiltInActionType>(cases.value(index)));
    }
    return types;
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
