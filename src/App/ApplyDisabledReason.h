/*
 * Holds the reasons applying the current desktop's rules is blocked, and maps each one to a short
 * message for the user.
 */
#pragma once

#include <QString>

namespace varnulo {

// Why the rules of the current desktop cannot be applied now.
enum class ApplyDisabledReason { onboardingIncomplete, inventoryUnavailable, currentDesktopUnresolved, unsupportedCapability };

inline QString message(ApplyDisabledReason reason)
{
    switch (reason) {
    case ApplyDisabledReason::onboardingIncomplete:
        return QStringLiteral("Finish onboarding first.");
    case ApplyDisabledReason::inventoryUnavailable:
        return QStringLiteral("Desktop detection unavailable.");
    case ApplyDisabledReason::currentDesktopUnresolved:
        return QStringLiteral("Current Desktop cannot be resolved.");
    case ApplyDisabledReason::unsupportedCapability:
        return QStringLiteral("Desktop automation is not supported in this state.");
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer; the
    // message is then empty.
    return QString();
}

} // namespace varnulo
