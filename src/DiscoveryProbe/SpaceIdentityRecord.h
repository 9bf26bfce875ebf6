#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace varnulo {

// What one sample saw of one Space of the window-server payload.
struct SpaceIdentityRecord {
    QString uuid;
    std::optional<quint64> managedID;
    QString displayID;
    qint64 displayIndex = 0;
    qint64 spaceIndexOnDisplay = 0;
    std::optional<qint64> desktopNumberOnDisplay;
    std::optional<qint64> globalRegularDesktopNumber;
    std::optional<qint64> type;
    bool isFullscreenByTileLayout = false;

    bool operator==(const SpaceIdentityRecord&) const = default;

    // Absent optional fields are left out.
    QJsonObject toJson() const;
    // None when a required field is missing or any number is not a whole number in range.
    static std::optional<SpaceIdentityRecord> fromJson(const QJsonObject& object);
};

} // namespace varnulo
