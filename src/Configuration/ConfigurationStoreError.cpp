/*
 * Builds the store's two refusals. Each factory fills in its case and its own payload, either the
 * version found or the broken rule's message, and leaves the other at 0 or empty, so equality
 * compares only that payload.
 */
#include "Configuration/ConfigurationStoreError.h"

namespace varnulo {

ConfigurationStoreError::ConfigurationStoreError(Case errorCase, qint64 schemaVersion, QString message, QString description)
    : Error(std::move(description)), m_case(errorCase), m_schemaVersion(schemaVersion), m_message(std::move(message))
{
}

ConfigurationStoreError ConfigurationStoreError::unsupportedSchemaVersion(qint64 version)
{
    return ConfigurationStoreError(Case::unsupportedSchemaVersion, version, QString(),
                                   QStringLiteral("Unsupported configuration schema version %1.").arg(version));
}

ConfigurationStoreError ConfigurationStoreError::validationFailed(QString message)
{
    QString description = QStringLiteral("Invalid configuration: %1.").arg(message);
    // The message stays bare for comparison and only the description wraps it: "name is empty"
    // becomes "Invalid configuration: name is empty.".
    return ConfigurationStoreError(Case::validationFailed, 0, std::move(message), std::move(description));
}

} // namespace varnulo
