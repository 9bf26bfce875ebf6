#pragma once

#include "Configuration/AppConfiguration.h"

#include <QHash>
#include <QSet>

namespace varnulo {

// The Space identities found in the Spaces preferences. Never fails.
class SpacePlistReading {
public:
    struct Identities {
        QSet<SpaceUUID> knownSpaceUUIDs;
        QHash<ManagedSpaceID, SpaceUUID> spaceUUIDsByManagedSpaceID;
    };

    virtual ~SpacePlistReading() = default;
    virtual QSet<SpaceUUID> knownSpaceUUIDs() = 0;
    virtual QHash<ManagedSpaceID, SpaceUUID> spaceUUIDsByManagedSpaceID() = 0;
    // Both halves of one read, so that a capture reads the preferences once.
    virtual Identities spaceIdentities() { return {knownSpaceUUIDs(), spaceUUIDsByManagedSpaceID()}; }
};

} // namespace varnulo
