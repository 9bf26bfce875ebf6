#pragma once

#include "Configuration/CustomActionEnvironmentVariable.h"
#include "Configuration/CustomActionRunCondition.h"
#include "Configuration/CustomActionType.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace varnulo {

// One user-defined action of a desktop; identified by `id`.
struct CustomActionConfiguration {
    QUuid id;
    QString name;
    bool isEnabled = false;
    CustomActionType type = CustomActionType::shellCommand;
    QString command;
    std::optional<QString> workingDirectory;
    QList<CustomActionEnvironmentVariable> environment;
    // None means the executor's default timeout.
    std::optional<double> timeoutSeconds;
    CustomActionRunCondition runCondition = CustomActionRunCondition::always;

    // Compares every field; timeouts compare as floating-point numbers (NaN equals nothing).
    friend bool operator==(const CustomActionConfiguration&, const CustomActionConfiguration&) = default;
};

} // namespace varnulo
