#pragma once

#include "Configuration/TernaryAction.h"

namespace varnulo {

// One choice per built-in system behaviour (declaration order, not the order of application).
struct BuiltInActionConfiguration {
    TernaryAction dockVisibility = TernaryAction::doNothing;
    TernaryAction menuBarVisibility = TernaryAction::doNothing;
    TernaryAction stageManager = TernaryAction::doNothing;
    TernaryAction darkMode = TernaryAction::doNothing;
    TernaryAction focus = TernaryAction::doNothing;

    friend bool operator==(const BuiltInActionConfiguration&, const BuiltInActionConfiguration&) = default;
};

} // namespace varnulo
