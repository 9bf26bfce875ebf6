#pragma once

#include "Support/Error.h"

#include <QStringList>

namespace varnulo {

// Errors of the window server's Space reads; description() is the error's text.
class SkyLightClientError : public Error {
public:
    enum class Kind { unavailable, invalidPayload };

    static SkyLightClientError unavailable(QStringList failedSymbols);
    static SkyLightClientError invalidPayload(QString payloadText);

    Kind kind() const noexcept { return m_kind; }
    const QStringList& failedSymbols() const noexcept { return m_failedSymbols; }
    const QString& message() const noexcept { return description(); }

private:
    SkyLightClientError(Kind kind, QString message, QStringList failedSymbols);

    Kind m_kind;
    QStringList m_failedSymbols;
};

} // namespace varnulo
