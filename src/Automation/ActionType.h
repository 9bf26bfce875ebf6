#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace varnulo {

// Whether a result belongs to a built-in system behaviour or to a desktop's custom action.
struct ActionTypeCases {
    Q_GADGET

public:
    enum class ActionType { builtIn, custom };
    Q_ENUM(ActionType)
};
using ActionType = ActionTypeCases::ActionType;

QString rawValue(ActionType type);
// Exact, case-sensitive match of a raw value; anything else gives no value.
std::optional<ActionType> actionTypeFromRawValue(const QString& text);

size_t qHash(ActionType type, size_t seed = 0) noexcept;

} // namespace varnulo
