#pragma once

#include "App/ActivationPolicyApplying.h"

#include <optional>
#include <set>

namespace varnulo {

// Keeps the application accessory (status item only) unless a settings or onboarding
// window is open, and tells the application only when the derived policy changes.
class ActivationPolicyCoordinator {
public:
    enum class Request { settingsWindow, onboardingWindow };

    explicit ActivationPolicyCoordinator(ActivationPolicyApplying& application);

    void applyPolicy(ActivationPolicy policy);
    void begin(Request request);
    void end(Request request);

    const std::set<Request>& activeRequests() const { return m_activeRequests; }
    std::optional<ActivationPolicy> currentPolicy() const { return m_currentPolicy; }

private:
    void applyDerivedPolicy();

    ActivationPolicyApplying& m_application;
    std::set<Request> m_activeRequests;
    std::optional<ActivationPolicy> m_currentPolicy;
};

} // namespace varnulo
