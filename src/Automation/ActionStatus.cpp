#include "Automation/ActionStatus.h"

#include <QHashFunctions>

namespace varnulo {
namespace {
constexpr ActionStatus allStatuses[] = {
    ActionStatus::skipped,   ActionStatus::success,  ActionStatus::failed,
    ActionStatus::permissionDenied, ActionStatus::unavailable, ActionStatus::cancelled,
    ActionStatus::timedOut,  ActionStatus::verificationFailed, ActionStatus::terminationFailed,
};
}

QString rawValue(ActionStatus status)
{
    switch (status) {
    case ActionStatus::skipped: return QStringLiteral("skipped");
    case ActionStatus::success: return QStringLiteral("success");
    case ActionStatus::failed: return QStringLiteral("failed");
    case ActionStatus::permissionDenied: return QStringLiteral("permissionDenied");
    case ActionStatus::unavailable: return QStringLiteral("unavailable");
    case ActionStatus::cancelled: return QStringLiteral("cancelled");
    case ActionStatus::timedOut: return QStringLiteral("timedOut");
    case ActionStatus::verificationFailed: return QStringLiteral("verificationFailed");
    case ActionStatus::terminationFailed: return QStringLiteral("terminationFailed");
    }
    return {};
}

std::optional<ActionStatus> actionStatusFromRawValue(const QString& text)
{
    for (auto status : allStatuses) {
        if (rawValue(status) == text) {
            return status;
        }
    }
    return std::nullopt;
}

size_t qHash(ActionStatus status, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(status), seed);
}

} // namespace varnulo
