/*
 * Gathers one SpaceSignalSnapshot by reading the window-server probe first and the preferences
 * probe second, always in the same order. The payload is fetched once. That same payload feeds the
 * summary lines, the identity records and the raw payload lines, so those three views describe the
 * same data.
 */
#include "DiscoveryProbe/SpaceSignalSampler.h"

namespace varnulo {

SpaceSignalSampler::SpaceSignalSampler(SkyLightSpaceProbe skyLight, SpacesPreferencesProbe preferences,
                                       std::function<bool()> screensHaveSeparateSpaces)
    : m_skyLight(std::move(skyLight)), m_preferences(std::move(preferences)),
      m_screensHaveSeparateSpaces(std::move(screensHaveSeparateSpaces))
{
}

SpaceSignalSnapshot SpaceSignalSampler::capture(const QString& reason) const
{
    SpaceSignalSnapshot snapshot;
    snapshot.reason = reason;
    // An unset callback counts as false and is never called.
    snapshot.screensHaveSeparateSpaces = m_screensHaveSeparateSpaces && m_screensHaveSeparateSpaces();
    snapshot.skyLightActiveSpace = m_skyLight.activeSpace();
    snapshot.activeMenuBarDisplay = m_skyLight.activeMenuBarDisplay();
    snapshot.skyLightAvailable = m_skyLight.isAvailable();
    const SkyLightSpaceProbe::Payload payload = m_skyLight.fetchPayload();
    snapshot.currentDesktopLines = m_skyLight.currentDesktopSummaryLines(payload);
    snapshot.spaceIdentityRecords = m_skyLight.identityRecords(payload);
    snapshot.skyLightLines = m_skyLight.payloadLines(payload);
    snapshot.userDefaultsLines = m_preferences.captureSpacesPreferencesLines();
    snapshot.windowInferenceLines = m_preferences.captureWindowInferenceLines();
    return snapshot;
}

} // namespace varnulo
