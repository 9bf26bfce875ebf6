#pragma once

#include "App/ActivationPolicyApplying.h"

#include <QList>

#include <optional>

namespace varnulo {

// This host has no Dock: the activation policy is only recorded.
class RecordedActivationPolicy final : public ActivationPolicyApplying {
public:
    bool setActivationPolicy(ActivationPolicy policy) override
    {
        m_policy = policy;
        m_history.append(policy);
        return true;
    }

    std::optional<ActivationPolicy> policy() const { return m_policy; }
    const QList<ActivationPolicy>& history() const { return m_history; }

private:
    std::optional<ActivationPolicy> m_policy;
    QList<ActivationPolicy> m_history;
};

} // namespace varnulo
