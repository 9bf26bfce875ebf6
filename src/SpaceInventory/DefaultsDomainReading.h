#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnulo {

// A user-defaults suite's persistent domain, handed over as property-list bytes.
class DefaultsDomainReading {
public:
    virtual ~DefaultsDomainReading() = default;
    // None when the suite cannot be opened or the domain does not exist.
    virtual std::optional<QByteArray> persistentDomain(const QString& suiteName, const QString& domainName) = 0;
};

} // namespace varnulo
