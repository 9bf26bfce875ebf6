/*
 * Builds the DecodingError message from the problem and, when there is one, the coding path, and
 * keeps both parts so callers can read them separately.
 */
#include "Support/DecodingError.h"

namespace varnulo {

namespace {
QString describe(const QString& codingPath, const QString& problem)
{
    // With an empty path the message leaves out the location clause.
    if (codingPath.isEmpty()) {
        return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format: %1.").arg(problem);
    }
    return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format: %1 at \u201C%2\u201D.")
        .arg(problem, codingPath);
}
} // namespace

DecodingError::DecodingError(QString codingPath, QString problem)
    : Error(describe(codingPath, problem)), m_codingPath(std::move(codingPath)), m_problem(std::move(problem))
{
}

} // namespace varnulo
