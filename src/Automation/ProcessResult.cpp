/*
 * Hashes a ProcessResult field by field, for use in QHash and QSet.
 */
#include "Automation/ProcessResult.h"

#include <QHashFunctions>

namespace varnulo {

size_t qHash(const ProcessResult& result, size_t seed) noexcept
{
    // The presence flag keeps an absent exit code apart from a present one.
    seed = result.exitCode ? qHashMulti(seed, true, *result.exitCode) : ::qHash(false, seed);
    return qHashMulti(seed, result.terminationReason, result.standardOutput, result.standardError, result.startedAt,
                      result.finishedAt);
}

} // namespace varnulo
