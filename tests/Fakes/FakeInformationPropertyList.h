#pragma once

#include "App/InformationPropertyList.h"

#include <QMap>

namespace varnulo::test {

// Information values and a bundle identifier the test sets.
class FakeInformationPropertyList final : public InformationPropertyList {
public:
    std::optional<QVariant> value(const QString& key) const override;
    std::optional<QString> bundleIdentifier() const override;

    QMap<QString, QVariant> values;
    std::optional<QString> identifier = QStringLiteral("app.example.Test");
};

} // namespace varnulo::test
