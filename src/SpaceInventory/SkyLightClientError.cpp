/*
 * Builds SkyLightClientError values: unavailable lists the failed symbols in its message, and
 * invalidPayload uses the payload text itself as the message.
 */
#include "SpaceInventory/SkyLightClientError.h"

namespace varnulo {

SkyLightClientError::SkyLightClientError(Kind kind, QString message, QStringList failedSymbols)
    : Error(std::move(message))
    , m_kind(kind)
    , m_failedSymbols(std::move(failedSymbols))
{
}

SkyLightClientError SkyLightClientError::unavailable(QStringList failedSymbols)
{
    // For example, symbols A and B give "...Failed symbols: A, B"; an empty list leaves the text
    // ending after the colon and space.
    QString message = QStringLiteral("SkyLight inventory is unavailable. Failed symbols: ") + failedSymbols.join(QStringLiteral(", "));
    return SkyLightClientError(Kind::unavailable, std::move(message), std::move(failedSymbols));
}

SkyLightClientError SkyLightClientError::invalidPayload(QString payloadText)
{
    return SkyLightClientError(Kind::invalidPayload, std::move(payloadText), {});
}

} // namespace varnulo
