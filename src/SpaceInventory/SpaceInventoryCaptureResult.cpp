/*
 * Implements the capture outcome: success carries a snapshot, degraded carries a snapshot and a
 * failure, and failure carries only the failure. SpaceInventoryFailureError wraps a failure with
 * its message as the error description. The summary and diagnostics helpers render the failure for
 * logs.
 */
#include "SpaceInventory/SpaceInventoryCaptureResult.h"

#include "Support/EnumText.h"


namespace varnulo {

QString rawValue(SpaceInventoryFailureKind kind)
{
    return EnumText::name(kind);
}

std::optional<SpaceInventoryFailureKind> spaceInventoryFailureKindFromRaw(const QString& raw)
{
    return EnumText::value<SpaceInventoryFailureKind>(raw);
}

SpaceInventoryFailureError::SpaceInventoryFailureError(SpaceInventoryFailure failure)
    : Error(failure.message)
    , m_failure(std::move(failure))
{
}

SpaceInventoryCaptureResult SpaceInventoryCaptureResult::success(SpaceInventorySnapshot snapshot)
{
    SpaceInventoryCaptureResult result;
    result.m_kind = Kind::success;
    result.m_snapshot = std::move(snapshot);
    return result;
}

SpaceInventoryCaptureResult SpaceInventoryCaptureResult::degraded(SpaceInventorySnapshot snapshot,
                                                                  SpaceInventoryFailure failure)
{
    SpaceInventoryCaptureResult result;
    result.m_kind = Kind::degraded;
    result.m_snapshot = std::move(snapshot);
    result.m_failure = std::move(failure);
    return result;
}

SpaceInventoryCaptureResult SpaceInventoryCaptureResult::failure(SpaceInventoryFailure failure)
{
    SpaceInventoryCaptureResult result;
    result.m_kind = Kind::failure;
    result.m_failure = std::move(failure);
    return result;
}

QString SpaceInventoryCaptureResult::summaryMessage() const
{
    // Whenever no failure is attached, the success text is returned, whatever the kind.
    if (m_kind == Kind::success || !m_failure) {
        return QStringLiteral("Inventory capture succeeded.");
    }
    // For example, a failure of kind K with message M gives "K: M".
    return rawValue(m_failure->kind) + QStringLiteral(": ") + m_failure->message;
}

QMap<QString, QString> SpaceInventoryCaptureResult::diagnosticsContext() const
{
    if (m_kind == Kind::success || !m_failure) {
        return {};
    }
    // Starts from the failure's raw details, so the kind, message and macOSVersion keys written
    // next replace any raw detail of the same name.
    QMap<QString, QString> context = m_failure->rawDetails;
    context.insert(QStringLiteral("kind"), rawValue(m_failure->kind));
    context.insert(QStringLiteral("message"), m_failure->message);
    context.insert(QStringLiteral("macOSVersion"), m_failure->macOSVersion);
    // Joined with bare commas, unlike the comma-and-space join in SkyLightClientError messages,
    // and left out when empty.
    if (!m_failure->failedSymbols.isEmpty()) {
        context.insert(QStringLiteral("failedSymbols"), m_failure->failedSymbols.join(QLatin1Char(',')));
    }
    return context;
}

} // namespace varnulo
