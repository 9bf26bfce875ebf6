#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <random>
#include <string>

namespace varnulo::test {

// The seed of a randomized test: VARNULO_TEST_SEED when set (to replay a failure), else a new one.
// Tests put it in a SCOPED_TRACE, so every failure names the seed that reproduces it.
inline std::uint32_t testSeed()
{
    bool ok = false;
    const std::uint32_t given = qEnvironmentVariable("VARNULO_TEST_SEED").toUInt(&ok);
    return ok ? given : std::random_device()();
}

inline std::string seedTrace(std::uint32_t seed)
{
    return "seed " + std::to_string(seed) + " (replay with VARNULO_TEST_SEED=" + std::to_string(seed) + ")";
}

} // namespace varnulo::test
