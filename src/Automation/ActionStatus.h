#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace varnulo {

// Outcome of one action. Declaration order matters: every case after `success` is a failure.
struct ActionStatusCases {
    Q_GADGET

public:
    enum class ActionStatus {
        skipped,
        success,
        failed,
        permissionDenied,
        unavailable,
        cancelled,
        timedOut,
        verificationFailed,
        terminationFailed,
    };
    Q_ENUM(ActionStatus)
};
using ActionStatus = ActionStatusCases::ActionStatus;

QString rawValue(ActionStatus status);
std::optional<ActionStatus> actionStatusFromRawValue(const QString& text);

// The one rule for counting, notifying and `afterFailure` actions.
constexpr bool isFailure(ActionStatus status) noexcept
{
    return status != ActionStatus::skipped && status != ActionStatus::success;
}

size_t qHash(ActionStatus status, size_t seed = 0) noexcept;

} // namespace varnulo
