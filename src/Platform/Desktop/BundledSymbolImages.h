#pragma once

#include "App/SymbolImageProviding.h"

namespace varnulo {

// System symbols and asset images from the application's bundled icon set
// (":/symbols/<name>.png", ":/assets/<name>.png" or ".svg").
class BundledSymbolImages final : public SymbolImageProviding {
public:
    std::optional<QIcon> systemSymbol(const QString& name, const QString& accessibilityDescription) override;
    std::optional<QIcon> assetImage(const QString& name) override;
};

} // namespace varnulo
