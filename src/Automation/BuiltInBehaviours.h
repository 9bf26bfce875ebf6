#pragma once

#include "Automation/BuiltInBehaviour.h"

#include <QList>

namespace varnulo {

// The one table of the built-in behaviours, in run order. A new behaviour is a case of
// `BuiltInActionType` (where it runs), a `BuiltInActionConfiguration` field of the same name with
// its entry in `fields()`, a row here and the tint of its settings row; a behaviour the onboarding
// demo changes also needs its slot in `OnboardingSpaceDemoSystemState`. A field without its key
// does not compile, a case without its tint neither, and a case without a row or a field stops
// the table's tests.
class BuiltInBehaviours {
public:
    static const QList<BuiltInBehaviour>& all();
    static const BuiltInBehaviour& of(BuiltInActionType type);
    // The rows the settings window shows, in run order.
    static QList<BuiltInBehaviour> inSettings();
};

} // namespace varnulo
