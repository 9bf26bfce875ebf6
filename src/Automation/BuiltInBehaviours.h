#pragma once

#include "Automation/BuiltInBehaviour.h"

#include <QList>

namespace varnulo {

// The one table of the built-in behaviours, in run order. A new behaviour is a case of
// `BuiltInActionType` (where it runs), a `BuiltInActionConfiguration` field of the same name with
// its entry in `fields()`, a row here and the tint of its settings row; one with a read and a
// write path is also captured and put back by the onboarding demo, whose profile templates then
// each need a choice for it. A field without its key does not compile, a case without its tint
// neither, a case without a row or a field stops the table's tests, and a template without its
// choice stops the demo's. Every key is required when a configuration is read, so a new field
// also needs a schema version that reads the files written before it.
class BuiltInBehaviours {
public:
    static const QList<BuiltInBehaviour>& all();
    static const BuiltInBehaviour& of(BuiltInActionType type);
    // The rows the settings window shows, in run order.
    static QList<BuiltInBehaviour> inSettings();
};

} // namespace varnulo
