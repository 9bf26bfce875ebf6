/*
 * Fills the message with the problem first and the coding path second, and keeps the path for
 * callers.
 */
#include "Configuration/EncodingError.h"

namespace varnulo {

EncodingError::EncodingError(QString codingPath, QString problem)
    : Error(QStringLiteral("The data couldn\u2019t be written because it isn\u2019t in the correct format: %1 at \u201C%2\u201D.")
                .arg(problem, codingPath)),
      m_codingPath(std::move(codingPath))
{
}

} // namespace varnulo
