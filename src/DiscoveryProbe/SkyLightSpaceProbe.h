#pragma once

#include "DiscoveryProbe/SkyLightFunctions.h"
#include "DiscoveryProbe/SpaceIdentityRecord.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace varnulo {

// Reads the window server's Space payload and describes it: the current desktop of each display,
// one identity record per Space, and every display and Space in detail.
class SkyLightSpaceProbe {
public:
    // One read of the payload; the three descriptions of a sample share it, so a switch between
    // them cannot tear the sample.
    struct Payload {
        enum class Status { noHandle, noDefaultConnection, noCopyFunction, returnedNil, notListOfDictionaries, available };
        Status status = Status::noHandle;
        QVariant value;
        QList<QVariantMap> displays;
    };

    explicit SkyLightSpaceProbe(SkyLightFunctions functions);

    bool isAvailable() const;
    std::optional<quint64> activeSpace() const;
    std::optional<QString> activeMenuBarDisplay() const;

    Payload fetchPayload() const;
    QStringList currentDesktopSummaryLines(const Payload& payload) const;
    QList<SpaceIdentityRecord> identityRecords(const Payload& payload) const;
    QStringList payloadLines(const Payload& payload) const;

    // "ManagedSpaceID", else "id64".
    static std::optional<quint64> spaceNumber(const QVariantMap& space);
    // No "TileLayoutManager" dictionary and a "type" that reads as 0.
    static bool isRegularDesktop(const QVariantMap& space);

private:
    SkyLightFunctions m_functions;
};

} // namespace varnulo
