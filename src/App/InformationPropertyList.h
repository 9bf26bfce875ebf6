#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace varnulo {

// The application's information values ("CFBundleShortVersionString", "CFBundleVersion", the
// crash-reporting endpoint) and its bundle identifier.
class InformationPropertyList {
public:
    virtual ~InformationPropertyList() = default;
    virtual std::optional<QVariant> value(const QString& key) const = 0;
    virtual std::optional<QString> bundleIdentifier() const = 0;
};

} // namespace varnulo
