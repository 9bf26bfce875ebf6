#pragma once

#include "DiscoveryProbe/SkyLightSpaceProbe.h"
#include "DiscoveryProbe/SpaceSignalSnapshot.h"
#include "DiscoveryProbe/SpacesPreferencesProbe.h"

#include <functional>

namespace varnulo {

// Takes one SpaceSignalSnapshot: the window server, the Spaces preferences and the window list.
class SpaceSignalSampler {
public:
    SpaceSignalSampler(SkyLightSpaceProbe skyLight, SpacesPreferencesProbe preferences,
                       std::function<bool()> screensHaveSeparateSpaces);

    SpaceSignalSnapshot capture(const QString& reason) const;

private:
    SkyLightSpaceProbe m_skyLight;
    SpacesPreferencesProbe m_preferences;
    std::function<bool()> m_screensHaveSeparateSpaces;
};

} // namespace varnulo
