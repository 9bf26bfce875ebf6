#pragma once

#include "Configuration/AppConfiguration.h"

#include <QHash>
#include <QSet>

namespace varnulo {

// The Space identities found in the Spaces preferences. Never fails.
class SpacePlistReading {
public:
    virtual ~SpacePlistReading() = default;
    virtual QSet<SpaceUUID> knownSpaceUUIDs() = 0;
    virtual QHash<ManagedSpaceID, SpaceUUID> spaceUUIDsByManagedSpaceID() = 0;
};

} // namespace varnulo
