#pragma once

#include "DiscoveryProbe/SpaceIdentityRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnulo {

// One sample of every source that might identify the current Space, with its output lines.
struct SpaceSignalSnapshot {
    QString reason;
    bool screensHaveSeparateSpaces = false;
    bool skyLightAvailable = false;
    std::optional<quint64> skyLightActiveSpace;
    std::optional<QString> activeMenuBarDisplay;
    QStringList currentDesktopLines;
    QList<SpaceIdentityRecord> spaceIdentityRecords;
    QStringList skyLightLines;
    QStringList userDefaultsLines;
    QStringList windowInferenceLines;
};

} // namespace varnulo
