/*
 * Defines why a target was chosen, either an automatic switch or a manual apply, as a Q_GADGET
 * enum so its case names can serve as text. It also defines the target record of Space, display
 * and orders, and declares equality, hashing and JSON coding for it.
 */
#pragma once

#include "Configuration/AppConfiguration.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

namespace varnulo {

struct ActiveDesktopReasonCases {
    Q_GADGET

public:
    enum class ActiveDesktopReason {
        automaticSwitch,
        manualApply,
    };
    Q_ENUM(ActiveDesktopReason)
};
using ActiveDesktopReason = ActiveDesktopReasonCases::ActiveDesktopReason;

QString rawValue(ActiveDesktopReason reason);
std::optional<ActiveDesktopReason> activeDesktopReasonFromRaw(const QString& raw);

// The desktop Space that rules are to be applied to.
struct ActiveDesktopTarget {
    SpaceUUID spaceUUID;
    DisplayUUID displayUUID;
    // None when the Space has no known global position; kept optional through logging, hashing and
    // JSON.
    std::optional<qint64> globalRegularDesktopOrder;
    qint64 displayOrder = 0;
    ActiveDesktopReason reason = ActiveDesktopReason::automaticSwitch;

    bool operator==(const ActiveDesktopTarget&) const = default;

    // Keys every log event about a target carries.
    QMap<QString, QString> diagnosticsContext() const;
};

size_t qHash(const ActiveDesktopTarget& target, size_t seed = 0) noexcept;

QJsonObject encodeActiveDesktopTarget(const ActiveDesktopTarget& target);
// Throws DecodingError.
ActiveDesktopTarget decodeActiveDesktopTarget(const QJsonObject& object, const QString& path = {});

} // namespace varnulo
