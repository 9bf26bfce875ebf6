#pragma once

#include "SpaceInventory/SpaceInventorySnapshot.h"
#include "Support/Error.h"

#include <QMap>
#include <QObject>
#include <QStringList>

namespace varnulo {

struct SpaceInventoryFailureKindCases {
    Q_GADGET

public:
    enum class SpaceInventoryFailureKind {
        skyLightUnavailable,
        skyLightSchemaMismatch,
        symbolLoadFailed,
        noDisplays,
        noRegularDesktops,
        unsupportedMacOS,
        underlying,
    };
    Q_ENUM(SpaceInventoryFailureKind)
};
using SpaceInventoryFailureKind = SpaceInventoryFailureKindCases::SpaceInventoryFailureKind;

QString rawValue(SpaceInventoryFailureKind kind);
std::optional<SpaceInventoryFailureKind> spaceInventoryFailureKindFromRaw(const QString& raw);

// Why a capture failed or is degraded.
struct SpaceInventoryFailure {
    SpaceInventoryFailureKind kind = SpaceInventoryFailureKind::underlying;
    QString message;
    QString macOSVersion;
    QStringList failedSymbols;
    QSet<SpaceUUID> partialPlistKnownSpaceUUIDs;
    QMap<QString, QString> rawDetails; // always holds "reason"
};

// A failure raised as an error; its description is the failure's message.
class SpaceInventoryFailureError : public Error {
public:
    explicit SpaceInventoryFailureError(SpaceInventoryFailure failure);
    const SpaceInventoryFailure& failure() const noexcept { return m_failure; }

private:
    SpaceInventoryFailure m_failure;
};

// Exactly one of success (snapshot), degraded (snapshot and failure) or failure (failure).
class SpaceInventoryCaptureResult {
public:
    enum class Kind { success, degraded, failure };

    // An empty failure; only there so results can be held by value before they are known.
    SpaceInventoryCaptureResult() : m_failure(SpaceInventoryFailure{}) {}

    static SpaceInventoryCaptureResult success(SpaceInventorySnapshot snapshot);
    static SpaceInventoryCaptureResult degraded(SpaceInventorySnapshot snapshot, SpaceInventoryFailure failure);
    static SpaceInventoryCaptureResult failure(SpaceInventoryFailure failure);

    Kind kind() const { return m_kind; }
    bool isSuccess() const { return m_kind == Kind::success; }
    bool isDegraded() const { return m_kind == Kind::degraded; }
    bool isFailure() const { return m_kind == Kind::failure; }

    // The snapshot of success or degraded; none for failure.
    const std::optional<SpaceInventorySnapshot>& snapshot() const { return m_snapshot; }
    // The failure of degraded or failure; none for success.
    const std::optional<SpaceInventoryFailure>& failure() const { return m_failure; }

    QString summaryMessage() const;
    QMap<QString, QString> diagnosticsContext() const;

private:
    Kind m_kind = Kind::failure;
    std::optional<SpaceInventorySnapshot> m_snapshot;
    std::optional<SpaceInventoryFailure> m_failure;
};

} // namespace varnulo
