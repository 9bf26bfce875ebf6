/*
 * Holds at most one Boolean per behaviour that has both read and write paths, in a map ordered by
 * type. setValue drops values for any other behaviour and treats none as an erase. So the
 * constructor, decoding and merging all keep only settings a restore can put back.
 */
#include "Onboarding/OnboardingSpaceDemoSystemState.h"

#include "Automation/BuiltInBehaviours.h"

namespace varnulo {

OnboardingSpaceDemoSystemState::OnboardingSpaceDemoSystemState(
    std::initializer_list<std::pair<BuiltInActionType, bool>> values)
{
    for (const auto& [type, value] : values) {
        setValue(type, value);
    }
}

QList<BuiltInActionType> OnboardingSpaceDemoSystemState::behaviours()
{
    QList<BuiltInActionType> types;
    // Keeps the built-in table's order, filtered to the available behaviours; the restores run in
    // this order.
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        if (behaviour.isAvailable()) {
            types.append(behaviour.type);
        }
    }
    return types;
}

bool OnboardingSpaceDemoSystemState::holds(BuiltInActionType type)
{
    return BuiltInBehaviours::of(type).isAvailable();
}

std::optional<bool> OnboardingSpaceDemoSystemState::value(BuiltInActionType type) const
{
    const auto found = m_values.find(type);
    if (found == m_values.end()) {
        return std::nullopt;
    }
    return found->second;
}

void OnboardingSpaceDemoSystemState::setValue(BuiltInActionType type, std::optional<bool> value)
{
    // Passing none and naming a behaviour outside behaviours() both erase, so stale entries never
    // linger.
    if (!value || !holds(type)) {
        m_values.erase(type);
        return;
    }
    m_values[type] = *value;
}

OnboardingSpaceDemoSystemState OnboardingSpaceDemoSystemState::over(const OnboardingSpaceDemoSystemState& other) const
{
    OnboardingSpaceDemoSystemState merged = *this;
    // `insert` keeps a value already there.
    merged.m_values.insert(other.m_values.cbegin(), other.m_values.cend());
    return merged;
}

} // namespace varnulo
