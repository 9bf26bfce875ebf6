#pragma once

#include "Automation/BuiltInBehaviour.h"

#include <QList>

namespace varnulo {

// The one table of the built-in behaviours, in run order. Adding a behaviour adds a row here.
class BuiltInBehaviours {
public:
    static const QList<BuiltInBehaviour>& all();
    static const BuiltInBehaviour& of(BuiltInActionType type);
    // The rows the settings window shows, in run order.
    static QList<BuiltInBehaviour> inSettings();
};

} // namespace varnulo
