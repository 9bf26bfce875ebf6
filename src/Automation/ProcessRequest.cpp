/*
 * Hashes a ProcessRequest so that requests comparing equal also hash equal.
 */
#include "Automation/ProcessRequest.h"

#include <QHashFunctions>

namespace varnulo {

size_t qHash(const ProcessRequest& request, size_t seed) noexcept
{
    seed = qHashMulti(seed, request.executablePath, request.arguments, request.outputLimitBytes, request.useProcessGroup);
    // QMap iterates in key order, so equal environments feed keys and values in the same sequence.
    for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it) {
        seed = qHashMulti(seed, it.key(), it.value());
    }
    // A presence flag is mixed in first, so an absent directory and an empty one hash differently.
    seed = request.workingDirectory ? qHashMulti(seed, true, *request.workingDirectory) : ::qHash(false, seed);
    // Hash the bit pattern only when present; +0.0 and -0.0 compare equal, so fold them.
    if (request.timeout) {
        // The ternary folds -0.0 into +0.0, because the two compare equal but differ in bits.
        const double value = *request.timeout == 0.0 ? 0.0 : *request.timeout;
        seed = qHashMulti(seed, true, value);
    } else {
        seed = ::qHash(false, seed);
    }
    return seed;
}

} // namespace varnulo
