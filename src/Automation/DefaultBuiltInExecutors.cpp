/*
 * Turns each row of the built-in behaviour table into an executor, choosing the class by the row's
 * mechanism. The returned list keeps the table's order. Every executor shares the one
 * processRunner.
 */
#include "Automation/DefaultBuiltInExecutors.h"

#include "Automation/BuiltInBehaviours.h"
#include "Automation/StageManagerAction.h"
#include "Automation/SystemEventsPropertyAction.h"
#include "Automation/UnavailableBuiltInAction.h"

namespace varnulo {

QList<std::shared_ptr<BuiltInActionExecuting>> defaultBuiltInExecutors(std::shared_ptr<ProcessRunning> processRunner,
                                                                       const ToolPaths& toolPaths)
{
    QList<std::shared_ptr<BuiltInActionExecuting>> executors;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        switch (behaviour.mechanism) {
        case BuiltInBehaviour::Mechanism::systemEventsProperty:
            executors.append(std::make_shared<SystemEventsPropertyAction>(behaviour.type, processRunner, toolPaths));
            break;
        case BuiltInBehaviour::Mechanism::stageManagerScript:
            // The row's type is not passed here; the Stage Manager executor fixes its own.
            executors.append(std::make_shared<StageManagerAction>(processRunner, toolPaths));
            break;
        case BuiltInBehaviour::Mechanism::unavailable:
            // An unavailable row still gets an executor, so its type is reported rather than
            // missing.
            executors.append(std::make_shared<UnavailableBuiltInAction>(behaviour.type));
            break;
        }
    }
    return executors;
}

} // namespace varnulo
