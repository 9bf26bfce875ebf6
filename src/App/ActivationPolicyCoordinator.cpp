/*
 * Derives the activation policy from the set of open window requests. begin and end update that
 * set, and applyPolicy forwards a policy to the application only when it differs from the last one
 * applied.
 */
#include "App/ActivationPolicyCoordinator.h"

namespace varnulo {

ActivationPolicyCoordinator::ActivationPolicyCoordinator(ActivationPolicyApplying& application)
    : m_application(application)
{
}

void ActivationPolicyCoordinator::applyPolicy(ActivationPolicy policy)
{
    if (m_currentPolicy == policy) {
        return;
    }
    // A refusal is not retried: the next change of the derived policy tries again.
    (void)m_application.setActivationPolicy(policy);
    m_currentPolicy = policy;
}

void ActivationPolicyCoordinator::begin(Request request)
{
    m_activeRequests.insert(request);
    applyDerivedPolicy();
}

void ActivationPolicyCoordinator::end(Request request)
{
    m_activeRequests.erase(request);
    applyDerivedPolicy();
}

void ActivationPolicyCoordinator::applyDerivedPolicy()
{
    // Any active request gives regular; none gives accessory.
    applyPolicy(m_activeRequests.empty() ? ActivationPolicy::accessory : ActivationPolicy::regular);
}

} // namespace varnulo
