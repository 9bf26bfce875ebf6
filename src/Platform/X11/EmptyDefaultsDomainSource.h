#pragma once

#include "SpaceInventory/DefaultsDomainReading.h"

namespace varnulo {

// There is no system defaults database for the Spaces here: no domain is ever found.
class EmptyDefaultsDomainSource : public DefaultsDomainReading {
public:
    std::optional<QByteArray> persistentDomain(const QString&, const QString&) override { return std::nullopt; }
};

} // namespace varnulo
