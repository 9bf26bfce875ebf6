#pragma once

#include <QIcon>
#include <QString>

#include <optional>

namespace varnulo {

// The system symbol images and the application's own asset images.
class SymbolImageProviding {
public:
    virtual ~SymbolImageProviding() = default;
    virtual std::optional<QIcon> systemSymbol(const QString& name, const QString& accessibilityDescription) = 0;
    virtual std::optional<QIcon> assetImage(const QString& name) = 0;
};

} // namespace varnulo
