/*
 * Builds messages of the form Could not <operation> "<path>": <reason>., keeping operation, path
 * and, when built from an errno, its number.
 */
#include "Support/FileError.h"

#include <cstring>

namespace varnulo {

FileError::FileError(QString operation, QString path, int errorNumber)
    : FileError(std::move(operation), std::move(path), reason(errorNumber))
{
    // Set after delegating, since the reason-text constructor leaves it 0.
    m_errorNumber = errorNumber;
}

FileError::FileError(QString operation, QString path, QString reason)
    : Error(QStringLiteral("Could not %1 \u201C%2\u201D: %3.").arg(operation, path, reason))
    , m_operation(std::move(operation))
    , m_path(std::move(path))
{
}

QString FileError::reason(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

} // namespace varnulo
