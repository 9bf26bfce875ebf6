#pragma once

#include "App/InformationPropertyList.h"

#include <QMap>

namespace varnulo {

// The information values this build was configured with (version, build, bundle identifier,
// crash-reporting endpoint). Tests may build one over their own values.
class GeneratedInformationPropertyList final : public InformationPropertyList {
public:
    GeneratedInformationPropertyList();
    GeneratedInformationPropertyList(QMap<QString, QVariant> values, std::optional<QString> bundleIdentifier);

    std::optional<QVariant> value(const QString& key) const override;
    std::optional<QString> bundleIdentifier() const override;

private:
    QMap<QString, QVariant> m_values;
    std::optional<QString> m_bundleIdentifier;
};

} // namespace varnulo
