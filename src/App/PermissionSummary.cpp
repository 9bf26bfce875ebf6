/*
 * Joins the messages of permissions that are not granted, accessibility first and then automation.
 * An unknown state counts as not granted, so accessibility missing with "A." and automation
 * unknown with "B." give "A. B.".
 */
#include "App/PermissionSummary.h"

#include <QStringList>

namespace varnulo {

std::optional<QString> permissionSummaryText(const PermissionSummary& summary)
{
    QStringList messages;
    for (const PermissionStatus* status : {&summary.accessibility, &summary.automationSystemEvents}) {
        if (status->state != PermissionStatusState::granted && status->message) {
            messages.append(*status->message);
        }
    }
    if (!messages.isEmpty()) {
        return messages.join(QLatin1Char(' '));
    }
    // Also reached when statuses are not granted but carry no message, so a failing permission
    // without text can still yield nullopt.
    return summary.diagnosticMessage;
}

} // namespace varnulo
