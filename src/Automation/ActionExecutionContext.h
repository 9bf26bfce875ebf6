#pragma once

#include "Configuration/AppConfiguration.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace varnulo {

// What every executor of one run receives, unchanged for all actions of the run.
struct ActionExecutionContext {
    QUuid ruleRunID;
    DesktopConfigurationID desktopConfigurationID;
    std::optional<SpaceUUID> spaceUUID;
    QString desktopName;
    QDateTime triggeredAt;
    bool isPreview = false;

    friend bool operator==(const ActionExecutionContext&, const ActionExecutionContext&) = default;
};

size_t qHash(const ActionExecutionContext& context, size_t seed = 0) noexcept;

} // namespace varnulo
