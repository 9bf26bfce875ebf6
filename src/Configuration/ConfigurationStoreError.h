#pragma once

#include "Support/Error.h"

#include <QString>

namespace varnulo {

// Why the configuration store refused a document. Compared by case and payload.
class ConfigurationStoreError : public Error {
public:
    enum class Case { unsupportedSchemaVersion, validationFailed };

    // "Unsupported configuration schema version <version>."
    static ConfigurationStoreError unsupportedSchemaVersion(qint64 version);
    // "Invalid configuration: <message>."
    static ConfigurationStoreError validationFailed(QString message);

    Case errorCase() const noexcept { return m_case; }
    // The schema version found (unsupportedSchemaVersion only; 0 otherwise).
    qint64 schemaVersion() const noexcept { return m_schemaVersion; }
    // The broken rule's message (validationFailed only; empty otherwise).
    const QString& message() const noexcept { return m_message; }

    friend bool operator==(const ConfigurationStoreError& left, const ConfigurationStoreError& right)
    {
        return left.m_case == right.m_case && left.m_schemaVersion == right.m_schemaVersion
            && left.m_message == right.m_message;
    }

private:
    ConfigurationStoreError(Case errorCase, qint64 schemaVersion, QString message, QString description);

    Case m_case;
    qint64 m_schemaVersion = 0;
    QString m_message;
};

} // namespace varnulo
