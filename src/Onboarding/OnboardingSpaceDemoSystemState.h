#pragma once

#include "Automation/BuiltInActionType.h"

#include <QList>

#include <initializer_list>
#include <map>
#include <optional>
#include <utility>

namespace varnulo {

// The settings the demo profiles may touch, by built-in behaviour, as they were before the demo
// changed anything. A setting without a value is left alone by the restore.
class OnboardingSpaceDemoSystemState {
public:
    OnboardingSpaceDemoSystemState() = default;
    OnboardingSpaceDemoSystemState(std::initializer_list<std::pair<BuiltInActionType, bool>> values);

    // The behaviours whose settings the demo reads and puts back: every one of the built-in table
    // with a read and a write path, in run order. No other behaviour ever holds a value here, so
    // a demo profile may change only these.
    static QList<BuiltInActionType> behaviours();
    static bool holds(BuiltInActionType type);

    std::optional<bool> value(BuiltInActionType type) const;
    // A behaviour outside `behaviours()` has nothing to put back and keeps no value.
    void setValue(BuiltInActionType type, std::optional<bool> value);

    // This state's values, and for each setting it has none for, the one of `other`.
    OnboardingSpaceDemoSystemState over(const OnboardingSpaceDemoSystemState& other) const;

    bool isEmpty() const { return m_values.empty(); }

    friend bool operator==(const OnboardingSpaceDemoSystemState&, const OnboardingSpaceDemoSystemState&) = default;

private:
    std::map<BuiltInActionType, bool> m_values;
};

} // namespace varnulo
