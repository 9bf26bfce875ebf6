#pragma once

#include <QString>

#include <memory>

namespace varnulo {

// One changer of the system settings the built-in behaviours write at a time, across programs:
// the onboarding demo while it owes anything, and the discovery probe's mutating run. What a
// changer reads before its first change is taken for the user's own value, so no other changer may
// be halfway through a change of its own then. The host lets a hold go also when its holder dies.
class SystemSettingsChangeLocking {
public:
    struct Attempt {
        // Held as long as this (or a copy) lives; none when refused.
        std::shared_ptr<const void> hold;
        // Why not: who is changing the settings, or why the lock cannot be used.
        QString refusal;
    };

    virtual ~SystemSettingsChangeLocking() = default;
    // Never waits. A holder that asks again gets another token of the same hold.
    virtual Attempt tryHold() = 0;
};

} // namespace varnulo
